#include "Platform/AudioPlatform.h"

#include <mutex>

namespace {

struct Installed {
    std::mutex mutex;
    MicrophoneCapture::Factory microphone;
    SystemAudioCapture::Factory systemAudio;
    std::shared_ptr<AudioInputDevices> inputDevices;
};

Installed& installed()
{
    static Installed value;
    return value;
}

// The engine of a machine without a microphone.
class NoMicrophoneCapture final : public MicrophoneCapture {
public:
    int setCurrentDevice(std::uint32_t) override { return -1; }
    Format inputFormat() override { return {0, 0, QStringLiteral("<no input>")}; }
    void installTap(std::uint32_t, TapHandler) override {}
    void removeTap() override {}
    void prepare() override {}
    std::expected<void, QString> start() override
    {
        return std::unexpected(QStringLiteral("No audio input device available."));
    }
    void stop() override {}
};

} // namespace

void AudioPlatform::install(MicrophoneCapture::Factory microphone, SystemAudioCapture::Factory systemAudio,
                            std::shared_ptr<AudioInputDevices> inputDevices)
{
    auto& slot = installed();
    std::lock_guard lock(slot.mutex);
    slot.microphone = std::move(microphone);
    slot.systemAudio = std::move(systemAudio);
    slot.inputDevices = std::move(inputDevices);
}

std::unique_ptr<MicrophoneCapture> AudioPlatform::makeMicrophoneCapture()
{
    MicrophoneCapture::Factory factory;
    {
        auto& slot = installed();
        std::lock_guard lock(slot.mutex);
        factory = slot.microphone;
    }
    std::unique_ptr<MicrophoneCapture> engine = factory ? factory() : nullptr;
    return engine ? std::move(engine) : std::make_unique<NoMicrophoneCapture>();
}

std::unique_ptr<SystemAudioCapture> AudioPlatform::makeSystemAudioCapture()
{
    SystemAudioCapture::Factory factory;
    {
        auto& slot = installed();
        std::lock_guard lock(slot.mutex);
        factory = slot.systemAudio;
    }
    return factory ? factory() : nullptr;
}

std::shared_ptr<AudioInputDevices> AudioPlatform::inputDevices()
{
    auto& slot = installed();
    std::lock_guard lock(slot.mutex);
    return slot.inputDevices;
}
