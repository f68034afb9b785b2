#pragma once
#include "Audio/AudioStreamSource.h"

#include <vector>

// One converted chunk of meeting audio (mono, 16,000 Hz) with its source and the time in seconds
// between the capture's start and the moment the chunk was handed on.
struct TaggedAudioChunk {
    AudioStreamSource source = AudioStreamSource::mic;
    std::vector<float> samples;
    double timestamp = 0;

    friend bool operator==(const TaggedAudioChunk&, const TaggedAudioChunk&) = default;
};
