/*
 * Exercises the model manager from outside: loading, retrying, transcribing, downloading and
 * deleting speech models, without a real engine or an outside network. The fixture shares its name
 * with the class under test, so the real class is spelled ::ModelManager throughout. Its builders
 * give three kinds of manager: one whose loads the test answers by hand, one that loads files
 * through fake recognizers, and one that also downloads from a local server. Futures are awaited
 * by spinning until they finish, because a manager's follow-up work may need the event loop.
 * Fakes, logs and recorded calls live in the fixture, so a test can alter an engine after it is
 * loaded.
 */
#include "Transcription/ModelManager.h"

#include "Cleanup/ModelFileVerifier.h"
#include "Transcription/RecordingTranscriptionSession.h"
#include "support/EventLoop.h"
#include "support/FakeSpeechEngines.h"
#include "support/LocalHttpServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace manager_tests {

// One load the manager has asked for and is still waiting on. The load ends only when the test
// calls done, with std::nullopt for success or an error for failure.
struct LoadCall {
    QString name;
    ::ModelManager::LoadDone done;
};

// A manager over temporary folders, fake engines and a scripted per-engine load.
class ModelManager : public ::testing::Test {
protected:
    // The engine predicate is static state that outlives a test. Resetting it here, even after a
    // failed assertion, keeps a test that enables all engines from changing which models later
    // tests can find.
    ~ModelManager() override { SpeechModelCatalog::setEnginePredicate({}); }

    ::ModelManager::Environment environment()
    {
        ::ModelManager::Environment env;
        env.whisperModelsDirectory = dir.filePath(QStringLiteral("whisper-models"));
        env.toolkitModelsDirectory = dir.filePath(QStringLiteral("speech-toolkit"));
        // A loopback address, so a test that does not use the local server cannot reach an outside
        // hub. downloadingManager replaces it.
        env.hub.hubAddress = QStringLiteral("http://127.0.0.1:9");
        env.makeWhisperRecognizer
            = [this](const QString& path) -> std::expected<std::shared_ptr<WhisperRecognizer>, QString> {
            createdFrom << path;
            // Every load gets the same fake object that the fixture holds. That is why a test can
            // set segments or an error after loading and see the effect in the next transcription.
            return std::shared_ptr<WhisperRecognizer>(whisper);
        };
        env.makeParakeetRecognizer
            = [this](const QString& path) -> std::expected<std::shared_ptr<ParakeetRecognizer>, QString> {
            createdFrom << path;
            return std::shared_ptr<ParakeetRecognizer>(parakeet);
        };
        return env;
    }

    // Loads answer when the test calls `calls[i].done`.
    std::unique_ptr<::ModelManager> scriptedManager(::ModelManager::LoadRetryDelayOverride delay = {})
    {
        auto manager = std::make_unique<::ModelManager>(
            SpeechModelCatalog::defaultModelID(),
            [this](const SpeechModelDescriptor& d, ::ModelManager::LoadDone done) {
                // The callback is stored, not called, so the load stays pending and the test can
                // look at the manager in the middle of it. The entries keep the order in which
                // loads started.
                calls.push_back({ d.name, std::move(done) });
            },
            std::move(delay), ::ModelManager::SpeechAnalyzerBackendFactory {}, environment());
        manager->debugLogger = [this](DebugLogCategory, const QString& line) { logLines << line; };
        return manager;
    }

    // With an empty load override the manager does its own loading: it finds and checks the file,
    // then calls the recognizer factories from environment(). Use this where the file on disk
    // matters and scriptedManager where only the order of loads does.
    std::unique_ptr<::ModelManager> engineManager()
    {
        auto manager = std::make_unique<::ModelManager>(SpeechModelCatalog::defaultModelID(),
            ::ModelManager::ModelLoadOverride {}, ::ModelManager::LoadRetryDelayOverride {},
            ::ModelManager::SpeechAnalyzerBackendFactory {}, environment());
        manager->debugLogger = [this](DebugLogCategory, const QString& line) {
            // The same mutex is taken by tests that read the log after a transcription, so a line
            // written from another thread cannot collide with the comparison.
            std::lock_guard lock(logMutex);
            logLines << line;
        };
        return manager;
    }

    // A complete model file of a row, as a checked download leaves it.
    QString placeModel(const QString& name, const QByteArray& content = QByteArray("model bytes"))
    {
        // The name must be one the catalog currently knows, since the optional is dereferenced
        // without a test. A model hidden by the engine predicate would not qualify.
        const auto descriptor = SpeechModelCatalog::model(name);
        // Each call to environment() derives its folders from the same temporary directory, so the
        // file lands exactly where a manager built earlier or later will look for it.
        const QString path = *::ModelManager::modelFilePath(*descriptor, environment());
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closing flushes the buffered bytes, so the file is complete on disk before its digest is
        // recorded and before a manager opens it.
        file.close();
        // The digest is computed from the content just written, so the file passes the check on
        // load. A test that wants a failing file changes the bytes afterwards and leaves this
        // record alone.
        ModelFileVerifier::recordDigest(
            path, QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()));
        return path;
    }

    // Gives false if the future is still pending after 20 seconds, so a load that never answers
    // fails the test instead of hanging it.
    static bool finished(const QFuture<void>& future)
    {
        return spinUntil([&] { return future.isFinished(); }, std::chrono::seconds(20));
    }

    // Takes the catalog overrides as JSON text, where "{}" changes nothing, and the transfer
    // time-out in milliseconds. A route must be set on the server by the test; without one the
    // download fails.
    std::unique_ptr<::ModelManager> downloadingManager(const QByteArray& overrides, int timeoutMs = 60000)
    {
        auto env = environment();
        env.hub.hubAddress = server.baseAddress();
        env.hub.catalogOverrideFile = dir.filePath(QStringLiteral("catalog.json"));
        env.transferTimeoutMilliseconds = timeoutMs;
        // The override file is written and closed before the manager is built, so it is complete
        // whenever the manager reads it.
        QFile file(env.hub.catalogOverrideFile);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(overrides);
        file.close();
        auto manager = std::make_unique<::ModelManager>(SpeechModelCatalog::defaultModelID(),
            ::ModelManager::ModelLoadOverride {}, ::ModelManager::LoadRetryDelayOverride {},
            ::ModelManager::SpeechAnalyzerBackendFactory {}, env);
        // The lambda holds a plain pointer because ownership moves to the caller on return. The
        // connection ends with the manager that sends the signal, so the pointer cannot be used
        // after it.
        QObject::connect(manager.get(), &::ModelManager::downloadProgressChanged, [this, m = manager.get()] {
            // The progress becomes empty again when a download is over. Skipping that state leaves
            // the last real fraction at the back of the list, which the download test expects to
            // be 1.0.
            if (m->downloadProgress()) {
                progress.push_back(*m->downloadProgress());
            }
        });
        return manager;
    }
    QString tinyFolder() { return dir.filePath(QStringLiteral("whisper-models/models/openai/whisper-tiny.en")); }
    QStringList filesIn(const QString& folder)
    {
        // Partial downloads have names that start with a dot, such as .ggml-small.bin.abc123.part.
        // Without QDir::Hidden they would not be listed, and the tests that expect an empty folder
        // would miss them.
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    LocalHttpServer server;
    std::vector<double> progress;
    // Must stay declared before digest, because members are initialized in declaration order and
    // digest hashes this array.
    QByteArray body = QByteArray(200000, 'w');
    QString digest = QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());

    // The folder is removed with the fixture. Managers are locals of the test body, so they are
    // gone before that happens.
    QTemporaryDir dir;
    std::vector<LoadCall> calls;
    QStringList logLines;
    std::mutex logMutex;
    QStringList createdFrom;
    std::shared_ptr<FakeWhisperRecognizer> whisper = std::make_shared<FakeWhisperRecognizer>();
    std::shared_ptr<FakeParakeetRecognizer> parakeet = std::make_shared<FakeParakeetRecognizer>();
};

// Waits for a transcription and hands back its text, where an empty optional means no text. If the
// wait runs out the expectation fails, but result() then blocks until the future finishes.
std::optional<QString> result(QFuture<std::optional<QString>> future)
{
    EXPECT_TRUE(spinUntil([&] { return future.isFinished(); }, std::chrono::seconds(20)));
    return future.result();
}

// Before any load the manager already names the default model, yet it is not ready and has no
// recording coordinator: callers must expect a null one here.
TEST_F(ModelManager, StartsIdleWithTheDefaultModel)
{
    ::ModelManager manager(SpeechModelCatalog::defaultModelID(), {}, {}, {}, environment());
    EXPECT_EQ(manager.state(), ModelManagerState::idle);
    EXPECT_FALSE(manager.isReady());
    EXPECT_EQ(manager.modelName(), QStringLiteral("openai_whisper-small.en"));
    EXPECT_FALSE(manager.downloadProgress());
    EXPECT_FALSE(manager.error());
    EXPECT_EQ(manager.makeRecordingSessionCoordinator(), nullptr);
}

// The last two names belong to engines that other tests enable through the predicate. With no
// predicate set they are treated just like a name that does not exist.
TEST_F(ModelManager, UnknownModelFailsWith404AndNoLogLine)
{
    auto manager = scriptedManager();
    for (const char* name : { "openai_whisper-large", "apple_speech-analyzer", "toolkit_qwen3-asr-0.6b-int8" }) {
        EXPECT_TRUE(finished(manager->loadModel(QString::fromUtf8(name))));
        EXPECT_EQ(manager->state(), ModelManagerState::error);
        ASSERT_TRUE(manager->error());
        EXPECT_EQ(manager->error()->domain, QStringLiteral("VorntSaffel.ModelManager"));
        EXPECT_EQ(manager->error()->code, 404);
        EXPECT_EQ(manager->error()->localizedDescription(),
            QStringLiteral("Unknown speech model ") + QString::fromUtf8(name));
    }
    // A rejected name is not adopted: the manager keeps the model name it had, and neither a load
    // nor a log line is started for it.
    EXPECT_EQ(manager->modelName(), SpeechModelCatalog::defaultModelID());
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(logLines.isEmpty());
}

// A wrong name is answered at once and does not join the queue behind the running load. Its error
// shows only until that load ends, whose outcome then replaces it: error after "nope", ready after
// tiny.en succeeds.
TEST_F(ModelManager, AnUnknownNameDuringALoadFailsAtOnceAndTheLoadKeepsItsOutcome)
{
    auto manager = scriptedManager();
    auto first = manager->loadModel(QStringLiteral("openai_whisper-tiny.en"));
    ASSERT_EQ(calls.size(), 1u);
    auto unknown = manager->loadModel(QStringLiteral("nope"));
    // Checked without spinning, because the point is that the future is already finished when
    // loadModel returns.
    EXPECT_TRUE(unknown.isFinished());
    EXPECT_EQ(manager->state(), ModelManagerState::error);
    EXPECT_EQ(manager->error()->code, 404);
    calls[0].done(std::nullopt);
    EXPECT_TRUE(finished(first));
    EXPECT_EQ(manager->state(), ModelManagerState::ready);
    EXPECT_EQ(manager->modelName(), QStringLiteral("openai_whisper-tiny.en"));
}

// Requests made during a load are merged. With tiny.en running, small and then small.en are asked
// for; small is dropped without ever being loaded, and small.en starts once tiny.en is done.
TEST_F(ModelManager, RequestsDuringALoadWaitAndOnlyTheLastRuns)
{
    auto manager = scriptedManager();
    auto a = manager->loadModel(QStringLiteral("openai_whisper-tiny.en"));
    auto b = manager->loadModel(QStringLiteral("openai_whisper-small"));
    auto c = manager->loadModel(QStringLiteral("openai_whisper-small.en"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(manager->state(), ModelManagerState::loading);
    calls[0].done(std::nullopt);
    // Lets the manager handle the end of the first load and start the waiting one, which may not
    // happen inside the done call itself.
    drainEvents();
    // A finished, C runs; nobody has returned yet
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].name, QStringLiteral("openai_whisper-small.en"));
    EXPECT_FALSE(a.isFinished());
    EXPECT_FALSE(b.isFinished());
    EXPECT_FALSE(c.isFinished());
    calls[1].done(ModelManagerError::engine(QStringLiteral("broken file")));
    // All three futures finish together with the last load, even the one whose own model loaded
    // well. A caller must therefore read state and modelName, not take a finished future as proof
    // that its model is ready.
    EXPECT_TRUE(finished(a));
    EXPECT_TRUE(finished(b));
    EXPECT_TRUE(finished(c));
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_EQ(manager->state(), ModelManagerState::error);
    EXPECT_EQ(manager->modelName(), QStringLiteral("openai_whisper-small.en"));
    EXPECT_EQ(manager->error()->localizedDescription(), QStringLiteral("broken file"));
    // The dropped request for openai_whisper-small leaves no line, so the log shows two loads for
    // three requests.
    EXPECT_EQ(logLines,
        (QStringList { "Loading speech model openai_whisper-tiny.en.",
            "Speech model openai_whisper-tiny.en loaded successfully.", "Loading speech model openai_whisper-small.en.",
            "Speech model openai_whisper-small.en failed to load: broken file" }));
}

TEST_F(ModelManager, LoadingTheReadyModelAgainDoesNothing)
{
    auto manager = scriptedManager();
    auto first = manager->loadModel(QStringLiteral("openai_whisper-tiny.en"));
    calls[0].done(std::nullopt);
    ASSERT_TRUE(finished(first));
    logLines.clear();
    int stateChanges = 0;
    // Connected after the first load has ended, so the counter sees only what the repeated request
    // causes.
    QObject::connect(manager.get(), &::ModelManager::stateChanged, [&] { ++stateChanges; });
    EXPECT_TRUE(manager->loadModel(QStringLiteral("openai_whisper-tiny.en")).isFinished());
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(stateChanges, 0);
    EXPECT_TRUE(logLines.isEmpty());
    // another model: ready → idle → loading
    manager->loadModel(QStringLiteral("openai_whisper-small"));
    // The new load starts inside loadModel when nothing else is running, so no spinning is needed.
    // It is left unanswered, and the manager is destroyed with it pending.
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_EQ(manager->state(), ModelManagerState::loading);
}

// A retry follows a time-out code in the network domain, time-out words in the description
// whatever their case, or either kind of sign in an underlying error. The table holds one example
// for each rule and two that must fail at once.
TEST_F(ModelManager, ATimedOutLoadIsRetriedOnce)
{
    struct Case {
        const char* label;
        ModelManagerError error;
        bool retried;
    };
    auto wrapped = ModelManagerError::engine(QStringLiteral("The model could not be fetched."));
    // Only the inner text can trigger the retry here: the outer message says nothing about time
    // and the inner code is 5, not timedOutCode. The capitals show that the match ignores case.
    wrapped.underlying = std::make_shared<ModelManagerError>(
        ModelManagerError { "VorntSaffel.Network", 5, "The request TIMED OUT.", nullptr });
    const Case cases[] = {
        { "network time-out code",
            { "VorntSaffel.Network", ModelManagerError::timedOutCode, "Operation failed", nullptr }, true },
        { "words in the description", ModelManagerError::engine(QStringLiteral("Connection Timed Out while reading")),
            true },
        { "underlying time-out", wrapped, true },
        { "other error", ModelManagerError::engine(QStringLiteral("The file is corrupt.")), false },
        { "same code, other domain", { "Other", ModelManagerError::timedOutCode, "Nope", nullptr }, false },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        EXPECT_EQ(::ModelManager::isRetryableLoadError(testCase.error), testCase.retried);
        // Cleared for each case so that calls[0] is the first attempt of this case and not one
        // left from the case before.
        calls.clear();
        logLines.clear();
        int pauses = 0;
        // Resuming at once removes the pause, so the second attempt is already in calls when done
        // returns. The counter proves that the manager went through the pause and did so once.
        auto manager = scriptedManager([&](std::function<void()> resume) {
            ++pauses;
            resume();
        });
        auto load = manager->loadModel(QStringLiteral("openai_whisper-tiny.en"));
        calls[0].done(testCase.error);
        if (testCase.retried) {
            ASSERT_EQ(calls.size(), 2u);
            EXPECT_EQ(pauses, 1);
            EXPECT_EQ(manager->state(), ModelManagerState::loading);
            EXPECT_TRUE(logLines.contains("Speech model openai_whisper-tiny.en load timed out. Retrying once."));
            // a second time-out is final
            calls[1].done(testCase.error);
        }
        EXPECT_TRUE(finished(load));
        EXPECT_EQ(calls.size(), testCase.retried ? 2u : 1u);
        EXPECT_EQ(manager->state(), ModelManagerState::error);
        // The outer description is what the user-facing error shows, also for the wrapped case,
        // where the time-out sits in the underlying error.
        EXPECT_EQ(manager->error()->localizedDescription(), testCase.error.description);
    }
}

// Uses the manager's own pause, as no delay override is given. Right after the time-out there is
// still one call; the second comes only while the event loop runs.
TEST_F(ModelManager, TheRetryWaitsHalfASecondAndCanSucceed)
{
    auto manager = scriptedManager();
    auto load = manager->loadModel(QStringLiteral("openai_whisper-tiny.en"));
    calls[0].done(ModelManagerError { "VorntSaffel.Network", ModelManagerError::timedOutCode, "timed out", nullptr });
    EXPECT_EQ(calls.size(), 1u); // the pause runs on the main loop
    ASSERT_TRUE(spinUntil([&] { return calls.size() == 2; }));
    calls[1].done(std::nullopt);
    EXPECT_TRUE(finished(load));
    EXPECT_EQ(manager->state(), ModelManagerState::ready);
    // The time-out of the first attempt must not linger once the retry has succeeded.
    EXPECT_FALSE(manager->error());
}

// For the analyzer the language is part of what is loaded, unlike the Whisper models, which take
// it with each transcription.
TEST_F(ModelManager, TheAnalyzerIsPreparedAgainForAnotherLanguage)
{
    // Makes the analyzer known to the catalog; otherwise the load would end as an unknown model
    // before the factory is asked.
    SpeechModelCatalog::setEnginePredicate([](const SpeechModelDescriptor&) { return true; });
    struct Analyzer : SpeechAnalyzerTranscribing {
        std::expected<std::optional<QString>, AppleSpeechAnalyzerError> transcribe(const std::vector<float>&) override
        {
            return std::optional<QString>(QStringLiteral("analyzed"));
        }
    };
    std::vector<std::optional<QString>> languages;
    ::ModelManager manager(
        SpeechModelCatalog::defaultModelID(), {}, {},
        [&](const std::optional<QString>& language)
            -> std::expected<std::shared_ptr<SpeechAnalyzerTranscribing>, ModelManagerError> {
            languages.push_back(language);
            return std::make_shared<Analyzer>();
        },
        environment());
    ASSERT_TRUE(finished(manager.loadModel(QStringLiteral("apple_speech-analyzer"), QStringLiteral("en"))));
    EXPECT_TRUE(manager.isReady());
    EXPECT_EQ(result(manager.transcribe(std::vector<float>(160, 0.1f))), QStringLiteral("analyzed"));
    // Same model and same language, so the ready analyzer is kept and the factory is not called.
    ASSERT_TRUE(finished(manager.loadModel(QStringLiteral("apple_speech-analyzer"), QStringLiteral("en"))));
    ASSERT_TRUE(finished(manager.loadModel(QStringLiteral("apple_speech-analyzer"), std::nullopt)));
    // Three loads but two factory calls: "en" is prepared, the repeat of "en" is skipped, and no
    // language counts as a change from "en".
    EXPECT_EQ(languages, (std::vector<std::optional<QString>> { QStringLiteral("en"), std::nullopt }));
    EXPECT_TRUE(manager.isReady());
}

// Being listed in the catalog does not mean a model can be loaded. Both models pass the lookup
// here and then fail with their own errors, not with the 404 of an unknown name.
TEST_F(ModelManager, WithoutAFactoryTheAnalyzerReportsItselfUnavailable)
{
    SpeechModelCatalog::setEnginePredicate([](const SpeechModelDescriptor&) { return true; });
    ::ModelManager manager(SpeechModelCatalog::defaultModelID(), {}, {}, {}, environment());
    ASSERT_TRUE(finished(manager.loadModel(QStringLiteral("apple_speech-analyzer"))));
    EXPECT_EQ(manager.state(), ModelManagerState::error);
    EXPECT_EQ(
        manager.error()->localizedDescription(), QStringLiteral("Apple SpeechAnalyzer is unavailable on this Mac."));
    ASSERT_TRUE(finished(manager.loadModel(QStringLiteral("toolkit_qwen3-asr-0.6b-int8"))));
    EXPECT_EQ(manager.error()->code, 501);
    // The analyzer counts as cached although no file was placed for it and its load failed, while
    // a model that needs files is listed only when they are there.
    EXPECT_TRUE(manager.cachedModelNames().contains(QStringLiteral("apple_speech-analyzer")));
    EXPECT_FALSE(manager.cachedModelNames().contains(QStringLiteral("toolkit_qwen3-asr-0.6b-int8")));
}

TEST_F(ModelManager, TranscribesWithTheLoadedWhisperEngine)
{
    const QString path = placeModel(QStringLiteral("openai_whisper-tiny.en"));
    auto manager = engineManager();
    const std::vector<float> samples(1600, 0.01f);
    // nothing loaded: no text, no log line
    EXPECT_FALSE(result(manager->transcribe(samples)));
    ASSERT_TRUE(finished(manager->loadModel(QStringLiteral("openai_whisper-tiny.en"))));
    ASSERT_EQ(manager->state(), ModelManagerState::ready)
        << manager->error().value_or(ModelManagerError {}).description.toStdString();
    EXPECT_EQ(createdFrom, QStringList { path });
    EXPECT_TRUE(path.endsWith("/whisper-models/models/openai/whisper-tiny.en/ggml-tiny.en.bin"));

    struct Case {
        QStringList segments;
        std::optional<QString> expected;
    };
    // Bracketed and parenthesized marks are cut out, segments are joined with a space and the ends
    // are trimmed. Nothing inside is collapsed: "hello [MUSIC] world" loses the mark but keeps the
    // space on either side, giving two. If nothing remains the result is no text, not an empty
    // string.
    const Case cases[] = {
        { { "[BLANK_AUDIO]" }, std::nullopt },
        { { " ", "[MUSIC]", " ", "Hello.", " " }, QStringLiteral("Hello.") },
        { { "(no speech) Hi [LAUGHTER]" }, QStringLiteral("Hi") },
        { { "hello [MUSIC] world" }, QStringLiteral("hello  world") },
        { { " Two", "segments \n" }, QStringLiteral("Two segments") },
        { {}, std::nullopt },
    };
    for (const auto& testCase : cases) {
        whisper->segments = testCase.segments;
        EXPECT_EQ(result(manager->transcribe(samples)), testCase.expected) << testCase.segments.join('|').toStdString();
    }
    // An empty recording gives no text even though the model is ready.
    EXPECT_FALSE(result(manager->transcribe({})));

    // the language: given → set, detection off; none → detection on
    whisper->calls.clear();
    // The results are ignored, but result() must still wait for each call so that both are
    // recorded, in this order, before they are inspected.
    result(manager->transcribe(samples, QStringLiteral("en")));
    result(manager->transcribe(samples));
    ASSERT_EQ(whisper->calls.size(), 2u);
    EXPECT_EQ(whisper->calls[0].options.language, QStringLiteral("en"));
    EXPECT_FALSE(whisper->calls[0].options.detectLanguage);
    EXPECT_FALSE(whisper->calls[1].options.language);
    EXPECT_TRUE(whisper->calls[1].options.detectLanguage);
    EXPECT_EQ(whisper->calls[1].options.sampleLength, 224);
    EXPECT_FALSE(whisper->calls[1].options.suppressBlank);

    // an engine error: no text and one line naming the model
    logLines.clear();
    // Set on the shared fake after loading, so the failure happens while transcribing. The caller
    // sees the same empty result as for silence; only the log tells them apart.
    whisper->error = QStringLiteral("decoder exploded");
    EXPECT_FALSE(result(manager->transcribe(samples)));
    std::lock_guard lock(logMutex);
    EXPECT_EQ(logLines, QStringList { "Speech transcription failed for openai_whisper-tiny.en: decoder exploded" });
}

// Marks such as [MUSIC] are removed only from Whisper output. Parakeet text loses just its outer
// white space, so the mark stays in the expected result.
TEST_F(ModelManager, ParakeetTextIsOnlyTrimmedAndGetsASlidingWindowSession)
{
    placeModel(QStringLiteral("toolkit_parakeet-v3"));
    auto manager = engineManager();
    // A session can be had only once a model that supports it is loaded; callers must handle a
    // null one.
    EXPECT_FALSE(manager->makeRecordingTranscriptionSession());
    ASSERT_TRUE(finished(manager->loadModel(QStringLiteral("toolkit_parakeet-v3"))));
    ASSERT_TRUE(manager->isReady());
    parakeet->text = QStringLiteral(" [MUSIC] hi \n");
    EXPECT_EQ(
        result(manager->transcribe(std::vector<float>(800, 0.f), QStringLiteral("de"))), QStringLiteral("[MUSIC] hi"));

    auto session = manager->makeRecordingTranscriptionSession();
    ASSERT_TRUE(session);
    EXPECT_FALSE(session->allowsBatchFallback());
    EXPECT_TRUE(session->supportsConcurrentFinalization());
    session->appendAudioChunk(std::vector<float>(320, 0.f));
    session->appendAudioChunk(std::vector<float>(320, 0.f));
    // the whole recording is transcribed once more at the end; that text is the result
    parakeet->text = QStringLiteral(" full text ");
    EXPECT_EQ(result(session->finishTranscription()), QStringLiteral("full text"));
    // The fake's own mutex guards its list of sample counts, which transcriptions fill.
    std::lock_guard lock(parakeet->mutex);
    // The two chunks of 320 samples make 640. That size appears twice: once for the session's pass
    // over the audio so far and once for the final pass over the whole recording.
    EXPECT_EQ(std::count(parakeet->sampleCounts.begin(), parakeet->sampleCounts.end(), 640u), 2);

    // the Whisper models get no session
}

TEST_F(ModelManager, WhisperModelsGetNoLiveSession)
{
    placeModel(QStringLiteral("openai_whisper-tiny.en"));
    auto manager = engineManager();
    ASSERT_TRUE(finished(manager->loadModel(QStringLiteral("openai_whisper-tiny.en"))));
    EXPECT_FALSE(manager->makeRecordingTranscriptionSession());
}

// Follows the list of cached models through a partial download, two complete files and two
// deletions. A model is present when its file is, not when its folder is.
TEST_F(ModelManager, ListsAndDeletesModelsOnDisk)
{
    auto manager = engineManager();
    EXPECT_TRUE(manager->cachedModelNames().isEmpty());
    // an interrupted download leaves a folder with a partial file: not present
    const auto small = *SpeechModelCatalog::model(QStringLiteral("openai_whisper-small"));
    const QString folder = ::ModelManager::modelFolder(small, environment());
    QDir().mkpath(folder);
    QFile partial(folder + "/.ggml-small.bin.abc123.part");
    ASSERT_TRUE(partial.open(QIODevice::WriteOnly));
    partial.write("half");
    partial.close();
    EXPECT_TRUE(manager->cachedModelNames().isEmpty());

    placeModel(QStringLiteral("openai_whisper-small"));
    const QString tinyPath = placeModel(QStringLiteral("openai_whisper-tiny.en"));
    EXPECT_EQ(manager->cachedModelNames(), (QSet<QString> { "openai_whisper-small", "openai_whisper-tiny.en" }));
    ASSERT_TRUE(finished(manager->loadModel(QStringLiteral("openai_whisper-tiny.en"))));
    ASSERT_TRUE(manager->isReady());

    // another model: its files go, the loaded one stays
    manager->deleteCachedModel(small);
    // The whole folder goes, including the partial file left there above, not just the finished
    // model.
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(manager->isReady());
    EXPECT_EQ(manager->cachedModelNames(), QSet<QString> { "openai_whisper-tiny.en" });

    // the loaded model: unloaded, idle
    manager->deleteCachedModel(*SpeechModelCatalog::model(QStringLiteral("openai_whisper-tiny.en")));
    // Deleting the loaded model also unloads it, so the manager returns to idle without an error
    // and later transcriptions give no text.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(tinyPath).absolutePath()));
    EXPECT_EQ(manager->state(), ModelManagerState::idle);
    EXPECT_FALSE(manager->error());
    EXPECT_FALSE(result(manager->transcribe(std::vector<float>(160, 0.f))));
    EXPECT_TRUE(manager->cachedModelNames().isEmpty());
}

// The new content has 11 bytes, as many as the "model bytes" it replaces, so the size cannot
// reveal the change and only the recorded digest can.
TEST_F(ModelManager, AFileThatFailsItsCheckIsNotLoaded)
{
    const QString path = placeModel(QStringLiteral("openai_whisper-tiny.en"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("tampered!!!");
    file.close();
    auto manager = engineManager();
    ASSERT_TRUE(finished(manager->loadModel(QStringLiteral("openai_whisper-tiny.en"))));
    EXPECT_EQ(manager->state(), ModelManagerState::error);
    EXPECT_TRUE(manager->error()->description.contains("size or SHA-256 check"));
    // No recognizer was created, which shows that the check comes before the engine gets to open
    // the file.
    EXPECT_TRUE(createdFrom.isEmpty());
}

// --- Downloads from a hub on 127.0.0.1 ----------------------------------------------------------

TEST_F(ModelManager, ADownloadLandsInTheModelFolderAfterItsDigestCheck)
{
    server.setRoute(
        QStringLiteral("/ggerganov/whisper.cpp/resolve/main/ggml-tiny.en.bin"), { 200, body, {}, true, -1 });
    // Pins the digest and the size of 200000 bytes in the override, so the download is checked
    // against values known beforehand and not against what the server sends.
    auto manager = downloadingManager(QStringLiteral(R"({"openai_whisper-tiny.en": {"sha256": "%1", "byteCount": %2}})")
                                          .arg(digest)
                                          .arg(body.size())
                                          .toUtf8());
    ASSERT_TRUE(finished(manager->loadModel(QStringLiteral("openai_whisper-tiny.en"))));
    ASSERT_EQ(manager->state(), ModelManagerState::ready) << manager->error()->description.toStdString();
    // the model and the record of its check
    EXPECT_EQ(filesIn(tinyFolder()), (QStringList { "ggml-tiny.en.bin", "ggml-tiny.en.bin.verified" }));
    // Progress is cleared once the load is over, although the last value reported on the way was
    // 1.0.
    EXPECT_FALSE(manager->downloadProgress());
    ASSERT_FALSE(progress.empty());
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    EXPECT_TRUE(manager->cachedModelNames().contains("openai_whisper-tiny.en"));
}

// With no pinned digest, the hub's X-Linked-Etag header supplies one. The header carries it in
// quotation marks, which must be stripped, since the recorded digest is compared with the bare hex
// text.
TEST_F(ModelManager, WithoutAPinnedDigestTheHubsHeaderIsCheckedAndRecorded)
{
    server.setRoute(QStringLiteral("/ggerganov/whisper.cpp/resolve/main/ggml-tiny.en.bin"),
        { 200, body, { { "X-Linked-Etag", ("\"" + digest + "\"").toLatin1() } }, true, -1 });
    auto manager = downloadingManager("{}");
    ASSERT_TRUE(finished(manager->loadModel(QStringLiteral("openai_whisper-tiny.en"))));
    ASSERT_EQ(manager->state(), ModelManagerState::ready);
    EXPECT_EQ(ModelFileVerifier::recordedDigest(tinyFolder() + "/ggml-tiny.en.bin"), digest);
}

TEST_F(ModelManager, AWrongDigestLeavesNoFile)
{
    server.setRoute(QStringLiteral("/files/tiny.bin"), { 200, body, {}, true, -1 });
    // The url is only a path and is resolved against the hub address, so the file comes from the
    // route set above and not from the default one. The digest has the right length of 64 hex
    // digits but does not match the body.
    auto manager
        = downloadingManager(QStringLiteral(R"({"openai_whisper-tiny.en": {"url": "/files/tiny.bin", "sha256": "%1"}})")
                                 .arg(QString(64, QLatin1Char('0')))
                                 .toUtf8());
    ASSERT_TRUE(finished(manager->loadModel(QStringLiteral("openai_whisper-tiny.en"))));
    EXPECT_EQ(manager->state(), ModelManagerState::error);
    EXPECT_EQ(
        manager->error()->description, QStringLiteral("The downloaded model file failed its size or SHA-256 check."));
    // Hidden files are included in this list, so it also proves that no partial file was left
    // after the failed check.
    EXPECT_TRUE(filesIn(tinyFolder()).isEmpty());
    EXPECT_FALSE(manager->cachedModelNames().contains("openai_whisper-tiny.en"));
    EXPECT_TRUE(createdFrom.isEmpty());
}

TEST_F(ModelManager, ACutConnectionTimesOutIsRetriedOnceAndLeavesNoFile)
{
    // Differs from the routes that succeed only in the last field, 1000 in place of -1: the
    // transfer never completes its 200000 bytes, and the 300 millisecond time-out ends it.
    server.setRoute(
        QStringLiteral("/ggerganov/whisper.cpp/resolve/main/ggml-tiny.en.bin"), { 200, body, {}, true, 1000 });
    auto manager = downloadingManager("{}", 300);
    ASSERT_TRUE(finished(manager->loadModel(QStringLiteral("openai_whisper-tiny.en"))));
    EXPECT_EQ(manager->state(), ModelManagerState::error);
    EXPECT_TRUE(::ModelManager::isRetryableLoadError(*manager->error())) << manager->error()->description.toStdString();
    // One request for the first attempt and one for the retry. The second time-out is final, so
    // the error that remains is itself of the retryable kind.
    EXPECT_EQ(server.requestedPaths().size(), 2);
    EXPECT_TRUE(filesIn(tinyFolder()).isEmpty());
    EXPECT_FALSE(manager->downloadProgress());
}

// No route is set, so the server itself refuses the file. The 404 here is the HTTP status in the
// error text, not the error code the manager uses for an unknown model name.
TEST_F(ModelManager, AMissingFileOnTheHubFails)
{
    auto manager = downloadingManager("{}");
    ASSERT_TRUE(finished(manager->loadModel(QStringLiteral("openai_whisper-tiny.en"))));
    EXPECT_EQ(manager->state(), ModelManagerState::error);
    EXPECT_TRUE(manager->error()->description.contains("404")) << manager->error()->description.toStdString();
    EXPECT_TRUE(filesIn(tinyFolder()).isEmpty());
}

} // namespace manager_tests
