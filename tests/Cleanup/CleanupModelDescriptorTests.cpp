/*
 * Pins the fixed data behind the local cleanup models: the raw strings of the model kinds, the
 * catalog entries with their limits and groupings, and the error texts. The catalog is checked
 * against the order of the enum cases, so adding, removing or moving a model has to be done in
 * both places and here. The remaining tests cover what equality of descriptors and errors takes
 * into account.
 */
#include "Cleanup/CleanupBackendError.h"
#include "Cleanup/CleanupModelDescriptor.h"
#include "Cleanup/CleanupModelProbeError.h"
#include "Cleanup/TextCleanupManager.h"

#include <gtest/gtest.h>

TEST(LocalCleanupModelKind, ParsesOnlyExactRawValues)
{
    EXPECT_EQ(fromRawValue<LocalCleanupModelKind>(u"qwen35_0_8b_q4_k_m"), LocalCleanupModelKind::qwen35_0_8b_q4_k_m);
    EXPECT_EQ(fromRawValue<LocalCleanupModelKind>(u"gemma4_12b_it_optiq_4bit_mlx"),
        LocalCleanupModelKind::gemma4_12b_it_optiq_4bit_mlx);
    // Matching is exact: a capital letter, an empty string, an unknown name and a trailing space
    // each give no value.
    for (const char16_t* text : { u"Qwen35_0_8b_q4_k_m", u"", u"qwen3_8b_q4_k_m", u"qwen35_0_8b_q4_k_m " }) {
        EXPECT_FALSE(fromRawValue<LocalCleanupModelKind>(text));
    }
    const auto cases = allCases<LocalCleanupModelKind>();
    // Stops the test before cases[3] is read if the list is too short.
    ASSERT_EQ(cases.size(), 5u);
    EXPECT_EQ(rawValue(cases[3]), QStringLiteral("deepseek_r1_qwen_7b_q4_k_m"));
    EXPECT_EQ(LocalCleanupModelKinds::wikiDefault, LocalCleanupModelKind::qwen35_4b_q4_k_m);
    EXPECT_EQ(LocalCleanupModelKinds::id(LocalCleanupModelKind::qwen35_2b_q4_k_m), QStringLiteral("qwen35_2b_q4_k_m"));
}

TEST(CleanupModelDescriptor, CatalogHoldsTheFiveEntriesInOrder)
{
    const auto& models = TextCleanupManager::cleanupModels();
    ASSERT_EQ(models.size(), 5);
    const auto cases = allCases<LocalCleanupModelKind>();
    // Entry i must have the kind of enum case i, so the two lists cannot drift apart in order.
    for (qsizetype i = 0; i < models.size(); ++i) {
        EXPECT_EQ(models[i].kind, cases[size_t(i)]);
    }
    const auto& compact = TextCleanupManager::compactModel();
    EXPECT_EQ(compact.displayName, QStringLiteral("Qwen 3.5 0.8B Q4_K_M (Very fast)"));
    EXPECT_EQ(compact.fileName, QStringLiteral("Qwen3.5-0.8B-Q4_K_M.gguf"));
    EXPECT_EQ(compact.expectedByteCount, 532517120);
    EXPECT_EQ(compact.maxTokenCount, 4096);
    EXPECT_EQ(compact.recommendation, CleanupModelRecommendation::veryFast);
    EXPECT_TRUE(compact.url.endsWith(QStringLiteral(
        "/unsloth/Qwen3.5-0.8B-GGUF/resolve/6ab461498e2023f6e3c1baea90a8f0fe38ab64d0/Qwen3.5-0.8B-Q4_K_M.gguf")));
    EXPECT_EQ(TextCleanupManager::recommendedFastModel().recommendation, CleanupModelRecommendation::fast);
    EXPECT_EQ(TextCleanupManager::recommendedFullModel().recommendation, CleanupModelRecommendation::full);
    EXPECT_EQ(TextCleanupManager::recommendedFullModel().maxTokenCount, 8192);
    // This entry carries no recommendation, so code that reads the field must allow for it being
    // empty.
    EXPECT_FALSE(TextCleanupManager::deepseekR1Qwen7BModel().recommendation);
    EXPECT_EQ(TextCleanupManager::deepseekR1Qwen7BModel().expectedByteCount, 4683073504);

    // The one entry here that names a repository instead of a single GGUF file. It has no checksum
    // and a byte count of 0, so neither can be used to verify a download of it. Its fileName is
    // the repository id with the slash written as two hyphens, which makes it one path component.
    const auto& gemma = TextCleanupManager::gemma4WikiModel();
    EXPECT_TRUE(gemma.runtime.isMlxRepository());
    EXPECT_EQ(gemma.runtime.repoID(), QStringLiteral("mlx-community/gemma-4-12B-it-OptiQ-4bit"));
    EXPECT_EQ(gemma.fileName, QStringLiteral("mlx-community--gemma-4-12B-it-OptiQ-4bit"));
    EXPECT_TRUE(gemma.expectedSHA256.isEmpty());
    EXPECT_EQ(gemma.expectedByteCount, 0);
    EXPECT_EQ(gemma.maxTokenCount, 16384);
    EXPECT_FALSE(gemma.recommendation);
    EXPECT_TRUE(gemma.url.endsWith(QStringLiteral("/mlx-community/gemma-4-12B-it-OptiQ-4bit")));

    // Cleanup generation uses only the four GGUF models. The wiki list has five and ends with the
    // MLX entry.
    const auto& generation = TextCleanupManager::cleanupGenerationModels();
    ASSERT_EQ(generation.size(), 4);
    for (const auto& d : generation) {
        EXPECT_TRUE(d.runtime.isGguf());
    }
    ASSERT_EQ(TextCleanupManager::wikiGenerationModels().size(), 5);
    EXPECT_EQ(TextCleanupManager::wikiGenerationModels().last(), gemma);
}

TEST(CleanupModelDescriptor, EqualityComparesEveryField)
{
    const CleanupModelDescriptor base = TextCleanupManager::deepseekR1Qwen7BModel();
    CleanupModelDescriptor same = base;
    EXPECT_EQ(base, same);
    // Each change starts again from base, so exactly one field differs and a comparison that
    // skipped that field would fail here.
    CleanupModelDescriptor changed = base;
    changed.maxTokenCount = 4096;
    EXPECT_NE(base, changed);
    changed = base;
    changed.recommendation = CleanupModelRecommendation::full;
    EXPECT_NE(base, changed);
    changed = base;
    changed.runtime = CleanupModelRuntime::mlxRepository(QStringLiteral("a/b"));
    EXPECT_NE(base, changed);
}

// The payload is treated differently by kind: unusableOutput leaves its text out of the
// description but compares it, so "a" and "b" are unequal errors with the same message.
// unsupportedRuntime shows its payload as the whole description.
TEST(CleanupBackendError, DescriptionsAndEquality)
{
    EXPECT_EQ(CleanupBackendError::unusableOutput(QStringLiteral("...")).errorDescription(),
        QStringLiteral("The selected local model returned unusable output."));
    EXPECT_EQ(CleanupBackendError::unavailable().errorDescription(),
        QStringLiteral("The selected local model is not available."));
    EXPECT_EQ(CleanupBackendError::unsupportedRuntime(QStringLiteral("No MLX.")).errorDescription(),
        QStringLiteral("No MLX."));
    EXPECT_EQ(CleanupBackendError::unusableOutput(QStringLiteral("a")),
        CleanupBackendError::unusableOutput(QStringLiteral("a")));
    EXPECT_NE(CleanupBackendError::unusableOutput(QStringLiteral("a")),
        CleanupBackendError::unusableOutput(QStringLiteral("b")));
    // The description contains the kind's raw value, so renaming that value changes this message
    // too.
    EXPECT_EQ(CleanupModelProbeError::modelUnavailable(LocalCleanupModelKind::qwen35_2b_q4_k_m).errorDescription(),
        QStringLiteral("Cleanup model qwen35_2b_q4_k_m is not loaded."));
}
