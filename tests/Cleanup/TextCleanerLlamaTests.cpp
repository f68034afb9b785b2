// The transcript cleaner end to end over the local-model service and the real llama.cpp engine
// on the tiny random-weight model: its words are noise, so the answer either passes the rules
// or the raw transcript comes back; either way the call ends within the injected time limit.
#include "Cleanup/TextCleaner.h"

#include "Cleanup/CorrectionStore.h"
#include "Cleanup/LlamaLanguageModel.h"
#include "CleanupTestSupport.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace cleanuptest;
using Kind = LocalCleanupModelKind;

TEST(TextCleaner, RealEngineCleansOnceEndToEndWithinTheTimeLimit)
{
    ModelFolder folder;
    QFile tiny(QStringLiteral(VS_TINY_MODELS_DIR "/tiny-qwen2.gguf"));
    ASSERT_TRUE(tiny.open(QIODevice::ReadOnly));
    folder.contextSize = 512;
    folder.place(Kind::qwen35_0_8b_q4_k_m, tiny.readAll());
    TextCleanupManager::Environment environment { .modelsDirectory = folder.modelsDirectory(),
        .hub = folder.hub(),
        .engine = LlamaLanguageModel::engine(),
        .probeTimeLimit = std::chrono::seconds(3),
        .promptStateDirectory = QString() };
    auto manager = std::make_shared<TextCleanupManager>(std::make_shared<UserDefaults>(), std::nullopt,
        QHash<Kind, bool> {}, TextCleanupManager::ProbeExecutionOverride {}, std::function<void()> {}, environment);
    TextCleaner cleaner(std::shared_ptr<TextCleaningManaging>(manager),
        std::make_shared<CorrectionStore>(std::make_shared<UserDefaults>()));
    QStringList sensitive;
    cleaner.sensitiveDebugLogger = [&](DebugLogCategory, const QString& message) { sensitive << message; };

    const QString raw = QStringLiteral("um so the meeting is on friday");
    QElapsedTimer clock;
    clock.start();
    // the model is loaded inside the call
    const TextCleanerResult result = awaitResult(
        cleaner.cleanWithPerformance(raw, QStringLiteral("Clean up the transcript."), Kind::qwen35_0_8b_q4_k_m),
        std::chrono::seconds(120));
    EXPECT_LT(clock.elapsed(), 120000);
    EXPECT_TRUE(manager->isReady());
    EXPECT_FALSE(manager->probeExecutionGate().isRunning());

    ASSERT_TRUE(result.performance.postProcessDuration);
    if (result.usedFallback) {
        EXPECT_EQ(result.text, raw);
        if (result.transcript) {
            // unusable: the exchange is kept
            EXPECT_TRUE(result.performance.modelCallDuration);
            EXPECT_TRUE(TextCleaner::sanitizeCleanupOutput(result.transcript->rawOutput).isEmpty()
                || result.transcript->rawOutput.trimmed() == QStringLiteral("..."));
        }
    } else {
        ASSERT_TRUE(result.transcript);
        EXPECT_FALSE(result.text.isEmpty());
        EXPECT_EQ(result.text, TextCleaner::sanitizeCleanupOutput(result.transcript->rawOutput));
        EXPECT_EQ(
            result.transcript->inputText, QStringLiteral("<USER-INPUT>\n") + raw + QStringLiteral("\n</USER-INPUT>"));
        EXPECT_EQ(result.transcript->prompt, QStringLiteral("Clean up the transcript."));
        ASSERT_TRUE(result.performance.modelCallDuration);
        EXPECT_GT(*result.performance.modelCallDuration, 0.0);
        EXPECT_EQ(sensitive.size(), 1);
    }
}
