// The clip player's conversion of float samples to the 16-bit PCM it hands the sound server, and
// its clips without a sound server.
#include "Platform/Linux/PulseAudioClipPlayer.h"

#include "support/EventLoop.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

qint16 pcmSample(const QByteArray& pcm, qsizetype index)
{
    return qint16(quint16(uchar(pcm[2 * index])) | quint16(uchar(pcm[2 * index + 1])) << 8);
}

TEST(AudioClipPlayer, SamplesBecomeLittleEndian16BitValuesClampedToFullScale)
{
    struct Case {
        float sample;
        qint16 value;
    };
    const Case cases[] = {
        { 0.0f, 0 },
        { 1.0f, 32767 },
        { -1.0f, -32767 },
        { 0.5f, 16384 },
        { -0.25f, -8192 },
        { 2.5f, 32767 },
        { -3.0f, -32767 },
        { std::numeric_limits<float>::quiet_NaN(), 0 },
        { std::numeric_limits<float>::infinity(), 32767 },
    };
    for (const auto& c : cases) {
        const float one[] = { c.sample };
        const QByteArray pcm = PulseAudioClipPlayer::pcm16(one);
        ASSERT_EQ(pcm.size(), 2);
        EXPECT_EQ(pcmSample(pcm, 0), c.value) << c.sample;
    }
    const float several[] = { 0.5f, -0.5f, 1.0f };
    const QByteArray pcm = PulseAudioClipPlayer::pcm16(several);
    ASSERT_EQ(pcm.size(), 6);
    EXPECT_EQ(uchar(pcm[0]), 0x00) << "low byte first";
    EXPECT_EQ(uchar(pcm[1]), 0x40);
    EXPECT_EQ(pcmSample(pcm, 1), -16384);
    EXPECT_EQ(pcmSample(pcm, 2), 32767);
}

TEST(AudioClipPlayer, NothingPlaysBeforeTheFirstClipOrForAnEmptyOne)
{
    PulseAudioClipPlayer player;
    EXPECT_FALSE(player.isPlaying());
    player.play({}, 16000);
    EXPECT_FALSE(player.isPlaying());
    player.play({ 0.5f, 0.25f }, 0);
    EXPECT_FALSE(player.isPlaying()) << "a clip without a rate plays";
    player.stop();
    const auto playback = player.playback();
    EXPECT_EQ(playback.starts, 0);
    EXPECT_EQ(playback.connections, 0) << "an empty clip connected to the server";
}

// No server to play on: the clip plays (as the window sees it) until it is found skipped, and
// the next clip is tried again.
TEST(AudioClipPlayer, AClipWithoutAServerIsSkippedAndEnds)
{
    const QString nowhere = QStringLiteral("unix:/nonexistent/vorntsaffel-test/native");
    PulseAudioClipPlayer player(nowhere);
    player.play(std::vector<float>(1600, 0.5f), 16000);
    EXPECT_TRUE(player.isPlaying()) << "a clip played is not playing at once";
    ASSERT_TRUE(spinUntil([&] { return !player.isPlaying(); })) << "a skipped clip still plays";
    const auto playback = player.playback();
    EXPECT_EQ(playback.skipped, 1);
    EXPECT_EQ(playback.starts, 0);
    EXPECT_FALSE(playback.lastError.isEmpty());
}

} // namespace
