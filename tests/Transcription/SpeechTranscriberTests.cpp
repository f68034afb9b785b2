/*
 * Runs the transcriber against a real model manager whose engine is either a scripted fake or the
 * tiny random-weight Whisper model. A helper installs a model file in a temporary folder, records
 * its digest and waits for the load, after which a transcriber borrows the manager and returns
 * futures that the tests await. The fake shows queueing and the empty-buffer shortcut, while a
 * recording wrapper around the real engine shows that its words reach the caller trimmed and
 * without markers. Marker removal and the Whisper parameters are checked directly, without a
 * manager.
 */
#include "Transcription/SpeechTranscriber.h"

#include "Cleanup/ModelFileVerifier.h"
#include "Transcription/ModelManager.h"
#include "Transcription/WhisperCppRecognizer.h"

#include "support/EventLoop.h"
#include "support/FakeSpeechEngines.h"
#include <whisper.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>

namespace {

const QString tinyWhisperPath = QStringLiteral(VS_TINY_MODELS_DIR "/tiny-whisper.en.bin");

// Two sines plus faint noise at 16 kHz, so 1.5 s gives 24000 samples. The fixed seed makes equal
// lengths produce equal samples, and the peak stays within about 0.41 (0.3 + 0.1 + 0.01), well
// inside the -1 to 1 range.
std::vector<float> toneSeconds(double seconds)
{
    std::vector<float> samples(size_t(seconds * 16000));
    unsigned seed = 777;
    for (size_t i = 0; i < samples.size(); ++i) {
        // Unsigned arithmetic wraps by definition, so the sequence is the same wherever unsigned
        // has 32 bits. The noise uses bits 16 to 30, since the low bits of such a generator repeat
        // quickly.
        seed = seed * 1103515245u + 12345u;
        const double t = double(i) / 16000.0;
        samples[i] = float(0.3 * std::sin(2 * M_PI * 220 * t) + 0.1 * std::sin(2 * M_PI * 660 * t))
            + 0.02f * (float((seed >> 16) & 0x7fff) / 32768.0f - 0.5f);
    }
    return samples;
}

// Records the order in which engine calls start and end around another recognizer, and what the
// engine heard. The random weights make every temperature fallback decode a full window of noise
// five times over: the fallbacks are turned off so that the run stays short on a loaded machine.
// The first timestamp is bounded as whisper.cpp's own default bounds it: the random decoder
// opens with a timestamp near the window's end otherwise, which leaves no text at all.
class RecordingRecognizer : public WhisperRecognizer {
public:
    explicit RecordingRecognizer(std::shared_ptr<WhisperRecognizer> inner)
        : inner_(std::move(inner))
    {
    }
    std::expected<QStringList, QString> transcribe(
        const std::vector<float>& samples, const WhisperDecodingOptions& options) override
    {
        // The lock is held only inside note(), not across the engine call. Overlapping calls would
        // therefore show up as two starts in a row instead of being serialised by the recorder
        // itself.
        note(QStringLiteral("start %1").arg(samples.size()));
        WhisperDecodingOptions bounded = options;
        bounded.temperatureIncrementOnFallback = 0.0f;
        bounded.maxInitialTimestamp = 1.0f;
        auto result = inner_->transcribe(samples, bounded);
        note(result ? QStringLiteral("end %1").arg(samples.size()) : QStringLiteral("failed: ") + result.error());
        // A failed call adds nothing to heard_, so an index into heard() matches the call number
        // only while no call has failed.
        if (result) {
            std::lock_guard lock(mutex_);
            heard_ << result->join(QLatin1Char(' '));
        }
        return result;
    }
    QStringList events()
    {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // The engine's words of each call, in order.
    QStringList heard()
    {
        std::lock_guard lock(mutex_);
        return heard_;
    }

private:
    void note(const QString& event)
    {
        std::lock_guard lock(mutex_);
        events_ << event;
    }
    std::shared_ptr<WhisperRecognizer> inner_;
    std::mutex mutex_;
    QStringList events_;
    QStringList heard_;
};

// A manager whose tiny-model row holds `modelFile` (copied into a temporary Whisper folder as a
// checked download would leave it), with engines made by `make`.
struct ManagerWithModel {
    // Builds the state a load needs, in order: folder, model file, digest, then the manager, which
    // starts loading at once and is waited for. A finished load isn't necessarily a successful
    // one, so tests check isReady() or state() themselves.
    explicit ManagerWithModel(
        std::function<std::shared_ptr<WhisperRecognizer>(const QString&)> make, const QString& modelFile)
    {
        ::ModelManager::Environment env;
        env.whisperModelsDirectory = dir.filePath(QStringLiteral("whisper-models"));
        env.toolkitModelsDirectory = dir.filePath(QStringLiteral("speech-toolkit"));
        env.makeWhisperRecognizer
            = [make](const QString& path) -> std::expected<std::shared_ptr<WhisperRecognizer>, QString> {
            // A null engine from `make` becomes a load error, so a test can signal failure without
            // building an expected itself.
            if (auto engine = make(path)) {
                return engine;
            }
            return std::unexpected(QStringLiteral("no engine"));
        };
        const auto descriptor = SpeechModelCatalog::model(QStringLiteral("openai_whisper-tiny.en"));
        const QString path = *::ModelManager::modelFilePath(*descriptor, env);
        // QFile::copy doesn't create missing folders, so the parent path has to exist first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(QFile::copy(modelFile, path));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        ModelFileVerifier::recordDigest(
            path, QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()));
        manager = std::make_unique<::ModelManager>(QStringLiteral("openai_whisper-tiny.en"),
            ::ModelManager::ModelLoadOverride {}, ::ModelManager::LoadRetryDelayOverride {},
            ::ModelManager::SpeechAnalyzerBackendFactory {}, env);
        auto load = manager->loadModel();
        EXPECT_TRUE(spinUntil([&] { return load.isFinished(); }, std::chrono::seconds(60)));
    }
    // Declared before the manager so that it is destroyed after it: the model folder still exists
    // while the manager shuts down.
    QTemporaryDir dir;
    std::unique_ptr<::ModelManager> manager;
};

} // namespace

TEST(SpeechTranscriber, RemovesTheNonSpeechMarkers)
{
    // Only the marker and the outer white space go. "hello [MUSIC] world" keeps the blanks from
    // both sides of the marker, hence two spaces, while lower-case or unclosed markers stay as
    // ordinary text.
    const std::pair<const char*, const char*> cases[] = {
        { "[BLANK_AUDIO]", "" },
        { " [MUSIC] Hello. ", "Hello." },
        { "(no speech) Hi [LAUGHTER]", "Hi" },
        { "hello [MUSIC] world", "hello  world" },
        { "[NO_SPEECH](blank audio)[APPLAUSE]\n", "" },
        { "[music] stays", "[music] stays" },
        { "[BLANK_AUDIO", "[BLANK_AUDIO" },
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(SpeechTranscriber::removeArtifacts(QString::fromUtf8(input)), QString::fromUtf8(expected)) << input;
    }
}

TEST(SpeechTranscriber, AnEmptyBufferAnswersAtOnceWithoutTheEngine)
{
    auto fake = std::make_shared<FakeWhisperRecognizer>();
    ManagerWithModel model([fake](const QString&) { return fake; }, tinyWhisperPath);
    ASSERT_TRUE(model.manager->isReady());
    SpeechTranscriber transcriber(model.manager.get());
    auto future = transcriber.transcribe({});
    // Checked without running the event loop, so the future must already be finished when
    // transcribe() returns. It holds no text, and the fake has seen no call.
    EXPECT_TRUE(future.isFinished());
    EXPECT_FALSE(future.result());
    EXPECT_TRUE(fake->calls.empty());
    // A hundred silent samples do reach the engine: the shortcut depends on the buffer being
    // empty, not on it being quiet.
    EXPECT_EQ(awaitResult(transcriber.transcribe(std::vector<float>(100, 0.f)), std::chrono::seconds(100)),
        QStringLiteral("Hello."));
}

TEST(SpeechTranscriber, OverlappingCallsRunOneAtATimeInArrivalOrder)
{
    auto fake = std::make_shared<FakeWhisperRecognizer>();
    // The answer then names the buffer's length, so 100, 200 and 300 samples tell the three
    // results apart.
    fake->echoSampleCount = true;
    ManagerWithModel model([fake](const QString&) { return fake; }, tinyWhisperPath);
    SpeechTranscriber transcriber(model.manager.get());
    // Closed before the first call, so that call stays inside the engine while the other two
    // arrive behind it.
    fake->setGateOpen(false);
    auto first = transcriber.transcribe(std::vector<float>(100, 0.f));
    auto second = transcriber.transcribe(std::vector<float>(200, 0.f));
    auto third = transcriber.transcribe(std::vector<float>(300, 0.f));
    ASSERT_TRUE(fake->waitForRunning(1));
    // give a second call every chance to start beside the first (the manager's pool would run it)
    spinUntil([&] { return fake->maxConcurrent > 1; }, std::chrono::milliseconds(300));
    // When calls are serialised, the wait above runs its full 300 ms. Its result is ignored
    // because maxConcurrent and the event order are checked at the end.
    fake->setGateOpen(true);
    EXPECT_EQ(awaitResult(first, std::chrono::seconds(100)), QStringLiteral("100 samples"));
    EXPECT_EQ(awaitResult(second, std::chrono::seconds(100)), QStringLiteral("200 samples"));
    EXPECT_EQ(awaitResult(third, std::chrono::seconds(100)), QStringLiteral("300 samples"));
    EXPECT_EQ(fake->maxConcurrent, 1);
    EXPECT_EQ(fake->events, (QStringList { "start 100", "end 100", "start 200", "end 200", "start 300", "end 300" }));
}

TEST(SpeechTranscriber, TranscribesWithTheTinyWhisperModelEndToEnd)
{
    // Kept outside the factory so the test can question the same object the manager uses. The
    // helper waits for the load, so it is set by the time a successful load is confirmed below.
    std::shared_ptr<RecordingRecognizer> recorder;
    ManagerWithModel model(
        [&](const QString& path) -> std::shared_ptr<WhisperRecognizer> {
            auto engine = WhisperCppRecognizer::load(path);
            if (!engine) {
                return nullptr;
            }
            recorder = std::make_shared<RecordingRecognizer>(*engine);
            return recorder;
        },
        tinyWhisperPath);
    ASSERT_EQ(model.manager->state(), ModelManagerState::ready)
        << model.manager->error().value_or(ModelManagerError {}).description.toStdString();
    SpeechTranscriber transcriber(model.manager.get());
    // random weights: the words are noise; the mechanics are real
    auto first = transcriber.transcribe(toneSeconds(1.5));
    auto second = transcriber.transcribe(toneSeconds(1.0), QStringLiteral("en"));
    const std::optional<QString> texts[]
        = { awaitResult(first, std::chrono::seconds(100)), awaitResult(second, std::chrono::seconds(100)) };
    // 1.5 s and 1.0 s at 16000 samples per second. Both calls are made before either is awaited,
    // so this order also shows the second waiting for the first to end.
    EXPECT_EQ(recorder->events(), (QStringList { "start 24000", "end 24000", "start 16000", "end 16000" }));
    const QStringList heard = recorder->heard();
    ASSERT_EQ(heard.size(), 2);
    // Without some text here, the comparison below could pass with two empty answers and prove
    // nothing about the words.
    ASSERT_FALSE(heard.first().trimmed().isEmpty()) << "the tiny model says a word in the longer tone";
    ASSERT_TRUE(texts[0].has_value()) << "what the engine heard came back";
    for (int call = 0; call < 2; ++call) {
        // what the engine heard, trimmed and without its markers; nothing where it heard nothing
        const QString words = SpeechTranscriber::removeArtifacts(heard[call].trimmed());
        EXPECT_EQ(texts[call], words.isEmpty() ? std::nullopt : std::optional<QString>(words)) << "call " << call;
    }
    EXPECT_EQ(*texts[0], texts[0]->trimmed());
    EXPECT_FALSE(texts[0]->contains(QStringLiteral("[BLANK_AUDIO]")));
}

TEST(SpeechTranscriber, TheWhisperParametersFollowTheDecodingSettings)
{
    // params.language is a plain C pointer, so its text needs storage that outlives the checks;
    // the caller supplies that string.
    std::string language;
    auto params = WhisperCppRecognizer::fullParams(WhisperDecodingOptions::forBatch(std::nullopt), true, language);
    EXPECT_STREQ(params.language, "auto");
    // In whisper.cpp the language "auto" detects and then transcribes, whereas detect_language
    // would stop after detection. It must stay false even when no language is given.
    EXPECT_FALSE(params.detect_language);
    EXPECT_FALSE(params.translate);
    EXPECT_FALSE(params.suppress_blank);
    EXPECT_FLOAT_EQ(params.temperature, 0.0f);
    // Decoding starts at temperature 0.0 and a rejected result is retried in steps of 0.2 up to
    // 1.0, which makes at most five fallbacks.
    EXPECT_FLOAT_EQ(params.temperature_inc, 0.2f);
    EXPECT_EQ(params.greedy.best_of, 5);
    EXPECT_FLOAT_EQ(params.entropy_thold, 2.4f);
    EXPECT_FLOAT_EQ(params.logprob_thold, -1.0f);
    EXPECT_FLOAT_EQ(params.no_speech_thold, 0.6f);
    // Zero switches off whisper.cpp's limit on the first timestamp; the recorder above sets 1.0
    // for its own runs.
    EXPECT_FLOAT_EQ(params.max_initial_ts, 0.0f);
    EXPECT_FALSE(params.print_special);
    params = WhisperCppRecognizer::fullParams(WhisperDecodingOptions::forBatch(QStringLiteral("de")), true, language);
    EXPECT_STREQ(params.language, "de");
    EXPECT_FALSE(params.detect_language);
}
