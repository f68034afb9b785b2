#include "UI/SettingsWindow/TranscriptionLabDiarizationSummaryView.h"

#include "UI/Components/SettingsFonts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

TranscriptionLabDiarizationSummaryView::TranscriptionLabDiarizationSummaryView(Visualization visualization, QWidget* parent)
    : QWidget(parent)
    , visualization_(std::move(visualization))
{
    setObjectName(QStringLiteral("diarizationSummary"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("Speaker tagging"), this);
    title->setObjectName(QStringLiteral("diarizationSummaryTitle"));
    title->setFont(SettingsFonts::subheadline(QFont::Medium));
    header->addWidget(title);
    header->addStretch(1);
    summaryLabel_ = new QLabel(summaryText(visualization_), this);
    summaryLabel_->setObjectName(QStringLiteral("diarizationSummaryText"));
    summaryLabel_->setAccessibleName(summaryLabel_->text());
    summaryLabel_->setFont(SettingsFonts::caption());
    summaryLabel_->setWordWrap(true);
    summaryLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    SettingsFonts::makeSecondary(summaryLabel_);
    header->addWidget(summaryLabel_, 0, Qt::AlignRight);
    column->addLayout(header);
}

QString TranscriptionLabDiarizationSummaryView::fallbackReasonText(DiarizationSummary::FallbackReason reason)
{
    using R = DiarizationSummary::FallbackReason;
    switch (reason) {
    case R::noUsableSpeakerSpans:
        return QStringLiteral("no usable speaker spans");
    case R::noSpeakerReachedThreshold:
        return QStringLiteral("no speaker reached the selection threshold");
    case R::ambiguousDominantSpeaker:
        return QStringLiteral("speaker split was too close to call");
    case R::singleDetectedSpeaker:
        return QStringLiteral("only one speaker was detected");
    case R::insufficientKeptAudio:
        return QStringLiteral("kept audio was too short");
    case R::filteredAudioExtractionFailed:
        return QStringLiteral("filtered audio extraction failed");
    case R::emptyFilteredTranscription:
        return QStringLiteral("filtered transcription came back empty");
    }
    return {};
}

QString TranscriptionLabDiarizationSummaryView::formattedSpeakerCount(qsizetype count)
{
    if (count == 1) {
        return QStringLiteral("1 speaker");
    }
    return QString::number(count) + QStringLiteral(" speakers");
}

QString TranscriptionLabDiarizationSummaryView::formattedDuration(double seconds)
{
    // QString::number uses the C locale: always a full stop, never a grouping mark
    return QString::number(seconds, 'f', 1) + QLatin1Char('s');
}

QString TranscriptionLabDiarizationSummaryView::includedSpeakerSummaryText(const Visualization& visualization, const QString& targetSpeakerID)
{
    const QString name = visualization.displayName(targetSpeakerID);
    const qsizetype included = visualization.includedSpeakerIDsInDisplayOrder().size();
    if (included < 2) {
        return name;
    }
    if (included == 2) {
        return name + QStringLiteral(" + 1 matching speaker");
    }
    return name + QStringLiteral(" + ") + QString::number(included - 1) + QStringLiteral(" matching speakers");
}

QString TranscriptionLabDiarizationSummaryView::summaryText(const Visualization& visualization)
{
    const qsizetype speakers = visualization.speakerIDsInDisplayOrder().size();
    QString lead = QStringLiteral("Speaker tagging ran");
    if (speakers >= 1) {
        lead = QStringLiteral("Tagged ") + formattedSpeakerCount(speakers);
    }
    if (visualization.usedFallback) {
        if (!visualization.fallbackReason) {
            return lead + QStringLiteral(", but transcription fell back to the full recording.");
        }
        return lead + QStringLiteral(", but transcription fell back to the full recording (") + fallbackReasonText(*visualization.fallbackReason)
               + QStringLiteral(").");
    }
    if (visualization.targetSpeakerID) {
        const QString& target = *visualization.targetSpeakerID;
        if (visualization.includedSpeakerIDsInDisplayOrder().size() < 2) {
            return lead + QStringLiteral(" and kept ") + formattedDuration(visualization.keptAudioDuration) + QStringLiteral(" from ")
                   + visualization.displayName(target) + QLatin1Char('.');
        }
        return lead + QStringLiteral(" and transcribed ") + formattedDuration(visualization.includedTranscriptDuration())
               + QStringLiteral(" from ") + includedSpeakerSummaryText(visualization, target) + QLatin1Char('.');
    }
    return lead + QLatin1Char('.');
}
