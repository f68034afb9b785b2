/*
 * Works out which microphones are present and which one to record from, using a device snapshot
 * fetched on each call. The source-less listing functions get a source from AudioPlatform, give an
 * empty answer when there is none, and otherwise pass it to the overload that does the work. The
 * selection functions get their devices through callbacks and turn the stored uid into a current
 * id: preferredInputDeviceID asks selectedInputDeviceID, which reads selectedInputDeviceUID first.
 * setSelectedInputDevice writes the uid that those functions later read.
 */
#include "Audio/AudioDeviceManager.h"

#include "Platform/AudioInputDevices.h"
#include "Platform/AudioPlatform.h"
#include "Support/UserDefaults.h"

std::vector<AudioInputDevice> AudioDeviceManager::listInputDevices()
{
    auto source = AudioPlatform::inputDevices();
    return source ? listInputDevices(*source) : std::vector<AudioInputDevice> {};
}

// Keeps the source's order, which matters because preferredInputDeviceID falls back to the first
// entry. A failed device query gives an empty list, just as having no microphones does.
std::vector<AudioInputDevice> AudioDeviceManager::listInputDevices(AudioInputDevices& source)
{
    std::vector<AudioInputDevice> result;
    const auto devices = source.devices();
    if (!devices) {
        return result;
    }
    for (const auto& device : *devices) {
        // A device without a uid could not be stored by setSelectedInputDevice, so it is not
        // offered.
        if (device.isMonitor || device.inputChannels < 1 || device.uid.isEmpty() || !device.name) {
            continue;
        }
        result.push_back({ device.id, device.uid, *device.name });
    }
    return result;
}

std::optional<AudioDeviceManager::DeviceID> AudioDeviceManager::defaultInputDeviceID()
{
    auto source = AudioPlatform::inputDevices();
    return source ? defaultInputDeviceID(*source) : std::nullopt;
}

// The default is known by uid, so its id is found by searching the unfiltered devices. A default
// that is not among them gives absent.
std::optional<AudioDeviceManager::DeviceID> AudioDeviceManager::defaultInputDeviceID(AudioInputDevices& source)
{
    const auto uid = source.defaultDeviceUID();
    if (!uid || uid->isEmpty()) {
        return std::nullopt;
    }
    const auto devices = source.devices();
    if (!devices) {
        return std::nullopt;
    }
    for (const auto& device : *devices) {
        // With no real microphone the server falls back to a monitor: that is no input.
        if (device.uid == *uid) {
            return device.isMonitor ? std::nullopt : std::optional<DeviceID>(device.id);
        }
    }
    return std::nullopt;
}

std::optional<QString> AudioDeviceManager::deviceUID(DeviceID deviceID)
{
    auto source = AudioPlatform::inputDevices();
    return source ? deviceUID(deviceID, *source) : std::nullopt;
}

std::optional<QString> AudioDeviceManager::deviceUID(DeviceID deviceID, AudioInputDevices& source)
{
    const auto devices = source.devices();
    if (!devices) {
        return std::nullopt;
    }
    for (const auto& device : *devices) {
        if (device.id == deviceID) {
            return device.uid.isEmpty() ? std::nullopt : std::optional<QString>(device.uid);
        }
    }
    return std::nullopt;
}

std::optional<QString> AudioDeviceManager::selectedInputDeviceUID(const UserDefaults& defaults)
{
    const auto value = defaults.object(selectedInputDeviceUIDKey);
    // The type is checked first because toString() would also turn a stored number into text.
    if (!value || value->metaType().id() != QMetaType::QString) {
        return std::nullopt;
    }
    const QString uid = value->toString();
    return uid.isEmpty() ? std::nullopt : std::optional<QString>(uid);
}

std::optional<AudioDeviceManager::DeviceID> AudioDeviceManager::selectedInputDeviceID(
    UserDefaults& defaults, const InputDevicesProvider& inputDevices)
{
    const auto devices = inputDevices();
    if (const auto uid = selectedInputDeviceUID(defaults)) {
        for (const auto& device : devices) {
            if (device.uid == *uid) {
                return device.id;
            }
        }
        // A saved uid decides alone: while its device is missing, the legacy id is not consulted,
        // so it cannot select another device.
        return std::nullopt;
    }
    const auto legacy = defaults.object(selectedInputDeviceIDKey);
    if (!legacy || legacy->metaType().id() != QMetaType::LongLong) {
        return std::nullopt;
    }
    const qint64 legacyID = legacy->toLongLong();
    if (legacyID <= 0) {
        return std::nullopt;
    }
    for (const auto& device : devices) {
        // Compared in 64 bits, because narrowing the stored value could match a wrong device:
        // 4294967301 cut to 32 bits would be 5. The uid is written only on a match, so an
        // unmatched legacy id is tried again on the next call.
        if (qint64(device.id) == legacyID) {
            defaults.set(selectedInputDeviceUIDKey, device.uid);
            return device.id;
        }
    }
    return std::nullopt;
}

std::optional<AudioDeviceManager::DeviceID> AudioDeviceManager::preferredInputDeviceID(UserDefaults& defaults,
    const InputDevicesProvider& inputDevices, const DefaultInputDeviceIDProvider& defaultInputDeviceIDProvider)
{
    // One snapshot serves all three choices. Passing it on through the lambda avoids a second
    // query and ensures that the returned id belongs to this list.
    const auto devices = inputDevices();
    if (const auto saved = selectedInputDeviceID(defaults, [&devices] { return devices; })) {
        return saved;
    }
    if (const auto fallback = defaultInputDeviceIDProvider()) {
        for (const auto& device : devices) {
            if (device.id == *fallback) {
                return device.id;
            }
        }
    }
    if (!devices.empty()) {
        return devices.front().id;
    }
    return std::nullopt;
}

void AudioDeviceManager::setSelectedInputDevice(
    DeviceID deviceID, UserDefaults& defaults, const UIDForDeviceID& uidForDeviceID)
{
    const auto uid = uidForDeviceID(deviceID);
    if (uid && !uid->isEmpty()) {
        defaults.set(selectedInputDeviceUIDKey, *uid);
    }
}

AudioDeviceManager::InputDevicesProvider AudioDeviceManager::listInputDevicesProvider()
{
    return [] { return listInputDevices(); };
}

AudioDeviceManager::DefaultInputDeviceIDProvider AudioDeviceManager::defaultInputDeviceIDProviderFn()
{
    return [] { return defaultInputDeviceID(); };
}

AudioDeviceManager::UIDForDeviceID AudioDeviceManager::deviceUIDProvider()
{
    return [](DeviceID id) { return deviceUID(id); };
}
