#pragma once
#include "SpeakerIdentity/DiarizationSummary.h"

#include <QList>
#include <QString>

#include <expected>
#include <vector>

// Finds the stretches of speech in a recording (mono, 16 kHz): their start and end in seconds,
// in time order.
class VoiceActivityDetector {
public:
    virtual ~VoiceActivityDetector() = default;
    virtual std::expected<QList<DiarizationSummary::MergedSpan>, QString> speechSegments(
        const std::vector<float>& samples)
        = 0;
};
