/*
 * Builds the card once from its own entry value: a header with title and pills, then the metadata
 * line, then the notice. The pills are chosen from the texts in the entry, its fallback flag and
 * the diarization flag passed in. Nothing is rebuilt after construction, so a changed entry needs
 * a new card. The metadata list comes from a static method that reads only its arguments, which
 * lets it be used without a card.
 */
#include "UI/SettingsWindow/TranscriptionLabWorkshopSummary.h"

#include "Meeting/NoteDateFormatter.h"
#include "Support/ReferenceDate.h"
#include "UI/Components/SettingsFonts.h"
#include "UI/SettingsWindow/AdaptiveRowLayout.h"
#include "UI/SettingsWindow/TranscriptionLabCardBackground.h"
#include "UI/SettingsWindow/TranscriptionLabDiarizationSummaryView.h"
#include "UI/SettingsWindow/TranscriptionLabMetadataLine.h"
#include "UI/SettingsWindow/TranscriptionLabSettingsNotice.h"
#include "UI/SettingsWindow/TranscriptionLabStatusPill.h"
#include "UI/ThemeColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

TranscriptionLabWorkshopSummary::TranscriptionLabWorkshopSummary(
    TranscriptionLabEntry entry, QString speechModelName, bool hasOriginalDiarization, QWidget* parent)
    : QWidget(parent)
    , entry_(std::move(entry))
    , speechModelName_(std::move(speechModelName))
    , hasOriginalDiarization_(hasOriginalDiarization)
{
    setObjectName(QStringLiteral("workshopSummary"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("workshopHeader"));
    header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    headerLayout_ = new AdaptiveRowLayout(AdaptiveRowLayout::Fallback::column, 16, 10, 0, header);
    auto* title = new QLabel(QStringLiteral("Transcript workshop"), header);
    title->setObjectName(QStringLiteral("workshopTitle"));
    title->setFont(SettingsFonts::title3(QFont::DemiBold));
    headerLayout_->addWidget(title);
    headerLayout_->addFlexibleSpace(16);

    // One widget holds all three pills, so the header layout places them as a unit.
    auto* pills = new QWidget(header);
    pills->setObjectName(QStringLiteral("workshopPills"));
    auto* pillRow = new QHBoxLayout(pills);
    pillRow->setContentsMargins(0, 0, 0, 0);
    pillRow->setSpacing(8);
    // Muted colour for the pills of steps with no result; the pill also derives the strength of
    // its fill from this alpha.
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.6f);
    const QColor green = ThemeColors::readableOn(ThemeColors::systemGreen(), palette().color(QPalette::Window), 3.0);
    const QColor orange = ThemeColors::readableOn(ThemeColors::systemOrange(), palette().color(QPalette::Window), 3.0);
    // An absent text and an empty one count the same. The presence test has to come first, because
    // the second test dereferences the value.
    const bool hasRaw = entry_.rawTranscription && !entry_.rawTranscription->isEmpty();
    const bool hasCleaned = entry_.correctedTranscription && !entry_.correctedTranscription->isEmpty();
    // The pills are made without a parent; the layout hands them to the widget it is set on, which
    // then owns them.
    pillRow->addWidget(new TranscriptionLabStatusPill(
        QStringLiteral("Transcribed"), QStringLiteral("text.quote"), hasRaw ? green : secondary));
    pillRow->addWidget(new TranscriptionLabStatusPill(
        QStringLiteral("Tagged"), QStringLiteral("person.2.wave.2"), hasOriginalDiarization_ ? green : secondary));
    // The fallback flag wins over the text: an entry with a corrected text still shows the
    // fallback pill when the flag is set. Without the flag, a missing corrected text turns the
    // pill orange, whereas a missing raw text or tagging only gives the muted colour.
    if (entry_.cleanupUsedFallback) {
        pillRow->addWidget(new TranscriptionLabStatusPill(
            QStringLiteral("Cleanup fallback"), QStringLiteral("exclamationmark.triangle"), orange));
    } else {
        pillRow->addWidget(new TranscriptionLabStatusPill(
            QStringLiteral("Cleaned"), QStringLiteral("sparkles"), hasCleaned ? green : orange));
    }
    headerLayout_->addWidget(pills);
    column->addWidget(header);
    column->addWidget(new TranscriptionLabMetadataLine(metadataItems(entry_, speechModelName_), this));
    column->addWidget(new TranscriptionLabSettingsNotice(this));
}

QList<TranscriptionLabMetadataItem> TranscriptionLabWorkshopSummary::metadataItems(
    const TranscriptionLabEntry& entry, const QString& speechName)
{
    // Converted to local time before formatting, so the card shows date and time in the user's own
    // zone.
    const QDateTime recorded = ReferenceDate::fromSecondsSinceReference(entry.createdAt).toLocalTime();
    return {
        { QStringLiteral("Recorded"), NoteDateFormatter::system().startText(recorded) },
        { QStringLiteral("Duration"), TranscriptionLabDiarizationSummaryView::formattedDuration(entry.audioDuration) },
        { QStringLiteral("Speech"), speechName },
        { QStringLiteral("Cleanup"), entry.cleanupModelName },
    };
}

void TranscriptionLabWorkshopSummary::paintEvent(QPaintEvent*)
{
    TranscriptionLabCardBackground::paint(*this, 0.35, true);
}
