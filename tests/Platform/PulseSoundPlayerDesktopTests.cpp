// The start and stop sounds on the PulseAudio server of the headless session, heard through the
// monitor of its sink "speaker", and on a private server whose output and very self come and go.
#include "Platform/Linux/PulseSoundPlayer.h"

#include "Audio/PulseAudioTestServer.h"
#include "support/EventLoop.h"
#include "support/MissingPart.h"
#include "support/SinkMonitorRecording.h"

#include "SoundStormRun.h"

#include <QDeadlineTimer>
#include <QProcess>

#include <gtest/gtest.h>

TEST(PulseSoundPlayer, PlaysEachSoundAndStartsItOverWhenPlayedAgain)
{
    if (!SinkMonitorRecording::isAvailable()) {
        VS_MISSING_PART("parec (pulseaudio-utils)");
    }
    SinkMonitorRecording monitor;
    ASSERT_TRUE(monitor.started());
    ASSERT_TRUE(spinUntil([&] { return monitor.sampleCount() > 1600; })) << "the monitor records";

    using Sound = SoundPlayer::Sound;
    PulseSoundPlayer player;
    const qsizetype before = monitor.sampleCount();
    player.play(Sound::start);
    ASSERT_TRUE(spinUntil([&] { return player.playback(Sound::start).finished == 1; }))
        << player.playback(Sound::start).lastError.toStdString();
    EXPECT_EQ(player.playback(Sound::start).bytesWritten, PulseSoundPlayer::tone(880.0, 0.09).size());
    EXPECT_TRUE(spinUntil([&] { return monitor.peakSince(before) > 4000; })) << "the start sound was not heard";

    // played twice in a row: the first is cut short, the second plays to its end
    player.play(Sound::start);
    player.play(Sound::start);
    const auto again = player.playback(Sound::start);
    EXPECT_EQ(again.starts, 3);
    EXPECT_EQ(again.cutShort, 1) << "the sound still playing did not start over";
    EXPECT_TRUE(again.playing);
    ASSERT_TRUE(spinUntil([&] { return player.playback(Sound::start).finished == 2; }));
    EXPECT_FALSE(player.playback(Sound::start).playing);

    const qsizetype beforeStop = monitor.sampleCount();
    player.play(Sound::stop);
    ASSERT_TRUE(spinUntil([&] { return player.playback(Sound::stop).finished == 1; }));
    EXPECT_TRUE(spinUntil([&] { return monitor.peakSince(beforeStop) > 4000; })) << "the stop sound was not heard";
    const auto stop = player.playback(Sound::stop);
    EXPECT_EQ(stop.connections, 1) << "each play connected anew";
    EXPECT_EQ(stop.skipped, 0);
    EXPECT_TRUE(stop.lastError.isEmpty()) << stop.lastError.toStdString();
}

// A server that went away: the plays meanwhile are skipped, the first play once it is back
// connects again and is heard.
TEST(PulseSoundPlayer, PlaysAgainOnceTheServerIsBack)
{
    PulseAudioTestServer server(QStringLiteral("load-module module-null-sink sink_name=out\nset-default-sink out"));
    if (!server.isReady()) {
        VS_MISSING_PART("a private PulseAudio server (\"pulseaudio\" could not be started)");
    }
    using Sound = SoundPlayer::Sound;
    PulseSoundPlayer player(server.server());
    // a burst first: every play but the last is cut short, most while their streams are still
    // being set up; none of them stays behind on the server once the last has played
    for (int play = 0; play < 20; ++play) {
        player.play(play % 2 == 0 ? Sound::start : Sound::stop);
    }
    ASSERT_TRUE(spinUntil([&] { return player.playback(Sound::stop).finished == 1; }));
    EXPECT_EQ(player.playback(Sound::stop).cutShort, 9);
    EXPECT_TRUE(spinUntil([&] {
        return server.pactl({ QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs") })
            == QString();
    })) << "streams left on the server: "
        << server.pactl({ QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs") })
               .value_or(QString())
               .toStdString();

    server.kill();
    ASSERT_TRUE(spinUntil([&] {
        player.play(Sound::stop);
        return player.playback(Sound::stop).skipped >= 1;
    })) << "a play without a server was not skipped";
    EXPECT_FALSE(player.playback(Sound::stop).lastError.isEmpty());

    ASSERT_TRUE(server.start());
    // (a failed connection is tried again a second later: a play skipped meanwhile is tried
    // again shortly, one that got a stream is waited for to its end)
    const int finishedBefore = player.playback(Sound::stop).finished;
    QDeadlineTimer deadline(scaledWaitLimit(defaultWaitLimit));
    bool heard = false;
    while (!heard && !deadline.hasExpired()) {
        player.play(Sound::stop);
        ASSERT_TRUE(spinUntil([&] { return !player.playback(Sound::stop).playing; }));
        heard = player.playback(Sound::stop).finished > finishedBefore;
        if (!heard) {
            happensWithin([] { return false; }, std::chrono::milliseconds(100));
        }
    }
    ASSERT_TRUE(heard) << player.playback(Sound::stop).lastError.toStdString();
    EXPECT_EQ(player.playback(Sound::stop).connections, 2);
}

// Dictations one after another on a busy machine whose output goes away and comes back (a
// headset unplugged, the default output changed), is suspended and resumed, and whose sound
// server is restarted meanwhile: the sounds go on (or are skipped while there is nothing to play
// them on), and the process neither aborts nor hangs on a stream that never gets ready. The
// plays run in a process of their own, which must end normally.
TEST(PulseSoundPlayer, PlaysInATightLoopSurviveTheOutputGoingAwayAndTheServerRestarting)
{
    const auto storm
        = SoundStormRun::run(5000, { QStringLiteral("7"), QStringLiteral("10") }, std::chrono::seconds(30));
    if (storm.serverMissing) {
        VS_MISSING_PART("a private PulseAudio server (\"pulseaudio\" could not be started)");
    }
    ASSERT_TRUE(SoundStormRun::endedNormally(storm));
    EXPECT_TRUE(storm.printed.startsWith(QStringLiteral("plays:"))) << storm.printed.toStdString();
}
