#pragma once
#include <QDateTime>
#include <QString>

#include <optional>

// ISO 8601 internet date-times (RFC 3339) as the archive's files store them: written in UTC with
// whole seconds and a "Z" (2026-07-16T09:30:00Z); read only in the strict form date "T" time
// with an optional fraction and a zone "Z" or an offset, never Qt's looser ISO variants.
struct InternetDateTime {
    static QString format(const QDateTime& date);
    static std::optional<QDateTime> parse(const QString& text);
};
