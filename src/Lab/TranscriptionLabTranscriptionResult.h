#pragma once
#include "SpeakerIdentity/DiarizationSummary.h"
#include "SpeakerIdentity/SpeakerTaggedTranscript.h"
#include "SpeakerIdentity/TranscriptionLabSpeakerProfile.h"

#include <QList>
#include <QString>

#include <optional>

// What a transcription rerun of the lab answers: the trimmed, never empty raw text, and on the
// speaker-tagging road the filter's summary, the per-speaker transcript (as tagged or as the
// one-speaker repair rebuilt it) and the recording's speaker profiles as resolved by the rerun.
struct TranscriptionLabTranscriptionResult {
    QString rawTranscription;
    std::optional<DiarizationSummary> diarizationSummary;
    std::optional<SpeakerTaggedTranscript> speakerTaggedTranscript;
    QList<TranscriptionLabSpeakerProfile> speakerProfiles;

    friend bool operator==(const TranscriptionLabTranscriptionResult&, const TranscriptionLabTranscriptionResult&)
        = default;
};
