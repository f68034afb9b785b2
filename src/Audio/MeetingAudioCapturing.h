#pragma once
#include "Audio/AudioStartError.h"
#include "Audio/TaggedAudioChunk.h"

#include <QFuture>

#include <expected>
#include <functional>
#include <vector>

// The full recordings of a meeting's two sources.
struct MeetingAudioBuffers {
    std::vector<float> micBuffer;
    std::vector<float> systemBuffer;
};

// What a meeting session needs of its audio capture.
class MeetingAudioCapturing {
public:
    virtual ~MeetingAudioCapturing() = default;

    // Receives every tagged chunk, from the capturing threads, possibly two at a time. Set it
    // before start().
    std::function<void(const TaggedAudioChunk&)> onAudioChunk;

    virtual QFuture<std::expected<void, AudioStartError>> start() = 0;
    virtual QFuture<MeetingAudioBuffers> stop() = 0;
    virtual bool isActive() const = 0;
};
