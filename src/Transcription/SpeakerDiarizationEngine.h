#pragma once
#include "Transcription/SpeakerDiarizationSegment.h"

#include <QList>
#include <QString>

#include <expected>
#include <vector>

// Offline speaker diarization of a whole recording (mono, 16 kHz): who spoke when, as segments
// whose speaker indexes are the engine's own.
class SpeakerDiarizationEngine {
public:
    virtual ~SpeakerDiarizationEngine() = default;
    virtual std::expected<QList<SpeakerDiarizationSegment>, QString> diarize(const std::vector<float>& samples) = 0;
};
