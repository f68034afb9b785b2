#pragma once
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// The audio server's capture devices, as the server reports them; nothing is cached.
class AudioInputDevices {
public:
    struct Device {
        // The server's id for this boot (a PulseAudio source index).
        std::uint32_t id = 0;
        // Persistent name that survives restarts and re-plugging (a PulseAudio source name).
        QString uid;
        // Display name; absent when the server gives none.
        std::optional<QString> name;
        std::uint32_t inputChannels = 0;
        // A monitor replays an output device: it is not a microphone.
        bool isMonitor = false;
    };

    virtual ~AudioInputDevices() = default;

    // Every capture device in the server's order; absent when the list cannot be read.
    virtual std::optional<std::vector<Device>> devices() = 0;
    // The uid of the server's default capture device; absent when it cannot be read.
    virtual std::optional<QString> defaultDeviceUID() = 0;
};
