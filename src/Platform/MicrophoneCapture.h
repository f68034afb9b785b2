#pragma once
#include <QString>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>

// One capture engine for a microphone, in the shape the recorder drives it: pick a device, read
// its native format, install one tap that receives buffers of about the requested size, start,
// stop. A new engine is made whenever the device changes.
//
// Buffers arrive on the engine's own thread, one at a time, as interleaved 32-bit floats in the
// device's native rate and channel layout. Once removeTap() or stop() has returned, no tap
// handler is running or will start. When a running capture ends on its own (the device was
// removed, the sound server went away), the failure handler is called once, on the engine's
// thread, with the cause; no buffer follows.
class MicrophoneCapture {
public:
    struct Format {
        double sampleRate = 0;
        std::uint32_t channelCount = 0;
        // How the platform prints the format, for diagnostics.
        QString description;

        bool isUsable() const { return sampleRate > 0 && channelCount > 0; }
    };

    struct Buffer {
        const float* samples = nullptr; // frameLength * format.channelCount floats, interleaved
        std::uint32_t frameLength = 0;
        Format format;
    };

    using TapHandler = std::function<void(const Buffer&)>;
    using FailureHandler = std::function<void(const QString& cause)>;
    using Factory = std::function<std::unique_ptr<MicrophoneCapture>()>;

    virtual ~MicrophoneCapture() = default;

    // Records `deviceID` instead of the system default input. 0 on success, else the platform's
    // status code (the engine keeps the system default).
    virtual int setCurrentDevice(std::uint32_t deviceID) = 0;
    // The native format of the device that start() will open; rate 0 and no channels when there
    // is no usable input.
    virtual Format inputFormat() = 0;
    // Replaces any installed tap.
    virtual void installTap(std::uint32_t bufferFrames, TapHandler handler) = 0;
    virtual void removeTap() = 0;
    // Gets ready to start quickly (connects to the audio server); no failure.
    virtual void prepare() = 0;
    // Opens the device and starts delivering buffers to the tap; the platform's message on failure.
    virtual std::expected<void, QString> start() = 0;
    virtual void stop() = 0;
    // Why the last inputFormat() found no usable input ("no sound server: …", "no input
    // source"); empty when it found one or cannot tell.
    virtual QString inputProblem() const { return {}; }
    // Replaces the handler told when a running capture ends on its own.
    virtual void setFailureHandler(FailureHandler handler) { (void)handler; }
};
