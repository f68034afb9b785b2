#pragma once
#include <QString>

#include <cstdint>

// One microphone the user can pick.
struct AudioInputDevice {
    // The audio server's device id, valid until the device or the server goes away.
    std::uint32_t id = 0;
    // Persistent identity that survives restarts and re-plugging; never empty for a listed device.
    QString uid;
    // Display name.
    QString name;

    friend bool operator==(const AudioInputDevice&, const AudioInputDevice&) = default;
};
