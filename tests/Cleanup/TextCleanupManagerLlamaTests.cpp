// The local-model service with the real llama.cpp engine on the tiny random-weight model: the
// words are noise, the mechanics (loading, streaming, prefill reuse, time limits, unloading)
// are real.
#include "Cleanup/TextCleanupManager.h"

#include "Cleanup/LlamaLanguageModel.h"
#include "CleanupTestSupport.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace cleanuptest;
using Kind = LocalCleanupModelKind;
using Mode = CleanupModelProbeThinkingMode;

namespace {

// Runs TextCleanupManager on the llama.cpp engine with the model file in a folder of its own. The
// manager is declared after the folder and so is destroyed before it, while the file its model was
// loaded from is still in place.
struct RealEngine {
    ModelFolder folder;
    std::unique_ptr<TextCleanupManager> manager;

    // The time limit applies to probes and to a clean that brings no limit of its own. The context
    // size is the second bound on a reply, since the random model writes on until a limit or a
    // full context stops it.
    explicit RealEngine(std::chrono::milliseconds probeTimeLimit = std::chrono::seconds(60), int contextSize = 256)
    {
        QFile tiny(QStringLiteral(VS_TINY_MODELS_DIR "/tiny-qwen2.gguf"));
        // GoogleTest's ASSERT macros return from the function and cannot be used in a constructor,
        // so a missing file is recorded here without ending the test.
        EXPECT_TRUE(tiny.open(QIODevice::ReadOnly));
        folder.contextSize = contextSize;
        // The tiny file is placed under the 0.8B kind, so the manager finds it as that model and
        // loads it without a download.
        folder.place(Kind::qwen35_0_8b_q4_k_m, tiny.readAll());
        TextCleanupManager::Environment environment { .modelsDirectory = folder.modelsDirectory(),
            .hub = folder.hub(),
            .engine = LlamaLanguageModel::engine(),
            .probeTimeLimit = probeTimeLimit,
            .promptStateDirectory = QString() };
        manager = std::make_unique<TextCleanupManager>(std::make_shared<UserDefaults>(), std::nullopt,
            QHash<Kind, bool> {}, TextCleanupManager::ProbeExecutionOverride {}, std::function<void()> {}, environment);
    }

    // True needs both: the future finished within 60 seconds and the manager is ready. A load that
    // ends in an error finishes its future as well, so the wait alone would not tell.
    bool load()
    {
        return awaitDone(manager->loadModel(Kind::qwen35_0_8b_q4_k_m), std::chrono::seconds(60)) && manager->isReady();
    }
};

} // namespace

TEST(TextCleanupManager, RealEngineLoadsStreamsToTheEndAndUnloads)
{
    // a small context bounds the random model's reply, which runs until the context is full
    RealEngine e(std::chrono::seconds(60), 64);
    ASSERT_TRUE(e.load()) << e.manager->state().description().toStdString();
    auto result = awaitResult(e.manager->streamCompletion(
                                  QStringLiteral("<|im_start|>user\nSay something<|im_end|>\n<|im_start|>assistant\n"),
                                  std::nullopt, Mode::none),
        std::chrono::seconds(60));
    ASSERT_TRUE(result);
    QStringList pieces;
    bool finished = false;
    (*result)->setHandlers([&](const QString& piece) { pieces << piece; }, [&] { finished = true; });
    ASSERT_TRUE(spinUntil([&] { return finished; }, std::chrono::seconds(90)));
    EXPECT_FALSE(pieces.isEmpty());
    EXPECT_FALSE(e.manager->probeExecutionGate().isRunning());

    // Kept as a weak pointer, so that the test itself does not hold the model in memory past the
    // unload.
    std::weak_ptr<LocalLanguageModel> model = e.manager->activeModel();
    ASSERT_FALSE(model.expired());
    e.manager->unloadModel();
    // The model may be freed after unloadModel() has returned, hence the wait for the weak pointer
    // to expire.
    EXPECT_TRUE(spinUntil([&] { return model.expired(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(e.manager->state().isIdle());
}

TEST(TextCleanupManager, RealEngineTakesThePrefilledPathAfterAPrefillOrAStreamAndTheTemplatePathOnceItIsUsed)
{
    // a short limit keeps the random model's replies short on a loaded machine; the path taken is
    // decided before the generation, whichever way it ends
    RealEngine e(std::chrono::seconds(3), 256);
    ASSERT_TRUE(e.load());
    const QString prefix = QStringLiteral("Clean up the transcript. Keep every sentence.");
    e.manager->startPromptPrefill(prefix, std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return e.manager->finishedPromptPrefills() == 1; }, std::chrono::seconds(60)));
    const auto plan = e.manager->preparedPromptPlan();
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->contextPrefix, QStringLiteral("<|im_start|>system\n") + prefix);
    EXPECT_GT(e.manager->activeModel()->contextTokenCount(), 5);

    // The prompt begins with the prefilled prefix and adds window text, so the probe can go on
    // from what is already evaluated.
    const QString prompt = prefix + QStringLiteral("\n\n<WINDOW-OCR-CONTENT>\nInbox\n</WINDOW-OCR-CONTENT>");
    auto first = awaitResult(e.manager->probe(QStringLiteral("<USER-INPUT>\num hello\n</USER-INPUT>"), prompt,
                                 Kind::qwen35_0_8b_q4_k_m, Mode::suppressed),
        std::chrono::seconds(90));
    // Random words can run into the 3-second limit, so a time-out passes here; another error fails
    // the test.
    if (!first) {
        EXPECT_EQ(first.error().errorCase(), CleanupModelProbeError::Case::timedOut);
    }
    EXPECT_TRUE(e.manager->lastProbeUsedPreparedContext());

    // a streamed completion runs in a context of its own: the prefilled prompt stays for the probe
    e.manager->startPromptPrefill(prefix, std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return e.manager->finishedPromptPrefills() == 2; }, std::chrono::seconds(60)));
    ASSERT_TRUE(e.manager->preparedPromptPlan());
    // The token count serves as a mark of the prefilled context: the same count after the stream
    // shows that the stream neither added to it nor cleared it.
    const int prefilled = e.manager->activeModel()->contextTokenCount();
    auto stream = awaitResult(
        e.manager->streamCompletion(QStringLiteral("<|im_start|>user\nhi<|im_end|>\n"), std::nullopt, Mode::none));
    ASSERT_TRUE(stream);
    (*stream)->cancel();
    const auto probeAgain = [&] {
        auto result = awaitResult(e.manager->probe(QStringLiteral("<USER-INPUT>\num hello\n</USER-INPUT>"), prompt,
                                      Kind::qwen35_0_8b_q4_k_m, Mode::suppressed),
            std::chrono::seconds(90));
        if (!result) {
            EXPECT_EQ(result.error().errorCase(), CleanupModelProbeError::Case::timedOut);
        }
    };
    // The cancelled stream may hold the gate a little longer. Reading the token count before the
    // gate is free could miss what the stream does to the context.
    ASSERT_TRUE(spinUntil([&] { return !e.manager->probeExecutionGate().isRunning(); }, std::chrono::seconds(60)));
    EXPECT_EQ(e.manager->activeModel()->contextTokenCount(), prefilled);
    probeAgain();
    EXPECT_TRUE(e.manager->lastProbeUsedPreparedContext());

    // a prepared context serves one cleanup: the next probe renders the whole template
    probeAgain();
    EXPECT_FALSE(e.manager->lastProbeUsedPreparedContext());
    EXPECT_FALSE(e.manager->probeExecutionGate().isRunning());
}

TEST(TextCleanupManager, RealEngineGenerationIsStoppedAtTheTimeLimit)
{
    // a 4096-token context: the random model writes for far longer than the limit
    RealEngine e(std::chrono::milliseconds(300), 4096);
    ASSERT_TRUE(e.load());
    QElapsedTimer elapsed;
    // Started after the load, so the bound of 800 ms covers the prompt, the 300 ms limit and 500
    // ms of grace, but not the reading of the model.
    elapsed.start();
    auto result = awaitResult(e.manager->probe(QStringLiteral("Write a very long story."), QStringLiteral("You write."),
                                  Kind::qwen35_0_8b_q4_k_m, Mode::none),
        std::chrono::seconds(60));
    EXPECT_LT(elapsed.elapsed(), 300 + 500) << "the limit stops the generation promptly";
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().errorCase(), CleanupModelProbeError::Case::timedOut);
    EXPECT_FALSE(e.manager->probeExecutionGate().isRunning());
    // the model is free for the next run, which ends (by the limit again, as a rule) instead of hanging
    auto next = awaitResult(
        e.manager->clean(QStringLiteral("hello"), QStringLiteral("Clean."), std::nullopt), std::chrono::seconds(60));
    // clean() turns a time-out into unavailable, where probe() names timedOut. A reply that ends
    // in time is accepted too.
    if (!next) {
        EXPECT_EQ(next.error(), CleanupBackendError::unavailable());
    }
    EXPECT_FALSE(e.manager->probeExecutionGate().isRunning());
}

TEST(TextCleanupManager, RealEnginePrefillCancelledMidwayEndsPromptlyAndLeavesNoPreparedContext)
{
    // a long prefix in a large context: its evaluation takes far longer than the cancellation may
    RealEngine e(std::chrono::seconds(60), 16384);
    ASSERT_TRUE(e.load());
    // 71 characters repeated 600 times give 42,600 characters, enough work for the cancellation to
    // fall in the middle of the evaluation.
    const QString prefix
        = QStringLiteral("Clean up the transcript, keep every sentence and every name as spoken. ").repeated(600);
    e.manager->startPromptPrefill(prefix, std::nullopt);
    // Waiting for the gate makes sure the prefill is under way. Cancelled earlier, it could be
    // dropped before it ran and would tell nothing about stopping the engine.
    ASSERT_TRUE(spinUntil([&] { return e.manager->probeExecutionGate().isRunning(); }, std::chrono::seconds(30)));
    QElapsedTimer sinceCancel;
    sinceCancel.start();
    e.manager->cancelPromptPrefill();
    EXPECT_LT(sinceCancel.elapsed(), 100) << "the cancellation itself does not wait";
    // A cancelled prefill still counts as finished, so the counter reaches 1; that it was dropped
    // shows in the missing plan and the empty context.
    ASSERT_TRUE(spinUntil([&] { return e.manager->finishedPromptPrefills() == 1; }, std::chrono::seconds(30)));
    EXPECT_LT(sinceCancel.elapsed(), 500);
    EXPECT_FALSE(e.manager->preparedPromptPlan());
    EXPECT_FALSE(e.manager->probeExecutionGate().isRunning());
    EXPECT_EQ(e.manager->activeModel()->contextTokenCount(), 0) << "a half-evaluated prefix is dropped";
}

TEST(TextCleanupManager, RealEngineShutdownDuringAGenerationOrPrefillReturnsAtOnceAndTheServiceEndsWithinASecond)
{
    for (const bool duringPrefill : { false, true }) {
        SCOPED_TRACE(duringPrefill ? "during a prefill" : "during a generation");
        RealEngine e(std::chrono::seconds(60), duringPrefill ? 16384 : 4096);
        ASSERT_TRUE(e.load());
        // Stays default-constructed in the prefill round. In the other round it holds the probe's
        // future, which is not awaited because the service is taken down first.
        QFuture<TextCleanupManager::ProbeResult> result;
        if (duringPrefill) {
            e.manager->startPromptPrefill(
                QStringLiteral("Clean up the transcript, keep every sentence and every name as spoken. ").repeated(600),
                std::nullopt);
        } else {
            result = e.manager->probe(QStringLiteral("Write a very long story."), QStringLiteral("You write."),
                Kind::qwen35_0_8b_q4_k_m, Mode::none);
        }
        ASSERT_TRUE(spinUntil([&] { return e.manager->probeExecutionGate().isRunning(); }, std::chrono::seconds(30)));
        QElapsedTimer sinceQuit;
        sinceQuit.start();
        e.manager->shutdownBackend();
        EXPECT_LT(sinceQuit.elapsed(), 100) << "the main thread is not held";
        // Destroying the manager has to end the engine work still running. The 1000 ms count from
        // the shutdown call, so they include the 100 ms allowed for that call.
        e.manager.reset();
        EXPECT_LT(sinceQuit.elapsed(), 1000);
        // Events left over from this round run here, before the next round builds its own engine.
        drainEvents();
    }
}
