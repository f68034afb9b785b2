#pragma once
#include "Audio/MeetingAudioCapturing.h"

#include <QFuture>
#include <QPromise>

#include <memory>

// A meeting capture that starts at once, fails with a given error, or waits until the test
// releases it; counts starts and stops and hands chunks to the session as a capture thread would.
class FakeMeetingAudioCapture final : public MeetingAudioCapturing {
public:
    enum class Mode { succeed, fail, wait };

    QFuture<std::expected<void, AudioStartError>> start() override
    {
        ++starts;
        if (mode == Mode::fail) {
            return QtFuture::makeReadyFuture(std::expected<void, AudioStartError>(std::unexpected(error)));
        }
        if (mode == Mode::wait) {
            pendingStart = std::make_shared<QPromise<std::expected<void, AudioStartError>>>();
            pendingStart->start();
            return pendingStart->future();
        }
        active = true;
        return QtFuture::makeReadyFuture(std::expected<void, AudioStartError>());
    }
    // Lets a waiting start succeed.
    void release()
    {
        active = true;
        pendingStart->addResult(std::expected<void, AudioStartError>());
        pendingStart->finish();
    }
    QFuture<MeetingAudioBuffers> stop() override
    {
        ++stops;
        active = false;
        return QtFuture::makeReadyFuture(MeetingAudioBuffers {});
    }
    bool isActive() const override { return active; }

    void deliver(AudioStreamSource source, std::vector<float> samples)
    {
        if (onAudioChunk) {
            onAudioChunk(TaggedAudioChunk { source, std::move(samples), 0 });
        }
    }

    Mode mode = Mode::succeed;
    AudioStartError error = AudioStartError(AudioStartError::Platform { QStringLiteral("no microphone") });
    std::shared_ptr<QPromise<std::expected<void, AudioStartError>>> pendingStart;
    bool active = false;
    int starts = 0;
    int stops = 0;
};
