// The start and stop sounds on the PulseAudio server of the headless session.
#include "Platform/Linux/PulseSoundPlayer.h"

#include "support/EventLoop.h"

#include <QAudioSink>

#include <gtest/gtest.h>

TEST(PulseSoundPlayer, PlaysEachSoundAndStartsItOverWhenPlayedAgain)
{
    PulseSoundPlayer player;
    player.play(SoundPlayer::Sound::start);
    QAudioSink* sink = player.sink(SoundPlayer::Sound::start);
    ASSERT_NE(sink, nullptr);
    ASSERT_TRUE(spinUntil([&] { return sink->processedUSecs() > 0; }));
    EXPECT_EQ(sink->error(), QAudio::NoError);

    player.play(SoundPlayer::Sound::start);
    EXPECT_EQ(player.sink(SoundPlayer::Sound::start), sink) << "the same voice starts over";
    EXPECT_NE(sink->state(), QAudio::StoppedState);

    player.play(SoundPlayer::Sound::stop);
    QAudioSink* stopSink = player.sink(SoundPlayer::Sound::stop);
    ASSERT_NE(stopSink, nullptr);
    EXPECT_TRUE(spinUntil([&] { return stopSink->processedUSecs() > 0; }));
    EXPECT_EQ(stopSink->error(), QAudio::NoError);
}
