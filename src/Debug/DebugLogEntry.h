#pragma once
#include "Debug/DebugLogCategory.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>

// One line of the debug log.
struct DebugLogEntry {
    QUuid id;
    QDateTime timestamp; // UTC, when the store recorded the line
    DebugLogCategory category = DebugLogCategory::model;
    QString message; // exactly as passed, line breaks included
    // Kept through the sensitive channel: shown while kept, never written to the log file.
    // Not stored and not part of equality.
    bool sensitive = false;

    // A new line with a fresh random id, stamped now.
    static DebugLogEntry make(DebugLogCategory category, QString message, bool sensitive = false);

    // Compact JSON object with the members in the order id, timestamp, category, message: the id
    // in upper-case canonical form, the timestamp in seconds since 2001-01-01 UTC with fraction.
    QByteArray toJson() const;
    // Accepts the members in any order; nothing for a missing or wrongly typed member, an
    // unknown category or an id that is not a UUID.
    static std::optional<DebugLogEntry> fromJson(const QJsonValue& json);

    friend bool operator==(const DebugLogEntry& a, const DebugLogEntry& b)
    {
        return a.id == b.id && a.timestamp == b.timestamp && a.category == b.category && a.message == b.message;
    }
};
