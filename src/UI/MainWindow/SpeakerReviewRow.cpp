/*
 * Builds one row for reviewing a speaker's name and decides when that name may be saved. The
 * static helpers turn the item into texts; the constructor lays them out on two lines and connects
 * the field and the button. Typing goes to the draft callback first and then updates the Save
 * button, while Return and a click pass the same check before they reach the save callback. The
 * row keeps its own copy of the item, so a draft is compared with the name the row was made with.
 */
#include "UI/MainWindow/SpeakerReviewRow.h"

#include "UI/Components/ScaledFont.h"
#include "UI/Components/SheetControls.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/ThemeColors.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

QString SpeakerReviewRow::normalizedDraftName(const QString& draftName)
{
    return draftName.trimmed();
}

bool SpeakerReviewRow::canSave(const MeetingSpeakerReviewItem& item, const QString& draftName)
{
    const QString name = normalizedDraftName(draftName);
    // With "Ana" shown, " Ana " trims to the same name and cannot be saved, nor can a blank draft;
    // "ana" can, because the comparison is case-sensitive.
    return !name.isEmpty() && name != item.displayName;
}

QString SpeakerReviewRow::statusText(const MeetingSpeakerReviewItem& item)
{
    // Tested first, so the user's own row reads "You" even with a linked voice print; the
    // capsule's colour follows the voice print alone.
    if (item.isMe) {
        return QStringLiteral("You");
    }
    return item.isVoicePrintBacked ? QStringLiteral("Voice print") : QStringLiteral("Transcript label");
}

QString SpeakerReviewRow::turnCountText(qint64 segmentCount)
{
    // Only exactly 1 takes the singular, so 0 gives "0 turns".
    return QString::number(segmentCount) + (segmentCount == 1 ? QStringLiteral(" turn") : QStringLiteral(" turns"));
}

QString SpeakerReviewRow::sampleDisplayText(const QString& sampleText)
{
    return sampleText.isEmpty() ? QStringLiteral("No transcript sample available.") : sampleText;
}

SpeakerReviewRow::SpeakerReviewRow(MeetingSpeakerReviewItem item, const QString& draftName,
    std::function<void(const QString&)> onDraftChanged, std::function<void()> onSave, QWidget* parent)
    : QWidget(parent)
    , item_(std::move(item))
    , onDraftChanged_(std::move(onDraftChanged))
    , onSave_(std::move(onSave))
{
    setObjectName(QStringLiteral("speakerReviewRow"));
    setAccessibleName(item_.displayName);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 6, 0, 6);
    column->setSpacing(6);

    auto* first = SheetControls::row(8);
    name_ = new QLineEdit(draftName);
    name_->setObjectName(QStringLiteral("speakerName"));
    name_->setAccessibleName(QStringLiteral("Speaker name"));
    name_->setPlaceholderText(QStringLiteral("Speaker name"));
    QFont fieldFont = font();
    fieldFont.setPixelSize(12);
    name_->setFont(fieldFont);
    name_->setMinimumWidth(160);
    name_->setMaximumWidth(240);
    first->addWidget(name_);

    status_ = SheetControls::label(
        QStringLiteral("speakerStatus"), statusText(item_), scaledFont(this, 0.75, QFont::Medium));
    const QColor text
        = item_.isVoicePrintBacked ? ThemeColors::systemGreen() : palette().color(QPalette::PlaceholderText);
    // The text colour serves again as the fill at 12 or 10 % opacity; HexArgb below carries that
    // alpha into the style sheet, where a plain name() would drop it.
    QColor capsule = text;
    capsule.setAlphaF(item_.isVoicePrintBacked ? 0.12f : 0.10f);
    status_->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 9px; padding: 3px 7px; }")
                               .arg(text.name(), capsule.name(QColor::HexArgb)));
    first->addWidget(status_);

    turns_ = SheetControls::label(
        QStringLiteral("speakerTurns"), turnCountText(item_.segmentCount), scaledFont(this, 0.85));
    turns_->setForegroundRole(QPalette::PlaceholderText);
    first->addWidget(turns_);
    first->addStretch(1);

    save_ = SheetControls::button(QStringLiteral("saveSpeakerName"), QStringLiteral("Save"));
    save_->setIcon(SymbolIcon::icon(QStringLiteral("checkmark")));
    save_->setIconSize(QSize(10, 10));
    save_->setFont(scaledFont(this, 0.85, QFont::Medium));
    first->addWidget(save_);
    column->addLayout(first);

    auto* second = SheetControls::row(8);
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPointSizeF(font().pointSizeF() * 0.75);
    timestamp_ = SheetControls::label(QStringLiteral("speakerFirstTimestamp"), item_.firstTimestamp, digits);
    // A fixed width with right-aligned text lets the samples of rows stacked above each other
    // begin at the same x.
    timestamp_->setFixedWidth(42);
    timestamp_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    QColor tertiary = palette().color(QPalette::WindowText);
    tertiary.setAlphaF(0.45f);
    timestamp_->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(tertiary.name(QColor::HexArgb)));
    second->addWidget(timestamp_, 0, Qt::AlignTop);
    const QFont caption = scaledFont(this, 0.85);
    sample_ = SheetControls::label(QStringLiteral("speakerSample"), sampleDisplayText(item_.sampleText), caption);
    sample_->setForegroundRole(QPalette::PlaceholderText);
    sample_->setWordWrap(true);
    sample_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // at most two lines of the sample
    sample_->setMaximumHeight(2 * QFontMetrics(caption).lineSpacing());
    second->addWidget(sample_, 1, Qt::AlignTop);
    column->addLayout(second);

    // textEdited comes only from the user's editing, not from setText(), so a name set by code
    // would neither reach the draft callback nor update Save.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (onDraftChanged_) {
            onDraftChanged_(text);
        }
        refreshSave();
    });
    // Return does not pass through the button, so a disabled Save would not stop it; the check has
    // to be made here too.
    connect(name_, &QLineEdit::returnPressed, this, [this] {
        if (canSave() && onSave_) {
            onSave_();
        }
    });
    connect(save_, &QPushButton::clicked, this, [this] {
        if (canSave() && onSave_) {
            onSave_();
        }
    });
    // Sets the first state: a draft equal to the shown name starts with Save disabled, a different
    // non-blank one with it enabled.
    refreshSave();
}

QString SpeakerReviewRow::draftName() const
{
    return name_->text();
}

void SpeakerReviewRow::refreshSave()
{
    save_->setEnabled(canSave());
}
