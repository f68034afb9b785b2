/*
 * Keeps the process's audio factories and device list behind one mutex and makes services from
 * them on request. install() replaces all four together under the lock. The make functions share
 * one helper that copies a factory under the lock and runs it afterwards.
 */
#include "Platform/AudioPlatform.h"

#include <mutex>

namespace {

struct Installed {
    std::mutex mutex;
    MicrophoneCapture::Factory microphone;
    SystemAudioCapture::Factory systemAudio;
    std::shared_ptr<AudioInputDevices> inputDevices;
    AudioSourceWatcher::Factory sourceWatcher;
};

Installed& installed()
{
    // Built on first use, once even when threads race for it, so it is ready however early
    // install() is called.
    static Installed value;
    return value;
}

// The engine of a machine without a microphone.
class NoMicrophoneCapture final : public MicrophoneCapture {
public:
    int setCurrentDevice(std::uint32_t) override { return -1; }
    Format inputFormat() override { return { 0, 0, QStringLiteral("<no input>") }; }
    void installTap(std::uint32_t, TapHandler) override { }
    void removeTap() override { }
    void prepare() override { }
    // The missing microphone shows up as this error at start, so callers need no null check on the
    // engine.
    std::expected<void, QString> start() override
    {
        return std::unexpected(QStringLiteral("No audio input device available."));
    }
    void stop() override { }
};

} // namespace

void AudioPlatform::install(MicrophoneCapture::Factory microphone, SystemAudioCapture::Factory systemAudio,
    std::shared_ptr<AudioInputDevices> inputDevices, AudioSourceWatcher::Factory sourceWatcher)
{
    auto& slot = installed();
    std::lock_guard lock(slot.mutex);
    slot.microphone = std::move(microphone);
    slot.systemAudio = std::move(systemAudio);
    slot.inputDevices = std::move(inputDevices);
    slot.sourceWatcher = std::move(sourceWatcher);
}

namespace {

// Makes a service with the installed factory (taken under the lock, called outside it); null
// without one.
template <class Factory> auto makeWith(Factory Installed::*member) -> decltype((std::declval<Factory>())())
{
    Factory factory;
    {
        // The inner block releases the lock before the factory runs. A factory that called back
        // into AudioPlatform would otherwise lock this non-recursive mutex twice. The copy stays
        // valid even if install() replaces the original meanwhile.
        auto& slot = installed();
        std::lock_guard lock(slot.mutex);
        factory = slot.*member;
    }
    return factory ? factory() : nullptr;
}

} // namespace

std::unique_ptr<AudioSourceWatcher> AudioPlatform::makeSourceWatcher()
{
    return makeWith(&Installed::sourceWatcher);
}

std::unique_ptr<MicrophoneCapture> AudioPlatform::makeMicrophoneCapture()
{
    std::unique_ptr<MicrophoneCapture> engine = makeWith(&Installed::microphone);
    // This also covers an installed factory that returns null, so the result is never null.
    return engine ? std::move(engine) : std::make_unique<NoMicrophoneCapture>();
}

std::unique_ptr<SystemAudioCapture> AudioPlatform::makeSystemAudioCapture()
{
    return makeWith(&Installed::systemAudio);
}

std::shared_ptr<AudioInputDevices> AudioPlatform::inputDevices()
{
    auto& slot = installed();
    std::lock_guard lock(slot.mutex);
    // The pointer is copied before the lock is released, so the caller's list outlives a later
    // install().
    return slot.inputDevices;
}
