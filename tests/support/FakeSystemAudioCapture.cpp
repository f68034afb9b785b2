/*
 * Stands in for the platform's audio capture, with the test acting through a Rig that outlives any
 * single capture. A successful `start` stores the caller's handlers in the rig, `deliver` and
 * `endWithError` call them, and `stop` clears them. The rig's mutex guards that shared state.
 */
#include "support/FakeSystemAudioCapture.h"

#include <vector>

SystemAudioCapture::Factory FakeSystemAudioCapture::factory(std::shared_ptr<Rig> rig)
{
    return [rig] { return std::make_unique<FakeSystemAudioCapture>(rig); };
}

FakeSystemAudioCapture::FakeSystemAudioCapture(std::shared_ptr<Rig> rig)
    : rig_(std::move(rig))
{
}

FakeSystemAudioCapture::~FakeSystemAudioCapture()
{
    stop();
}

std::expected<void, SystemAudioCapture::Failure> FakeSystemAudioCapture::start(
    SampleHandler onSamples, StopHandler onStopped)
{
    std::lock_guard lock(rig_->mutex);
    ++rig_->starts;
    if (rig_->startFailure) {
        // The attempt is already counted, but `started_` stays false, so a later `stop` adds
        // nothing to `stops`.
        return std::unexpected(*rig_->startFailure);
    }
    rig_->onSamples = std::move(onSamples);
    rig_->onStopped = std::move(onStopped);
    rig_->running = true;
    started_ = true;
    return {};
}

void FakeSystemAudioCapture::stop()
{
    std::lock_guard lock(rig_->mutex);
    if (!started_) {
        return;
    }
    started_ = false;
    ++rig_->stops;
    rig_->running = false;
    rig_->onSamples = nullptr;
    rig_->onStopped = nullptr;
}

bool FakeSystemAudioCapture::Rig::deliver(const std::vector<float>& samples, std::uint32_t channelCount)
{
    SampleHandler handler;
    {
        std::lock_guard lock(mutex);
        if (!running || !onSamples) {
            return false;
        }
        // The copy lets the handler run without the mutex, so it may call `stop` itself without
        // deadlocking.
        handler = onSamples;
    }
    handler(samples.data(), samples.size(), channelCount);
    return true;
}

void FakeSystemAudioCapture::Rig::endWithError(const QString& message)
{
    StopHandler handler;
    {
        std::lock_guard lock(mutex);
        handler = onStopped;
        // Handlers and `started_` are left alone, so the owner's later `stop` still counts, while
        // `deliver` already returns false.
        running = false;
    }
    if (handler) {
        handler(message);
    }
}

int FakeSystemAudioCapture::Rig::startCount()
{
    std::lock_guard lock(mutex);
    return starts;
}

int FakeSystemAudioCapture::Rig::stopCount()
{
    std::lock_guard lock(mutex);
    return stops;
}
