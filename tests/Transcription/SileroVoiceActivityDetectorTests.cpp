/*
 * Runs the Silero detector on audio whose speech positions are roughly known and checks the times
 * it reports, then checks which model files it accepts and where it looks for its own. Each audio
 * test loads a detector from the model path of the test support code and passes it a whole
 * recording as samples at 16000 per second. The results are held to bounds rather than exact
 * times, except that a second run on the same samples must equal the first. Both loading and
 * detecting return either a value or an error text, so a test asserts success before it reads the
 * segments.
 */
#include "Transcription/SileroVoiceActivityDetector.h"

#include "SpeakerTestSupport.h"
#include "support/SpokenClip.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using speakertest::sileroModel;

TEST(SileroVoiceActivityDetector, FindsTheSentenceAfterASecondOfSilenceAndNothingInSilence)
{
    QTemporaryDir folder;
    QString error;
    const auto clip = SpokenClip::make(folder, &error);
    ASSERT_TRUE(clip) << error.toStdString();
    auto detector = SileroVoiceActivityDetector::load(sileroModel());
    ASSERT_TRUE(detector) << detector.error().toStdString();

    // 16000 zero samples are one second of silence before the clip, so every reported time is
    // shifted by 1.0 and no speech may start earlier.
    std::vector<float> samples(16000, 0.0f);
    samples.insert(samples.end(), clip->samples.begin(), clip->samples.end());
    const auto segments = (*detector)->speechSegments(samples);
    ASSERT_TRUE(segments) << segments.error().toStdString();
    // the sentence's comma pause (about 0.1 s) may split it in two with a 0.1 s minimum silence
    ASSERT_FALSE(segments->isEmpty());
    ASSERT_LE(segments->size(), 2);
    EXPECT_GE(segments->first().startTime, 1.0);
    EXPECT_LE(segments->first().startTime, 1.5);
    // The length includes the leading second, because samples already holds the silence and the
    // clip.
    const double clipEnd = double(samples.size()) / 16000.0;
    for (const auto& segment : *segments) {
        EXPECT_LT(segment.startTime, segment.endTime);
        EXPECT_LE(segment.endTime, clipEnd);
    }
    // Speech has to reach into the last second; a detector that stopped after the first words
    // would fail here.
    EXPECT_GT(segments->last().endTime, clipEnd - 1.0);

    const auto silence = (*detector)->speechSegments(std::vector<float>(5 * 16000, 0.0f));
    ASSERT_TRUE(silence);
    EXPECT_TRUE(silence->isEmpty());
    // the detector starts afresh for every recording
    EXPECT_EQ((*detector)->speechSegments(samples).value(), *segments);
}

TEST(SileroVoiceActivityDetector, FindsSpeechOnlyWhereTheRealClipSpeaks)
{
    const std::vector<float> clip = speakertest::speechClip();
    // 176000 samples at 16000 per second are 11 seconds, which the bounds 0.2 and 10.8 below rely
    // on.
    ASSERT_EQ(clip.size(), 176000u);
    auto detector = SileroVoiceActivityDetector::load(sileroModel());
    ASSERT_TRUE(detector) << detector.error().toStdString();
    const auto segments = (*detector)->speechSegments(clip);
    ASSERT_TRUE(segments) << segments.error().toStdString();
    ASSERT_FALSE(segments->isEmpty());
    double previousEnd = 0;
    for (const auto& segment : *segments) {
        EXPECT_GE(segment.startTime, 0.2);
        EXPECT_LE(segment.endTime, 10.8);
        // Starting from 0, each segment must begin no earlier than the one before it ended, so the
        // list is in time order and without overlaps.
        EXPECT_GE(segment.startTime, previousEnd);
        previousEnd = segment.endTime;
    }
}

TEST(SileroVoiceActivityDetector, RefusesAModelThatIsNotTheOneItCarriesNamingTheFile)
{
    // Three ways to be the wrong file: not ONNX at all, a graph that loads elsewhere as an
    // embedding model, and a path that does not exist. Each error must contain the full path.
    for (const QString& path : { speakertest::tinyModel("bad-not-onnx.onnx"),
             speakertest::tinyModel("tiny-embedding.onnx"), QStringLiteral("/nonexistent/silero.onnx") }) {
        const auto pinned = SileroVoiceActivityDetector::load(path);
        ASSERT_FALSE(pinned);
        EXPECT_TRUE(pinned.error().contains(path)) << pinned.error().toStdString();
    }
    // With false as the second argument the load must still fail on a file that is not ONNX, and
    // still name it.
    const auto notOnnx = SileroVoiceActivityDetector::load(speakertest::tinyModel("bad-not-onnx.onnx"), false);
    ASSERT_FALSE(notOnnx);
    EXPECT_TRUE(notOnnx.error().contains(QStringLiteral("bad-not-onnx.onnx"))) << notOnnx.error().toStdString();
}

TEST(SileroVoiceActivityDetector, AnExecutableFindsTheModelBesideItElseInItsInstallPrefix)
{
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    const QString bin = prefix.path() + QStringLiteral("/bin");
    const QString share = prefix.path() + QStringLiteral("/share/vorntsaffel");
    // The folders must exist first, because QFile::copy does not create them. Only bin is passed
    // to modelPathFor, so the share folder has to be found from its parent.
    ASSERT_TRUE(QDir().mkpath(bin) && QDir().mkpath(share));
    const QString beside = bin + QStringLiteral("/silero_vad_v5.onnx");
    const QString installed = share + QStringLiteral("/silero_vad_v5.onnx");
    // Copying reports false when the target already exists, so each path can be filled only once;
    // the asserts below check the result.
    const auto place = [](const QString& path) { return QFile::copy(speakertest::sileroModel(), path); };

    // neither: the path beside it, which a load's error then names
    EXPECT_EQ(SileroVoiceActivityDetector::modelPathFor(bin), beside);
    // an install: the prefix's share folder, where the model loads
    ASSERT_TRUE(place(installed));
    EXPECT_EQ(SileroVoiceActivityDetector::modelPathFor(bin), installed);
    EXPECT_TRUE(SileroVoiceActivityDetector::load(SileroVoiceActivityDetector::modelPathFor(bin)));
    // a build's copy beside the executable comes first
    ASSERT_TRUE(place(beside));
    // Both copies exist now, so this shows the order of the search and not merely which file is
    // present.
    EXPECT_EQ(SileroVoiceActivityDetector::modelPathFor(bin), beside);
}
