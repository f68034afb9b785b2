#pragma once
#include "Platform/MicrophoneCapture.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>

// A live input-level meter: runs a capture engine of its own on one microphone and publishes the
// input level, 0 (silence) to 1 (loud), once per buffer of 1024 frames. The level is computed on
// the engine's thread and written on the main thread. Destroying the monitor stops its capture,
// so the microphone is never left open. Main thread.
class MicLevelMonitor : public QObject {
    Q_OBJECT
    Q_PROPERTY(float level READ level NOTIFY levelChanged)

public:
    static constexpr std::uint32_t bufferFrames = 1024;

    // Empty `factory`: the platform's microphone engine.
    explicit MicLevelMonitor(MicrophoneCapture::Factory factory = {}, QObject* parent = nullptr);
    ~MicLevelMonitor() override;

    float level() const { return level_; }
    bool isRunning() const { return isRunning_; }

    // Measures `deviceID` (the system's default input when absent). Does nothing while running,
    // and starts nothing, silently, when the microphone is not granted, the device cannot be
    // chosen, its format is unusable or the engine does not start.
    void start(std::optional<std::uint32_t> deviceID);
    // Removes the tap, stops the engine and sets the level to 0. Any time.
    void stop();

    // min(1, 10 × RMS of channel 0) of `frames` interleaved frames of `channels` channels; 0
    // without frames or channels.
    static float levelOf(const float* samples, std::uint32_t frames, std::uint32_t channels);

Q_SIGNALS:
    void levelChanged(float level);

private:
    void setLevel(float level);

    MicrophoneCapture::Factory factory_;
    std::unique_ptr<MicrophoneCapture> engine_;
    bool isRunning_ = false;
    float level_ = 0;
};
