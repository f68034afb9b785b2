// The start and stop sounds on the PulseAudio server of the headless session, heard through the
// monitor of its sink "speaker".
#include "Platform/Linux/PulseSoundPlayer.h"

#include "support/EventLoop.h"
#include "support/MissingPart.h"
#include "support/SinkMonitorRecording.h"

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
    ASSERT_TRUE(spinUntil([&] { return player.playback(Sound::start).processedUSecs > 0; }));
    EXPECT_EQ(player.playback(Sound::start).error, QAudio::NoError);
    EXPECT_TRUE(spinUntil([&] { return monitor.peakSince(before) > 4000; })) << "the start sound was not heard";

    player.play(Sound::start);
    const auto again = player.playback(Sound::start);
    EXPECT_EQ(again.starts, 2);
    EXPECT_EQ(again.sinksMade, 1) << "the same voice starts over";
    EXPECT_NE(again.state, QAudio::StoppedState);

    const qsizetype beforeStop = monitor.sampleCount();
    player.play(Sound::stop);
    ASSERT_TRUE(spinUntil([&] { return player.playback(Sound::stop).processedUSecs > 0; }));
    EXPECT_EQ(player.playback(Sound::stop).error, QAudio::NoError);
    EXPECT_EQ(player.playback(Sound::stop).sinksMade, 1);
    EXPECT_TRUE(spinUntil([&] { return monitor.peakSince(beforeStop) > 4000; })) << "the stop sound was not heard";
}
