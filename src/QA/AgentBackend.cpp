/*
 * Turns the choice of answering model into text and back, restores it from the user defaults, and
 * gives its display name and cost. Each operation branches on which of two alternatives the
 * variant holds. Restoring tries the current key first and falls back to the older one, storing
 * the result so that later calls can use the current key.
 */
#include "QA/AgentBackend.h"

#include "Support/UserDefaults.h"

#include <algorithm>

namespace {

// Both encoded() and decode() use these prefixes, so changing one makes choices already stored
// under it unreadable.
const QString claudePrefix = QStringLiteral("claude");
const QString localPrefix = QStringLiteral("local");

} // namespace

QString AgentBackend::encoded() const
{
    if (const auto* model = std::get_if<ClaudeAPIModel>(&value_)) {
        return claudePrefix + QLatin1Char(':') + rawValue(*model);
    }
    // Exactly two alternatives exist, so std::get matches here; a third one would make it throw.
    return localPrefix + QLatin1Char(':') + rawValue(std::get<LocalCleanupModelKind>(value_));
}

std::optional<AgentBackend> AgentBackend::decode(const QString& text)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        return std::nullopt;
    }
    // Later colons stay in the name: "local:a:b" splits into "local" and "a:b". The comparison is
    // case-sensitive, so "Local:a" decodes to nothing.
    const QStringView kind = QStringView(text).left(colon);
    const QStringView name = QStringView(text).mid(colon + 1);
    if (kind == claudePrefix) {
        if (const auto model = ClaudeAPIModels::fromRawValue(name)) {
            return claude(*model);
        }
    } else if (kind == localPrefix) {
        if (const auto local = fromRawValue<LocalCleanupModelKind>(name)) {
            return AgentBackend::local(*local);
        }
    }
    return std::nullopt;
}

AgentBackend AgentBackend::resolveFromDefaults(UserDefaults& defaults)
{
    if (const auto stored = defaults.string(defaultsKey())) {
        if (const auto backend = decode(*stored)) {
            return *backend;
        }
    }
    // Two fallbacks: the first covers an absent key, the one on the next line an id that matches
    // no model.
    const QString modelID = defaults.string(legacyModelDefaultsKey()).value_or(rawValue(ClaudeAPIModels::defaultModel));
    const ClaudeAPIModel model = ClaudeAPIModels::fromRawValue(modelID).value_or(ClaudeAPIModels::defaultModel);
    const AgentBackend backend = claude(model);
    defaults.set(defaultsKey(), backend.encoded());
    return backend;
}

QString AgentBackend::shortDisplayName() const
{
    if (const auto* model = std::get_if<ClaudeAPIModel>(&value_)) {
        return ClaudeAPIModels::shortDisplayName(*model);
    }
    return localDisplayName(std::get<LocalCleanupModelKind>(value_));
}

double AgentBackend::estimatedCostUSD(const ProviderUsage& usage) const
{
    const auto* model = std::get_if<ClaudeAPIModel>(&value_);
    if (model == nullptr) {
        return 0;
    }
    const double p = ClaudeAPIModels::inputPricePerMillion(*model);
    const double q = ClaudeAPIModels::outputPricePerMillion(*model);
    // The sum runs in floating point, so reordering the terms could change the last digits. With p
    // at 3 and q at 15, a million input tokens, a million cache reads and 100000 output tokens
    // cost 3 + 0.3 + 1.5 = 4.8.
    double cost = p * double(std::max<qint64>(0, usage.inputTokens)) / 1000000.0;
    cost += p * double(usage.cacheReadTokens) * 0.1 / 1000000.0;
    cost += p * double(usage.cacheWriteTokens) * 1.25 / 1000000.0;
    cost += q * double(usage.outputTokens) / 1000000.0;
    return cost;
}

QString AgentBackend::localDisplayName(LocalCleanupModelKind kind)
{
    // Without a default case, compiler warnings can point out a newly added kind that has no name
    // here.
    switch (kind) {
    case LocalCleanupModelKind::qwen35_0_8b_q4_k_m:
        return QStringLiteral("Qwen 3.5 0.8B");
    case LocalCleanupModelKind::qwen35_2b_q4_k_m:
        return QStringLiteral("Qwen 3.5 2B");
    case LocalCleanupModelKind::qwen35_4b_q4_k_m:
        return QStringLiteral("Qwen 3.5 4B");
    case LocalCleanupModelKind::deepseek_r1_qwen_7b_q4_k_m:
        return QStringLiteral("DeepSeek R1 7B");
    case LocalCleanupModelKind::gemma4_12b_it_optiq_4bit_mlx:
        return QStringLiteral("Gemma 4 12B MLX");
    }
    return {};
}
