/*
 * Drives a microphone level monitor through a fake capture whose rig logs calls and lets a test
 * push buffers by hand, so no real device is needed. The fixture swaps the shared permission
 * client for a test one that reads the status from a member, and puts the old one back afterwards.
 * A typical case starts the monitor, delivers frames through the rig, spins the event loop until
 * the level changes, then checks the level, the call log and the running state. Delivery has to
 * follow a start, since the rig refuses buffers once the tap is gone.
 */
#include "Audio/MicLevelMonitor.h"

#include "Platform/PermissionChecker.h"
#include "support/EventLoop.h"
#include "support/FakeMicrophoneCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace mic_level_monitor_tests {

using Format = MicrophoneCapture::Format;

// A constant-magnitude signal of `rms` on channel 0 (alternating sign), `other` on the others.
std::vector<float> frames(std::uint32_t count, std::uint32_t channels, float rms, float other = 0)
{
    std::vector<float> samples(std::size_t(count) * channels, other);
    for (std::uint32_t frame = 0; frame < count; ++frame) {
        // Flipping the sign leaves every magnitude equal, so the RMS is exactly the value asked
        // for: 0.05 and -0.05 both square to 0.0025, whose root is 0.05.
        samples[std::size_t(frame) * channels] = (frame % 2 == 0) ? rms : -rms;
    }
    return samples;
}

// The fixture carries the monitor's name so that every case reads MicLevelMonitor.<case>.
class MicLevelMonitor : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The client is shared by the whole process. Without saving it here and restoring it in
        // TearDown, later tests would call a lambda that points at a destroyed fixture.
        saved = PermissionChecker::current();
        PermissionChecker::current() = PermissionChecker::Client::testClient();
        // The status is read at call time, so a case can change micStatus after SetUp and still
        // affect the next start.
        PermissionChecker::current().microphoneStatus = [this] { return micStatus; };
    }
    void TearDown() override
    {
        // The monitor goes first, so that its shutdown still runs under the test permission
        // client.
        monitor.reset();
        PermissionChecker::current() = saved;
    }

    int count(const QString& call)
    {
        const auto calls = rig->callLog();
        // Whole entries are compared, so counting "start" does not pick up longer entries that
        // merely begin with it.
        return int(std::count(calls.begin(), calls.end(), call));
    }

    PermissionChecker::Client saved;
    MicrophonePermissionStatus micStatus = MicrophonePermissionStatus::granted;
    // Declared before the monitor because the monitor's initializer passes it to the factory. The
    // test's own share keeps the log readable after the monitor is destroyed.
    std::shared_ptr<FakeMicrophoneCapture::Rig> rig = std::make_shared<FakeMicrophoneCapture::Rig>();
    std::unique_ptr<::MicLevelMonitor> monitor
        = std::make_unique<::MicLevelMonitor>(FakeMicrophoneCapture::factory(rig));
};

struct LevelCase {
    const char* name;
    std::uint32_t frames;
    std::uint32_t channels;
    float rms;
    float otherChannels;
    float expected;
};

TEST_F(MicLevelMonitor, LevelIsTenTimesTheRmsOfChannelZeroCappedAtOne)
{
    // The expected level is min(1, 10 × rms): 0.05 gives 0.5, while 0.4 would give 4 and is capped
    // at 1. In the loud second channel case 0.02 gives 0.2; mixing in the 0.9 would push it far
    // higher. Zero frames must give 0, not a division by zero.
    const LevelCase cases[] = {
        { "silence", 1024, 1, 0.0f, 0.0f, 0.0f },
        { "rms 0.05", 1024, 1, 0.05f, 0.0f, 0.5f },
        { "rms 0.1", 1024, 1, 0.1f, 0.0f, 1.0f },
        { "rms 0.4", 1024, 1, 0.4f, 0.0f, 1.0f },
        { "no frames", 0, 1, 0.5f, 0.0f, 0.0f },
        { "loud second channel ignored", 1024, 2, 0.02f, 0.9f, 0.2f },
        { "silent first of two channels", 1024, 2, 0.0f, 0.9f, 0.0f },
    };
    for (const auto& c : cases) {
        const auto samples = frames(c.frames, c.channels, c.rms, c.otherChannels);
        EXPECT_NEAR(::MicLevelMonitor::levelOf(samples.data(), c.frames, c.channels), c.expected, 1e-4) << c.name;
    }
}

TEST_F(MicLevelMonitor, StartsOnTheDeviceWithATapOf1024FramesAndPublishesTheLevel)
{
    monitor->start(7u);
    ASSERT_TRUE(monitor->isRunning());
    EXPECT_EQ(count(QStringLiteral("setCurrentDevice 7")), 1);
    EXPECT_EQ(count(QStringLiteral("installTap 1024")), 1);
    EXPECT_EQ(count(QStringLiteral("start")), 1);

    ASSERT_TRUE(rig->deliver(frames(1024, 2, 0.05f, 0.8f)));
    // The level is awaited on the event loop instead of being read straight after the delivery.
    // Channel 0 at 0.05 gives 0.5, and the 0.8 on channel 1 must not show.
    ASSERT_TRUE(spinUntil([&] { return monitor->level() > 0; }));
    EXPECT_NEAR(monitor->level(), 0.5f, 1e-4);
}

TEST_F(MicLevelMonitor, DefaultInputChoosesNoDevice)
{
    monitor->start(std::nullopt);
    ASSERT_TRUE(monitor->isRunning());
    for (const auto& call : rig->callLog()) {
        EXPECT_FALSE(call.startsWith(QStringLiteral("setCurrentDevice"))) << call.toStdString();
    }
}

TEST_F(MicLevelMonitor, DoesNotStartWhenAnyStepFails)
{
    struct Case {
        const char* name;
        std::function<void(FakeMicrophoneCapture::Rig&, MicrophonePermissionStatus&)> arrange;
    };
    // The refused device is keyed by 7, the id passed to start below, so the failure status
    // applies to that call.
    const Case cases[] = {
        { "microphone not asked", [](auto&, auto& status) { status = MicrophonePermissionStatus::notDetermined; } },
        { "microphone denied", [](auto&, auto& status) { status = MicrophonePermissionStatus::denied; } },
        { "device refused", [](auto& r, auto&) { r.deviceStatus[7] = -50; } },
        { "no sample rate",
            [](auto& r, auto&) {
                r.format = Format { 0, 1, QStringLiteral("<none>") };
            } },
        { "no channels",
            [](auto& r, auto&) {
                r.format = Format { 48000, 0, QStringLiteral("<none>") };
            } },
        { "start fails", [](auto& r, auto&) { r.startError = QStringLiteral("busy"); } },
    };
    for (const auto& c : cases) {
        // A new rig and monitor for each case, plus the status reset below, keep one case's
        // failure from causing the next one's.
        rig = std::make_shared<FakeMicrophoneCapture::Rig>();
        monitor = std::make_unique<::MicLevelMonitor>(FakeMicrophoneCapture::factory(rig));
        micStatus = MicrophonePermissionStatus::granted;
        c.arrange(*rig, micStatus);
        monitor->start(7u);
        EXPECT_FALSE(monitor->isRunning()) << c.name;
        EXPECT_FALSE(rig->running()) << c.name;
        // Whichever step fails, no tap may be left behind, even when the failure comes as late as
        // the engine start.
        EXPECT_EQ(rig->tapsInstalled(), 0) << c.name;
        EXPECT_FLOAT_EQ(monitor->level(), 0.0f) << c.name;
    }
}

TEST_F(MicLevelMonitor, ASecondStartDoesNothing)
{
    monitor->start(7u);
    monitor->start(9u);
    EXPECT_TRUE(monitor->isRunning());
    // One engine in total shows that the second call does not build another one and then drop it.
    EXPECT_EQ(rig->enginesMade, 1);
    EXPECT_EQ(count(QStringLiteral("setCurrentDevice 9")), 0);
    EXPECT_EQ(count(QStringLiteral("start")), 1);
}

TEST_F(MicLevelMonitor, StopRemovesTheTapStopsTheEngineAndZeroesTheLevel)
{
    monitor->start(std::nullopt);
    ASSERT_TRUE(rig->deliver(frames(1024, 2, 0.2f)));
    // An RMS of 0.2 would give 2, so the cap makes the level exactly 1 and an equality test is
    // sound.
    ASSERT_TRUE(spinUntil([&] { return monitor->level() == 1.0f; }));

    monitor->stop();
    EXPECT_FALSE(monitor->isRunning());
    EXPECT_FLOAT_EQ(monitor->level(), 0.0f);
    EXPECT_EQ(count(QStringLiteral("removeTap")), 1);
    EXPECT_FALSE(rig->running());
    EXPECT_FALSE(rig->deliver(frames(1024, 2, 0.2f)));

    // Stopped, it may start again on a new engine.
    monitor->start(std::nullopt);
    EXPECT_TRUE(monitor->isRunning());
    EXPECT_EQ(rig->enginesMade, 2);
}

TEST_F(MicLevelMonitor, DestroyingARunningMonitorStopsTheCapture)
{
    monitor->start(std::nullopt);
    ASSERT_TRUE(rig->running());
    monitor.reset();
    EXPECT_FALSE(rig->running());
    EXPECT_EQ(count(QStringLiteral("removeTap")), 1);
    EXPECT_EQ(count(QStringLiteral("stop")), 1);
}

} // namespace mic_level_monitor_tests
