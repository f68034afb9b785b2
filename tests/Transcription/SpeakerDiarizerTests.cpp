/*
 * Checks how the diarizer collects audio chunks, runs an engine over them and numbers the speakers
 * it finds. SpeakerDiarizer stores the samples as they come and calls the engine when the timeline
 * is finalized, so engine errors surface there and bad samples surface earlier, at the chunk. The
 * first tests script a fake engine to fix exact results. The later ones load the tiny ONNX graphs
 * through Sherpa and check rules that hold for whatever segments come out, then the refusal of
 * broken files and the reading of their metadata.
 */
#include "Transcription/SpeakerDiarizer.h"

#include "SpeakerTestSupport.h"
#include "Transcription/OnnxModelMetadata.h"
#include "Transcription/SherpaSpeakerDiarizationEngine.h"

#include <limits>

#include <gtest/gtest.h>

using speakertest::FakeDiarizationEngine;
using speakertest::tinyModel;

TEST(SpeakerDiarizer, NumbersSpeakersByFirstAppearanceAndKeepsTheChunksInOrder)
{
    auto engine = std::make_shared<FakeDiarizationEngine>();
    constexpr float frame = 0.016875f;
    // The engine's speaker 7 is heard first, at frame 0, and becomes 0; speaker 4 starts at frame
    // 100 and becomes 1. The result is then ordered by the new number and start, not by the
    // engine's order.
    engine->segments = { { 7, 300, 400, frame }, { 4, 100, 200, frame }, { 7, 0, 90, frame }, { 4, 500, 600, frame } };
    SpeakerDiarizer diarizer(engine);
    ASSERT_TRUE(diarizer.processAudioChunk({ 1, 2 }));
    ASSERT_TRUE(diarizer.processAudioChunk({}));
    ASSERT_TRUE(diarizer.processAudioChunk({ 3 }));
    const auto segments = diarizer.finalizeTimeline();
    ASSERT_TRUE(segments);
    EXPECT_EQ(*segments,
        (QList<SpeakerDiarizationSegment> {
            { 0, 0, 90, frame }, { 0, 300, 400, frame }, { 1, 100, 200, frame }, { 1, 500, 600, frame } }));
    // One engine call for three chunks: they are joined in order, and the empty chunk is accepted
    // but adds nothing.
    ASSERT_EQ(engine->diarized.size(), 1u);
    EXPECT_EQ(engine->diarized[0], (std::vector<float> { 1, 2, 3 }));

    diarizer.cleanup();
    EXPECT_EQ(diarizer.sampleCount(), 0);
}

TEST(SpeakerDiarizer, RefusesAChunkThatIsNotAudioAndPassesEngineErrorsOn)
{
    auto engine = std::make_shared<FakeDiarizationEngine>();
    SpeakerDiarizer diarizer(engine);
    // One bad sample refuses the whole chunk, including the good 0.1 before it. That is why the
    // count is 1 after the next chunk, not 2.
    EXPECT_FALSE(diarizer.processAudioChunk({ 0.1f, std::numeric_limits<float>::quiet_NaN() }));
    EXPECT_TRUE(diarizer.processAudioChunk({ 0.2f }));
    EXPECT_EQ(diarizer.sampleCount(), 1);
    engine->error = QStringLiteral("model exploded");
    // The engine's message comes back word for word, without a prefix.
    EXPECT_EQ(diarizer.finalizeTimeline().error(), QStringLiteral("model exploded"));
}

TEST(SpeakerDiarizer, RunsSherpaOnTheTinyGraphsAndGivesTheSameSegmentsForTheSameAudio)
{
    auto engine
        = SherpaSpeakerDiarizationEngine::load(tinyModel("tiny-segmentation.onnx"), tinyModel("tiny-embedding.onnx"));
    ASSERT_TRUE(engine) << engine.error().toStdString();
    // 270 samples per frame at 16000 samples per second give 0.016875 s; the 270 is also the
    // receptive_field_shift in the file's metadata.
    EXPECT_FLOAT_EQ((*engine)->frameDuration(), 270.0f / 16000.0f);
    // Shared so that each call of diarize below builds a new SpeakerDiarizer over the same loaded
    // engine.
    std::shared_ptr<SpeakerDiarizationEngine> shared = std::move(*engine);

    const std::vector<float> speech = speakertest::speechClip();
    auto diarize = [&] {
        SpeakerDiarizer diarizer(shared);
        // Feeds one second at a time; std::min keeps the last range inside the clip when its
        // length is not a multiple of 16000.
        for (std::size_t start = 0; start < speech.size(); start += 16000) {
            EXPECT_TRUE(diarizer.processAudioChunk(std::vector<float>(speech.begin() + qsizetype(start),
                speech.begin() + qsizetype(std::min(speech.size(), start + 16000)))));
        }
        return diarizer.finalizeTimeline();
    };
    const auto first = diarize();
    ASSERT_TRUE(first) << first.error().toStdString();
    ASSERT_FALSE(first->isEmpty());
    // The highest index plus one gives the number of speakers, used below to look for gaps: with
    // indexes 0 and 2 alone, seen[1] would stay false.
    int speakers = 0;
    for (const auto& segment : *first) {
        speakers = std::max(speakers, segment.speakerIndex + 1);
    }
    QList<bool> seen(speakers, false);
    for (const auto& segment : *first) {
        seen[segment.speakerIndex] = true;
        EXPECT_GE(segment.startFrame, 0);
        EXPECT_LT(segment.startFrame, segment.endFrame);
        // The clip lasts 11 seconds, and the extra 0.01 leaves room for the rounding of frame
        // times.
        EXPECT_LE(double(segment.endFrame) * segment.frameDuration, 11.01);
    }
    EXPECT_FALSE(seen.contains(false));
    // The second run uses the same engine, so nothing kept from the first may change the segments.
    EXPECT_EQ(diarize().value(), *first);
}

TEST(SpeakerDiarizer, SherpaRefusesBrokenModelsWithAnErrorNamingTheFile)
{
    // Each row pairs one broken file with one good one, on either side, and names the broken one,
    // so an error that blames the wrong model fails.
    const struct {
        const char* segmentation;
        const char* embedding;
        const char* named;
    } rows[] {
        { "bad-segmentation-no-num_classes.onnx", "tiny-embedding.onnx", "bad-segmentation-no-num_classes.onnx" },
        { "tiny-segmentation.onnx", "bad-embedding-no-framework.onnx", "bad-embedding-no-framework.onnx" },
        { "tiny-segmentation.onnx", "bad-embedding-no-output_dim.onnx", "bad-embedding-no-output_dim.onnx" },
        { "bad-not-onnx.onnx", "tiny-embedding.onnx", "bad-not-onnx.onnx" },
        { "bad-truncated-segmentation.onnx", "tiny-embedding.onnx", "bad-truncated-segmentation.onnx" },
    };
    for (const auto& row : rows) {
        const auto refused
            = SherpaSpeakerDiarizationEngine::load(tinyModel(row.segmentation), tinyModel(row.embedding));
        ASSERT_FALSE(refused) << row.named;
        EXPECT_TRUE(refused.error().contains(QLatin1String(row.named))) << refused.error().toStdString();
    }
    // a graph that carries the right metadata but is not a segmentation model fails when it runs
    auto wrong = SherpaSpeakerDiarizationEngine::load(
        tinyModel("bad-wrong-graph-segmentation.onnx"), tinyModel("tiny-embedding.onnx"));
    ASSERT_TRUE(wrong) << wrong.error().toStdString();
    EXPECT_FALSE((*wrong)->diarize(speakertest::speechClip()));
}

TEST(SpeakerDiarizer, MetadataReaderReadsTheKeysAndRefusesWhatIsNotAWholeModel)
{
    const auto metadata = OnnxModelMetadata::read(tinyModel("tiny-segmentation.onnx"));
    ASSERT_TRUE(metadata) << metadata.error().toStdString();
    // Metadata values are read as text, so the numbers are compared as strings.
    EXPECT_EQ(metadata->value(QStringLiteral("receptive_field_shift")), QStringLiteral("270"));
    EXPECT_EQ(metadata->value(QStringLiteral("num_classes")), QStringLiteral("7"));
    EXPECT_FALSE(OnnxModelMetadata::read(tinyModel("bad-truncated-segmentation.onnx")));
    EXPECT_FALSE(OnnxModelMetadata::read(tinyModel("bad-not-onnx.onnx")));
    // The length is passed explicitly, so exactly these four bytes are parsed; parsing bytes in
    // memory must refuse bad input as reading a file does.
    EXPECT_FALSE(OnnxModelMetadata::parse(QByteArray("\x72\x05\x0a\x01", 4)));
}
