#pragma once
#include "Platform/AudioInputDevices.h"

#include <mutex>

// A device list set by the test; absent values behave as a server that cannot be read.
class FakeAudioInputDevices final : public AudioInputDevices {
public:
    std::optional<std::vector<Device>> deviceList = std::vector<Device> {};
    std::optional<QString> defaultUID;

    std::optional<std::vector<Device>> devices() override { return deviceList; }
    std::optional<QString> defaultDeviceUID() override { return defaultUID; }
};
