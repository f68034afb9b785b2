#pragma once
#include <QString>
#include <QtGlobal>

// The token usage and estimated cost of one model run. A producer may report it several times
// during a run; each record holds the totals so far and replaces the one before.
struct QAUsage {
    QString modelDisplayName;
    qint64 inputTokens = 0;
    qint64 outputTokens = 0;
    qint64 cacheReadTokens = 0;
    qint64 cacheWriteTokens = 0;
    double estimatedCostUSD = 0;
    bool isLocal = false;

    // A run on the on-device model: no cache counts, no cost.
    static QAUsage local(const QString& modelDisplayName, qint64 inputTokens, qint64 outputTokens);

    friend bool operator==(const QAUsage&, const QAUsage&) = default;
};
