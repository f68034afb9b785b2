#pragma once
#include "Cleanup/LocalCleanupModelKind.h"
#include "QA/ClaudeAPIModel.h"
#include "QA/ProviderUsage.h"

#include <QString>

#include <optional>
#include <variant>

class UserDefaults;

// The backend that answers agent questions: a cloud model or a local model. Also the one table
// of the local models' short display names that pages, logs and usage records show.
//
// The choice persists in the user defaults as "claude:<model id>" or "local:<kind>" under
// "agentBackend"; "claudeAPIModel" is the older key that held only a cloud model id.
class AgentBackend {
public:
    static AgentBackend claude(ClaudeAPIModel model) { return AgentBackend(model); }
    static AgentBackend local(LocalCleanupModelKind kind) { return AgentBackend(kind); }

    const std::variant<ClaudeAPIModel, LocalCleanupModelKind>& value() const { return value_; }
    bool isLocal() const { return std::holds_alternative<LocalCleanupModelKind>(value_); }
    // "claude:" + the model's raw value, or "local:" + the kind's raw value.
    QString encoded() const;
    // The backend a persisted text names: split at its first ":", "claude" with a cloud model id
    // or "local" with a local kind; nothing for any other text.
    static std::optional<AgentBackend> decode(const QString& text);
    // The stored backend when "agentBackend" decodes (nothing is written then). Otherwise the
    // cloud model named under "claudeAPIModel" (sonnet when it names none, and when the key is
    // absent), which is then written under "agentBackend" in place of what was there.
    static AgentBackend resolveFromDefaults(UserDefaults& defaults);
    // The user-defaults keys read above.
    static QString defaultsKey() { return QStringLiteral("agentBackend"); }
    static QString legacyModelDefaultsKey() { return QStringLiteral("claudeAPIModel"); }
    QString shortDisplayName() const;
    // The dollar cost of a usage: 0 for a local model; for a cloud model input at its price
    // (negative counts as 0), cache reads at a tenth of it, cache writes at 1.25 times it, and
    // output at the output price, added in that order, unrounded.
    double estimatedCostUSD(const ProviderUsage& usage) const;

    // "Qwen 3.5 0.8B", "Qwen 3.5 2B", "Qwen 3.5 4B", "DeepSeek R1 7B", "Gemma 4 12B MLX"
    static QString localDisplayName(LocalCleanupModelKind kind);

    bool operator==(const AgentBackend&) const = default;

private:
    explicit AgentBackend(std::variant<ClaudeAPIModel, LocalCleanupModelKind> value)
        : value_(value)
    {
    }
    std::variant<ClaudeAPIModel, LocalCleanupModelKind> value_;
};
