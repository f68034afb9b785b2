// The speaker review box above the transcript: the named far-side speakers from the window's
// loader, one row each with the name being typed, and the rename through the window's closure.
#include "UI/MainWindow/MeetingTabContentView.h"

#include "App/MainWindow/MeetingWindowState.h"
#include "App/MainWindow/OpenMeetingTab.h"
#include "Meeting/MeetingTranscript.h"
#include "UI/Components/SheetControls.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/MainWindow/SpeakerReviewRow.h"
#include "UI/ThemeColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

// Lists the speakers that can be renamed, shows a row for each and writes a typed name back. The
// window state's loader supplies the items, refreshSpeakerReview turns them into rows, and each
// row's callbacks store a draft under the item's id and later commit it. Drafts live in the view
// and not in the rows, so rebuilding the rows does not lose a half-typed name. The section has to
// be built first, because refreshing and committing use the column and the error line it creates.
QList<MeetingSpeakerReviewItem> MeetingTabContentView::speakerReviewItems() const
{
    // A running recording has no review, and calling an empty closure would throw, so both cases
    // give an empty list.
    if (tab_->isRecording() || !state_ || !state_->onLoadSpeakerReviewItems) {
        return {};
    }
    return state_->onLoadSpeakerReviewItems(*tab_->transcript());
}

void MeetingTabContentView::commitSpeakerLabel(const MeetingSpeakerReviewItem& item)
{
    // Without a draft the name falls back to the present one, so committing an untouched row ends
    // at the next test. Trimming makes " Host " equal to "Host".
    const QString name = speakerLabelDrafts_.value(item.id, item.displayName).trimmed();
    if (name.isEmpty() || name == item.displayName) {
        return;
    }
    if (state_ && state_->onUpdateSpeakerLabel) {
        // On failure the draft stays, so the typed name is still there for another try, and the
        // tab is not saved.
        if (auto renamed = state_->onUpdateSpeakerLabel(*tab_->transcript(), item.displayName, name); !renamed) {
            speakerReviewError_ = QStringLiteral("Could not save speaker label.");
            SheetControls::setText(speakerReviewErrorLine_, *speakerReviewError_);
            speakerReviewErrorLine_->show();
            return;
        }
    }
    speakerReviewError_.reset();
    speakerReviewErrorLine_->hide();
    // The draft has done its work; from now on the row's text comes from the loaded item again.
    speakerLabelDrafts_.remove(item.id);
    if (state_) {
        // Saving comes after the closure has had the transcript, so the file is written with the
        // new label.
        state_->saveTab(tab_);
    }
}

// Builds the box once: a header, an error line and an empty column for the rows. It starts hidden,
// and its rows come from refreshSpeakerReview.
QWidget* MeetingTabContentView::makeSpeakerReviewSection()
{
    speakerReviewSection_ = new QWidget;
    speakerReviewSection_->setObjectName(QStringLiteral("speakerReviewSection"));
    speakerReviewSection_->setAccessibleName(QStringLiteral("Speakers"));
    speakerReviewSection_->setAttribute(Qt::WA_StyledBackground);
    QColor background = palette().color(QPalette::Button);
    background.setAlphaF(0.55f);
    const QColor separator = palette().color(QPalette::Mid);
    speakerReviewSection_->setStyleSheet(
        QStringLiteral("QWidget#speakerReviewSection { background: rgba(%1, %2, %3, 0.55); "
                       "border: 1px solid %4; border-radius: 8px; }")
            .arg(background.red())
            .arg(background.green())
            .arg(background.blue())
            .arg(separator.name()));
    auto* column = new QVBoxLayout(speakerReviewSection_);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    auto* header = SheetControls::row(8);
    auto* icon = new QLabel;
    icon->setPixmap(SymbolIcon::tinted(QStringLiteral("person.wave.2"), ThemeColors::systemOrange(), 13));
    header->addWidget(icon);
    QFont titleFont = font();
    titleFont.setPixelSize(13);
    titleFont.setWeight(QFont::DemiBold);
    header->addWidget(
        SheetControls::label(QStringLiteral("speakerReviewTitle"), QStringLiteral("Speakers"), titleFont));
    header->addStretch(1);
    auto* library = new QToolButton;
    library->setObjectName(QStringLiteral("voiceLibrary"));
    library->setText(QStringLiteral("Voice Library"));
    library->setAccessibleName(library->text());
    library->setIcon(SymbolIcon::icon(QStringLiteral("person.crop.circle.badge.checkmark")));
    library->setIconSize(QSize(11, 11));
    library->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    library->setAutoRaise(true);
    library->setCursor(Qt::PointingHandCursor);
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    library->setFont(caption);
    connect(library, &QToolButton::clicked, this, &MeetingTabContentView::openSettings);
    header->addWidget(library);
    column->addLayout(header);

    // Made empty and hidden; commitSpeakerLabel fills it after a failed rename and hides it after
    // a successful one.
    speakerReviewErrorLine_ = SheetControls::label(QStringLiteral("speakerReviewError"), QString(), caption);
    speakerReviewErrorLine_->setStyleSheet(
        QStringLiteral("QLabel { color: %1; }").arg(ThemeColors::systemRed().name()));
    speakerReviewErrorLine_->hide();
    column->addWidget(speakerReviewErrorLine_);

    // The rows have a layout of their own, so they can be replaced without touching the header and
    // the error line above.
    speakerRowColumn_ = new QVBoxLayout;
    speakerRowColumn_->setContentsMargins(0, 0, 0, 0);
    speakerRowColumn_->setSpacing(0);
    column->addLayout(speakerRowColumn_);
    speakerReviewSection_->hide();
    return speakerReviewSection_;
}

void MeetingTabContentView::refreshSpeakerReview(const QList<MeetingSpeakerReviewItem>& items)
{
    // Equal items keep their rows, and with them the focus and cursor of a name being typed. The
    // sizes are compared too, so rows out of step with the stored items are built anew.
    if (items == shownSpeakerItems_ && speakerRows_.size() == items.size()) {
        return;
    }
    shownSpeakerItems_ = items;
    for (SpeakerReviewRow* row : std::as_const(speakerRows_)) {
        speakerRowColumn_->removeWidget(row);
        row->hide();
        // The row may be the one whose callback led here. Deferred deletion keeps it alive until
        // that call has returned, and hiding takes it off the screen meanwhile.
        row->deleteLater();
    }
    speakerRows_.clear();
    for (const MeetingSpeakerReviewItem& item : items) {
        // The callbacks outlive this loop, so they hold copies of the id and the item rather than
        // references into the list.
        const QString id = item.id;
        auto* row = new SpeakerReviewRow(
            item, speakerLabelDrafts_.value(id, item.displayName),
            [this, id](const QString& text) { speakerLabelDrafts_.insert(id, text); },
            [this, item] { commitSpeakerLabel(item); });
        speakerRowColumn_->addWidget(row);
        speakerRows_.append(row);
    }
}
