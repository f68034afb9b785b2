#include "QA/QAUsage.h"

QAUsage QAUsage::local(const QString& modelDisplayName, std::int64_t inputTokens, std::int64_t outputTokens)
{
    return QAUsage{modelDisplayName, inputTokens, outputTokens, 0, 0, 0, true};
}
