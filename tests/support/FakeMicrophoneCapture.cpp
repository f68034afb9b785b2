/*
 * Stands in for a microphone engine whose surroundings live in a shared Rig. Engines log their
 * calls there and register as the current one when built; the test then drives that engine through
 * the Rig. The Rig's mutex also guards the engine's handlers and running state, and handlers are
 * copied out and called without it.
 */
#include "support/FakeMicrophoneCapture.h"

MicrophoneCapture::Factory FakeMicrophoneCapture::factory(std::shared_ptr<Rig> rig)
{
    // The lambda holds the Rig by shared pointer, so it lives as long as the factory or any engine
    // made from it.
    return [rig] { return std::make_unique<FakeMicrophoneCapture>(rig); };
}

FakeMicrophoneCapture::FakeMicrophoneCapture(std::shared_ptr<Rig> rig)
    : rig_(std::move(rig))
{
    std::lock_guard lock(rig_->mutex);
    ++rig_->enginesMade;
    rig_->current = this;
}

FakeMicrophoneCapture::~FakeMicrophoneCapture()
{
    std::lock_guard lock(rig_->mutex);
    // A newer engine may have been made before this one goes; its registration must survive.
    if (rig_->current == this) {
        rig_->current = nullptr;
    }
}

int FakeMicrophoneCapture::setCurrentDevice(std::uint32_t deviceID)
{
    std::lock_guard lock(rig_->mutex);
    rig_->calls.push_back(QStringLiteral("setCurrentDevice %1").arg(deviceID));
    const auto found = rig_->deviceStatus.find(deviceID);
    return found == rig_->deviceStatus.end() ? 0 : found->second;
}

MicrophoneCapture::Format FakeMicrophoneCapture::inputFormat()
{
    std::lock_guard lock(rig_->mutex);
    return rig_->format;
}

void FakeMicrophoneCapture::installTap(std::uint32_t bufferFrames, TapHandler handler)
{
    std::lock_guard lock(rig_->mutex);
    rig_->calls.push_back(QStringLiteral("installTap %1").arg(bufferFrames));
    tap_ = std::move(handler);
}

void FakeMicrophoneCapture::removeTap()
{
    std::lock_guard lock(rig_->mutex);
    rig_->calls.push_back(QStringLiteral("removeTap"));
    tap_ = nullptr;
}

void FakeMicrophoneCapture::prepare()
{
    std::lock_guard lock(rig_->mutex);
    rig_->calls.push_back(QStringLiteral("prepare"));
}

std::expected<void, QString> FakeMicrophoneCapture::start()
{
    std::lock_guard lock(rig_->mutex);
    rig_->calls.push_back(QStringLiteral("start"));
    // A scripted error is logged as a start but leaves the running state unchanged.
    if (rig_->startError) {
        return std::unexpected(*rig_->startError);
    }
    running_ = true;
    return {};
}

void FakeMicrophoneCapture::stop()
{
    std::lock_guard lock(rig_->mutex);
    rig_->calls.push_back(QStringLiteral("stop"));
    running_ = false;
}

void FakeMicrophoneCapture::setFailureHandler(FailureHandler handler)
{
    std::lock_guard lock(rig_->mutex);
    failure_ = std::move(handler);
}

bool FakeMicrophoneCapture::Rig::fail(const QString& cause)
{
    FailureHandler handler;
    {
        std::lock_guard lock(mutex);
        if (current == nullptr || !current->running_) {
            return false;
        }
        // Cleared before the handler runs, so it sees a stopped engine and a second fail() returns
        // false.
        current->running_ = false;
        handler = current->failure_;
    }
    // Called without the lock, because the handler may call engine methods that take it.
    if (handler) {
        handler(cause);
    }
    return true;
}

bool FakeMicrophoneCapture::Rig::deliver(const std::vector<float>& interleaved, std::optional<Format> bufferFormat)
{
    TapHandler tap;
    Format used;
    {
        std::lock_guard lock(mutex);
        if (current == nullptr || !current->running_ || !current->tap_) {
            return false;
        }
        // The copy keeps the handler callable even if removeTap() runs meanwhile.
        tap = current->tap_;
        used = bufferFormat.value_or(format);
    }
    // Samples are interleaved, so 960 floats in 2 channels make 480 frames; zero channels give 0
    // frames instead of a division by zero.
    const std::uint32_t frames = used.channelCount == 0 ? 0 : std::uint32_t(interleaved.size() / used.channelCount);
    // The buffer points into the caller's vector, so its samples are valid only while that vector
    // is.
    tap(Buffer { interleaved.data(), frames, used });
    return true;
}

std::vector<QString> FakeMicrophoneCapture::Rig::callLog()
{
    std::lock_guard lock(mutex);
    return calls;
}

bool FakeMicrophoneCapture::Rig::running()
{
    std::lock_guard lock(mutex);
    return current != nullptr && current->running_;
}

int FakeMicrophoneCapture::Rig::tapsInstalled()
{
    std::lock_guard lock(mutex);
    return current != nullptr && current->tap_ ? 1 : 0;
}
