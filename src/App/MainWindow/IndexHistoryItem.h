#pragma once
#include "Indexing/IndexKind.h"

#include <QHashFunctions>
#include <QString>

// One dossier file of an index kind as the sidebar lists it. Its identity is the kind's raw
// value, "/" and the slug, so one slug in two kinds gives two items. A value; any thread.
struct IndexHistoryItem {
    IndexKind kind;
    QString slug;
    QString canonicalName;
    QString fileURL;

    QString id() const { return kind.rawValue + u'/' + slug; }

    friend bool operator==(const IndexHistoryItem&, const IndexHistoryItem&) = default;
    friend size_t qHash(const IndexHistoryItem& item, size_t seed = 0)
    {
        return qHashMulti(seed, item.kind, item.slug, item.canonicalName, item.fileURL);
    }
};
