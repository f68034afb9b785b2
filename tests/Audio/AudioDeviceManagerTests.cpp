/*
 * Exercises how AudioDeviceManager filters, resolves and remembers input devices, with no sound
 * server behind it. The device list, the system default and the uid lookup come from lambdas or
 * from a FakeAudioInputDevices filled in by the test, while a UserDefaults local to the case holds
 * the saved choice. What persists is the uid; each lookup turns it back into the numeric id that
 * the current list gives it. The last test goes through the fake installed in AudioPlatform, which
 * outlives a test unless it is replaced.
 */
#include "Audio/AudioDeviceManager.h"
#include "Platform/AudioPlatform.h"
#include "Support/UserDefaults.h"
#include "support/FakeAudioInputDevices.h"

#include <gtest/gtest.h>

namespace {

using Device = AudioInputDevices::Device;

// Serves both as the expected result of the filtering test and as the device list of the
// saved-choice tests. Order matters: 7 stands first, so it is the answer when neither a saved
// choice nor a listed default decides.
const std::vector<AudioInputDevice> present = {
    { 7, QStringLiteral("alsa_input.usb-headset"), QStringLiteral("USB Headset") },
    { 9, QStringLiteral("alsa_input.pci-internal"), QStringLiteral("Built-in Microphone") },
};

// The list is captured by value, so the provider does not depend on the caller's vector. The
// counter is reached through a pointer and has to live as long as the provider is called.
AudioDeviceManager::InputDevicesProvider devicesProvider(std::vector<AudioInputDevice> devices, int* calls = nullptr)
{
    return [devices, calls] {
        if (calls != nullptr) {
            ++*calls;
        }
        return devices;
    };
}

} // namespace

TEST(AudioDeviceManager, ListsOnlyRealInputsInServerOrder)
{
    FakeAudioInputDevices server;
    // Four of the six entries must be dropped: 3 is a monitor, 8 has an empty uid, 10 has no
    // channels and 11 has no name. That leaves 7 and then 9, in the order given here and not
    // sorted by uid or name.
    server.deviceList = std::vector<Device> {
        { 3, QStringLiteral("speaker.monitor"), QStringLiteral("Monitor of Speaker"), 2, true },
        { 7, QStringLiteral("alsa_input.usb-headset"), QStringLiteral("USB Headset"), 1, false },
        { 8, QString(), QStringLiteral("No uid"), 1, false },
        { 10, QStringLiteral("no-channels"), QStringLiteral("Broken"), 0, false },
        { 11, QStringLiteral("nameless"), std::nullopt, 2, false },
        { 9, QStringLiteral("alsa_input.pci-internal"), QStringLiteral("Built-in Microphone"), 2, false },
    };
    EXPECT_EQ(AudioDeviceManager::listInputDevices(server), present);

    // An absent list differs from an empty one, but callers get an empty vector for it too.
    server.deviceList.reset();
    EXPECT_TRUE(AudioDeviceManager::listInputDevices(server).empty());
}

TEST(AudioDeviceManager, DefaultInputIsAbsentWhenTheServerFellBackToAMonitor)
{
    FakeAudioInputDevices server;
    server.deviceList = std::vector<Device> {
        { 3, QStringLiteral("speaker.monitor"), QStringLiteral("Monitor of Speaker"), 2, true },
        { 7, QStringLiteral("mic"), QStringLiteral("Mic"), 1, false },
    };
    struct Case {
        std::optional<QString> defaultUID;
        std::optional<std::uint32_t> expected;
    };
    // The default is matched by uid. "speaker.monitor" is in the list as id 3 and still gives
    // nothing, because a monitor does not count as an input; "gone" matches no entry, and an empty
    // or absent uid names no device.
    const Case cases[] = {
        { QStringLiteral("mic"), 7u },
        { QStringLiteral("speaker.monitor"), std::nullopt },
        { QStringLiteral("gone"), std::nullopt },
        { QString(), std::nullopt },
        { std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        server.defaultUID = c.defaultUID;
        EXPECT_EQ(AudioDeviceManager::defaultInputDeviceID(server), c.expected)
            << c.defaultUID.value_or("<none>").toStdString();
    }
    // The reverse lookup, from id to uid; an unlisted id such as 42 gives nullopt, not an empty
    // string.
    EXPECT_EQ(AudioDeviceManager::deviceUID(7, server), QStringLiteral("mic"));
    EXPECT_EQ(AudioDeviceManager::deviceUID(42, server), std::nullopt);
}

TEST(AudioDeviceManager, ResolvesTheSavedChoice)
{
    // uid and legacyID are stored before the call, and nullopt leaves that key unset. uidAfter is
    // what the uid key must hold afterwards.
    struct Case {
        const char* name;
        std::optional<QVariant> uid;
        std::optional<QVariant> legacyID;
        std::optional<std::uint32_t> expected;
        std::optional<QString> uidAfter;
    };
    // A non-empty uid decides alone: "gone" resolves to nothing even though legacy id 7 is plugged
    // in, and it stays saved for when the device returns. With an absent or empty uid the legacy
    // id is tried, and a match is stored as a uid, so 9 writes "alsa_input.pci-internal". The
    // values 0, -7, the text "7" and the unlisted 8 resolve to nothing and write no uid.
    const Case cases[] = {
        { "nothing saved", std::nullopt, std::nullopt, std::nullopt, std::nullopt },
        { "saved uid present", QStringLiteral("alsa_input.pci-internal"), std::nullopt, 9u,
            QStringLiteral("alsa_input.pci-internal") },
        { "saved uid unplugged stays saved", QStringLiteral("gone"), std::nullopt, std::nullopt,
            QStringLiteral("gone") },
        { "uid wins over a present legacy id", QStringLiteral("gone"), qint64(7), std::nullopt,
            QStringLiteral("gone") },
        { "empty uid falls to the legacy id", QString(), qint64(7), 7u, QStringLiteral("alsa_input.usb-headset") },
        { "legacy id migrates", std::nullopt, qint64(9), 9u, QStringLiteral("alsa_input.pci-internal") },
        { "legacy id 0", std::nullopt, qint64(0), std::nullopt, std::nullopt },
        { "legacy id negative", std::nullopt, qint64(-7), std::nullopt, std::nullopt },
        { "legacy id as text", std::nullopt, QStringLiteral("7"), std::nullopt, std::nullopt },
        { "legacy id not listed", std::nullopt, qint64(8), std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        UserDefaults defaults;
        if (c.uid) {
            defaults.set(AudioDeviceManager::selectedInputDeviceUIDKey, *c.uid);
        }
        if (c.legacyID) {
            defaults.set(AudioDeviceManager::selectedInputDeviceIDKey, *c.legacyID);
        }
        int calls = 0;
        EXPECT_EQ(AudioDeviceManager::selectedInputDeviceID(defaults, devicesProvider(present, &calls)), c.expected)
            << c.name;
        // Lookup and migration must work from a single device list, so the provider runs exactly
        // once, even with nothing saved.
        EXPECT_EQ(calls, 1) << c.name;
        const auto stored = defaults.object(AudioDeviceManager::selectedInputDeviceUIDKey);
        if (c.uidAfter) {
            ASSERT_TRUE(stored.has_value()) << c.name;
            EXPECT_EQ(stored->toString(), *c.uidAfter) << c.name;
        } else if (!c.uid) {
            EXPECT_FALSE(stored.has_value()) << c.name << " wrote a uid";
        }
        // The older key is never written or removed.
        EXPECT_EQ(defaults.object(AudioDeviceManager::selectedInputDeviceIDKey).has_value(), c.legacyID.has_value())
            << c.name;
    }
}

TEST(AudioDeviceManager, MigratedChoiceFollowsTheUidAfterIdsChange)
{
    UserDefaults defaults;
    defaults.set(AudioDeviceManager::selectedInputDeviceIDKey, qint64(7));
    // This first call also has a side effect the test needs: it stores the headset's uid next to
    // the old id.
    EXPECT_EQ(AudioDeviceManager::selectedInputDeviceID(defaults, devicesProvider(present)), 7u);
    // After a restart of the audio server the headset comes back under another id, and id 7 is
    // now someone else: the uid decides.
    const std::vector<AudioInputDevice> renumbered = {
        { 7, QStringLiteral("other"), QStringLiteral("Other") },
        { 21, QStringLiteral("alsa_input.usb-headset"), QStringLiteral("USB Headset") },
    };
    // Id 7 is still saved and still listed, now as "Other", so 21 can come only from the uid
    // stored by the first call.
    EXPECT_EQ(AudioDeviceManager::selectedInputDeviceID(defaults, devicesProvider(renumbered)), 21u);
}

TEST(AudioDeviceManager, PreferredDeviceFallsBackToDefaultThenFirst)
{
    struct Case {
        const char* name;
        std::optional<QString> savedUID;
        std::vector<AudioInputDevice> devices;
        std::optional<std::uint32_t> systemDefault;
        std::optional<std::uint32_t> expected;
    };
    // The order is saved choice, then system default, then first listed device, and each must be
    // in the list to count. Default 3 is not listed, so the first device, 7, is taken; an
    // unplugged "gone" gives way to default 9; with no devices even default 9 yields nullopt.
    const Case cases[] = {
        { "saved choice", QStringLiteral("alsa_input.usb-headset"), present, 9u, 7u },
        { "system default listed", std::nullopt, present, 9u, 9u },
        { "system default not listed", std::nullopt, present, 3u, 7u },
        { "no system default", std::nullopt, present, std::nullopt, 7u },
        { "saved choice unplugged", QStringLiteral("gone"), present, 9u, 9u },
        { "no devices", std::nullopt, {}, 9u, std::nullopt },
    };
    for (const auto& c : cases) {
        UserDefaults defaults;
        if (c.savedUID) {
            defaults.set(AudioDeviceManager::selectedInputDeviceUIDKey, *c.savedUID);
        }
        // A plain lambda capture cannot name a struct member, hence the local copy.
        const auto systemDefault = c.systemDefault;
        EXPECT_EQ(AudioDeviceManager::preferredInputDeviceID(
                      defaults, devicesProvider(c.devices), [systemDefault] { return systemDefault; }),
            c.expected)
            << c.name;
    }
}

TEST(AudioDeviceManager, StoresAPickByUidAndIgnoresUnreadableOnes)
{
    UserDefaults defaults;
    // Covers the three possible answers: a usable uid for 7, an empty one for 8 and none for other
    // ids.
    const auto uids = [](std::uint32_t id) -> std::optional<QString> {
        if (id == 7) {
            return QStringLiteral("alsa_input.usb-headset");
        }
        if (id == 8) {
            return QString();
        }
        return std::nullopt;
    };
    AudioDeviceManager::setSelectedInputDevice(7, defaults, uids);
    EXPECT_EQ(AudioDeviceManager::selectedInputDeviceUID(defaults), QStringLiteral("alsa_input.usb-headset"));
    // Neither a missing uid (id 0) nor an empty one (id 8) may overwrite or clear the pick stored
    // before.
    AudioDeviceManager::setSelectedInputDevice(0, defaults, uids);
    AudioDeviceManager::setSelectedInputDevice(8, defaults, uids);
    EXPECT_EQ(AudioDeviceManager::selectedInputDeviceUID(defaults), QStringLiteral("alsa_input.usb-headset"));
}

TEST(AudioDeviceManager, UsesTheInstalledPlatformByDefault)
{
    auto server = std::make_shared<FakeAudioInputDevices>();
    server->deviceList = std::vector<Device> { { 7, QStringLiteral("mic"), QStringLiteral("Mic"), 1, false } };
    server->defaultUID = QStringLiteral("mic");
    // Has to come before the calls below, which pass no provider and therefore ask the installed
    // input devices.
    AudioPlatform::install({}, {}, server);
    UserDefaults defaults;
    AudioDeviceManager::setSelectedInputDevice(7, defaults);
    EXPECT_EQ(AudioDeviceManager::selectedInputDeviceID(defaults), 7u);
    EXPECT_EQ(AudioDeviceManager::preferredInputDeviceID(defaults), 7u);
    EXPECT_EQ(AudioDeviceManager::defaultInputDeviceID(), 7u);
    // Removes the fake so that later tests do not see it. The checks above use EXPECT, which
    // carries on after a failure, so this is reached either way. With no input devices installed
    // the list is empty.
    AudioPlatform::install({}, {}, nullptr);
    EXPECT_TRUE(AudioDeviceManager::listInputDevices().empty());
}
