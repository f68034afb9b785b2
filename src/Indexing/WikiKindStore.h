#pragma once
#include "Indexing/WikiKindSpec.h"

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The registry of wiki kinds: the built-in `people` and the user's custom kinds, stored as a
// JSON array in "<archive>/.indexes/_kinds.json". The archive root is resolved again at every
// read, so moving the archive shows the other folder's kinds at the next call. The decoded list
// is cached by the file's path and modification date: a repeated read costs one file-attribute
// look-up until the file changes.
//
// Any thread: one non-recursive lock guards the cache and every file access. A missing,
// unreadable or undecodable file (one bad element is enough) gives no custom kinds; an element
// with the slug "people" never redefines the built-in kind.
class WikiKindStore {
public:
    using SaveDirResolver = std::function<QString()>;

    // The archive-folder setting: the folder the user chose, else the default in Documents.
    WikiKindStore();
    explicit WikiKindStore(SaveDirResolver saveDirResolver);

    // The process's store. `setShared` swaps it (tests) and returns the one it replaced.
    static std::shared_ptr<WikiKindStore> shared();
    static std::shared_ptr<WikiKindStore> setShared(std::shared_ptr<WikiKindStore> store);

    // `people` first, then the custom kinds in file order.
    QList<WikiKindSpec> allKinds();
    // Whether any kind has exactly this slug.
    bool kindExists(const QString& slug);
    // `people` for "people" (without reading the disk), else the first custom kind with that
    // slug, else the fallback spec of the slug.
    WikiKindSpec spec(const QString& slug);

    QString kindsURL() const;

private:
    QList<WikiKindSpec> customKinds();
    QList<WikiKindSpec> loadCustomKindsLocked();

    QMutex lock;
    SaveDirResolver saveDirResolver;
    std::optional<QList<WikiKindSpec>> cachedKinds;
    std::optional<QDateTime> cachedKindsMtime;
    std::optional<QString> cachedKindsDir;
};
