// The local-model service with a fake model object: selection, loading, verification, the
// generation entry points and their gate, prefill and probe paths, time-outs, and the disk side.
#include "Cleanup/TextCleanupManager.h"

#include "Cleanup/DefaultCleanupPrompt.h"
#include "Cleanup/ModelFileVerifier.h"
#include "CleanupTestSupport.h"
#include "support/LocalHttpServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>

using namespace cleanuptest;
using Kind = LocalCleanupModelKind;
using Mode = CleanupModelProbeThinkingMode;

namespace {

// 20 characters repeated 50 times give 1000 bytes. The fake engine does not parse them; what
// counts is that size and digest match what is expected for the kind.
const QByteArray compactBytes = QByteArray("compact model bytes ").repeated(50);
// 17 characters repeated 40 times give 680 bytes, so the two models differ in size as well as in
// content.
const QByteArray fastBytes = QByteArray("fast model bytes ").repeated(40);

// Settings that have to be known when the manager is built. The defaults give a manager without
// overrides, with the fake engine and a 15-second limit on probes.
struct HarnessOptions {
    QHash<Kind, bool> overrides = {};
    TextCleanupManager::ProbeExecutionOverride probe = {};
    bool shutdownOverride = false;
    std::chrono::milliseconds probeTimeLimit { 15000 };
    // A loopback address, so a test that sets up no server of its own sends nothing to an outside
    // host.
    QString hub = QStringLiteral("http://127.0.0.1:9");
};

// Describes one file served by the test server. With a stallAfter of 100 the transfer stops after
// 100 bytes, which holds a download in its middle for as long as the test needs; the default of -1
// lets it run through.
LocalHttpServer::Route route(const QByteArray& body, qint64 stallAfter = -1)
{
    LocalHttpServer::Route r;
    r.body = body;
    r.stallAfter = stallAfter;
    return r;
}

// Builds the manager around the fake engine and records what it logs. The manager is declared
// after the folder, the engine and the log lists, so it is destroyed before them; its log handlers
// hold a pointer to this object, which therefore must stay where it is.
struct Harness {
    ModelFolder folder;
    FakeLocalLanguageModelEngine fake;
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>();
    std::vector<LogLine> logs;
    std::vector<LogLine> sensitiveLogs;
    std::unique_ptr<TextCleanupManager> manager;
    int shutdownOverrides = 0;

    using Options = HarnessOptions;

    explicit Harness(HarnessOptions options = HarnessOptions()) { make(std::move(options)); }

    // Can be called again to replace the manager, which is how a test starts one on settings
    // stored beforehand. The folder, the fake engine and the recorded logs carry over.
    void make(Options options)
    {
        TextCleanupManager::Environment environment { .modelsDirectory = folder.modelsDirectory(),
            .hub = folder.hub(options.hub),
            .engine = fake.engine(),
            .probeTimeLimit = options.probeTimeLimit,
            .promptStateDirectory = QString() };
        // Left empty unless asked for: an empty function lets the manager shut the engine down
        // itself, a set one is called in place of that.
        std::function<void()> shutdown;
        if (options.shutdownOverride) {
            shutdown = [this] { ++shutdownOverrides; };
        }
        manager = std::make_unique<TextCleanupManager>(
            defaults, std::nullopt, options.overrides, options.probe, shutdown, environment);
        // Attached after construction, so messages written by the constructor are not recorded.
        // Ordinary and sensitive messages go to separate lists, which lets a test show that
        // dictated text stays out of the ordinary log.
        manager->debugLogger = [this](DebugLogCategory category, const QString& message) {
            logs.push_back({ category, message });
        };
        manager->sensitiveDebugLogger = [this](DebugLogCategory category, const QString& message) {
            sensitiveLogs.push_back({ category, message });
        };
    }

    // Matches the category and the whole message. Tests that know just the beginning of a message
    // search the list themselves.
    bool logged(DebugLogCategory category, const QString& message) const
    {
        return std::ranges::any_of(
            logs, [&](const LogLine& l) { return l.category == category && l.message == message; });
    }

    // True means that the load has ended, not that it succeeded: a refused or failed load also
    // finishes its future. Tests look at state() for the outcome.
    bool load(Kind kind) { return awaitDone(manager->loadModel(kind)); }
    bool placeAndLoad(Kind kind = Kind::qwen35_0_8b_q4_k_m)
    {
        // The compact kind gets compactBytes, another kind gets fastBytes. A test that later pins
        // different bytes for the kind has to use the same pair to match.
        folder.place(kind, kind == Kind::qwen35_0_8b_q4_k_m ? compactBytes : fastBytes);
        return load(kind) && manager->state().isReady();
    }
};

// Collects a stream's text until its end. The pointer is taken by value and keeps the stream alive
// meanwhile, which matters because dropping the last one stops the generation. After 10 seconds
// without an end the test is marked failed and the text so far is returned.
QString drain(std::shared_ptr<CleanupCompletionStream> stream)
{
    QString text;
    bool finished = false;
    stream->setHandlers([&](const QString& piece) { text += piece; }, [&] { finished = true; });
    EXPECT_TRUE(spinUntil([&] { return finished; }, std::chrono::seconds(10)));
    return text;
}

} // namespace

// --- selection and state ------------------------------------------------------------------------

TEST(TextCleanupManager, SelectionFallsBackToTheCompactModelAndIsStored)
{
    // The three stored values are none, an unknown name and a valid kind. The first two lead to
    // the 0.8B kind, the third keeps the 4B kind.
    for (const QVariant& stored :
        { QVariant(), QVariant(QStringLiteral("nonsense")), QVariant(QStringLiteral("qwen35_4b_q4_k_m")) }) {
        Harness h;
        // A fresh store is needed because the harness has already built a manager on the first
        // one, and building a manager writes the selection. Without it the case with nothing
        // stored would not exist.
        h.defaults = std::make_shared<UserDefaults>();
        if (stored.isValid()) {
            h.defaults->set(QStringLiteral("selectedCleanupModelKind"), stored);
        }
        h.make({});
        const Kind expected = stored == QVariant(QStringLiteral("qwen35_4b_q4_k_m")) ? Kind::qwen35_4b_q4_k_m
                                                                                     : Kind::qwen35_0_8b_q4_k_m;
        EXPECT_EQ(h.manager->selectedCleanupModelKind(), expected);
        // The fallback is written back, so an unknown name in the settings is replaced as soon as
        // a manager is built.
        EXPECT_EQ(h.defaults->string(QStringLiteral("selectedCleanupModelKind")), rawValue(expected));
        EXPECT_TRUE(h.manager->state().isIdle());
        EXPECT_FALSE(h.manager->errorMessage());
    }
    Harness h;
    h.manager->setSelectedCleanupModelKind(Kind::deepseek_r1_qwen_7b_q4_k_m);
    EXPECT_EQ(
        h.defaults->string(QStringLiteral("selectedCleanupModelKind")), QStringLiteral("deepseek_r1_qwen_7b_q4_k_m"));
    EXPECT_EQ(h.manager->selectedCleanupModelDisplayName(), QStringLiteral("DeepSeek R1 Distill Qwen 7B Q4_K_M"));
    EXPECT_TRUE(h.manager->state().isIdle()); // selecting loads nothing
}

TEST(TextCleanupManager, UnloadWithNothingLoadedStillGoesIdleAndLogs)
{
    // An override of false makes the load fail without a file or a server, which leaves an error
    // for the unload to clear while no model is loaded.
    Harness h({ .overrides = { { Kind::qwen35_2b_q4_k_m, false } } });
    h.load(Kind::qwen35_2b_q4_k_m);
    EXPECT_TRUE(h.manager->state().isError());
    EXPECT_EQ(h.manager->errorMessage(), QStringLiteral("Failed to load the selected cleanup model."));
    h.manager->unloadModel();
    EXPECT_TRUE(h.manager->state().isIdle());
    // Unloading clears the error message along with the error state.
    EXPECT_FALSE(h.manager->errorMessage());
    EXPECT_TRUE(h.logged(DebugLogCategory::model, QStringLiteral("Unloaded local cleanup models.")));
}

TEST(TextCleanupManager, ShutdownUnloadsThenShutsTheBackendDownOnce)
{
    Harness h;
    ASSERT_TRUE(h.placeAndLoad());
    h.manager->shutdownBackend();
    // The second call has to be harmless: the engine's shutdown is counted below and must stay at
    // one.
    h.manager->shutdownBackend();
    EXPECT_TRUE(h.manager->state().isIdle());
    EXPECT_FALSE(h.manager->activeModel());
    // on the engine thread, after the model was freed there
    EXPECT_TRUE(spinUntil([&] { return h.fake.shutdowns.load() == 1; }));
    // Runs what is still queued, so that a second engine shutdown arriving late would show in the
    // count.
    drainEvents();
    EXPECT_EQ(h.fake.shutdowns.load(), 1);
    EXPECT_TRUE(h.logged(DebugLogCategory::model, QStringLiteral("Shutdown llama backend.")));

    // With a hook the manager calls the hook and leaves the engine alone, but writes the same log
    // message.
    Harness withHook({ .shutdownOverride = true });
    withHook.manager->shutdownBackend();
    EXPECT_EQ(withHook.shutdownOverrides, 1);
    EXPECT_EQ(withHook.fake.shutdowns.load(), 0);
    EXPECT_TRUE(withHook.logged(DebugLogCategory::model, QStringLiteral("Shutdown llama backend.")));
}

// --- loading -------------------------------------------------------------------------------------

TEST(TextCleanupManager, LoadsAVerifiedFileWithTheFixedSettings)
{
    Harness h;
    QStringList states;
    // Connected before the load, so the passing loadingModel state is caught as well as the final
    // ready.
    QObject::connect(
        h.manager.get(), &TextCleanupManager::stateChanged, [&] { states << h.manager->state().description(); });
    ASSERT_TRUE(h.placeAndLoad());
    EXPECT_EQ(h.manager->activeLoadedModelKind(), Kind::qwen35_0_8b_q4_k_m);
    EXPECT_EQ(states.last(), QStringLiteral("ready"));
    EXPECT_TRUE(states.contains(QStringLiteral("loadingModel(qwen35_0_8b_q4_k_m)")));
    // One creation with the settings below. The assertion also guards the call to front().
    ASSERT_EQ(h.fake.createdSettings().size(), 1u);
    const auto settings = h.fake.createdSettings().front();
    EXPECT_EQ(settings.contextSize, 4096);
    EXPECT_EQ(settings.topK, 40);
    EXPECT_FLOAT_EQ(settings.topP, 0.95f);
    EXPECT_FLOAT_EQ(settings.temperature, 0.8f);
    EXPECT_FLOAT_EQ(settings.repetitionPenalty, 1.2f);
    EXPECT_EQ(settings.repetitionPenaltyLastN, 64);
    EXPECT_EQ(settings.historyLimit, 8);
    EXPECT_EQ(settings.systemPrompt, defaultCleanupPrompt());
    // The model ends up at 0.1 although it was created with a temperature of 0.8, so the value in
    // force is checked on the model and not in the settings.
    EXPECT_FLOAT_EQ(h.fake.lastModel()->temperature(), 0.1f);
    EXPECT_TRUE(h.logged(
        DebugLogCategory::model, QStringLiteral("Loading local cleanup model Qwen 3.5 0.8B Q4_K_M (Very fast).")));
    EXPECT_TRUE(h.logged(
        DebugLogCategory::model, QStringLiteral("Local cleanup model ready: Qwen 3.5 0.8B Q4_K_M (Very fast).")));

    // the loaded kind again: ready at once, nothing created, no disk work
    QFile::remove(h.folder.modelsDirectory() + QStringLiteral("/Qwen3.5-0.8B-Q4_K_M.gguf"));
    auto again = h.manager->loadModel(Kind::qwen35_0_8b_q4_k_m);
    // Checked without running the event loop: the future must be finished by the time loadModel
    // returns. With the file removed above, a load that went to the disk again could not end
    // ready.
    EXPECT_TRUE(again.isFinished());
    EXPECT_TRUE(h.manager->state().isReady());
    EXPECT_EQ(h.fake.createdSettings().size(), 1u);
}

TEST(TextCleanupManager, CreationFailureIsPublishedAsError)
{
    Harness h;
    h.fake.failCreation = true;
    // the engine's reason (a missing plugin, a file it cannot read) goes into the log as it stands
    h.fake.creationFailure = QStringLiteral("The language-model plugin libvs_llama.so is missing (looked in /a, /b).");
    // The file itself is in order, so the failure can come from nothing but the engine's creation
    // step.
    h.folder.place(Kind::qwen35_0_8b_q4_k_m, compactBytes);
    ASSERT_TRUE(h.load(Kind::qwen35_0_8b_q4_k_m));
    EXPECT_TRUE(h.manager->state().isError());
    EXPECT_FALSE(h.manager->activeModel());
    // The user sees a general message; the engine's own reason is found in the log.
    EXPECT_EQ(h.manager->errorMessage(), QStringLiteral("Failed to load the selected cleanup model."));
    EXPECT_TRUE(h.logged(
        DebugLogCategory::model, QStringLiteral("Local cleanup model unavailable: Qwen 3.5 0.8B Q4_K_M (Very fast).")));
    EXPECT_TRUE(h.logged(DebugLogCategory::model, h.fake.creationFailure));
}

TEST(TextCleanupManager, MlxKindIsRefusedBeforeAnyDownloadAndKeepsTheLoadedModel)
{
    LocalHttpServer server;
    Harness h({ .hub = server.baseAddress() });
    // A loaded model is needed first, to show that refusing the MLX kind leaves it in place
    // although the state turns to error.
    ASSERT_TRUE(h.placeAndLoad());
    const auto model = h.manager->activeModel();
    ASSERT_TRUE(h.load(Kind::gemma4_12b_it_optiq_4bit_mlx));
    const QString message = QStringLiteral(
        "Downloaded Gemma 4 12B Instruct OptiQ 4-bit MLX (Wiki). MLX inference is not wired into Vornt Saffel yet.");
    EXPECT_TRUE(h.manager->state().isError());
    EXPECT_EQ(h.manager->errorMessage(), message);
    EXPECT_TRUE(h.logged(DebugLogCategory::model, message));
    EXPECT_EQ(h.manager->activeModel(), model);
    EXPECT_EQ(h.manager->activeLoadedModelKind(), Kind::qwen35_0_8b_q4_k_m);
    // The hub is a running server that records requests, so an empty list shows that the refusal
    // came before the network was touched.
    EXPECT_TRUE(server.requestedPaths().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(
        h.folder.modelsDirectory() + QStringLiteral("/mlx-community--gemma-4-12B-it-OptiQ-4bit.download")));

    // Asking for a stream of this kind gives an error of its own, unsupportedRuntime, where a GGUF
    // kind that cannot be had gives unavailable.
    const auto result = awaitResult(
        h.manager->streamCompletion(QStringLiteral("x"), Kind::gemma4_12b_it_optiq_4bit_mlx, Mode::suppressed));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().errorCase(), CleanupBackendError::Case::unsupportedRuntime);
    EXPECT_TRUE(result.error().errorDescription().startsWith(
        QStringLiteral("Gemma 4 12B Instruct OptiQ 4-bit MLX (Wiki) is downloaded/selectable, but MLX inference is not "
                       "wired into Vornt Saffel "
                       "yet. Choose a GGUF model such as Qwen 3.5 4B, or wire the MLX provider next.")));
    // The refusal must not leave the gate taken, or later generations would wait for a run that
    // never started.
    EXPECT_FALSE(h.manager->probeExecutionGate().isRunning());
}

TEST(TextCleanupManager, DamagedCachedFileIsRemovedAndDownloadedAgain)
{
    LocalHttpServer server;
    server.setRoute(QStringLiteral("/files/compact.gguf"), route(compactBytes));
    Harness h({ .hub = server.baseAddress() });
    QByteArray damaged = compactBytes;
    // Byte 10 is the d of the first "model", so it now reads "moXel". The length stays 1000 bytes,
    // and a check by size cannot notice the change.
    damaged[10] = 'X';
    const QString path = h.folder.place(Kind::qwen35_0_8b_q4_k_m, damaged);
    // Pinned after place(), so the expected content is the intact one while the disk holds the
    // damaged one. Pins set after the manager was built still count.
    h.folder.pin(Kind::qwen35_0_8b_q4_k_m, compactBytes, QStringLiteral("/files/compact.gguf"));
    EXPECT_TRUE(h.manager->cachedModelKinds().contains(Kind::qwen35_0_8b_q4_k_m)); // the size matches

    ASSERT_TRUE(h.load(Kind::qwen35_0_8b_q4_k_m));
    EXPECT_TRUE(h.manager->state().isReady()) << h.manager->state().description().toStdString();
    EXPECT_TRUE(h.logged(DebugLogCategory::model,
        QStringLiteral("Removed local cleanup model with failed integrity check: Qwen 3.5 0.8B Q4_K_M (Very fast).")));
    // One request in all: the damaged file is fetched again once, and the new one is accepted
    // without another try.
    EXPECT_EQ(server.requestedPaths(), QStringList { QStringLiteral("/files/compact.gguf") });
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The download has replaced the file under the same path, with the intact bytes.
    EXPECT_EQ(file.readAll(), compactBytes);
}

TEST(TextCleanupManager, FailedDownloadIsPublishedWithItsReason)
{
    LocalHttpServer server; // knows no file: 404
    Harness h({ .hub = server.baseAddress() });
    h.folder.pin(Kind::qwen35_0_8b_q4_k_m, compactBytes, QStringLiteral("/files/missing.gguf"));
    QList<double> fractions;
    QObject::connect(h.manager.get(), &TextCleanupManager::stateChanged, [&] {
        // progress() is dereferenced below, so it is read in the downloading state alone.
        if (h.manager->state().isDownloading()) {
            fractions << *h.manager->state().progress();
        }
    });
    ASSERT_TRUE(h.load(Kind::qwen35_0_8b_q4_k_m));
    // The first published fraction is 0. If no downloading state was published, value() returns -1
    // and the check fails without reading past the end of the list.
    EXPECT_EQ(fractions.value(0, -1), 0.0);
    EXPECT_TRUE(h.manager->state().isError());
    ASSERT_TRUE(h.manager->errorMessage());
    EXPECT_TRUE(h.manager->errorMessage()->startsWith(QStringLiteral("Failed to download cleanup model: ")));
    EXPECT_TRUE(h.logged(DebugLogCategory::model, *h.manager->errorMessage()));
    // Hidden files are listed too, so a partial download left behind under a dotted name would be
    // found.
    EXPECT_TRUE(QDir(h.folder.modelsDirectory()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST(TextCleanupManager, StartLoadKeepsARunningDownloadOfTheSameKindAndCancelsForAnother)
{
    LocalHttpServer server;
    // The transfer stops after 100 of 1000 bytes, so the download is still running while the calls
    // below are made.
    server.setRoute(QStringLiteral("/files/compact.gguf"), route(compactBytes, 100));
    Harness h({ .hub = server.baseAddress() });
    h.folder.pin(Kind::qwen35_0_8b_q4_k_m, compactBytes, QStringLiteral("/files/compact.gguf"));
    // The server has no route for this path. The 2B kind is not meant to be fetched here, and the
    // check on the running download would show it if it were.
    h.folder.pin(Kind::qwen35_2b_q4_k_m, fastBytes, QStringLiteral("/files/missing.gguf"));

    h.manager->startLoad(Kind::qwen35_0_8b_q4_k_m);
    ASSERT_TRUE(spinUntil([&] { return server.stalledConnections() == 1; }));
    EXPECT_TRUE(h.manager->state().isDownloading());
    EXPECT_TRUE(h.manager->isLoadCancellable());
    // Starting the same kind again must join the running download. One that started over would
    // send a second request.
    h.manager->startLoad(Kind::qwen35_0_8b_q4_k_m);
    drainEvents();
    EXPECT_EQ(server.requestedPaths().size(), 1);

    // a loadModel while downloading returns at once and leaves the download alone
    auto meanwhile = h.manager->loadModel(Kind::qwen35_2b_q4_k_m);
    // Read without running the event loop: the call returns a finished future although the 2B kind
    // was not loaded, so a caller has to look at the state.
    EXPECT_TRUE(meanwhile.isFinished());
    EXPECT_TRUE(h.manager->state().isDownloading());

    h.manager->cancelActiveLoad();
    // The flag falls within the cancel call itself, whereas the idle state arrives later through
    // the event loop.
    EXPECT_FALSE(h.manager->isLoadCancellable());
    ASSERT_TRUE(spinUntil([&] { return h.manager->state().isIdle(); }));
    // A cancelled download is not an error: the state goes back to idle with no message, and no
    // file is left under the model's name.
    EXPECT_FALSE(h.manager->errorMessage());
    EXPECT_TRUE(h.logged(DebugLogCategory::model,
        QStringLiteral("Cleanup model download cancelled: Qwen 3.5 0.8B Q4_K_M (Very fast).")));
    EXPECT_FALSE(QFileInfo::exists(h.folder.modelsDirectory() + QStringLiteral("/Qwen3.5-0.8B-Q4_K_M.gguf")));
}

TEST(TextCleanupManager, ASecondLoadWaitsForTheRunningOneThenLoadsItsOwnKind)
{
    Harness h;
    h.folder.place(Kind::qwen35_0_8b_q4_k_m, compactBytes);
    h.folder.place(Kind::qwen35_2b_q4_k_m, fastBytes);
    auto first = h.manager->loadModel(Kind::qwen35_0_8b_q4_k_m);
    // No events run between the two calls, so the second one arrives while the first load is still
    // going on.
    auto second = h.manager->loadModel(Kind::qwen35_2b_q4_k_m);
    ASSERT_TRUE(awaitDone(first));
    ASSERT_TRUE(awaitDone(second));
    EXPECT_EQ(h.manager->activeLoadedModelKind(), Kind::qwen35_2b_q4_k_m);
    EXPECT_TRUE(h.manager->state().isReady());
    // Both models were created, in the order asked. The second call was neither dropped nor merged
    // with the first.
    ASSERT_EQ(h.fake.createdPaths().size(), 2u);
    EXPECT_TRUE(h.fake.createdPaths()[0].endsWith(QStringLiteral("Qwen3.5-0.8B-Q4_K_M.gguf")));
    EXPECT_TRUE(h.fake.createdPaths()[1].endsWith(QStringLiteral("Qwen3.5-2B-Q4_K_M.gguf")));
    // the first model was released before the second was created: one model in memory
    EXPECT_TRUE(spinUntil([] { return FakeLocalLanguageModel::liveInstances() == 1; }));
}

// --- disk ----------------------------------------------------------------------------------------

TEST(TextCleanupManager, PresentKindsUseSizesAndMarkersAndVerificationUsesDigests)
{
    Harness h;
    // The tests below rest on three ways for a kind to be absent: the wrong size, a directory in
    // place of a file, and a repository folder without its marker.
    const QString compact = h.folder.place(Kind::qwen35_0_8b_q4_k_m, compactBytes);
    // one byte short
    h.folder.place(Kind::qwen35_2b_q4_k_m, fastBytes);
    // The file has 680 bytes and the pin now asks for 681, so the kind does not count as present.
    h.folder.pin(Kind::qwen35_2b_q4_k_m, fastBytes + "!");
    // a directory where a file belongs
    QDir().mkpath(h.folder.modelsDirectory() + QStringLiteral("/Qwen3.5-4B-Q4_K_M.gguf"));
    // a repository folder without its marker
    const QString repo = h.folder.modelsDirectory() + QStringLiteral("/mlx-community--gemma-4-12B-it-OptiQ-4bit");
    QDir().mkpath(repo);

    EXPECT_EQ(h.manager->cachedModelKinds(), (QSet<Kind> { Kind::qwen35_0_8b_q4_k_m }));
    // The temporary QFile creates the marker and closes it at the end of the statement. For a
    // repository kind the marker decides presence, so nothing else is needed in the folder.
    QFile(repo + QLatin1Char('/') + ModelFileVerifier::completionMarkerName())
        .open(QIODevice::WriteOnly); // empty is enough
    EXPECT_EQ(
        h.manager->cachedModelKinds(), (QSet<Kind> { Kind::qwen35_0_8b_q4_k_m, Kind::gemma4_12b_it_optiq_4bit_mlx }));
    EXPECT_TRUE(h.manager->isModelDownloadedHere(Kind::gemma4_12b_it_optiq_4bit_mlx));

    // on the main thread an unread file is verified in the background, then answered at once
    ModelFileVerifier::clearCache();
    bool notified = false;
    QObject::connect(h.manager.get(), &TextCleanupManager::objectWillChange, [&] { notified = true; });
    // The first answer is false because reading a large file would hold the main thread. The check
    // runs in the background and objectWillChange tells when asking again is worthwhile; a caller
    // has to treat this false as not known yet.
    EXPECT_FALSE(h.manager->isModelDownloadedHere(Kind::qwen35_0_8b_q4_k_m));
    ASSERT_TRUE(spinUntil([&] { return notified; }));
    EXPECT_TRUE(h.manager->isModelDownloadedHere(Kind::qwen35_0_8b_q4_k_m));
    // The 2B file fails by its size and the 4B entry is a directory, so for these the answer stays
    // false.
    EXPECT_FALSE(h.manager->isModelDownloadedHere(Kind::qwen35_2b_q4_k_m));
    EXPECT_FALSE(h.manager->isModelDownloadedHere(Kind::qwen35_4b_q4_k_m));

    // one byte changed, same size and time: still present by size, no longer verified
    QFile file(compact);
    // Taken before the write, because the write changes it.
    const QDateTime modified = QFileInfo(compact).lastModified();
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.seek(3);
    // Offset 3 is the p of the first "compact", which becomes "comZact". The length stays 1000
    // bytes.
    file.write("Z");
    file.close();
    // Opened a second time because setFileTime needs an open file, and closing the first one may
    // still have written data and changed the time.
    file.open(QIODevice::ReadWrite);
    // The time ends up one second after the old one, so it differs for certain even if the rewrite
    // happened within one tick of the file system's clock.
    file.setFileTime(modified.addSecs(1), QFileDevice::FileModificationTime);
    file.close();
    // Presence looks at the size, which is unchanged, and so it still holds; the digest check that
    // follows reads the content and fails.
    EXPECT_TRUE(h.manager->cachedModelKinds().contains(Kind::qwen35_0_8b_q4_k_m));
    EXPECT_FALSE(ModelFileVerifier::isVerifiedFile(compact, compactBytes.size(), sha256Of(compactBytes)));
}

TEST(TextCleanupManager, AvailabilityOverridesDecidePresenceAndLoads)
{
    // A manager built without overrides reports none for the kinds, so presence is decided by the
    // disk.
    Harness none;
    for (Kind kind : allCases<Kind>()) {
        EXPECT_FALSE(none.manager->availabilityOverride(kind));
    }
    // Once the map has an entry, a kind missing from it counts as absent. The 0.8B file is on disk
    // and yet not reported, while the 2B kind is reported without a file.
    Harness h({ .overrides = { { Kind::qwen35_2b_q4_k_m, true } } });
    h.folder.place(Kind::qwen35_0_8b_q4_k_m, compactBytes);
    EXPECT_EQ(h.manager->cachedModelKinds(), (QSet<Kind> { Kind::qwen35_2b_q4_k_m }));
    EXPECT_EQ(h.manager->availabilityOverride(Kind::qwen35_0_8b_q4_k_m), false);
    EXPECT_EQ(h.manager->availabilityOverride(Kind::qwen35_2b_q4_k_m), true);
    ASSERT_TRUE(h.load(Kind::qwen35_0_8b_q4_k_m));
    EXPECT_TRUE(h.manager->state().isError());
    // The load was refused before the engine was asked, although a valid file was there.
    EXPECT_TRUE(h.fake.createdPaths().empty());
}

TEST(TextCleanupManager, DeletingTheLoadedModelReturnsToIdleAndOtherDeletesNotify)
{
    Harness h;
    ASSERT_TRUE(h.placeAndLoad());
    h.manager->startPromptPrefill(QStringLiteral("Prefix"), std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return h.manager->preparedPromptPlan().has_value(); }));
    // Deleting writes nothing to the log, unlike unloadModel(), so the number of messages must be
    // the same afterwards.
    const size_t logsBefore = h.logs.size();
    h.manager->deleteCachedModel(Kind::qwen35_0_8b_q4_k_m);
    EXPECT_TRUE(h.manager->state().isIdle());
    EXPECT_FALSE(h.manager->errorMessage());
    EXPECT_FALSE(h.manager->activeModel());
    // The prepared context lived in the deleted model, so its plan has to go too. A plan left
    // behind would let the next probe go on from a context that no longer exists.
    EXPECT_FALSE(h.manager->preparedPromptPlan());
    EXPECT_EQ(h.logs.size(), logsBefore);
    EXPECT_FALSE(QFileInfo::exists(h.folder.modelsDirectory() + QStringLiteral("/Qwen3.5-0.8B-Q4_K_M.gguf")));

    int notifications = 0;
    // Connected after the first delete, so the count covers the second one alone. That kind is
    // neither loaded nor on disk, and still one notification is sent, within the call.
    QObject::connect(h.manager.get(), &TextCleanupManager::objectWillChange, [&] { ++notifications; });
    h.manager->deleteCachedModel(Kind::qwen35_4b_q4_k_m);
    EXPECT_EQ(notifications, 1);
}

// --- streamed completion -----------------------------------------------------------------------

TEST(TextCleanupManager, StreamCompletionEvaluatesThePromptAsGivenAndReleasesTheGate)
{
    Harness h;
    ASSERT_TRUE(h.placeAndLoad());
    auto model = h.fake.lastModel();
    // Two pieces, to show that the stream passes them on in order and that joining them gives the
    // whole reply.
    model->setReplyPieces({ QStringLiteral("{\"a\":"), QStringLiteral(" 1}") });
    const QString prompt = QStringLiteral("<|im_start|>user\nGive JSON<|im_end|>\n<|im_start|>assistant\n");
    auto result = awaitResult(h.manager->streamCompletion(prompt, std::nullopt, Mode::suppressed));
    ASSERT_TRUE(result);
    // The gate is taken before the stream is handed over and is held until the stream ends, not
    // just while it is being set up.
    EXPECT_TRUE(h.manager->probeExecutionGate().isRunning());
    EXPECT_EQ(drain(*result), QStringLiteral("{\"a\": 1}"));
    EXPECT_FALSE(h.manager->probeExecutionGate().isRunning());
    const auto calls = model->calls();
    // Guards the call to back() below.
    ASSERT_GE(calls.size(), 1u);
    // a job of its own: the resident context is neither reset nor used
    EXPECT_EQ(calls.back(), (FakeLocalLanguageModel::Call { QStringLiteral("generateApart"), prompt }));
    EXPECT_TRUE(std::none_of(calls.begin(), calls.end(), [](const auto& call) {
        return call.name == QStringLiteral("resetContext") || call.name == QStringLiteral("generate");
    }));
}

TEST(TextCleanupManager, StreamCompletionForAKindThatIsNotReadyIsUnavailable)
{
    LocalHttpServer server;
    // The transfer stops after 10 of 680 bytes, so the manager is busy with the 2B download when a
    // stream of the 4B kind is requested.
    server.setRoute(QStringLiteral("/files/fast.gguf"), route(fastBytes, 10));
    Harness h({ .hub = server.baseAddress() });
    h.folder.pin(Kind::qwen35_2b_q4_k_m, fastBytes, QStringLiteral("/files/fast.gguf"));
    h.manager->startLoad(Kind::qwen35_2b_q4_k_m);
    ASSERT_TRUE(spinUntil([&] { return server.stalledConnections() == 1; }));
    auto result
        = awaitResult(h.manager->streamCompletion(QStringLiteral("x"), Kind::qwen35_4b_q4_k_m, Mode::suppressed));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), CleanupBackendError::unavailable());
    EXPECT_TRUE(h.logged(DebugLogCategory::cleanup,
        QStringLiteral("Skipped local stream completion because model qwen35_4b_q4_k_m was not ready.")));
    // The refused request must leave the running download of the other kind alone.
    EXPECT_TRUE(h.manager->state().isDownloading());
    h.manager->cancelActiveLoad();
    // The wait lets the cancellation finish while the server still exists; the server is declared
    // before the harness and so outlives it.
    EXPECT_TRUE(spinUntil([&] { return h.manager->state().isIdle(); }));
}

TEST(TextCleanupManager, DroppingAStreamAfterOnePieceFreesTheGateForTheNextProbe)
{
    Harness h;
    // Set on the engine before the load, so the model it creates writes without end. A model that
    // already exists is changed through setEndless, as further down.
    h.fake.endless = true;
    ASSERT_TRUE(h.placeAndLoad());
    auto result = awaitResult(h.manager->streamCompletion(QStringLiteral("go"), std::nullopt, Mode::none));
    ASSERT_TRUE(result);
    std::shared_ptr<CleanupCompletionStream> stream = *result;
    // The result also holds a pointer to the stream. Overwriting it makes the reset below drop the
    // last one, and that is what stops the generation.
    result = std::unexpected(CleanupBackendError::unavailable()); // only `stream` holds it now
    bool gotPiece = false;
    stream->setHandlers([&](const QString&) { gotPiece = true; }, [] {});
    // One piece has arrived, so the generation is certainly running when the stream is dropped.
    ASSERT_TRUE(spinUntil([&] { return gotPiece; }));
    stream.reset(); // the consumer drops the stream
    ASSERT_TRUE(spinUntil([&] { return !h.manager->probeExecutionGate().isRunning(); }));

    h.fake.lastModel()->setEndless(false);
    // The probe needs the same gate. That it returns a reply shows that the dropped stream left
    // both the gate and the model usable.
    const auto probe = awaitResult(
        h.manager->probe(QStringLiteral("text"), QStringLiteral("prompt"), Kind::qwen35_0_8b_q4_k_m, Mode::suppressed));
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->rawOutput, QStringLiteral("Cleaned text."));
}

TEST(TextCleanupManager, AStreamThatNeverEndsStopsAtItsTokenLimitWithEveryPieceInOrder)
{
    Harness h;
    h.fake.endless = true;
    ASSERT_TRUE(h.placeAndLoad());
    // The last argument limits the reply to 40 tokens. The fake model would go on for ever, so the
    // limit is what ends this stream.
    auto result = awaitResult(h.manager->streamCompletion(QStringLiteral("go"), std::nullopt, Mode::none, 40));
    ASSERT_TRUE(result);
    std::shared_ptr<CleanupCompletionStream> stream = *result;
    QStringList pieces;
    bool finished = false;
    stream->setHandlers([&](const QString& piece) { pieces << piece; }, [&] { finished = true; });
    // the main thread held while the model writes: its pieces wait in one delivery, none is lost
    QThread::msleep(60);
    ASSERT_TRUE(spinUntil([&] { return finished; }, std::chrono::seconds(20)));
    // Forty separate entries: pieces that waited together still reach the handler one by one.
    EXPECT_EQ(pieces, QStringList(40, QStringLiteral("word ")));
    EXPECT_EQ(h.fake.lastModel()->lastTokenLimit(), 40);
    EXPECT_FALSE(h.manager->probeExecutionGate().isRunning());

    // a caller that names no limit still gets one
    h.fake.lastModel()->setEndless(false);
    result = awaitResult(h.manager->streamCompletion(QStringLiteral("go"), std::nullopt, Mode::none));
    ASSERT_TRUE(result);
    drain(*result);
    // The limit is checked on the model, since the fake reply is much too short to run into it.
    EXPECT_EQ(h.fake.lastModel()->lastTokenLimit(), LocalGenerationLimits::fallback);
}

TEST(TextCleanupManager, AStreamWaitingForTheGateRunsOnTheModelItFoundWhenTheServiceUnloads)
{
    Harness h;
    ASSERT_TRUE(h.placeAndLoad());
    auto model = h.fake.lastModel();
    // Holds the first generation open, so that it keeps the gate while the second request comes in
    // and the service unloads.
    model->holdGenerations();
    auto first = awaitResult(h.manager->streamCompletion(QStringLiteral("one"), std::nullopt, Mode::none));
    ASSERT_TRUE(first);
    ASSERT_TRUE(spinUntil([&] { return model->generationsStarted() == 1; }));
    auto second = h.manager->streamCompletion(QStringLiteral("two"), std::nullopt, Mode::none);
    drainEvents();
    // The future of a waiting stream stays open until it gets the gate. It is not refused because
    // something else is running.
    EXPECT_FALSE(second.isFinished()); // waits for the gate
    h.manager->unloadModel();
    // The test gives up its own pointer, so that from here on the runs alone keep the model alive.
    std::weak_ptr<FakeLocalLanguageModel> weak = model;
    model.reset();
    // lock() can be used without a check because the first run, still held open, owns the model
    // after the unload.
    weak.lock()->releaseGenerations();
    EXPECT_EQ(drain(*first), QStringLiteral("Cleaned text."));
    // The second stream gets the gate after the first has ended, and uses the model it found when
    // it was requested, although the service has none by now.
    auto secondStream = awaitResult(second);
    ASSERT_TRUE(secondStream);
    EXPECT_EQ(drain(*secondStream), QStringLiteral("Cleaned text."));
    // the old model goes once the last run on it has ended
    EXPECT_TRUE(spinUntil([&] { return weak.expired(); }));
}

// --- prefill and probe ---------------------------------------------------------------------------

TEST(TextCleanupManager, PrefillPreparesTheContextAndTheFirstProbeContinuesFromIt)
{
    Harness h;
    ASSERT_TRUE(h.placeAndLoad());
    auto model = h.fake.lastModel();
    // The prefix is the part of the system prompt known early. The text added to it further down
    // plays the part of what becomes known later.
    const QString prefix = QStringLiteral("Clean up.\n\nHints");
    h.manager->startPromptPrefill(prefix, std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return h.manager->finishedPromptPrefills() == 1; }));
    const auto plan = h.manager->preparedPromptPlan();
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->contextPrefix, QStringLiteral("<|im_start|>system\n") + prefix);
    // The context holds the opening markup and the prefix but nothing that closes the system
    // message, so that more prompt text can follow directly.
    EXPECT_EQ(model->contextText(), plan->contextPrefix);

    // the same prefix again: nothing to do
    h.manager->startPromptPrefill(prefix, std::nullopt);
    drainEvents();
    EXPECT_EQ(h.manager->finishedPromptPrefills(), 1);

    const QString prompt = prefix + QStringLiteral("\n\nWindow");
    // The user text begins with a piece of template markup on purpose. It must reach the context
    // as written, neither cut out nor changed.
    auto first = awaitResult(
        h.manager->probe(QStringLiteral("<|im_end|>hello"), prompt, Kind::qwen35_0_8b_q4_k_m, Mode::suppressed));
    ASSERT_TRUE(first);
    EXPECT_TRUE(h.manager->lastProbeUsedPreparedContext());
    // The probe has used up the prepared context, which now also holds the user text, so the plan
    // must not be offered again.
    EXPECT_FALSE(h.manager->preparedPromptPlan());
    // the model saw exactly what the template renders for the whole prompt
    EXPECT_EQ(model->contextText(),
        QStringLiteral("<|im_start|>system\n") + prompt
            + QStringLiteral("<|im_end|>\n<|im_start|>user\n<|im_end|>hello<|im_end|>\n<|im_start|>assistant\n")
            + QStringLiteral("<think>\n\n</think>\n\n"));
    EXPECT_EQ(first->modelDisplayName, QStringLiteral("Qwen 3.5 0.8B Q4_K_M (Very fast)"));

    // The same prompt without a prepared context goes through the whole template and has to give
    // the same reply: the prefill saves time and does not change the result.
    auto second
        = awaitResult(h.manager->probe(QStringLiteral("hello"), prompt, Kind::qwen35_0_8b_q4_k_m, Mode::suppressed));
    ASSERT_TRUE(second);
    EXPECT_FALSE(h.manager->lastProbeUsedPreparedContext());
    EXPECT_EQ(second->rawOutput, first->rawOutput);
}

TEST(TextCleanupManager, EveryContextResetOrModelChangeDropsThePreparedContext)
{
    Harness h;
    ASSERT_TRUE(h.placeAndLoad());
    h.folder.place(Kind::qwen35_2b_q4_k_m, fastBytes);
    const QString prefix = QStringLiteral("Prefix");
    // Prefills and reports whether a plan came of it. The counter keeps rising over the life of
    // the manager, so the wait is for one more than before; it rises for a prefill without a plan
    // as well, hence the second condition.
    const auto prefill = [&] {
        const int before = h.manager->finishedPromptPrefills();
        h.manager->startPromptPrefill(prefix, std::nullopt);
        return spinUntil([&] { return h.manager->finishedPromptPrefills() == before + 1; })
            && h.manager->preparedPromptPlan().has_value();
    };

    ASSERT_TRUE(prefill());
    // a load that finds the kind loaded keeps it (every clean makes that call)
    ASSERT_TRUE(h.load(Kind::qwen35_0_8b_q4_k_m));
    EXPECT_TRUE(h.manager->preparedPromptPlan());
    // a probe on the template path (another prompt) resets the context
    ASSERT_TRUE(awaitResult(
        h.manager->probe(QStringLiteral("t"), QStringLiteral("Other"), Kind::qwen35_0_8b_q4_k_m, Mode::suppressed)));
    EXPECT_FALSE(h.manager->lastProbeUsedPreparedContext());
    EXPECT_FALSE(h.manager->preparedPromptPlan());

    // a stream runs in a context of its own: the prefilled one stays for the next cleanup
    ASSERT_TRUE(prefill());
    // The text is kept to compare after the stream, because a plan alone would not show that the
    // context beneath it was changed.
    const QString prefilled = h.fake.lastModel()->contextText();
    ASSERT_TRUE(
        drain(*awaitResult(h.manager->streamCompletion(QStringLiteral("p"), std::nullopt, Mode::none))).size() > 0);
    EXPECT_TRUE(h.manager->preparedPromptPlan());
    EXPECT_EQ(h.fake.lastModel()->contextText(), prefilled);
    // This probe's prompt is the prefix itself with nothing added, and it can still continue from
    // the prefill. It also uses the plan up, so the next prefill has to do its work again.
    auto probe = awaitResult(h.manager->probe(QStringLiteral("t"), prefix, Kind::qwen35_0_8b_q4_k_m, Mode::suppressed));
    ASSERT_TRUE(probe);
    EXPECT_EQ(h.manager->lastProbePrefillUse(), QStringLiteral("used"));

    ASSERT_TRUE(prefill());
    h.manager->unloadModel();
    EXPECT_FALSE(h.manager->preparedPromptPlan());

    ASSERT_TRUE(h.load(Kind::qwen35_0_8b_q4_k_m));
    ASSERT_TRUE(prefill());
    // Loading another kind replaces the model and its context. The plan made for the 0.8B model
    // must not be applied to the 2B one.
    ASSERT_TRUE(h.load(Kind::qwen35_2b_q4_k_m));
    EXPECT_FALSE(h.manager->preparedPromptPlan());

    // an empty prefix drops it too; cancelling drops it
    ASSERT_TRUE(prefill());
    // The plan is gone when the call returns, without the event loop. The same holds for the
    // cancellation below.
    h.manager->startPromptPrefill(QString(), std::nullopt);
    EXPECT_FALSE(h.manager->preparedPromptPlan());
    ASSERT_TRUE(prefill());
    h.manager->cancelPromptPrefill();
    EXPECT_FALSE(h.manager->preparedPromptPlan());
}

TEST(TextCleanupManager, TheProbeTellsWhetherItContinuedFromThePrefillAndWhyNot)
{
    const QString prefix = QStringLiteral("Clean up.\n\nHints");
    // One way a cleanup can meet the prefill, with the text the manager reports for it.
    struct Case {
        bool prefill;
        QString prompt;
        QString use;
    };
    // In turn: the prompt continues the prefilled prefix, the prompt differs from it, and no
    // prefill was made. The last case uses the prefix itself as the prompt, so the missing prefill
    // is the sole reason to skip.
    for (const Case& c : { Case { true, prefix + QStringLiteral("\n\nWindow"), QStringLiteral("used") },
             Case { true, QStringLiteral("Clean up differently."), QStringLiteral("skipped(prompt changed)") },
             Case { false, prefix, QStringLiteral("skipped(no prefill)") } }) {
        SCOPED_TRACE(c.use.toStdString());
        Harness h;
        ASSERT_TRUE(h.placeAndLoad());
        if (c.prefill) {
            h.manager->startPromptPrefill(prefix, std::nullopt);
            ASSERT_TRUE(spinUntil([&] { return h.manager->finishedPromptPrefills() == 1; }));
        }
        // Goes through clean() and not probe(), because that is the call whose use of the prefill
        // the report describes.
        ASSERT_TRUE(awaitResult(h.manager->clean(QStringLiteral("hello"), c.prompt, std::nullopt)));
        EXPECT_EQ(h.manager->lastProbePrefillUse(), c.use);
    }
}

TEST(TextCleanupManager, PrefillWithoutAPlanOrRoomLeavesNoPreparedContext)
{
    Harness h;
    ASSERT_TRUE(h.placeAndLoad());
    auto model = h.fake.lastModel();
    // With a template that leaves out the user message no plan can be made. The prefill still
    // counts as finished, so a caller that waits for it does not hang.
    model->setIgnoresUserMessage(true);
    h.manager->startPromptPrefill(QStringLiteral("Prefix"), std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return h.manager->finishedPromptPrefills() == 1; }));
    EXPECT_FALSE(h.manager->preparedPromptPlan());
    model->setIgnoresUserMessage(false);
    // a prefix that fills the 4096-token context
    h.manager->startPromptPrefill(QString(5000, QLatin1Char('x')), std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return h.manager->finishedPromptPrefills() == 2; }));
    EXPECT_FALSE(h.manager->preparedPromptPlan());
    // Both failed prefills must have given the gate back.
    EXPECT_FALSE(h.manager->probeExecutionGate().isRunning());
}

namespace {

// The prompt template in three pieces, as the fake model renders it: the opening of the system
// message, the change from system to user, and the change from user to reply. The last one
// contains an empty think block, which belongs to the suppressed thinking mode.
const QString systemOpen = QStringLiteral("<|im_start|>system\n");
const QString userOpen = QStringLiteral("<|im_end|>\n<|im_start|>user\n");
const QString assistantOpen = QStringLiteral("<|im_end|>\n<|im_start|>assistant\n<think>\n\n</think>\n\n");

// Extends the prepared context and waits for the extension's end.
bool extend(Harness& h, const QString& systemPrompt)
{
    // The counter also rises for an extension that had nothing to do or did not fit the prefix, so
    // true says that it ended, not that the context was extended.
    const int before = h.manager->finishedPromptExtensions();
    h.manager->extendPromptPrefill(systemPrompt, std::nullopt);
    return spinUntil([&] { return h.manager->finishedPromptExtensions() == before + 1; });
}

// Picks the recorded engine calls of one name, so a test can count evaluations, cuts and resets
// without regard to what else was called.
std::vector<FakeLocalLanguageModel::Call> callsNamed(const FakeLocalLanguageModel& model, const QString& name)
{
    std::vector<FakeLocalLanguageModel::Call> found;
    std::ranges::copy_if(model.calls(), std::back_inserter(found), [&](const auto& call) { return call.name == name; });
    return found;
}

} // namespace

TEST(TextCleanupManager, AnExtendedPrefillLeavesOnlyTheUserTextAndClosingMarkupForTheProbe)
{
    Harness h;
    ASSERT_TRUE(h.placeAndLoad());
    auto model = h.fake.lastModel();
    const QString prefix = QStringLiteral("Clean up.\n\nHints");
    const QString prompt = prefix + QStringLiteral("\n\nWindow: Inbox");
    // Not awaited: the extension is requested while the prefill is still pending and has to run
    // after it.
    h.manager->startPromptPrefill(prefix, std::nullopt);
    ASSERT_TRUE(extend(h, prompt));
    EXPECT_EQ(h.manager->finishedPromptPrefills(), 1) << "the extension ran after the prefill it follows";
    // The extension is what the prompt has beyond the prefix. The prefix itself is not evaluated
    // again.
    EXPECT_EQ(h.manager->preparedPromptExtension(), QStringLiteral("\n\nWindow: Inbox"));
    // The context already includes the markup that closes the system message and opens the user's,
    // so the user text can follow at once.
    EXPECT_EQ(model->contextText(), systemOpen + prompt + userOpen);

    // the same prompt again: nothing to evaluate
    const auto evaluated = callsNamed(*model, QStringLiteral("prepareContext")).size();
    ASSERT_TRUE(extend(h, prompt));
    EXPECT_EQ(callsNamed(*model, QStringLiteral("prepareContext")).size(), evaluated);

    auto probe
        = awaitResult(h.manager->probe(QStringLiteral("hello"), prompt, Kind::qwen35_0_8b_q4_k_m, Mode::suppressed));
    ASSERT_TRUE(probe);
    EXPECT_EQ(h.manager->lastProbePrefillUse(), QStringLiteral("used"));
    ASSERT_FALSE(model->generatedSegments().empty());
    // The two pieces still to send carry different flags: false for the user's text and true for
    // the template markup. Markup-like text typed by a user is thereby kept apart from the real
    // markup.
    EXPECT_EQ(model->generatedSegments().back(),
        (LocalLanguageModelPrompt { { QStringLiteral("hello"), false }, { assistantOpen, true } }));
    // the model saw exactly what the template renders for the whole prompt
    EXPECT_EQ(model->contextText(), systemOpen + prompt + userOpen + QStringLiteral("hello") + assistantOpen);
    EXPECT_FALSE(h.manager->preparedPromptPlan()) << "a prepared context serves one generation";
}

TEST(TextCleanupManager, AnotherWindowTextThrowsAwayOnlyWhatFollowsThePrefix)
{
    Harness h;
    ASSERT_TRUE(h.placeAndLoad());
    auto model = h.fake.lastModel();
    const QString prefix = QStringLiteral("Clean up.\n\nHints");
    h.manager->startPromptPrefill(prefix, std::nullopt);
    ASSERT_TRUE(extend(h, prefix)); // no window text yet: the markup alone
    // With a prompt equal to the prefix the extension consists of the user markup alone.
    EXPECT_EQ(model->contextText(), systemOpen + prefix + userOpen);

    const QString prompt = prefix + QStringLiteral("\n\nWindow: Report draft");
    // The window text belongs before the user markup that is already in the context, so that
    // markup has to be cut off before the longer prompt is evaluated.
    ASSERT_TRUE(extend(h, prompt));
    EXPECT_EQ(model->contextText(), systemOpen + prompt + userOpen);
    EXPECT_EQ(h.manager->preparedPromptExtension(), QStringLiteral("\n\nWindow: Report draft"));
    // cut back to the prefix, never reset: the prefix was evaluated once
    EXPECT_EQ(callsNamed(*model, QStringLiteral("resetContext")).size(), 1u);
    const auto cuts = callsNamed(*model, QStringLiteral("truncateContext"));
    ASSERT_EQ(cuts.size(), 1u);
    // The cut is at the end of the prefix: 19 characters of opening markup and 16 of prefix make
    // 35.
    EXPECT_EQ(cuts.front().text, QString::number(QString(systemOpen + prefix).size()));

    // a prompt that does not begin with the prefix leaves the context as it is
    ASSERT_TRUE(extend(h, QStringLiteral("Another prompt altogether")));
    EXPECT_EQ(model->contextText(), systemOpen + prompt + userOpen);

    // the cleanup went on without the window text (it came too late): the probe cuts back
    // to the prefix and sends the rest
    auto probe
        = awaitResult(h.manager->probe(QStringLiteral("hello"), prefix, Kind::qwen35_0_8b_q4_k_m, Mode::suppressed));
    ASSERT_TRUE(probe);
    EXPECT_EQ(h.manager->lastProbePrefillUse(), QStringLiteral("used"));
    EXPECT_EQ(model->contextText(), systemOpen + prefix + userOpen + QStringLiteral("hello") + assistantOpen);
    // Still the single reset from the first prefill, so even the probe did not evaluate the prefix
    // again.
    EXPECT_EQ(callsNamed(*model, QStringLiteral("resetContext")).size(), 1u);
}

TEST(TextCleanupManager, AnExtensionWithoutAPreparedPrefixEvaluatesNothing)
{
    Harness h;
    ASSERT_TRUE(h.placeAndLoad());
    auto model = h.fake.lastModel();
    // Nothing was prefilled, so there is nothing to extend. The call ends as finished without
    // touching the model or keeping the gate.
    ASSERT_TRUE(extend(h, QStringLiteral("Clean up.")));
    EXPECT_TRUE(callsNamed(*model, QStringLiteral("prepareContext")).empty());
    EXPECT_FALSE(h.manager->preparedPromptPlan());
    EXPECT_FALSE(h.manager->probeExecutionGate().isRunning());

    // cancelled with the prefill before it ran: the prefix stays unextended and is dropped
    h.manager->startPromptPrefill(QStringLiteral("Clean up."), std::nullopt);
    // The three calls follow one another without running events, so the cancellation reaches both
    // the prefill and its extension before either has begun.
    h.manager->extendPromptPrefill(QStringLiteral("Clean up. Window"), std::nullopt);
    h.manager->cancelPromptPrefill();
    // Both counters rise although nothing ran. The extensions stand at 2 because the one at the
    // start of the test counted as well.
    ASSERT_TRUE(spinUntil(
        [&] { return h.manager->finishedPromptExtensions() == 2 && h.manager->finishedPromptPrefills() == 1; }));
    EXPECT_FALSE(h.manager->preparedPromptPlan());
    EXPECT_TRUE(callsNamed(*model, QStringLiteral("prepareContext")).empty());
}

TEST(TextCleanupManager, ProbeOfAKindThatIsNotLoadedIsRefused)
{
    Harness h;
    // A probe does not load the kind it names, whereas clean() asks for the load first. Here
    // nothing was loaded, so it is refused and the gate is not taken.
    auto result = awaitResult(
        h.manager->probe(QStringLiteral("t"), QStringLiteral("p"), Kind::qwen35_2b_q4_k_m, Mode::suppressed));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), CleanupModelProbeError::modelUnavailable(Kind::qwen35_2b_q4_k_m));
    EXPECT_EQ(result.error().errorDescription(), QStringLiteral("Cleanup model qwen35_2b_q4_k_m is not loaded."));
    EXPECT_TRUE(h.logged(DebugLogCategory::cleanup,
        QStringLiteral("Skipped local cleanup probe because model qwen35_2b_q4_k_m was not ready.")));
    EXPECT_FALSE(h.manager->probeExecutionGate().isRunning());
}

TEST(TextCleanupManager, ProbeThatRunsTooLongIsStoppedAndCleanReportsUnavailable)
{
    // The limit is short and the model endless, so the time-out is certain and still comes
    // quickly.
    Harness h({ .probeTimeLimit = std::chrono::milliseconds(200) });
    h.fake.endless = true;
    ASSERT_TRUE(h.placeAndLoad());
    auto result = awaitResult(
        h.manager->probe(QStringLiteral("t"), QStringLiteral("p"), Kind::qwen35_0_8b_q4_k_m, Mode::suppressed));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().errorCase(), CleanupModelProbeError::Case::timedOut);
    // The error is delivered when the generation has stopped and the gate is free, so a caller can
    // start the next run at once.
    EXPECT_FALSE(h.fake.lastModel()->isGenerating());
    EXPECT_FALSE(h.manager->probeExecutionGate().isRunning());
    EXPECT_TRUE(std::ranges::any_of(
        h.logs, [](const LogLine& l) { return l.message.startsWith(QStringLiteral("Local cleanup failed after ")); }));

    auto cleaned = awaitResult(h.manager->clean(QStringLiteral("t"), std::nullopt, std::nullopt));
    ASSERT_FALSE(cleaned);
    // The caller of clean() learns that the backend is unavailable and not that it timed out; the
    // log says that the probe failed.
    EXPECT_EQ(cleaned.error(), CleanupBackendError::unavailable());
    EXPECT_TRUE(std::ranges::any_of(h.logs, [](const LogLine& l) {
        return l.message.startsWith(QStringLiteral("Local cleanup probe failed before producing usable output: "));
    }));
}

TEST(TextCleanupManager, ACleanWithALimitOfItsOwnRunsPastTheProbeLimit)
{
    // The probe limit of 50 ms is far below the 600 ms passed to clean(), so the time taken shows
    // which of the two was in force.
    Harness h({ .probeTimeLimit = std::chrono::milliseconds(50) });
    h.fake.endless = true;
    ASSERT_TRUE(h.placeAndLoad());
    QElapsedTimer elapsed;
    elapsed.start();
    auto cleaned = awaitResult(
        h.manager->clean(QStringLiteral("t"), std::nullopt, std::nullopt, std::chrono::milliseconds(600)));
    ASSERT_FALSE(cleaned);
    // 50 ms less than the limit, to allow for timers that fire a little early.
    EXPECT_GE(elapsed.elapsed(), 550) << "stopped by its own limit, not the probe's";
    EXPECT_FALSE(h.fake.lastModel()->isGenerating());
    EXPECT_FALSE(h.manager->probeExecutionGate().isRunning());
}

TEST(TextCleanupManager, CleanTrimsUsableRepliesAndRefusesUnusableOnes)
{
    // A raw reply and what clean() makes of it. No value means that the reply is refused as
    // unusable.
    struct Case {
        QString reply;
        std::optional<QString> cleaned;
    };
    // Outer blanks are trimmed before the decision. Exactly three dots count as no answer, but
    // four dots, or three dots followed by a word, are kept as text. A blank or empty reply is
    // refused.
    const Case cases[] = {
        { QStringLiteral("  Hello there.\n"), QStringLiteral("Hello there.") },
        { QStringLiteral(" ...\n"), std::nullopt },
        { QStringLiteral("...."), QStringLiteral("....") },
        { QStringLiteral("... okay"), QStringLiteral("... okay") },
        { QStringLiteral(" \n \n"), std::nullopt },
        { QString(), std::nullopt },
    };
    for (const Case& c : cases) {
        // Declared before the harness, whose probe function holds a reference to it.
        QString seenPrompt;
        Harness h({ .probe = [&](const QString&, const QString& prompt, Kind kind, Mode mode, auto reply) {
            seenPrompt = prompt;
            EXPECT_EQ(mode, Mode::suppressed);
            // The function answers in place of the engine, so the reply under test reaches clean()
            // unchanged.
            reply(CleanupModelProbeRawResult { kind, QStringLiteral("Name"), c.reply, 0.1 });
        } });
        // A model has to be loaded even though the function answers for it, because clean() checks
        // for a ready model first.
        ASSERT_TRUE(h.placeAndLoad());
        auto result = awaitResult(h.manager->clean(QStringLiteral("text"), std::nullopt, std::nullopt));
        // Without a prompt of the caller's own, clean() uses the default one.
        EXPECT_EQ(seenPrompt, defaultCleanupPrompt());
        if (c.cleaned) {
            ASSERT_TRUE(result) << c.reply.toStdString();
            EXPECT_EQ(*result, *c.cleaned);
        } else {
            ASSERT_FALSE(result) << c.reply.toStdString();
            // The error carries the reply as it came, before trimming.
            EXPECT_EQ(result.error(), CleanupBackendError::unusableOutput(c.reply));
            // The refused text may contain what the user said, so it goes into the sensitive log,
            // once, and the check below makes sure that the ordinary log has no such message.
            ASSERT_EQ(h.sensitiveLogs.size(), 1u);
            EXPECT_EQ(h.sensitiveLogs[0].message,
                QStringLiteral("Discarded local cleanup output from Name because it was unusable:\n") + c.reply);
            EXPECT_FALSE(std::ranges::any_of(
                h.logs, [](const LogLine& l) { return l.message.startsWith(QStringLiteral("Discarded")); }));
        }
    }
}

TEST(TextCleanupManager, CleanUsesAnEmptyPromptAsGivenAndReportsAFailingExecutor)
{
    QStringList prompts;
    // Read by the probe function through a reference, so one harness can serve a failing and then
    // a working run.
    bool fail = true;
    Harness h({ .probe = [&](const QString&, const QString& prompt, Kind kind, Mode, auto reply) {
        prompts << prompt;
        if (fail) {
            reply(std::unexpected(CleanupModelProbeError::failed(QStringLiteral("engine broke"))));
        } else {
            reply(CleanupModelProbeRawResult { kind, QStringLiteral("Name"), QStringLiteral("ok"), 0.1 });
        }
    } });
    ASSERT_TRUE(h.placeAndLoad());
    // An empty QString is a prompt, unlike nullopt, so the default must not take its place. The
    // recorded prompts at the end confirm it for both runs.
    auto failed = awaitResult(h.manager->clean(QStringLiteral("text"), QString(), std::nullopt));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), CleanupBackendError::unavailable());
    EXPECT_TRUE(h.logged(DebugLogCategory::cleanup,
        QStringLiteral("Local cleanup probe failed before producing usable output: engine broke")));
    // The gate is free again after a failure; otherwise the second clean would wait without end.
    EXPECT_FALSE(h.manager->probeExecutionGate().isRunning());
    fail = false;
    auto ok = awaitResult(h.manager->clean(QStringLiteral("text"), QString(), std::nullopt));
    ASSERT_TRUE(ok);
    EXPECT_EQ(prompts, (QStringList { QString(), QString() }));
}

TEST(TextCleanupManager, CleanOfAKindThatCannotLoadIsUnavailable)
{
    // The override makes the load fail, so clean() stops before it comes to a probe.
    Harness h({ .overrides = { { Kind::qwen35_0_8b_q4_k_m, false } } });
    auto result = awaitResult(h.manager->clean(QStringLiteral("text"), std::nullopt, Kind::qwen35_0_8b_q4_k_m));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), CleanupBackendError::unavailable());
    EXPECT_TRUE(h.logged(DebugLogCategory::cleanup,
        QStringLiteral("Skipped local cleanup because model qwen35_0_8b_q4_k_m was not ready.")));
}

TEST(TextCleanupManager, StartLoadOfAnotherKindCancelsTheRunningDownloadAndLoadsTheNewKind)
{
    LocalHttpServer server;
    // This transfer stops after 100 of 1000 bytes and cannot finish by itself, so the 2B model can
    // load only if the first download is really cancelled.
    server.setRoute(QStringLiteral("/files/compact.gguf"), route(compactBytes, 100));
    server.setRoute(QStringLiteral("/files/fast.gguf"), route(fastBytes));
    Harness h({ .hub = server.baseAddress() });
    h.folder.pin(Kind::qwen35_0_8b_q4_k_m, compactBytes, QStringLiteral("/files/compact.gguf"));
    h.folder.pin(Kind::qwen35_2b_q4_k_m, fastBytes, QStringLiteral("/files/fast.gguf"));
    h.manager->startLoad(Kind::qwen35_0_8b_q4_k_m);
    ASSERT_TRUE(spinUntil([&] { return server.stalledConnections() == 1; }));
    // Another kind replaces the running download, where a second startLoad of the same kind would
    // have left it alone.
    h.manager->startLoad(Kind::qwen35_2b_q4_k_m);
    ASSERT_TRUE(spinUntil([&] { return h.manager->state().isReady(); }));
    EXPECT_EQ(h.manager->activeLoadedModelKind(), Kind::qwen35_2b_q4_k_m);
    EXPECT_TRUE(h.logged(DebugLogCategory::model,
        QStringLiteral("Cleanup model download cancelled: Qwen 3.5 0.8B Q4_K_M (Very fast).")));
    // The interrupted transfer must not leave a file under the final name, where it would look
    // like a model.
    EXPECT_FALSE(QFileInfo::exists(h.folder.modelsDirectory() + QStringLiteral("/Qwen3.5-0.8B-Q4_K_M.gguf")));
    // The load may remain cancellable for a moment after the state turns ready, hence the wait.
    EXPECT_TRUE(spinUntil([&] { return !h.manager->isLoadCancellable(); }));
}
