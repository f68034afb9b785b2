/*
 * Turns a tab's opening into widgets in a single pass: the notice comes first for whichever kind
 * it is, then the switch adds what that kind needs. The accessors for widgets of the other kinds
 * return null, so callers have to check them. The one way back out is the read-only button, which
 * hands the tab and the encoding to the window state.
 */
#include "UI/MainWindow/NoteOpeningView.h"

#include "App/MainWindow/MeetingWindowState.h"
#include "App/MainWindow/OpenMeetingTab.h"
#include "UI/ThemeColors.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

NoteOpeningView::NoteOpeningView(std::shared_ptr<OpenMeetingTab> tab, MeetingWindowState& state, QWidget* parent)
    : QWidget(parent)
    , tab_(std::move(tab))
{
    setObjectName(QStringLiteral("noteOpeningView"));
    using Kind = OpenMeetingTab::Opening::Kind;
    // A copy, so the widgets below all draw the same opening. A tab without one gets a
    // default-made `Opening`. The member is read because the parameter has been moved from.
    const OpenMeetingTab::Opening opening = tab_->opening().value_or(OpenMeetingTab::Opening {});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(12);

    notice_ = new QLabel(opening.notice, this);
    notice_->setObjectName(QStringLiteral("noteOpeningNotice"));
    notice_->setAccessibleName(opening.notice);
    notice_->setWordWrap(true);
    notice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (opening.kind == Kind::failed) {
        notice_->setStyleSheet(QStringLiteral("color: %1; font-weight: 600").arg(ThemeColors::systemRed().name()));
    } else if (opening.kind == Kind::readOnly) {
        notice_->setStyleSheet(QStringLiteral("color: %1; font-weight: 600").arg(ThemeColors::systemOrange().name()));
    }
    layout->addWidget(notice_);

    switch (opening.kind) {
    case Kind::loading:
        progress_ = new QProgressBar(this);
        progress_->setObjectName(QStringLiteral("noteOpeningProgress"));
        progress_->setAccessibleName(QStringLiteral("Loading"));
        // An empty range turns the bar into a busy indicator, as no share of the work done is
        // known here.
        progress_->setRange(0, 0);
        progress_->setTextVisible(false);
        progress_->setMaximumWidth(320);
        layout->addWidget(progress_);
        layout->addStretch(1);
        break;
    case Kind::readOnly:
        text_ = new QPlainTextEdit(this);
        text_->setObjectName(QStringLiteral("noteReadOnlyText"));
        text_->setAccessibleName(QStringLiteral("Note text (read-only)"));
        text_->setReadOnly(true);
        // Lines stay as they are in the text; long ones scroll sideways.
        text_->setLineWrapMode(QPlainTextEdit::NoWrap);
        text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        text_->setPlainText(opening.text);
        layout->addWidget(text_, 1);
        break;
    case Kind::failed:
        // A failure with no encoding to offer shows the notice alone.
        if (opening.offeredEncoding) {
            auto* row = new QHBoxLayout();
            readOnlyButton_
                = new QPushButton(QStringLiteral("Open Read-Only as %1").arg(*opening.offeredEncoding), this);
            readOnlyButton_->setObjectName(QStringLiteral("noteOpenReadOnlyButton"));
            readOnlyButton_->setAccessibleName(readOnlyButton_->text());
            // Copied for the click handler, since `opening` ends with the constructor. `state` is
            // captured by reference and must outlive the button.
            const QString encoding = *opening.offeredEncoding;
            connect(readOnlyButton_, &QPushButton::clicked, this,
                [this, &state, encoding] { state.openReadOnly(tab_, encoding); });
            row->addWidget(readOnlyButton_);
            row->addStretch(1);
            layout->addLayout(row);
        }
        layout->addStretch(1);
        break;
    }
}
