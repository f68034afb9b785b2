/*
 * Lists the microphones of the running session's PulseAudio server, both directly and through
 * AudioDeviceManager, which takes the server object as its source. The first test expects known
 * devices and a default; the second uses an address without a server and expects no values.
 */
#include "Audio/AudioDeviceManager.h"
#include "Platform/Linux/PulseAudioInputDevices.h"

#include <QStringList>

#include <gtest/gtest.h>

TEST(PulseAudioInputDevices, ListsTheSessionsMicrophonesWithoutMonitors)
{
    PulseAudioInputDevices server;
    const auto all = server.devices();
    ASSERT_TRUE(all.has_value());
    const auto listed = AudioDeviceManager::listInputDevices(server);
    QStringList uids;
    for (const auto& device : listed) {
        uids << device.uid;
        EXPECT_FALSE(device.name.isEmpty());
    }
    EXPECT_TRUE(uids.contains(QStringLiteral("virtmic"))) << uids.join(u' ').toStdString();
    EXPECT_TRUE(uids.contains(QStringLiteral("pipemic"))) << uids.join(u' ').toStdString();
    // A PulseAudio monitor is a source that carries what a sink plays, so it would pass for a
    // microphone if it were not filtered out.
    EXPECT_FALSE(uids.contains(QStringLiteral("speaker.monitor")));
    EXPECT_FALSE(uids.contains(QStringLiteral("micfeed.monitor")));

    const auto defaultID = AudioDeviceManager::defaultInputDeviceID(server);
    ASSERT_TRUE(defaultID.has_value());
    EXPECT_EQ(AudioDeviceManager::deviceUID(*defaultID, server), QStringLiteral("virtmic"));
    for (const auto& device : listed) {
        if (device.uid == QStringLiteral("virtmic")) {
            EXPECT_EQ(device.name, QStringLiteral("Virtual_Microphone"));
            EXPECT_EQ(device.id, *defaultID);
        }
    }
}

TEST(PulseAudioInputDevices, UnreachableServerGivesNoDevices)
{
    PulseAudioInputDevices server(QStringLiteral("unix:/nonexistent/vorntsaffel/pulse/native"));
    EXPECT_FALSE(server.devices().has_value());
    EXPECT_FALSE(server.defaultDeviceUID().has_value());
    // The manager turns the missing list into an empty one, so its callers see no devices instead
    // of an error.
    EXPECT_TRUE(AudioDeviceManager::listInputDevices(server).empty());
}
