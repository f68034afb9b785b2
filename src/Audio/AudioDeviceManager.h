#pragma once
#include "Audio/AudioInputDevice.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class AudioInputDevices;
class UserDefaults;

// The microphones of this computer and the user's choice among them.
//
// The choice is stored by the device's persistent uid under "selectedInputDeviceUID"; the id the
// recorder needs is looked up afresh each time. A numeric id stored by older versions under
// "selectedInputDeviceID" is migrated to the uid on first use (and left in place).
//
// Monitors of output devices are not microphones and are never listed; the server's default
// capture device counts only when it is not a monitor. Nothing is cached between calls.
struct AudioDeviceManager {
    using DeviceID = std::uint32_t;
    using InputDevicesProvider = std::function<std::vector<AudioInputDevice>()>;
    using DefaultInputDeviceIDProvider = std::function<std::optional<DeviceID>()>;
    using UIDForDeviceID = std::function<std::optional<QString>(DeviceID)>;

    static inline const QString selectedInputDeviceUIDKey = QStringLiteral("selectedInputDeviceUID");
    static inline const QString selectedInputDeviceIDKey = QStringLiteral("selectedInputDeviceID");

    // The installed platform's devices (AudioPlatform) unless a source is given.
    static std::vector<AudioInputDevice> listInputDevices();
    static std::vector<AudioInputDevice> listInputDevices(AudioInputDevices& source);
    static std::optional<DeviceID> defaultInputDeviceID();
    static std::optional<DeviceID> defaultInputDeviceID(AudioInputDevices& source);
    static std::optional<QString> deviceUID(DeviceID deviceID);
    static std::optional<QString> deviceUID(DeviceID deviceID, AudioInputDevices& source);

    // The text under "selectedInputDeviceUID"; absent when missing or empty.
    static std::optional<QString> selectedInputDeviceUID(const UserDefaults& defaults);

    // The saved choice resolved against the present devices; absent means the system default. An
    // unplugged saved device gives absent and stays saved.
    static std::optional<DeviceID> selectedInputDeviceID(
        UserDefaults& defaults, const InputDevicesProvider& inputDevices = listInputDevicesProvider());

    // The saved choice, else the system default when it is listed, else the first listed device.
    static std::optional<DeviceID> preferredInputDeviceID(UserDefaults& defaults,
        const InputDevicesProvider& inputDevices = listInputDevicesProvider(),
        const DefaultInputDeviceIDProvider& defaultInputDeviceIDProvider = defaultInputDeviceIDProviderFn());

    // Stores the picked device by its uid; a device whose uid cannot be read changes nothing.
    static void setSelectedInputDevice(
        DeviceID deviceID, UserDefaults& defaults, const UIDForDeviceID& uidForDeviceID = deviceUIDProvider());

    static InputDevicesProvider listInputDevicesProvider();
    static DefaultInputDeviceIDProvider defaultInputDeviceIDProviderFn();
    static UIDForDeviceID deviceUIDProvider();
};
