/*
 * Checks the conversion of mono or stereo float samples at various rates to 16 kHz mono. A
 * converter is made for one rate and channel count and then fed interleaved buffers in order; it
 * carries state from one call to the next, so joined pieces must match a single large conversion.
 * The reference signals come from toneMix, rendered directly at the rate needed.
 */
#include "Audio/AudioFormatConverter.h"

#include "AudioTestSignals.h"

#include <gtest/gtest.h>

using namespace AudioTestSignals;

TEST(AudioFormatConverter, RefusesFormatsItCannotConvert)
{
    // Refusal is a null pointer, so the result of make must be tested before use. NaN has its own
    // case because it compares false with everything, and a plain "rate <= 0" test would let it
    // through.
    EXPECT_EQ(AudioFormatConverter::make(0, 1), nullptr);
    EXPECT_EQ(AudioFormatConverter::make(-48000, 1), nullptr);
    EXPECT_EQ(AudioFormatConverter::make(std::nan(""), 1), nullptr);
    EXPECT_EQ(AudioFormatConverter::make(48000, 0), nullptr);
    EXPECT_EQ(AudioFormatConverter::make(48000, 3), nullptr);
    EXPECT_NE(AudioFormatConverter::make(8000, 1), nullptr);
    EXPECT_NE(AudioFormatConverter::make(96000, 2), nullptr);
}

TEST(AudioFormatConverter, PassesSixteenKilohertzMonoThroughUnchanged)
{
    auto converter = AudioFormatConverter::make(16000, 1);
    const std::vector<float> input = toneMix(16000, 0.1);
    const auto out = converter->convert(input.data(), input.size());
    ASSERT_TRUE(out.has_value());
    // Exact float equality is intended: input already in the target format must not be filtered,
    // rescaled or held back.
    EXPECT_EQ(*out, input);
}

TEST(AudioFormatConverter, ResamplesCommonRatesToTheSameSignalAtSixteenKilohertz)
{
    const std::vector<float> expected = toneMix(16000, 1.0);
    for (double rate : { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0 }) {
        for (std::uint32_t channels : { 1u, 2u }) {
            auto converter = AudioFormatConverter::make(rate, channels);
            const std::vector<float> input = toneMix(rate, 1.0, channels);
            std::vector<float> out;
            // 20 ms buffers, as the recorder converts them.
            const std::size_t step = std::size_t(rate * 0.02);
            // Counts frames, while the data pointer moves in samples: in stereo at 48000 Hz the
            // second buffer starts at frame 960, which is sample 1920. The min keeps a short last
            // buffer inside the input.
            for (std::size_t frame = 0; frame < input.size() / channels; frame += step) {
                const std::size_t frames = std::min(step, input.size() / channels - frame);
                const auto chunk = converter->convert(input.data() + frame * channels, frames);
                ASSERT_TRUE(chunk.has_value());
                // outputCapacity must be an upper bound for each single call, including one that
                // also releases samples held back earlier.
                EXPECT_LE(chunk->size(), AudioFormatConverter::outputCapacity(rate, frames));
                out.insert(out.end(), chunk->begin(), chunk->end());
            }
            // Only the filter's half length is held back.
            EXPECT_GT(out.size(), expected.size() - 60) << rate;
            EXPECT_LE(out.size(), expected.size()) << rate;
            // Aligned sample for sample, away from the edges.
            const std::vector<float> middle(expected.begin() + 200, expected.begin() + 15000);
            EXPECT_GT(correlationAt(middle, out, 200), 0.999) << rate << " Hz, " << channels << " ch";
            // The largest single difference is checked as well, since one bad sample among 14800
            // could hide in a correlation.
            double error = 0;
            for (std::size_t i = 200; i < 15000; ++i) {
                error = std::max(error, double(std::abs(out[i] - expected[i])));
            }
            EXPECT_LT(error, 0.01) << rate << " Hz, " << channels << " ch";
        }
    }
}

TEST(AudioFormatConverter, StereoBecomesTheAverageOfBothChannels)
{
    auto converter = AudioFormatConverter::make(16000, 2);
    // Three left/right pairs: (0.5 + 0.1) / 2 = 0.3, (-0.2 + 0.2) / 2 = 0 and (1.0 - 1.0) / 2 = 0.
    // The rate is already 16 kHz, so mixing is tested without resampling, and the count passed is
    // 3 frames, not 6 samples.
    const std::vector<float> input = { 0.5f, 0.1f, -0.2f, 0.2f, 1.0f, -1.0f };
    const auto out = converter->convert(input.data(), 3);
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ(out->size(), 3u);
    EXPECT_FLOAT_EQ((*out)[0], 0.3f);
    EXPECT_FLOAT_EQ((*out)[1], 0.0f);
    EXPECT_FLOAT_EQ((*out)[2], 0.0f);
}

TEST(AudioFormatConverter, BufferByBufferEqualsWhole)
{
    const std::vector<float> input = toneMix(44100, 0.5);
    auto whole = AudioFormatConverter::make(44100, 1);
    auto pieces = AudioFormatConverter::make(44100, 1);
    const auto all = whole->convert(input.data(), input.size());
    std::vector<float> joined;
    std::size_t at = 0;
    // Uneven sizes, with a single frame and an empty buffer among them, put the seams at awkward
    // places. An empty buffer must still return a value and leave the carried state alone. These
    // add up to 8890 frames; the remainder follows in one call after the loop.
    for (std::size_t size : { 1u, 882u, 7u, 3000u, 0u, 5000u }) {
        size = std::min(size, input.size() - at);
        const auto chunk = pieces->convert(input.data() + at, size);
        joined.insert(joined.end(), chunk->begin(), chunk->end());
        at += size;
    }
    const auto rest = pieces->convert(input.data() + at, input.size() - at);
    joined.insert(joined.end(), rest->begin(), rest->end());
    // Equal lengths show that no sample is lost or doubled at a seam, and keep the index below in
    // range for both vectors.
    ASSERT_EQ(joined.size(), all->size());
    for (std::size_t i = 0; i < joined.size(); ++i) {
        ASSERT_NEAR(joined[i], (*all)[i], 1e-6) << i;
    }
}
