/*
 * Loads the tiny embedding graph through Sherpa and checks that audio becomes a usable vector of
 * the size the extractor reports. The values themselves are not fixed: they must be finite, not
 * all zero and equal on a second run. Empty audio and unsuitable model files must give an error.
 */
#include "Transcription/SherpaSpeakerEmbeddingExtractor.h"

#include "SpeakerTestSupport.h"
#include "Transcription/SherpaOnnxRuntime.h"

#include <cmath>

#include <gtest/gtest.h>

using speakertest::tinyModel;

TEST(SpeakerEmbeddingExtractor, TheTinyGraphGivesAnEmbeddingOfTheMetadataDimension)
{
    EXPECT_TRUE(SherpaOnnxRuntime::checkVersion());
    auto extractor = SherpaSpeakerEmbeddingExtractor::load(tinyModel("tiny-embedding.onnx"));
    ASSERT_TRUE(extractor) << extractor.error().toStdString();
    EXPECT_EQ((*extractor)->dimension(), 32);

    const std::vector<float> speech = speakertest::speechClip();
    // 160000 samples are ten seconds at 16000 per second, so the clip has to be at least that
    // long.
    const std::vector<float> tenSeconds(speech.begin(), speech.begin() + 160000);
    const auto embedding = (*extractor)->embedding(tenSeconds);
    ASSERT_TRUE(embedding) << embedding.error().toStdString();
    ASSERT_EQ(embedding->size(), 32u);
    double norm = 0;
    for (const float value : *embedding) {
        ASSERT_TRUE(std::isfinite(value));
        norm += double(value) * value;
    }
    // A sum of squares above zero rules out a vector of zeros; the finite check comes first
    // because an infinite value would pass this one.
    EXPECT_GT(norm, 0.0);
    // the same samples give the same embedding
    EXPECT_EQ((*extractor)->embedding(tenSeconds).value(), *embedding);
    EXPECT_FALSE((*extractor)->embedding({}));
}

TEST(SpeakerEmbeddingExtractor, RefusesBrokenModelsWithAnErrorNamingTheFile)
{
    // The last name is a valid segmentation model, so a readable graph of the wrong kind is
    // refused too.
    for (const char* name : { "bad-embedding-no-framework.onnx", "bad-embedding-no-output_dim.onnx",
             "bad-not-onnx.onnx", "bad-truncated-segmentation.onnx", "tiny-segmentation.onnx" }) {
        const auto refused = SherpaSpeakerEmbeddingExtractor::load(tinyModel(name));
        ASSERT_FALSE(refused) << name;
        EXPECT_TRUE(refused.error().contains(QLatin1String(name))) << refused.error().toStdString();
    }
}
