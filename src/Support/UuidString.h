#pragma once
#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

// UUIDs in canonical text form: 36 characters, upper-case hexadecimal, no braces.
struct UuidString {
    static QString make();
    static QString from(const QUuid& uuid);
    // Accepts the canonical form in either case; anything else gives nothing.
    static std::optional<QUuid> parse(QStringView text);
};
