#pragma once
#include "SaffelChat/TrelloList.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// One of the user's Trello boards with its open lists, in the order Trello gave them. Kept only
// in memory (AppState::trelloBoards); its JSON form has the members "id", "name" and "lists",
// all required when read.
struct TrelloBoard {
    QString id;
    QString name;
    QList<TrelloList> lists;

    QJsonObject toJson() const;
    static std::optional<TrelloBoard> fromJson(const QJsonObject& object);

    friend bool operator==(const TrelloBoard&, const TrelloBoard&) = default;
};
