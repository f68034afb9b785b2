/*
 * Answers each query over a connection that lives no longer than the call, so only the server name
 * is kept between calls. A failed connection or query gives nullopt, which differs from an empty
 * list: that means the server answered and has no sources.
 */
#include "Platform/Linux/PulseAudioInputDevices.h"

#include "Platform/Linux/PulseAudioConnection.h"

PulseAudioInputDevices::PulseAudioInputDevices(QString server)
    : server_(std::move(server))
{
}

std::optional<std::vector<AudioInputDevices::Device>> PulseAudioInputDevices::devices()
{
    auto pulse = PulseAudioConnection::open(server_, "VorntSaffel devices");
    if (!pulse) {
        return std::nullopt;
    }
    const auto sources = (*pulse)->sources();
    if (!sources) {
        return std::nullopt;
    }
    std::vector<Device> result;
    result.reserve(sources->size());
    for (const auto& source : *sources) {
        // Monitors stay in the list, marked by the last field, although
        // PulseAudioMicrophoneCapture::setCurrentDevice() refuses them.
        result.push_back(
            Device { source.index, source.name, source.description, source.sampleSpec.channels, source.isMonitor });
    }
    return result;
}

std::optional<QString> PulseAudioInputDevices::defaultDeviceUID()
{
    auto pulse = PulseAudioConnection::open(server_, "VorntSaffel devices");
    if (!pulse) {
        return std::nullopt;
    }
    const auto info = (*pulse)->serverInfo();
    if (!info) {
        return std::nullopt;
    }
    return info->defaultSourceName;
}
