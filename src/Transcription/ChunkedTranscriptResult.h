#pragma once
#include "Audio/AudioStreamSource.h"

#include <QString>

// One transcribed piece of a meeting chunk. The times are nominal: chunk index × interval to
// (chunk index + 1) × interval, whatever amount of audio the chunk held, so the microphone and
// system pieces of one cut carry the same times. The text is never empty.
struct ChunkedTranscriptResult {
    AudioStreamSource source = AudioStreamSource::mic;
    double startTime = 0;
    double endTime = 0;
    QString text;

    friend bool operator==(const ChunkedTranscriptResult&, const ChunkedTranscriptResult&) = default;
};
