/*
 * Exercises the path from a recording to text per speaker as ModelManager runs it: cutting the
 * audio, diarizing it, choosing a target speaker, and transcribing the kept audio and each turn.
 * The fixture builds managers whose recognizers, diarization engine, speech detector and embedding
 * extractor are scripted fakes, and it gathers their log lines. Most tests first place the speaker
 * model files, because without them the manager starts a download and has no diarizer. A test then
 * scripts the engine's segments, tags some seconds of audio, and compares the summary, the texts
 * and the log. Later tests cover live dictation through the coordinator, the download itself, and
 * real tiny graphs.
 */
#include "Transcription/ModelManager.h"

#include "Cleanup/ModelFileVerifier.h"
#include "SpeakerTestSupport.h"
#include "Transcription/RecordingSessionCoordinator.h"
#include "Transcription/SherpaSpeakerDiarizationEngine.h"
#include "Transcription/SpeakerModelCatalog.h"
#include "support/EventLoop.h"
#include "support/FakeSpeechEngines.h"
#include "support/LocalHttpServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <limits>

#include <gtest/gtest.h>

namespace {

using Span = DiarizationSummary::Span;
using MergedSpan = DiarizationSummary::MergedSpan;
using Reason = DiarizationSummary::FallbackReason;
using Result = std::optional<SpeakerTaggedTranscriptionResult>;

const QString toolkitModel = QStringLiteral("toolkit_parakeet-v3");
const QString whisperModel = QStringLiteral("openai_whisper-tiny.en");
// A frame of a quarter second keeps the sums exact in binary: 12 frames are 3.0 s and 2 frames are
// 0.5 s, so times can be compared for equality.
constexpr float quarter = 0.25f;

QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives an empty array, just like an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A model manager on a toolkit model with fake engines: a Parakeet recognizer, a scripted
// diarization engine, a scripted voice-activity detector and an embedding extractor.
class SpeakerTagging : public ::testing::Test {
protected:
    // The predicate belongs to the catalog and not to a manager, so it is set before any manager
    // is made and cleared in the destructor to keep it from reaching other tests.
    SpeakerTagging()
    {
        SpeechModelCatalog::setEnginePredicate([](const SpeechModelDescriptor&) { return true; });
    }
    ~SpeakerTagging() override { SpeechModelCatalog::setEnginePredicate({}); }

    // Each call describes the same folders and server again, so a path worked out from a new
    // environment is also the path a manager uses. The functions capture the fixture and read its
    // fields when called, so a test can change a field such as engineError before the engine is
    // made.
    ModelManager::Environment environment()
    {
        ModelManager::Environment env;
        env.whisperModelsDirectory = dir.filePath(QStringLiteral("whisper-models"));
        env.toolkitModelsDirectory = dir.filePath(QStringLiteral("speech-toolkit"));
        env.speakerModelsDirectory = dir.filePath(QStringLiteral("speaker-models"));
        env.voiceActivityModelPath = speakertest::sileroModel();
        // Points the hub at the local server, so a download in these tests asks only that server.
        env.hub.hubAddress = server.baseAddress();
        env.makeWhisperRecognizer
            = [this](const QString&) -> std::expected<std::shared_ptr<WhisperRecognizer>, QString> { return whisper; };
        env.makeParakeetRecognizer =
            [this](const QString&) -> std::expected<std::shared_ptr<ParakeetRecognizer>, QString> { return parakeet; };
        env.makeSpeakerDiarizationEngine = [this](const QString&, const QString&) -> ModelManager::SpeakerEngineResult {
            // Counted before the error check, so failed attempts count as well.
            ++enginesMade;
            if (!engineError.isEmpty()) {
                return std::unexpected(engineError);
            }
            return engine;
        };
        env.makeSpeakerEmbeddingExtractor
            = [](const QString&) -> std::expected<std::shared_ptr<SpeakerEmbeddingExtractor>, QString> {
            return std::make_shared<speakertest::FakeEmbeddingExtractor>();
        };
        env.makeVoiceActivityDetector
            = [this](const QString&) -> std::expected<std::shared_ptr<VoiceActivityDetector>, QString> {
            return voiceActivity;
        };
        return env;
    }

    // Pass loaded as false for a manager whose speech model was never loaded. Otherwise the model
    // file is placed first, so that the load finds it on disk.
    std::unique_ptr<ModelManager> manager(const QString& model = toolkitModel, bool loaded = true)
    {
        auto made = std::make_unique<ModelManager>(model, ModelManager::ModelLoadOverride {},
            ModelManager::LoadRetryDelayOverride {}, ModelManager::SpeechAnalyzerBackendFactory {}, environment());
        // Lines may be logged from worker threads, so they are added under the same lock that
        // lines() takes to copy them.
        made->debugLogger = [this](DebugLogCategory, const QString& line) {
            std::lock_guard lock(logMutex);
            logLines << line;
        };
        if (loaded) {
            placeFile(*ModelManager::modelFilePath(*SpeechModelCatalog::model(model), environment()), "model bytes");
            auto load = made->loadModel(model);
            // EXPECT is used because gtest's fatal ASSERT macros only work in functions that
            // return void.
            EXPECT_TRUE(spinUntil([&] { return load.isFinished(); }, std::chrono::seconds(20)));
            EXPECT_TRUE(made->isReady());
        }
        return made;
    }

    // A complete file, as a checked download leaves it.
    static void placeFile(const QString& path, const QByteArray& content)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        // The digest is recorded after the file is closed, when all its bytes have been written
        // out.
        ModelFileVerifier::recordDigest(path, sha256(content));
    }
    // The contents are not real models. That is enough here, because the fake engine ignores the
    // two paths it is given.
    void placeSpeakerModels()
    {
        const auto env = environment();
        placeFile(
            env.speakerModelsDirectory + QLatin1Char('/') + SpeakerModelCatalog::segmentationFile(env.hub).fileName,
            "segmentation");
        placeFile(env.speakerModelsDirectory + QLatin1Char('/') + SpeakerModelCatalog::embeddingFile(env.hub).fileName,
            "embedding");
    }

    Result tag(ModelManager& manager, std::vector<float> samples)
    {
        // Waits for the whole tagging, diarization and transcription included, so the fakes'
        // records can be checked afterwards.
        return awaitResult(manager.transcribeWithSpeakerTagging(std::move(samples)), std::chrono::seconds(30));
    }
    QStringList lines()
    {
        // Returns a copy made under the lock, so a test can filter it while a manager is still
        // logging.
        std::lock_guard lock(logMutex);
        return logLines;
    }

    LocalHttpServer server;
    QTemporaryDir dir;
    std::mutex logMutex;
    QStringList logLines;
    std::shared_ptr<FakeWhisperRecognizer> whisper = std::make_shared<FakeWhisperRecognizer>();
    std::shared_ptr<FakeParakeetRecognizer> parakeet = std::make_shared<FakeParakeetRecognizer>();
    std::shared_ptr<speakertest::FakeDiarizationEngine> engine = std::make_shared<speakertest::FakeDiarizationEngine>();
    std::shared_ptr<speakertest::FakeVoiceActivityDetector> voiceActivity
        = std::make_shared<speakertest::FakeVoiceActivityDetector>();
    QString engineError;
    int enginesMade = 0;
};

std::vector<float> seconds(double count, float value = 0.1f)
{
    // Counts samples at 16000 per second, so seconds(3) holds 48000. A fraction of a sample is cut
    // off.
    return std::vector<float>(std::size_t(count * 16000), value);
}

} // namespace

TEST_F(SpeakerTagging, CutsTheRecordingIntoOneSecondChunks)
{
    // The last chunk takes what remains: 40000 gives 16000, 16000 and 8000, and 16001 leaves a
    // chunk of one sample. A maximum of zero or less gives no chunks instead of looping.
    const struct {
        std::size_t samples;
        qsizetype maxCount;
        QList<std::size_t> sizes;
    } rows[] {
        { 40000, 16000, { 16000, 16000, 8000 } },
        { 15999, 16000, { 15999 } },
        { 16001, 16000, { 16000, 1 } },
        { 16000, 0, {} },
        { 100, -1, {} },
        { 0, 16000, {} },
    };
    for (const auto& row : rows) {
        std::vector<float> buffer(row.samples);
        for (std::size_t index = 0; index < buffer.size(); ++index) {
            // Each sample holds its own index, so the joined chunks equal the buffer only if
            // nothing was lost, repeated or moved.
            buffer[index] = float(index);
        }
        QList<std::size_t> sizes;
        std::vector<float> joined;
        for (const auto& chunk : ModelManager::audioChunks(buffer, row.maxCount)) {
            sizes.append(chunk.size());
            joined.insert(joined.end(), chunk.begin(), chunk.end());
        }
        EXPECT_EQ(sizes, row.sizes) << row.samples;
        EXPECT_EQ(joined, row.sizes.isEmpty() ? std::vector<float>() : buffer);
    }
}

TEST_F(SpeakerTagging, TurnsSegmentsIntoSortedSpansInSinglePrecision)
{
    // Two segments start at frame 7. The one ending at frame 12 must come before the one ending at
    // 20, so equal starts are ordered by end.
    const QList<Span> spans
        = ModelManager::diarizationSpans({ { 1, 7, 20, 0.016875f }, { 0, 7, 12, 0.016875f }, { 2, 0, 3, 1.0f } });
    // The product is rounded as a float and only then widened. The check below makes sure that
    // this differs from multiplying in double, or the test could not tell the two apart.
    const QList<Span> expected {
        { QStringLiteral("Speaker 2"), 0.0, 3.0, false },
        { QStringLiteral("Speaker 0"), double(7.0f * 0.016875f), double(12.0f * 0.016875f), false },
        { QStringLiteral("Speaker 1"), double(7.0f * 0.016875f), double(20.0f * 0.016875f), false },
    };
    EXPECT_EQ(spans, expected);
    EXPECT_NE(spans[1].startTime, 7 * 0.016875);

    // No spans give no speaker, repeated spans of one speaker give that speaker, and several
    // speakers give none.
    EXPECT_EQ(ModelManager::singleDetectedSpeakerID({}), std::nullopt);
    EXPECT_EQ(ModelManager::singleDetectedSpeakerID({ expected[0], expected[0] }), QStringLiteral("Speaker 2"));
    EXPECT_EQ(ModelManager::singleDetectedSpeakerID(expected), std::nullopt);
}

TEST_F(SpeakerTagging, RescueReplacesASingleSpeakersSpansWithTheSpeech)
{
    const Span one { QStringLiteral("Speaker 0"), 0.0, 5.0, false };
    const Span other { QStringLiteral("Speaker 1"), 5.0, 6.0, false };
    // The rescue acts only on a single speaker and only if some speech has a length. A segment
    // such as 4.0 to 4.0, or one that ends before it starts, counts as empty; if all are empty the
    // original spans stay.
    const struct {
        const char* name;
        QList<Span> spans;
        QList<MergedSpan> speech;
        QList<Span> expected;
    } rows[] {
        { "replace, sorted, empty ones dropped", { one }, { { 2.0, 3.0 }, { 0.5, 1.0 }, { 4.0, 4.0 } },
            { { QStringLiteral("Speaker 0"), 0.5, 1.0, false }, { QStringLiteral("Speaker 0"), 2.0, 3.0, false } } },
        { "only empty segments: kept", { one }, { { 1.0, 1.0 }, { 3.0, 2.0 } }, { one } },
        { "two speakers: kept", { one, other }, { { 0.5, 1.0 } }, { one, other } },
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ModelManager::rescuedSingleSpeakerSpans(row.spans, row.speech), row.expected) << row.name;
    }
}

TEST_F(SpeakerTagging, NoSegmentsGiveNoUsableSpeakerSpans)
{
    placeSpeakerModels();
    auto tagged = manager();
    const Result result = tag(*tagged, seconds(3));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->filteredTranscript, std::nullopt);
    EXPECT_EQ(result->speakerTaggedTranscript, std::nullopt);
    // With nothing detected the summary is a fallback with no spans, no target and zero durations,
    // and a reason is still given.
    EXPECT_EQ(result->diarizationSummary,
        (DiarizationSummary { {}, {}, std::nullopt, 0, 0, true, Reason::noUsableSpeakerSpans }));
    // Finding no speech segments is a normal outcome and must not be logged as a failure.
    EXPECT_TRUE(lines().filter(QStringLiteral("Speaker tagging")).isEmpty());
}

TEST_F(SpeakerTagging, ASingleSpeakerIsRescuedWithTheSpeechSegmentsAndOneLine)
{
    placeSpeakerModels();
    // Twelve quarter-second frames make one speaker over the full 3 seconds. The engine's number 4
    // turns into "Speaker 0".
    engine->segments = { { 4, 0, 12, quarter } };
    voiceActivity->segments = { { 0.5, 1.5 }, { 2.0, 2.75 } };
    auto tagged = manager();
    parakeet->text = QStringLiteral("words");
    const Result result = tag(*tagged, seconds(3));
    ASSERT_TRUE(result);
    const QList<Span> kept { { QStringLiteral("Speaker 0"), 0.5, 1.5, true },
        { QStringLiteral("Speaker 0"), 2.0, 2.75, true } };
    // The spans now follow the detector's two segments. Both durations are 1.0 + 0.75 = 1.75 s,
    // and the result is marked as a fallback because there was only one speaker to choose.
    EXPECT_EQ(result->diarizationSummary,
        (DiarizationSummary { kept, { { 0.5, 1.5 }, { 2.0, 2.75 } }, QStringLiteral("Speaker 0"), 1.75, 1.75, true,
            Reason::singleDetectedSpeaker }));
    EXPECT_EQ(lines().filter(QStringLiteral("rescued")),
        QStringList { QStringLiteral("Speaker tagging rescued single-speaker spans with VAD speech segments.") });
    ASSERT_TRUE(result->speakerTaggedTranscript);
    // Each rescued span becomes a turn of its own; the gap from 1.5 to 2.0 is not joined.
    EXPECT_EQ(result->speakerTaggedTranscript->segments.size(), 2);

    // a detector that fails leaves the diarizer's spans, with its own line
    voiceActivity->error = QStringLiteral("no model");
    const Result unrescued = tag(*tagged, seconds(3));
    ASSERT_TRUE(unrescued);
    // Without the rescue the single span runs from 0.0 to 3.0, the 12 frames the engine reported,
    // and it is still kept.
    EXPECT_EQ(unrescued->diarizationSummary.spans, (QList<Span> { { QStringLiteral("Speaker 0"), 0.0, 3.0, true } }));
    EXPECT_EQ(lines().filter(QStringLiteral("VAD rescue")),
        QStringList { QStringLiteral("Single-speaker VAD rescue failed: no model") });
}

TEST_F(SpeakerTagging, TwoSpeakersGiveTheDominantTextAndTurns)
{
    placeSpeakerModels();
    // Listed out of time order on purpose. Engine speaker 3 speaks from 0 to 3 s and becomes
    // Speaker 0, while speaker 9 speaks from 3 to 4 s and becomes Speaker 1.
    engine->segments = { { 9, 12, 16, quarter }, { 3, 0, 12, quarter } };
    auto tagged = manager();
    parakeet->text = QStringLiteral(" spoken ");
    const Result result = tag(*tagged, seconds(4));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->filteredTranscript, QStringLiteral("spoken"));
    // Speaker 0 is the target with 3 s of speech against 1 s, and since two speakers were found no
    // fallback is needed.
    EXPECT_EQ(result->diarizationSummary.targetSpeakerID, QStringLiteral("Speaker 0"));
    EXPECT_FALSE(result->diarizationSummary.usedFallback);
    ASSERT_TRUE(result->speakerTaggedTranscript);
    const auto& segments = result->speakerTaggedTranscript->segments;
    ASSERT_EQ(segments.size(), 2);
    EXPECT_EQ(
        segments[0], SpeakerTaggedTranscript::Segment(QStringLiteral("Speaker 0"), 0.0, 3.0, QStringLiteral("spoken")));
    EXPECT_EQ(
        segments[1], SpeakerTaggedTranscript::Segment(QStringLiteral("Speaker 1"), 3.0, 4.0, QStringLiteral("spoken")));
    std::lock_guard lock(parakeet->mutex);
    // Three passes: one over the target's 3 s of kept audio, then one for each turn of 3 s and 1
    // s, at 16000 samples per second.
    EXPECT_EQ(parakeet->sampleCounts, (std::vector<std::size_t> { 48000, 48000, 16000 }));
}

TEST_F(SpeakerTagging, AFailingChunkIsLoggedAndTheRestIsDiarized)
{
    placeSpeakerModels();
    auto tagged = manager();
    std::vector<float> samples = seconds(4);
    // Sample 20000 lies in the second one-second chunk, which covers 16000 to 31999, so only that
    // chunk is refused.
    samples[20000] = std::numeric_limits<float>::quiet_NaN();
    ASSERT_TRUE(tag(*tagged, samples));
    EXPECT_EQ(lines().filter(QStringLiteral("chunk failed")),
        QStringList { QStringLiteral(
            "Speaker tagging diarization chunk failed: The audio chunk holds samples that are not numbers.") });
    ASSERT_EQ(engine->diarized.size(), 1u);
    // Four seconds less the refused one leave 48000 samples. The other chunks still reach the
    // engine, in one call.
    EXPECT_EQ(engine->diarized[0].size(), 48000u);
}

TEST_F(SpeakerTagging, OnlyToolkitModelsAreTaggedAndAnUnloadedOneGivesNoTexts)
{
    placeSpeakerModels();
    auto whisperManager = manager(whisperModel);
    // A Whisper model is turned away before any diarization: no coordinator, no log line and no
    // engine made, although the speaker models are in place.
    EXPECT_EQ(tag(*whisperManager, seconds(2)), std::nullopt);
    EXPECT_EQ(whisperManager->makeRecordingSessionCoordinator(), nullptr);
    EXPECT_TRUE(lines().filter(QStringLiteral("Speaker")).isEmpty());
    EXPECT_EQ(enginesMade, 0);

    engine->segments = { { 0, 0, 12, quarter }, { 1, 12, 14, quarter } };
    auto unloaded = manager(toolkitModel, false);
    // An empty recording gives no result at all, unlike the recording below, which gives a result
    // without texts.
    EXPECT_EQ(tag(*unloaded, {}), std::nullopt);
    // Diarization does not need the speech model, so the target is still found: Speaker 0 has 3 s
    // against 0.5 s. Only the texts are missing, and the reason says so.
    const Result result = tag(*unloaded, seconds(4));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->filteredTranscript, std::nullopt);
    EXPECT_EQ(result->speakerTaggedTranscript, std::nullopt);
    EXPECT_EQ(result->diarizationSummary.targetSpeakerID, QStringLiteral("Speaker 0"));
    EXPECT_EQ(result->diarizationSummary.fallbackReason, Reason::emptyFilteredTranscription);
}

TEST_F(SpeakerTagging, ADiarizerThatCannotLoadGivesNothingAndOneLine)
{
    placeSpeakerModels();
    engineError = QStringLiteral("bad model at /x.onnx");
    auto tagged = manager();
    // The files are present but the engine factory fails. Tagging then gives no result, not even a
    // fallback summary, and the factory's message ends up in the single log line.
    EXPECT_EQ(tag(*tagged, seconds(2)), std::nullopt);
    EXPECT_EQ(lines().filter(QStringLiteral("Speaker tagging")),
        QStringList { QStringLiteral("Speaker tagging diarizer failed to load: bad model at /x.onnx") });
}

TEST_F(SpeakerTagging, TheDiarizerModelsStayLoadedUntilTheSpeechModelChanges)
{
    placeSpeakerModels();
    auto tagged = manager();
    ASSERT_TRUE(tag(*tagged, seconds(1)));
    ASSERT_TRUE(tag(*tagged, seconds(1)));
    ASSERT_TRUE(tagged->makeRecordingSessionCoordinator());
    // Two taggings and a coordinator share one engine.
    EXPECT_EQ(enginesMade, 1);
    // The Whisper file is placed beforehand so that switching models needs no download.
    placeFile(*ModelManager::modelFilePath(*SpeechModelCatalog::model(whisperModel), environment()), "whisper bytes");
    auto load = tagged->loadModel(whisperModel);
    ASSERT_TRUE(spinUntil([&] { return load.isFinished(); }));
    auto back = tagged->loadModel(toolkitModel);
    ASSERT_TRUE(spinUntil([&] { return back.isFinished(); }));
    ASSERT_TRUE(tag(*tagged, seconds(1)));
    // Leaving for another speech model drops the kept engine, and returning does not bring it
    // back, so the next tagging makes a second one.
    EXPECT_EQ(enginesMade, 2);
}

TEST_F(SpeakerTagging, EmbeddingsComeFromTheKeptExtractor)
{
    placeSpeakerModels();
    auto tagged = manager();
    const auto embedding = awaitResult(tagged->extractSpeakerEmbedding({ 0.5f, 0.25f }));
    ASSERT_TRUE(embedding) << embedding.error().toStdString();
    // These values come from the fixture's fake extractor, so a match shows that the samples went
    // through it.
    EXPECT_EQ(*embedding, (std::vector<float> { 2.0f, 0.5f }));
    // Empty audio must come back as an error inside the future.
    EXPECT_FALSE(awaitResult(tagged->extractSpeakerEmbedding({})));
}

TEST_F(SpeakerTagging, TheCoordinatorFiltersADictationAndLogsItsFailures)
{
    placeSpeakerModels();
    engine->segments = { { 0, 0, 12, quarter }, { 1, 12, 14, quarter } };
    auto filtering = manager();
    parakeet->text = QStringLiteral("mine");
    auto coordinator = filtering->makeRecordingSessionCoordinator();
    ASSERT_TRUE(coordinator);
    // Three good seconds and then a chunk of one NaN. The bad chunk is refused and logged, and the
    // audio already collected still gives a filtered text.
    for (int second = 0; second < 4; ++second) {
        coordinator->appendAudioChunk(
            second == 3 ? std::vector<float> { std::numeric_limits<float>::quiet_NaN() } : seconds(1));
    }
    const auto result = awaitResult(coordinator->finishResult());
    EXPECT_EQ(result.filteredTranscript, QStringLiteral("mine"));
    EXPECT_EQ(result.summary.targetSpeakerID, QStringLiteral("Speaker 0"));
    // A live dictation logs under "Speaker filtering", while tagging a finished recording logs
    // under "Speaker tagging".
    EXPECT_EQ(lines().filter(QStringLiteral("Speaker filtering")),
        QStringList { QStringLiteral(
            "Speaker filtering diarization chunk failed: The audio chunk holds samples that are not numbers.") });

    // a diarizer that cannot load: one line, and the dictation falls back
    engineError = QStringLiteral("refused /x.onnx");
    // A new manager is needed, because the first one keeps its loaded engine and would never meet
    // the error.
    auto broken = manager();
    auto unfiltered = broken->makeRecordingSessionCoordinator();
    // The coordinator exists even though its engine cannot load, since the engine is made later.
    // The failure therefore shows in the summary and the log and not here.
    ASSERT_TRUE(unfiltered);
    unfiltered->appendAudioChunk(seconds(2));
    EXPECT_EQ(awaitResult(unfiltered->finishResult()).summary, RecordingSessionCoordinator::noSpansSummary());
    // The line may be logged from another thread, so the test waits for it instead of reading the
    // log once.
    EXPECT_TRUE(spinUntil([&] {
        return lines().contains(QStringLiteral("Speaker filtering diarizer failed to load: refused /x.onnx"));
    }));
}

TEST_F(SpeakerTagging, ADictationNeverWaitsForTheSpeakerModelsDownload)
{
    const QString segmentationPath = speakertest::tinyModel("tiny-segmentation.onnx");
    const QString embeddingPath = speakertest::tinyModel("tiny-embedding.onnx");
    const auto env = environment();
    // Serves both speaker models under the paths the catalog asks for, with the tiny graphs as
    // their contents.
    for (const auto& [file, path] : { std::pair { SpeakerModelCatalog::segmentationFile(env.hub), segmentationPath },
             std::pair { SpeakerModelCatalog::embeddingFile(env.hub), embeddingPath } }) {
        const QByteArray body = contentsOf(path);
        LocalHttpServer::Route route { 200, body, {}, true, -1 };
        // the hub's own headers of a resolved file
        route.headers = { { "X-Repo-Commit", "dd4bc8b21efa05ec961e3efc4ee5e3832a3679c7" },
            { "X-Linked-Size", QByteArray::number(body.size()) },
            { "X-Linked-Etag", "\"" + sha256(body).toLatin1() + "\"" } };
        server.setRoute(QUrl(file.url).path(), route);
    }
    auto filtering = manager();
    // The files are missing, so the call returns null at once and starts the download behind it. A
    // dictation begun now simply goes unfiltered.
    EXPECT_EQ(filtering->makeRecordingSessionCoordinator(), nullptr);
    EXPECT_EQ(lines().filter(QStringLiteral("Speaker filtering")),
        QStringList { QStringLiteral("Speaker filtering diarizer failed to load: The speaker models are not downloaded "
                                     "yet; downloading them now.") });
    // one download for calls that come while it runs
    EXPECT_EQ(filtering->makeRecordingSessionCoordinator(), nullptr);
    const QString downloaded
        = env.speakerModelsDirectory + QLatin1Char('/') + SpeakerModelCatalog::embeddingFile(env.hub).fileName;
    // Waits for the embedding file and then treats both files as present, so the test relies on
    // this one arriving last.
    ASSERT_TRUE(spinUntil([&] { return QFileInfo::exists(downloaded); }, std::chrono::seconds(20)));
    EXPECT_EQ(contentsOf(downloaded), contentsOf(embeddingPath));
    // One request for each file, although two calls asked for a coordinator before the files had
    // arrived.
    EXPECT_EQ(server.requestedPaths().size(), 2);
    EXPECT_TRUE(filtering->makeRecordingSessionCoordinator());
}

TEST_F(SpeakerTagging, TaggingTheTinyGraphsKeepsTheSummarysRules)
{
    placeSpeakerModels();
    // Built by hand instead of through manager(), because the engine factory has to be replaced in
    // the environment before the constructor receives it.
    auto tagged = std::make_unique<ModelManager>(toolkitModel, ModelManager::ModelLoadOverride {},
        ModelManager::LoadRetryDelayOverride {}, ModelManager::SpeechAnalyzerBackendFactory {}, [&] {
            auto env = environment();
            env.makeSpeakerDiarizationEngine = [](const QString&, const QString&) -> ModelManager::SpeakerEngineResult {
                // The paths handed in are ignored: the placed files only satisfy the check that
                // models exist, while the tiny graphs do the work.
                auto loaded = SherpaSpeakerDiarizationEngine::load(
                    speakertest::tinyModel("tiny-segmentation.onnx"), speakertest::tinyModel("tiny-embedding.onnx"));
                if (!loaded) {
                    return std::unexpected(loaded.error());
                }
                return std::shared_ptr<SpeakerDiarizationEngine>(std::move(*loaded));
            };
            return env;
        }());
    placeFile(*ModelManager::modelFilePath(*SpeechModelCatalog::model(toolkitModel), environment()), "model bytes");
    auto load = tagged->loadModel(toolkitModel);
    ASSERT_TRUE(spinUntil([&] { return load.isFinished(); }));
    parakeet->text = QStringLiteral("text");

    // 20 s: the real clip, a pause, the clip's first nine seconds again
    std::vector<float> samples = speakertest::speechClip();
    ASSERT_FALSE(samples.empty());
    // A copy is needed, because resizing and inserting may move the storage of samples and leave
    // iterators into it invalid.
    const std::vector<float> clip = samples;
    samples.resize(samples.size() + 8000, 0.0f);
    // 176000 samples of clip, 8000 of silence and 136000 of clip again make 320000: 11 + 0.5 + 8.5
    // = 20 seconds.
    samples.insert(samples.end(), clip.begin(), clip.begin() + 136000);
    ASSERT_EQ(samples.size(), 320000u);
    const Result result = tag(*tagged, samples);
    ASSERT_TRUE(result);
    const DiarizationSummary& summary = result->diarizationSummary;
    EXPECT_FALSE(summary.spans.isEmpty());
    // From here on the checks are rules and not values, because what the tiny graphs detect is not
    // fixed. A reason must be present exactly when the fallback was used.
    EXPECT_EQ(summary.usedFallback, summary.fallbackReason.has_value());
    double kept = 0;
    for (const auto& merged : summary.mergedKeptSpans) {
        kept += merged.duration();
    }
    // The kept duration is the sum of the merged spans, compared with gtest's small tolerance for
    // rounding.
    EXPECT_DOUBLE_EQ(summary.keptAudioDuration, kept);
    for (const auto& span : summary.spans) {
        EXPECT_GE(span.startTime, 0.0);
        // The recording lasts 20 seconds, with 0.01 allowed for frame times that round past its
        // end.
        EXPECT_LE(span.endTime, 20.01);
        EXPECT_TRUE(span.speakerID.startsWith(QStringLiteral("Speaker ")));
        // Only the target's spans may be kept, so without a target any kept span would fail here.
        if (span.isKept) {
            EXPECT_EQ(span.speakerID, summary.targetSpeakerID);
        }
    }
    // Without a target nothing may be kept, and both durations must be exactly zero.
    if (!summary.targetSpeakerID) {
        EXPECT_TRUE(summary.mergedKeptSpans.isEmpty());
        EXPECT_EQ(summary.targetSpeakerDuration, 0.0);
        EXPECT_EQ(summary.keptAudioDuration, 0.0);
    }
}
