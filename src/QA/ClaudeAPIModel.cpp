#include "QA/ClaudeAPIModel.h"

QString ClaudeAPIModels::shortDisplayName(ClaudeAPIModel model)
{
    switch (model) {
    case ClaudeAPIModel::opus:
        return QStringLiteral("Opus 4.7");
    case ClaudeAPIModel::sonnet:
        return QStringLiteral("Sonnet 4.6");
    case ClaudeAPIModel::haiku:
        return QStringLiteral("Haiku 4.5");
    }
    return {};
}
