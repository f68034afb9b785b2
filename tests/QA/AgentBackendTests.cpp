// The agent's backends: display names, cost, and the persisted choice.
#include "QA/AgentBackend.h"

#include "App/AppSettings.h"
#include "Support/UserDefaults.h"

#include <gtest/gtest.h>

TEST(AgentBackend, DisplayNamesOfEveryModel)
{
    // The raw arrays hold plain C strings, hence the QLatin1String wrapping in the loop. Each row
    // is checked through the static name lookup and through a backend built from the same kind, so
    // the two paths cannot come to disagree unnoticed.
    const std::pair<LocalCleanupModelKind, const char*> local[] = {
        { LocalCleanupModelKind::qwen35_0_8b_q4_k_m, "Qwen 3.5 0.8B" },
        { LocalCleanupModelKind::qwen35_2b_q4_k_m, "Qwen 3.5 2B" },
        { LocalCleanupModelKind::qwen35_4b_q4_k_m, "Qwen 3.5 4B" },
        { LocalCleanupModelKind::deepseek_r1_qwen_7b_q4_k_m, "DeepSeek R1 7B" },
        { LocalCleanupModelKind::gemma4_12b_it_optiq_4bit_mlx, "Gemma 4 12B MLX" },
    };
    for (const auto& [kind, name] : local) {
        EXPECT_EQ(AgentBackend::localDisplayName(kind), QLatin1String(name));
        EXPECT_EQ(AgentBackend::local(kind).shortDisplayName(), QLatin1String(name));
        EXPECT_TRUE(AgentBackend::local(kind).isLocal());
    }
    EXPECT_EQ(AgentBackend::claude(ClaudeAPIModel::sonnet).shortDisplayName(), QStringLiteral("Sonnet 4.6"));
    EXPECT_FALSE(AgentBackend::claude(ClaudeAPIModel::opus).isLocal());
    // Raw values are the wire names, not the display names: haiku must give the text that also
    // follows "claude:" in the encoded form. The next check goes the other way, from text to enum,
    // using a different model.
    EXPECT_EQ(rawValue(ClaudeAPIModel::haiku), QStringLiteral("claude-haiku-4-5"));
    EXPECT_EQ(fromRawValue<ClaudeAPIModel>(u"claude-opus-4-7"), ClaudeAPIModel::opus);
    // Both sides are local, so they differ only in the model. An equality that compared just the
    // kind would fail here.
    EXPECT_NE(AgentBackend::local(LocalCleanupModelKind::qwen35_2b_q4_k_m),
        AgentBackend::local(LocalCleanupModelKind::qwen35_4b_q4_k_m));
}

TEST(AgentBackend, CostOfAUsage)
{
    const AgentBackend sonnet = AgentBackend::claude(ClaudeAPIModel::sonnet);
    // One million of each of the four counts makes the result the plain sum of sonnet's four rates
    // per million. Leaving out or mixing up a rate moves it away from 22.05. The tolerance is
    // there because a sum of decimal fractions need not be exact in binary.
    EXPECT_NEAR(sonnet.estimatedCostUSD(ProviderUsage { 1000000, 1000000, 1000000, 1000000 }), 22.05, 1e-9);
    // A negative count must not turn into a negative cost, so -500 input tokens give exactly zero.
    EXPECT_DOUBLE_EQ(sonnet.estimatedCostUSD(ProviderUsage { -500, 0, 0, 0 }), 0.0);
    // With only the first count set, to a million, the cost is opus's input rate itself. The haiku
    // check below does the same for output with the second count.
    EXPECT_DOUBLE_EQ(
        AgentBackend::claude(ClaudeAPIModel::opus).estimatedCostUSD(ProviderUsage { 1000000, 0, 0, 0 }), 15.0);
    EXPECT_DOUBLE_EQ(
        AgentBackend::claude(ClaudeAPIModel::haiku).estimatedCostUSD(ProviderUsage { 0, 1000000, 0, 0 }), 5.0);
    // The counts are deliberately not zero, so the zero cost has to come from the backend being
    // local.
    EXPECT_DOUBLE_EQ(AgentBackend::local(LocalCleanupModelKind::qwen35_4b_q4_k_m)
                         .estimatedCostUSD(ProviderUsage { 1000000, 1000000, 0, 0 }),
        0.0);
}

TEST(AgentBackend, EncodedTextNamesTheKindAndTheModel)
{
    // This text is what gets written to the defaults, as kind, colon, raw model name. Changing
    // either half would leave choices that are already stored undecodable.
    EXPECT_EQ(AgentBackend::claude(ClaudeAPIModel::opus).encoded(), QStringLiteral("claude:claude-opus-4-7"));
    EXPECT_EQ(AgentBackend::local(LocalCleanupModelKind::qwen35_4b_q4_k_m).encoded(),
        QStringLiteral("local:qwen35_4b_q4_k_m"));
    // Going through allCases means that a model added to the enum is round-tripped without
    // touching this test. The loop below does the same for the local kinds.
    for (const ClaudeAPIModel model : ClaudeAPIModels::allCases()) {
        EXPECT_EQ(AgentBackend::decode(AgentBackend::claude(model).encoded()), AgentBackend::claude(model));
    }
    for (const LocalCleanupModelKind kind : allCases<LocalCleanupModelKind>()) {
        EXPECT_EQ(AgentBackend::decode(AgentBackend::local(kind).encoded()), AgentBackend::local(kind));
    }
}

TEST(AgentBackend, DecodingAcceptsOnlyAKnownKindWithAKnownModel)
{
    // A null optional means that the text must be refused as a whole; no row expects a partly
    // understood backend or a default. Falling back to a default is the job of
    // resolveFromDefaults, tested further down.
    const std::pair<const char*, std::optional<AgentBackend>> cases[] = {
        { "claude:claude-haiku-4-5", AgentBackend::claude(ClaudeAPIModel::haiku) },
        { "local:qwen35_4b_q4_k_m", AgentBackend::local(LocalCleanupModelKind::qwen35_4b_q4_k_m) },
        { "claude:gpt-4o", std::nullopt },
        { "local:", std::nullopt },
        { "claude", std::nullopt },
        { "", std::nullopt },
        { "openai:claude-haiku-4-5", std::nullopt },
        // the model must belong to the kind
        { "local:claude-opus-4-7", std::nullopt },
        { "claude:qwen35_4b_q4_k_m", std::nullopt },
        // split at the first colon only, and exact
        { "claude:claude-haiku-4-5:extra", std::nullopt },
        { "Claude:claude-haiku-4-5", std::nullopt },
        { "claude: claude-haiku-4-5", std::nullopt },
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(AgentBackend::decode(QString::fromUtf8(text)), expected) << text;
    }
}

TEST(AgentBackend, ResolvingFromTheDefaultsFallsBackToTheOlderModelKey)
{
    // One starting state of the defaults and what resolving must make of it. The two inputs are
    // optional so that an absent key differs from a present but useless value, and they are
    // QVariant so that a row can store something other than a string.
    struct Case {
        const char* name;
        std::optional<QVariant> agentBackend;
        std::optional<QVariant> claudeAPIModel;
        AgentBackend expected;
        // what "agentBackend" holds afterwards
        QString stored;
    };
    // The order of precedence is a decodable "agentBackend", then a known model under the older
    // key, then sonnet. For example, "local:tiny" does not decode, so the older key's haiku is
    // taken and "claude:claude-haiku-4-5" overwrites the bad text.
    const Case cases[] = {
        { "neither key", std::nullopt, std::nullopt, AgentBackend::claude(ClaudeAPIModel::sonnet),
            QStringLiteral("claude:claude-sonnet-4-6") },
        { "older key names opus", std::nullopt, QStringLiteral("claude-opus-4-7"),
            AgentBackend::claude(ClaudeAPIModel::opus), QStringLiteral("claude:claude-opus-4-7") },
        { "older key names no model", std::nullopt, QStringLiteral("claude-3-opus"),
            AgentBackend::claude(ClaudeAPIModel::sonnet), QStringLiteral("claude:claude-sonnet-4-6") },
        { "stored local backend", QStringLiteral("local:qwen35_2b_q4_k_m"), QStringLiteral("claude-haiku-4-5"),
            AgentBackend::local(LocalCleanupModelKind::qwen35_2b_q4_k_m), QStringLiteral("local:qwen35_2b_q4_k_m") },
        { "stored cloud backend wins over the older key", QStringLiteral("claude:claude-opus-4-7"),
            QStringLiteral("claude-haiku-4-5"), AgentBackend::claude(ClaudeAPIModel::opus),
            QStringLiteral("claude:claude-opus-4-7") },
        { "undecodable backend is replaced", QStringLiteral("local:tiny"), QStringLiteral("claude-haiku-4-5"),
            AgentBackend::claude(ClaudeAPIModel::haiku), QStringLiteral("claude:claude-haiku-4-5") },
        { "a number is no backend", qint64(7), std::nullopt, AgentBackend::claude(ClaudeAPIModel::sonnet),
            QStringLiteral("claude:claude-sonnet-4-6") },
    };
    for (const Case& c : cases) {
        // Each row gets its own object, because resolving writes to it. The first row depends on a
        // new one holding neither key.
        UserDefaults defaults;
        if (c.agentBackend) {
            defaults.set(QStringLiteral("agentBackend"), *c.agentBackend);
        }
        if (c.claudeAPIModel) {
            defaults.set(QStringLiteral("claudeAPIModel"), *c.claudeAPIModel);
        }
        EXPECT_EQ(AgentBackend::resolveFromDefaults(defaults), c.expected) << c.name;
        // This has to come after the resolve above, which stores its decision even when it only
        // fell back to the default.
        EXPECT_EQ(defaults.string(QStringLiteral("agentBackend")), c.stored) << c.name;
        // the older key is only read
        EXPECT_EQ(defaults.object(QStringLiteral("claudeAPIModel")), c.claudeAPIModel) << c.name;
        // a second resolve reads what the first one stored
        EXPECT_EQ(AgentBackend::resolveFromDefaults(defaults), c.expected) << c.name;
    }
}

TEST(AgentBackend, TheKeysAreTheApplicationSettingsKeys)
{
    // The backend and the application settings each name these keys. If the names drifted apart, a
    // choice saved through one would not be found through the other.
    EXPECT_EQ(AgentBackend::defaultsKey(), AppSettings::Keys::agentBackend);
    EXPECT_EQ(AgentBackend::legacyModelDefaultsKey(), AppSettings::Keys::claudeAPIModel);
}
