// The Parakeet row end to end on the tiny random-weight Parakeet model of set-up: loaded through
// the model manager, batch transcription and the live session over libparakeet.
#include "Transcription/ParakeetCppRecognizer.h"

#include "Cleanup/ModelFileVerifier.h"
#include "Support/EngineSpinThrottle.h"
#include "Support/EngineThreads.h"
#include "Transcription/ModelManager.h"
#include "Transcription/RecordingTranscriptionSession.h"
#include "support/EventLoop.h"
#include "support/NarrowedAffinity.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

namespace {

const QString tinyParakeetPath = QStringLiteral(VS_TINY_MODELS_DIR "/tiny-parakeet.bin");

std::vector<float> tone(size_t count)
{
    std::vector<float> samples(count);
    for (size_t i = 0; i < count; ++i) {
        // A 330 Hz sine at 16000 samples a second: 16000 samples make one second, 320 make 20 ms.
        samples[i] = float(0.3 * std::sin(2 * M_PI * 330 * double(i) / 16000.0));
    }
    return samples;
}

} // namespace

TEST(ParakeetCppRecognizer, LoadsTheTinyModelAndTranscribes)
{
    auto recognizer = ParakeetCppRecognizer::load(tinyParakeetPath);
    ASSERT_TRUE(recognizer) << recognizer.error().toStdString();
    // The second round shows that a transcription leaves the recognizer usable for the next one.
    for (int run = 0; run < 2; ++run) {
        auto text = (*recognizer)->transcribe(tone(16000));
        EXPECT_TRUE(text) << text.error().toStdString();
    }
    // No samples must give an empty text, not an error: an error would turn into "x" here and fail
    // the comparison.
    EXPECT_EQ((*recognizer)->transcribe({}).value_or("x"), QString());
    EXPECT_FALSE(ParakeetCppRecognizer::load(QStringLiteral("/nonexistent/parakeet.bin")));
}

TEST(ParakeetCppRecognizer, ThrottlesTheEnginesSpinWhileOtherWorkTakesItsCpus)
{
    // four CPUs of this thread's mask (two engine threads), each taken by a busy child
    NarrowedAffinity four(4);
    if (four.available() < 4) {
        GTEST_SKIP() << "needs four CPUs, this mask has " << four.available();
    }
    ASSERT_TRUE(four.applied());
    auto recognizer = ParakeetCppRecognizer::load(tinyParakeetPath);
    ASSERT_TRUE(recognizer) << recognizer.error().toStdString();
    // The switch is static and so outlives a single test. It is cleared first, or a value left on
    // would end the loop below before any transcription ran, and cleared again at the end for the
    // tests that follow.
    EngineSpinThrottle::set(false);
    bool throttled = false;
    {
        BusyProcesses busy;
        ASSERT_TRUE(busy.start(4));
        EngineThreads::watchFromNow();
        // each transcription looks at the CPUs first; the watch needs a quarter second to tell
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Ends as soon as the throttle is seen, or after 30 seconds. With a 50 ms pause in each
        // round, the quarter second the watch needs is over after about five rounds at most.
        while (!EngineSpinThrottle::throttled() && std::chrono::steady_clock::now() < until) {
            const auto text = (*recognizer)->transcribe(tone(8000));
            EXPECT_TRUE(text) << text.error().toStdString();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        throttled = EngineSpinThrottle::throttled();
    }
    EngineSpinThrottle::set(false);
    EXPECT_TRUE(throttled);
}

namespace {

// The Parakeet row installed from the tiny model in a folder of its own, with a manager whose
// log keeps the engine's failures (its answers alone cannot tell a failure from silence).
struct ParakeetRow {
    // Declared before the manager and therefore destroyed after it, so the installed model file
    // stays on disk as long as the manager lives.
    QTemporaryDir dir;
    ::ModelManager::Environment env = ::ModelManager::standardEnvironment();
    std::unique_ptr<::ModelManager> manager;
    std::mutex linesLock;
    QStringList failures;

    // An empty engine keeps the standard environment's own loader; a given one replaces it. The
    // steps depend on their order: the directories are set first, the model path is derived from
    // them, and the manager comes last because it is handed the finished env.
    explicit ParakeetRow(
        std::function<std::expected<std::shared_ptr<ParakeetRecognizer>, QString>(const QString&)> engine = {},
        const QString& modelFile = tinyParakeetPath)
    {
        env.whisperModelsDirectory = dir.filePath(QStringLiteral("whisper-models"));
        env.toolkitModelsDirectory = dir.filePath(QStringLiteral("speech-toolkit"));
        env.hub = ModelHubEndpoint {};
        if (engine) {
            env.makeParakeetRecognizer = std::move(engine);
        }
        const auto descriptor = SpeechModelCatalog::model(QStringLiteral("toolkit_parakeet-v3"));
        // Asked of the same env that the manager receives, so the copy lands where the manager
        // will look for this row.
        const QString path = *::ModelManager::modelFilePath(*descriptor, env);
        // QFile::copy does not create missing folders, so the parent has to exist first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile::copy(modelFile, path);
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            // The digest is computed from the copy just installed, so it fits whichever model file
            // the test passed in, tiny or talkative.
            ModelFileVerifier::recordDigest(path,
                QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()));
        }
        manager = std::make_unique<::ModelManager>(SpeechModelCatalog::defaultModelID(),
            ::ModelManager::ModelLoadOverride {}, ::ModelManager::LoadRetryDelayOverride {},
            ::ModelManager::SpeechAnalyzerBackendFactory {}, env);
        // Keeps just the lines with this prefix; other log output is dropped. Writing here and
        // reading in engineFailures() take the same lock, so a line may arrive from another thread
        // while the test reads.
        manager->debugLogger = [this](DebugLogCategory, const QString& line) {
            std::lock_guard lock(linesLock);
            if (line.startsWith(QStringLiteral("Speech transcription failed"))) {
                failures << line;
            }
        };
    }

    // A finished future alone does not mean a loaded model, so isReady() is asked as well. False
    // therefore means either that 60 seconds ran out or that loading ended without a usable model.
    bool load()
    {
        auto loading = manager->loadModel(QStringLiteral("toolkit_parakeet-v3"));
        return spinUntil([&] { return loading.isFinished(); }, std::chrono::seconds(60)) && manager->isReady();
    }

    QStringList engineFailures()
    {
        std::lock_guard lock(linesLock);
        return failures;
    }
};

// An engine that cannot transcribe anything.
struct BrokenParakeet : ParakeetRecognizer {
    // The failure is returned as a value, and its text is what the last test expects to find again
    // at the end of the manager's log line.
    std::expected<QString, QString> transcribe(const std::vector<float>&) override
    {
        return std::unexpected(QStringLiteral("the encoder ran out of memory"));
    }
};

} // namespace

TEST(ParakeetCppRecognizer, RunsThroughTheModelManagerAndItsLiveSession)
{
    // the tiny model hears nothing in anything: its talkative form says a letter per frame
    QTemporaryDir made;
    const QString talkative = made.filePath(QStringLiteral("talkative-parakeet.bin"));
    QProcess maker;
    maker.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral(VS_SOURCE_DIR "/tests/helpers/make-talkative-parakeet.py"), tinyParakeetPath, talkative });
    // False when the script could not be started or took over 60 seconds; the exit code is worth
    // reading only after this has passed.
    ASSERT_TRUE(maker.waitForFinished(60000));
    ASSERT_EQ(maker.exitCode(), 0) << maker.readAllStandardError().toStdString();
    // Loaded without the manager to get a reference text. The same tone goes through the manager
    // further down, so the two answers can be compared word for word.
    auto direct = ParakeetCppRecognizer::load(talkative);
    ASSERT_TRUE(direct) << direct.error().toStdString();
    const auto heard = (*direct)->transcribe(tone(16000));
    ASSERT_TRUE(heard) << heard.error().toStdString();
    ASSERT_FALSE(heard->trimmed().isEmpty()) << "the talkative model says something";

    ParakeetRow row({}, talkative);
    EXPECT_TRUE(row.manager->cachedModelNames().contains(QStringLiteral("toolkit_parakeet-v3")));
    ASSERT_TRUE(row.load()) << row.manager->error().value_or(ModelManagerError {}).description.toStdString();

    // the batch gives the engine's words, trimmed
    const auto text = awaitResult(row.manager->transcribe(tone(16000)), std::chrono::seconds(100));
    EXPECT_EQ(row.engineFailures(), QStringList()) << "the engine ran the batch";
    EXPECT_EQ(text, std::optional<QString>(heard->trimmed()));

    // the live session, fed in small chunks, ends with words of the same letter
    auto session = row.manager->makeRecordingTranscriptionSession();
    ASSERT_TRUE(session);
    for (int i = 0; i < 50; ++i) {
        // 50 chunks of 320 samples add up to the 16000 of the batch, but each chunk starts the
        // sine afresh. 320 samples hold 6.6 periods, so the wave jumps at every join and the audio
        // differs from the batch. That is why the session's text is checked by its letter and not
        // against the batch text.
        session->appendAudioChunk(tone(320));
    }
    const auto sessionText = awaitResult(session->finishTranscription(), std::chrono::seconds(100));
    EXPECT_EQ(row.engineFailures(), QStringList()) << "the engine ran the live session";
    ASSERT_TRUE(sessionText.has_value()) << "the live session brought nothing back";
    EXPECT_EQ(*sessionText, sessionText->trimmed());
    EXPECT_FALSE(sessionText->isEmpty());
    // Taking out every "a" and every space must leave nothing: "aa a" passes, "ab" leaves "b" and
    // fails. An empty text would pass too, hence the separate check before it.
    EXPECT_TRUE(QString(*sessionText).remove(u'a').remove(u' ').isEmpty()) << sessionText->toStdString();
}

TEST(ParakeetCppRecognizer, AnEngineThatFailsIsToldFromOneThatHeardNothing)
{
    // The factory ignores the path and succeeds, so the row loads normally and the failure first
    // shows when something is transcribed.
    ParakeetRow row([](const QString&) -> std::expected<std::shared_ptr<ParakeetRecognizer>, QString> {
        return std::make_shared<BrokenParakeet>();
    });
    ASSERT_TRUE(row.load());
    // The answer is just empty, as it could be for silence; the log tells the two apart. The whole
    // list is compared, so a second failure line would fail the test as well.
    EXPECT_FALSE(awaitResult(row.manager->transcribe(tone(16000)), std::chrono::seconds(100)));
    EXPECT_EQ(row.engineFailures(),
        QStringList {
            QStringLiteral("Speech transcription failed for toolkit_parakeet-v3: the encoder ran out of memory") });
}
