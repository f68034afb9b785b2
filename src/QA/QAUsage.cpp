/*
 * Fills QAUsage by position, so the values must follow its field order.
 */
#include "QA/QAUsage.h"

QAUsage QAUsage::local(const QString& modelDisplayName, qint64 inputTokens, qint64 outputTokens)
{
    return QAUsage { modelDisplayName, inputTokens, outputTokens, 0, 0, 0, true };
}
