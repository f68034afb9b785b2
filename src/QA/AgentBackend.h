#pragma once
#include "Cleanup/LocalCleanupModelKind.h"
#include "QA/ClaudeAPIModel.h"
#include "QA/ProviderUsage.h"

#include <QString>

#include <variant>

// The backend that answers agent questions: a cloud model or a local model. Also the one table
// of the local models' short display names that pages, logs and usage records show.
class AgentBackend {
public:
    static AgentBackend claude(ClaudeAPIModel model) { return AgentBackend(model); }
    static AgentBackend local(LocalCleanupModelKind kind) { return AgentBackend(kind); }

    const std::variant<ClaudeAPIModel, LocalCleanupModelKind>& value() const { return value_; }
    bool isLocal() const { return std::holds_alternative<LocalCleanupModelKind>(value_); }
    QString shortDisplayName() const;
    // The dollar cost of a usage: 0 for a local model; for a cloud model input at its price
    // (negative counts as 0), cache reads at a tenth of it, cache writes at 1.25 times it, and
    // output at the output price, added in that order, unrounded.
    double estimatedCostUSD(const ProviderUsage& usage) const;

    // "Qwen 3.5 0.8B", "Qwen 3.5 2B", "Qwen 3.5 4B", "DeepSeek R1 7B", "Gemma 4 12B MLX"
    static QString localDisplayName(LocalCleanupModelKind kind);

    bool operator==(const AgentBackend&) const = default;

private:
    explicit AgentBackend(std::variant<ClaudeAPIModel, LocalCleanupModelKind> value) : value_(value) {}
    std::variant<ClaudeAPIModel, LocalCleanupModelKind> value_;
};
