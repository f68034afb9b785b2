#pragma once
#include <QJsonObject>
#include <QString>

#include <optional>

// One open list of a Trello board. Its JSON form has the members "id" and "name"; both are
// required when read.
struct TrelloList {
    QString id;
    QString name;

    QJsonObject toJson() const;
    static std::optional<TrelloList> fromJson(const QJsonObject& object);

    friend bool operator==(const TrelloList&, const TrelloList&) = default;
};
