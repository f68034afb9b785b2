#pragma once
#include "SpeakerIdentity/DiarizationSummary.h"
#include "SpeakerIdentity/SpeakerTaggedTranscript.h"

#include <QString>

#include <optional>

// What a speaker-tagging transcription hands back: the dominant speaker's text (absent when
// filtering gave none), the account of the filtering, and the per-speaker transcript when one
// was made.
struct SpeakerTaggedTranscriptionResult {
    std::optional<QString> filteredTranscript;
    DiarizationSummary diarizationSummary;
    std::optional<SpeakerTaggedTranscript> speakerTaggedTranscript;

    friend bool operator==(const SpeakerTaggedTranscriptionResult&, const SpeakerTaggedTranscriptionResult&) = default;
};
