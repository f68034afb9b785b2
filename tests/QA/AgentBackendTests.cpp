// The display names of the agent's backends.
#include "QA/AgentBackend.h"

#include <gtest/gtest.h>

TEST(AgentBackend, DisplayNamesOfEveryModel)
{
    const std::pair<LocalCleanupModelKind, const char*> local[] = {
        {LocalCleanupModelKind::qwen35_0_8b_q4_k_m, "Qwen 3.5 0.8B"},
        {LocalCleanupModelKind::qwen35_2b_q4_k_m, "Qwen 3.5 2B"},
        {LocalCleanupModelKind::qwen35_4b_q4_k_m, "Qwen 3.5 4B"},
        {LocalCleanupModelKind::deepseek_r1_qwen_7b_q4_k_m, "DeepSeek R1 7B"},
        {LocalCleanupModelKind::gemma4_12b_it_optiq_4bit_mlx, "Gemma 4 12B MLX"},
    };
    for (const auto& [kind, name] : local) {
        EXPECT_EQ(AgentBackend::localDisplayName(kind), QLatin1String(name));
        EXPECT_EQ(AgentBackend::local(kind).shortDisplayName(), QLatin1String(name));
        EXPECT_TRUE(AgentBackend::local(kind).isLocal());
    }
    EXPECT_EQ(AgentBackend::claude(ClaudeAPIModel::sonnet).shortDisplayName(), QStringLiteral("Sonnet 4.6"));
    EXPECT_FALSE(AgentBackend::claude(ClaudeAPIModel::opus).isLocal());
    EXPECT_EQ(rawValue(ClaudeAPIModel::haiku), QStringLiteral("claude-haiku-4-5"));
    EXPECT_EQ(fromRawValue<ClaudeAPIModel>(u"claude-opus-4-7"), ClaudeAPIModel::opus);
    EXPECT_NE(AgentBackend::local(LocalCleanupModelKind::qwen35_2b_q4_k_m), AgentBackend::local(LocalCleanupModelKind::qwen35_4b_q4_k_m));
}

TEST(AgentBackend, CostOfAUsage)
{
    const AgentBackend sonnet = AgentBackend::claude(ClaudeAPIModel::sonnet);
    EXPECT_NEAR(sonnet.estimatedCostUSD(ProviderUsage{1000000, 1000000, 1000000, 1000000}), 22.05, 1e-9);
    EXPECT_DOUBLE_EQ(sonnet.estimatedCostUSD(ProviderUsage{-500, 0, 0, 0}), 0.0);
    EXPECT_DOUBLE_EQ(AgentBackend::claude(ClaudeAPIModel::opus).estimatedCostUSD(ProviderUsage{1000000, 0, 0, 0}), 15.0);
    EXPECT_DOUBLE_EQ(AgentBackend::claude(ClaudeAPIModel::haiku).estimatedCostUSD(ProviderUsage{0, 1000000, 0, 0}), 5.0);
    EXPECT_DOUBLE_EQ(AgentBackend::local(LocalCleanupModelKind::qwen35_4b_q4_k_m).estimatedCostUSD(ProviderUsage{1000000, 1000000, 0, 0}),
                     0.0);
}
