#pragma once
#include <QMetaType>
#include <QString>

// The kind of an index dossier, by its stored text. The people index is `people()`.
struct IndexKind {
    QString rawValue;

    static IndexKind people() { return IndexKind{QStringLiteral("people")}; }
    friend bool operator==(const IndexKind&, const IndexKind&) = default;
};

Q_DECLARE_METATYPE(IndexKind)
