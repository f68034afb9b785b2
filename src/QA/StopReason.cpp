/*
 * Maps wire text to a stop reason by exact, case-sensitive comparison, so "End_Turn" becomes
 * `other`.
 */
#include "QA/StopReason.h"

StopReason StopReason::fromWire(const QString& value)
{
    if (value == QLatin1String("end_turn")) {
        return endTurn();
    }
    if (value == QLatin1String("tool_use")) {
        return toolUse();
    }
    if (value == QLatin1String("max_tokens")) {
        return maxTokens();
    }
    return other(value);
}
