#pragma once
#include <QString>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>

// Capture of what the computer plays (the other side of a call): the audio going to the default
// output, at 16,000 Hz in the output's own channel layout, as interleaved 32-bit floats.
//
// Buffers arrive on the capture's own thread. Once stop() has returned, no handler is running or
// will start.
class SystemAudioCapture {
public:
    enum class StartError {
        // There is no output device whose audio could be captured.
        noOutputDevice,
        // Anything else; `message` says what.
        platform,
    };

    struct Failure {
        StartError error = StartError::platform;
        QString message;
    };

    // `samples` holds frames * channelCount floats.
    using SampleHandler = std::function<void(const float* samples, std::size_t floatCount, std::uint32_t channelCount)>;
    // The platform ended the capture on its own (device gone, server gone).
    using StopHandler = std::function<void(const QString& message)>;
    using Factory = std::function<std::unique_ptr<SystemAudioCapture>()>;

    virtual ~SystemAudioCapture() = default;

    virtual std::expected<void, Failure> start(SampleHandler onSamples, StopHandler onStopped) = 0;
    virtual void stop() = 0;
};
