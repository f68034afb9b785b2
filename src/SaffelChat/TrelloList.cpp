/*
 * Converts a list to and from JSON. Reading checks only that both members are strings, so empty
 * ones pass and other members are ignored.
 */
#include "SaffelChat/TrelloList.h"

QJsonObject TrelloList::toJson() const
{
    return QJsonObject { { QStringLiteral("id"), id }, { QStringLiteral("name"), name } };
}

std::optional<TrelloList> TrelloList::fromJson(const QJsonObject& object)
{
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue name = object.value(QStringLiteral("name"));
    if (!id.isString() || !name.isString()) {
        return std::nullopt;
    }
    return TrelloList { id.toString(), name.toString() };
}
