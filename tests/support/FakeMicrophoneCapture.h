#pragma once
#include "Platform/MicrophoneCapture.h"

#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// A scripted microphone engine. Every engine made by one factory shares one Rig, through which the
// test sets the device's format and answers and delivers buffers (from any thread, as the audio
// thread would) to the tap of the engine made last.
//
// Unlike a real engine, stop() and removeTap() do not wait for a tap handler that is running, so
// the recorder's own drain is what a test sees.
class FakeMicrophoneCapture final : public MicrophoneCapture {
public:
    struct Rig {
        std::mutex mutex;
        Format format { 48000, 2, QStringLiteral("<fake 48000 Hz 2 ch>") };
        // setCurrentDevice's answer per device; devices not listed succeed.
        std::map<std::uint32_t, int> deviceStatus;
        std::optional<QString> startError;
        int enginesMade = 0;
        // Every call on any engine, in order: "setCurrentDevice 3", "installTap 960", "start", ...
        std::vector<QString> calls;
        FakeMicrophoneCapture* current = nullptr;

        // Hands `interleaved` (frames * format.channelCount floats) in `format` to the current
        // engine's tap; false when no tap is installed or the engine is not running.
        bool deliver(const std::vector<float>& interleaved, std::optional<Format> format = std::nullopt);
        // Ends the current engine's running capture as a vanished device would: its failure
        // handler is told `cause`. False when the engine is not running.
        bool fail(const QString& cause);
        std::vector<QString> callLog();
        bool running();
        int tapsInstalled();
    };

    static MicrophoneCapture::Factory factory(std::shared_ptr<Rig> rig);

    explicit FakeMicrophoneCapture(std::shared_ptr<Rig> rig);
    ~FakeMicrophoneCapture() override;

    int setCurrentDevice(std::uint32_t deviceID) override;
    Format inputFormat() override;
    void installTap(std::uint32_t bufferFrames, TapHandler handler) override;
    void removeTap() override;
    void prepare() override;
    std::expected<void, QString> start() override;
    void stop() override;
    void setFailureHandler(FailureHandler handler) override;

private:
    friend struct Rig;
    std::shared_ptr<Rig> rig_;
    TapHandler tap_; // guarded by rig_->mutex
    FailureHandler failure_; // guarded by rig_->mutex
    bool running_ = false;
};
