/*
 * Plays generated signals into the session's sound server and checks that the level meter,
 * listening on the default input, follows them. The monitor is started first, then a WAV file is
 * played by a separate paplay process, and the tests poll the level until it fills or empties.
 * Permission checks go through a shared client, which the fixture swaps for one that grants the
 * microphone and puts back afterwards.
 */
#include "Audio/MicLevelMonitor.h"

#include "Audio/WavFile.h"
#include "Platform/Linux/PulseAudioMicrophoneCapture.h"
#include "Platform/PermissionChecker.h"

#include "AudioTestSignals.h"
#include "support/EventLoop.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace AudioTestSignals;

namespace mic_level_monitor_desktop_tests {

// The session's default input "virtmic" hears what is played into "micfeed".
class MicLevelMonitorDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Copied before the swap, since current() gives access to the shared client itself and
        // later tests would otherwise inherit the granted permission.
        saved = PermissionChecker::current();
        PermissionChecker::current() = PermissionChecker::Client::testClient();
        PermissionChecker::current().microphoneStatus = [] { return MicrophonePermissionStatus::granted; };
        ASSERT_TRUE(folder.isValid());
    }
    void TearDown() override
    {
        // A test may end while its signal is still playing; without this, the sound would run on
        // into the next test's measurement.
        if (player.state() != QProcess::NotRunning) {
            player.kill();
            player.waitForFinished(5000);
        }
        // The monitor goes before the permission client is restored, so it never runs under the
        // other client.
        monitor.reset();
        PermissionChecker::current() = saved;
    }

    // Starts playing `samples` (16 kHz mono) into "micfeed".
    void play(const std::vector<float>& samples)
    {
        const QString path = folder.filePath(QStringLiteral("signal.wav"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*WavFile::serializePlayableArchiveAudioBuffer(samples));
        // Closing writes out buffered data, so paplay finds the complete file.
        file.close();
        player.start(QStringLiteral("paplay"), { QStringLiteral("-d"), QStringLiteral("micfeed"), path });
        ASSERT_TRUE(player.waitForStarted(scaledWaitMs()));
    }

    PermissionChecker::Client saved;
    QTemporaryDir folder { privateTemporaryTemplate() };
    QProcess player;
    std::unique_ptr<::MicLevelMonitor> monitor
        = std::make_unique<::MicLevelMonitor>([] { return std::make_unique<PulseAudioMicrophoneCapture>(); });
};

// 1 kHz at RMS 0.2 for `toneSeconds`, then silence for `silenceSeconds`, at 16 kHz.
std::vector<float> toneThenSilence(double toneSeconds, double silenceSeconds)
{
    const double sampleRate = 16000;
    // Filled with zeros, so only the tone has to be written. With 1.0 s and 1.5 s there are 40000
    // samples, the first 16000 of them tone.
    std::vector<float> samples(std::size_t(sampleRate * (toneSeconds + silenceSeconds)), 0.0f);
    // A sine's RMS is its peak divided by the square root of 2, so an RMS of 0.2 needs a peak of
    // about 0.283.
    const double amplitude = 0.2 * std::numbers::sqrt2;
    for (std::size_t i = 0; i < std::size_t(sampleRate * toneSeconds); ++i) {
        samples[i] = float(amplitude * std::sin(2 * std::numbers::pi * 1000 * double(i) / sampleRate));
    }
    return samples;
}

TEST_F(MicLevelMonitorDesktop, AToneAtRmsPointTwoFillsTheMeterWithinASecond)
{
    monitor->start(std::nullopt);
    ASSERT_TRUE(monitor->isRunning());
    // Three seconds of tone outlast the one-second limit, so the signal cannot end before the
    // check does.
    play(toneThenSilence(3.0, 0.0));
    EXPECT_TRUE(spinUntil([&] { return monitor->level() >= 1.0f; }, std::chrono::seconds(1)))
        << "level " << monitor->level();
}

TEST_F(MicLevelMonitorDesktop, SilenceAfterAToneKeepsTheMeterNearlyEmpty)
{
    monitor->start(std::nullopt);
    ASSERT_TRUE(monitor->isRunning());
    play(toneThenSilence(1.0, 1.5));
    // The meter has to fill first. An empty meter at the start would already satisfy the next
    // wait, before any sound had arrived.
    ASSERT_TRUE(spinUntil([&] { return monitor->level() >= 1.0f; }));
    ASSERT_TRUE(spinUntil([&] { return monitor->level() <= 0.05f; }));

    // From the first quiet buffer to the end of the silence, nothing louder arrives.
    float highest = 0;
    // Collects every reported level from here on, because polling could miss a short rise. It is
    // connected only once the meter is low, which keeps the tone itself out.
    QObject::connect(
        monitor.get(), &::MicLevelMonitor::levelChanged, [&](float level) { highest = std::max(highest, level); });
    // The player's exit marks the end of the file, and with it the end of the silence being
    // measured.
    ASSERT_TRUE(spinUntil([&] { return player.state() == QProcess::NotRunning; }, std::chrono::seconds(30)));
    EXPECT_LE(highest, 0.05f);
    EXPECT_LE(monitor->level(), 0.05f);
    monitor->stop();
    // Exactly zero is expected here: stopping resets the level instead of leaving the last
    // measured one.
    EXPECT_EQ(monitor->level(), 0.0f);
}

} // namespace mic_level_monitor_desktop_tests
