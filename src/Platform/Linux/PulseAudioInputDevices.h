#pragma once
#include "Platform/AudioInputDevices.h"

#include <QString>

// The capture devices of a PulseAudio server: every source (monitors marked), the source index as
// id, its name as uid and its description as name. Each call opens its own connection.
class PulseAudioInputDevices final : public AudioInputDevices {
public:
    // `server` empty: the default server.
    explicit PulseAudioInputDevices(QString server = {});

    std::optional<std::vector<Device>> devices() override;
    std::optional<QString> defaultDeviceUID() override;

private:
    QString server_;
};
