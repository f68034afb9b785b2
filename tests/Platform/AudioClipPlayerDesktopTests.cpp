// The clip player on the headless session's PulseAudio server, heard through the monitor of its
// sink "speaker", and on a private server whose output and very self come and go.
#include "Platform/Linux/PulseAudioClipPlayer.h"

#include "support/EventLoop.h"
#include "support/MissingPart.h"
#include "support/SinkMonitorRecording.h"

#include "SoundStormRun.h"

#include <QRegularExpression>

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

namespace {

std::vector<float> clipTone(double seconds, float amplitude)
{
    std::vector<float> samples(std::size_t(seconds * 16000));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = amplitude * float(std::sin(2.0 * std::numbers::pi * 440.0 * double(i) / 16000.0));
    }
    return samples;
}

TEST(AudioClipPlayer, AClipIsHeardOnTheSinkAndEndsByItselfOrWhenStopped)
{
    if (!SinkMonitorRecording::isAvailable()) {
        VS_MISSING_PART("parec (pulseaudio-utils)");
    }
    SinkMonitorRecording monitor;
    ASSERT_TRUE(monitor.started());
    ASSERT_TRUE(spinUntil([&] { return monitor.sampleCount() > 1600; })) << "the monitor records";
    const qsizetype before = monitor.sampleCount();

    PulseAudioClipPlayer player;
    player.play(clipTone(0.5, 0.5f), 16000);
    EXPECT_TRUE(player.isPlaying());
    ASSERT_TRUE(spinUntil([&] { return monitor.peakSince(before) > 4000; })) << "the tone was not heard";
    ASSERT_TRUE(spinUntil([&] { return !player.isPlaying(); })) << "a clip ends by itself";
    const auto played = player.playback();
    EXPECT_EQ(played.finished, 1);
    EXPECT_EQ(played.bytesWritten, 0.5 * 16000 * 2) << "the clip was not handed over whole";
    EXPECT_TRUE(played.lastError.isEmpty()) << played.lastError.toStdString();

    // a clip longer than the server's buffer, replaced by another before its end
    player.play(clipTone(5.0, 0.5f), 16000);
    ASSERT_TRUE(spinUntil([&] { return player.playback().bytesWritten > played.bytesWritten; }));
    player.play(clipTone(5.0, 0.5f), 16000);
    ASSERT_TRUE(spinUntil([&] { return player.playback().starts == 3; }));
    EXPECT_EQ(player.playback().cutShort, 1) << "the new clip did not stop the one playing";
    EXPECT_TRUE(player.isPlaying());
    player.stop();
    EXPECT_FALSE(player.isPlaying());
    // a little later the sink is quiet again
    runEventsFor(std::chrono::milliseconds(600));
    const qsizetype afterStop = monitor.sampleCount();
    ASSERT_TRUE(spinUntil([&] { return monitor.sampleCount() > afterStop + 4800; }));
    EXPECT_LT(monitor.peakSince(afterStop), 200) << "the stopped clip still plays";
}

// Recordings clicked through one after another on a busy machine whose output goes away and comes
// back, is suspended and resumed, and whose server is restarted meanwhile: no call of the player
// holds the main thread up (the window would freeze), and the process ends normally.
TEST(AudioClipPlayer, PlaysWhileTheOutputComesAndGoesNeverHoldUpTheMainThread)
{
    const auto storm = SoundStormRun::run(
        8000, { QStringLiteral("7"), QStringLiteral("5"), QStringLiteral("clips") }, std::chrono::seconds(15));
    if (storm.serverMissing) {
        VS_MISSING_PART("a private PulseAudio server (\"pulseaudio\" could not be started)");
    }
    ASSERT_TRUE(SoundStormRun::endedNormally(storm));
    const auto printed
        = QRegularExpression(QStringLiteral("^plays:(\\d+) longest-call-ms:(\\d+)")).match(storm.printed);
    ASSERT_TRUE(printed.hasMatch()) << storm.printed.toStdString();
    EXPECT_GT(printed.captured(1).toInt(), 20);
    EXPECT_LT(printed.captured(2).toInt(), 100) << "a call of the player held the main thread up";
}

} // namespace
