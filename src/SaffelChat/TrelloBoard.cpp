/*
 * Converts a board to and from JSON, leaving each list to TrelloList's own conversion. Reading is
 * all or nothing: one entry that is not a valid list rejects the whole board.
 */
#include "SaffelChat/TrelloBoard.h"

#include <QJsonArray>

QJsonObject TrelloBoard::toJson() const
{
    QJsonArray encodedLists;
    for (const TrelloList& list : lists) {
        encodedLists.append(list.toJson());
    }
    return QJsonObject { { QStringLiteral("id"), id }, { QStringLiteral("name"), name },
        { QStringLiteral("lists"), encodedLists } };
}

std::optional<TrelloBoard> TrelloBoard::fromJson(const QJsonObject& object)
{
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue name = object.value(QStringLiteral("name"));
    const QJsonValue lists = object.value(QStringLiteral("lists"));
    // An empty array passes and gives a board without lists, while a missing "lists" member does
    // not.
    if (!id.isString() || !name.isString() || !lists.isArray()) {
        return std::nullopt;
    }
    TrelloBoard board { id.toString(), name.toString(), {} };
    for (const QJsonValue& entry : lists.toArray()) {
        auto list = entry.isObject() ? TrelloList::fromJson(entry.toObject()) : std::nullopt;
        if (!list) {
            return std::nullopt;
        }
        board.lists.append(std::move(*list));
    }
    return board;
}
