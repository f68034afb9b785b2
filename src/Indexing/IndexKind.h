#pragma once
#include <QJsonValue>
#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

struct WikiKindSpec;

// One kind of dossier index, named by its slug (its raw value), which is also its folder under
// ".indexes". Any text makes a kind; nothing checks that it is registered. What a kind means
// (display name, icon, definition) comes from the kind registry, read afresh on every use. Its
// JSON form is the bare raw value. Any thread.
struct IndexKind {
    QString rawValue;

    IndexKind() = default;
    explicit IndexKind(QString rawValue)
        : rawValue(std::move(rawValue))
    {
    }

    static IndexKind people() { return IndexKind(QStringLiteral("people")); }
    // `people` first, then the registered custom kinds in the registry's order.
    static QList<IndexKind> allCases();

    WikiKindSpec kindSpec() const;
    QString displayName() const;
    QString iconSystemName() const;
    QString subdirectory() const { return rawValue; }
    QString id() const { return rawValue; }

    QJsonValue toJson() const { return QJsonValue(rawValue); }
    // Any string; anything else gives nothing.
    static std::optional<IndexKind> fromJson(const QJsonValue& value);

    friend bool operator==(const IndexKind&, const IndexKind&) = default;
    friend size_t qHash(const IndexKind& kind, size_t seed = 0) { return qHash(kind.rawValue, seed); }
};

Q_DECLARE_METATYPE(IndexKind)
