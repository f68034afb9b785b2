/*
 * Meters a microphone by tapping a capture engine of its own: each buffer is reduced to one number
 * on the engine's thread, then posted to the main thread, where setLevel() stores and announces
 * it. The engine becomes a member only after every start step succeeded.
 */
#include "Audio/MicLevelMonitor.h"

#include "Platform/AudioPlatform.h"
#include "Platform/PermissionChecker.h"
#include "Support/MainThread.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

MicLevelMonitor::MicLevelMonitor(MicrophoneCapture::Factory factory, QObject* parent)
    : QObject(parent)
    , factory_(factory ? std::move(factory)
                       : MicrophoneCapture::Factory([] { return AudioPlatform::makeMicrophoneCapture(); }))
{
}

MicLevelMonitor::~MicLevelMonitor()
{
    stop();
}

float MicLevelMonitor::levelOf(const float* samples, std::uint32_t frames, std::uint32_t channels)
{
    if (samples == nullptr || frames == 0 || channels == 0) {
        return 0;
    }
    double sum = 0;
    for (std::uint32_t frame = 0; frame < frames; ++frame) {
        // Steps over whole frames to stay on channel 0: with 2 channels, frame 3 reads index 6.
        const double sample = samples[std::size_t(frame) * channels];
        sum += sample * sample;
    }
    // An RMS of 0.05 gives 0.5; from 0.1 upwards the level stays at 1.
    const double level = std::sqrt(sum / frames) * 10.0;
    return float(std::min(level, 1.0));
}

void MicLevelMonitor::start(std::optional<std::uint32_t> deviceID)
{
    if (isRunning_) {
        return;
    }
    if (PermissionChecker::microphoneStatus() != MicrophonePermissionStatus::granted) {
        return;
    }
    auto engine = factory_();
    if (!engine) {
        return;
    }
    if (deviceID && engine->setCurrentDevice(*deviceID) != 0) {
        return;
    }
    if (!engine->inputFormat().isUsable()) {
        return;
    }
    // The tap holds this guarded pointer instead of a bare this, because a posted level can
    // outlive the monitor.
    QPointer<MicLevelMonitor> self(this);
    engine->installTap(bufferFrames, [self](const MicrophoneCapture::Buffer& buffer) {
        if (buffer.samples == nullptr) {
            return;
        }
        const float level = levelOf(buffer.samples, buffer.frameLength, buffer.format.channelCount);
        MainThread::post(self, [level](MicLevelMonitor& monitor) { monitor.setLevel(level); });
    });
    if (!engine->start()) {
        engine->removeTap();
        return;
    }
    // Until here the engine is a local, so each early return above destroys it and leaves the
    // monitor ready for another start().
    engine_ = std::move(engine);
    isRunning_ = true;
}

void MicLevelMonitor::stop()
{
    if (engine_) {
        engine_->removeTap();
        engine_->stop();
        engine_.reset();
    }
    isRunning_ = false;
    setLevel(0);
}

void MicLevelMonitor::setLevel(float level)
{
    // An unchanged level emits nothing, so stopping a meter already at 0 is silent.
    if (level_ == level) {
        return;
    }
    level_ = level;
    Q_EMIT levelChanged(level_);
}
