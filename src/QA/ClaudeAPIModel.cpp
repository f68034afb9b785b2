/*
 * Answers what a picker or a cost display asks about a cloud model, with one switch over the enum
 * per function, so a new model needs a case in all four.
 */
#include "QA/ClaudeAPIModel.h"

QString ClaudeAPIModels::displayName(ClaudeAPIModel model)
{
    switch (model) {
    case ClaudeAPIModel::opus:
        return QStringLiteral("Claude Opus 4.7 (best quality)");
    case ClaudeAPIModel::sonnet:
        return QStringLiteral("Claude Sonnet 4.6 (balanced)");
    case ClaudeAPIModel::haiku:
        return QStringLiteral("Claude Haiku 4.5 (fastest)");
    }
    // Reached only by a value outside the three enumerators, which gets an empty name.
    return {};
}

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

double ClaudeAPIModels::inputPricePerMillion(ClaudeAPIModel model)
{
    switch (model) {
    case ClaudeAPIModel::opus:
        return 15;
    case ClaudeAPIModel::sonnet:
        return 3;
    case ClaudeAPIModel::haiku:
        return 1;
    }
    // Such a value is priced at 0, so a cost multiplied from it comes out as free instead of
    // failing.
    return 0;
}

double ClaudeAPIModels::outputPricePerMillion(ClaudeAPIModel model)
{
    switch (model) {
    case ClaudeAPIModel::opus:
        return 75;
    case ClaudeAPIModel::sonnet:
        return 15;
    case ClaudeAPIModel::haiku:
        return 5;
    }
    return 0;
}
