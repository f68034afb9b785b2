/*
 * Presents a saved recording as a card with its metadata and a play button. The constructor takes
 * over the entry and the callback, derives the metadata items from the entry and places both
 * halves in an adaptive row. Whether playback is possible is passed in and fixed for the life of
 * the card, and a click is merely forwarded to the callback.
 */
#include "UI/SettingsWindow/TranscriptionLabSourceRecordingSummary.h"

#include "Transcription/SpeechModelCatalog.h"
#include "UI/Components/SettingsFonts.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/SettingsWindow/AdaptiveRowLayout.h"
#include "UI/SettingsWindow/TranscriptionLabCardBackground.h"
#include "UI/SettingsWindow/TranscriptionLabMetadataLine.h"
#include "UI/SettingsWindow/TranscriptionLabWorkshopSummary.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TranscriptionLabSourceRecordingSummary::TranscriptionLabSourceRecordingSummary(
    TranscriptionLabEntry entry, bool canPlayRecording, std::function<void()> onPlay, QWidget* parent)
    : QWidget(parent)
    , entry_(std::move(entry))
    , canPlayRecording_(canPlayRecording)
    , onPlay_(std::move(onPlay))
{
    setObjectName(QStringLiteral("sourceRecordingSummary"));
    // In the parameter order the metadata line uses, these are 14 between neighbours in the row,
    // 12 between rows after the fallback, and no minimum column width.
    rowLayout_ = new AdaptiveRowLayout(AdaptiveRowLayout::Fallback::column, 14, 12, 0, this);
    rowLayout_->setContentsMargins(12, 12, 12, 12);

    auto* summary = new QWidget(this);
    summary->setObjectName(QStringLiteral("sourceSummary"));
    summary->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(summary);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("Source recording"), summary);
    title->setObjectName(QStringLiteral("sourceRecordingTitle"));
    title->setFont(SettingsFonts::subheadline(QFont::DemiBold));
    column->addWidget(title);
    // Reads entry_ and not the parameter, which was moved from in the initializer list. The speech
    // model's name is resolved here and passed along, so the items show the name this card chose.
    column->addWidget(new TranscriptionLabMetadataLine(
        TranscriptionLabWorkshopSummary::metadataItems(entry_, speechName(entry_.speechModelID)), summary));
    rowLayout_->addWidget(summary);
    rowLayout_->addFlexibleSpace(16);

    playButton_
        = new QPushButton(SymbolIcon::icon(QStringLiteral("play.fill")), QStringLiteral("Play recording"), this);
    playButton_->setObjectName(QStringLiteral("playRecording"));
    playButton_->setAccessibleName(QStringLiteral("Play recording"));
    // The enabled state and the tooltip follow the same flag, so a greyed-out button also says why
    // it cannot be used.
    playButton_->setEnabled(canPlayRecording_);
    playButton_->setToolTip(canPlayRecording_ ? QStringLiteral("Play the saved recording")
                                              : QStringLiteral("Playback is available for newly archived recordings"));
    playButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(playButton_, &QPushButton::clicked, this, [this] {
        // The callback may be empty; a click then does nothing.
        if (onPlay_) {
            onPlay_();
        }
    });
    rowLayout_->addWidget(playButton_);
}

QString TranscriptionLabSourceRecordingSummary::speechName(const QString& speechModelID)
{
    // A model the catalog does not know, for example one named only in an older entry, is shown by
    // its identifier, so the value does not go blank.
    const auto model = SpeechModelCatalog::model(speechModelID);
    return model ? model->statusName() : speechModelID;
}

void TranscriptionLabSourceRecordingSummary::paintEvent(QPaintEvent*)
{
    TranscriptionLabCardBackground::paint(*this, 0.25, true);
}
