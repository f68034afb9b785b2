#pragma once
#include <QString>

#include <cstdint>

// The token usage and cost of one model run: what a question, an index build or a wiki run
// reports. Local runs cost nothing and carry no cache counts.
struct QAUsage {
    QString modelDisplayName;
    std::int64_t inputTokens = 0;
    std::int64_t outputTokens = 0;
    std::int64_t cacheReadTokens = 0;
    std::int64_t cacheWriteTokens = 0;
    double estimatedCostUSD = 0;
    bool isLocal = false;

    // A run of the on-device model: the counts given, cache counts 0, cost 0, local.
    static QAUsage local(const QString& modelDisplayName, std::int64_t inputTokens, std::int64_t outputTokens);

    // Field by field; the cost compared exactly.
    bool operator==(const QAUsage&) const = default;
};
