/*
 * Examines the samples of a generated tone directly, so no sound server is needed.
 */
#include "Platform/Linux/PulseSoundPlayer.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(PulseSoundPlayer, ToneIsShortSoftAndFadesInAndOut)
{
    const QByteArray pcm = PulseSoundPlayer::tone(880.0, 0.09);
    // Two bytes a sample: 0.09 s at 44100 Hz is 3969 samples, or 7938 bytes.
    ASSERT_EQ(pcm.size(), int(0.09 * 44100) * 2);
    const auto* samples = reinterpret_cast<const qint16*>(pcm.constData());
    const int count = pcm.size() / 2;
    EXPECT_EQ(samples[0], 0);
    EXPECT_LE(std::abs(samples[count - 1]), 200);
    int peak = 0;
    for (int i = 0; i < count; ++i) {
        peak = std::max(peak, std::abs(int(samples[i])));
    }
    // Full scale for 16 bits is 32767.
    EXPECT_GT(peak, 8000);
    EXPECT_LT(peak, 12000);
}
