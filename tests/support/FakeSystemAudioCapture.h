#pragma once
#include "Platform/SystemAudioCapture.h"

#include <memory>
#include <mutex>
#include <optional>

// A scripted system-audio capture. Every capture made by one factory shares one Rig, through
// which the test makes start fail, delivers buffers and ends the stream as the platform would.
class FakeSystemAudioCapture final : public SystemAudioCapture {
public:
    struct Rig {
        std::mutex mutex;
        std::optional<Failure> startFailure;
        int starts = 0;
        int stops = 0;
        SampleHandler onSamples;
        StopHandler onStopped;
        bool running = false;

        // Hands interleaved floats to the running capture; false when none runs.
        bool deliver(const std::vector<float>& samples, std::uint32_t channelCount);
        // The platform ends the stream with `message`.
        void endWithError(const QString& message);
        int startCount();
        int stopCount();
    };

    static SystemAudioCapture::Factory factory(std::shared_ptr<Rig> rig);

    explicit FakeSystemAudioCapture(std::shared_ptr<Rig> rig);
    ~FakeSystemAudioCapture() override;

    std::expected<void, Failure> start(SampleHandler onSamples, StopHandler onStopped) override;
    void stop() override;

private:
    std::shared_ptr<Rig> rig_;
    bool started_ = false;
};
