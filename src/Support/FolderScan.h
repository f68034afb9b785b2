#pragma once
#include "Support/FileStampCache.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QString>

#include <functional>
#include <optional>

// One folder's direct entries with their stat, read with one directory handle (names stat'ed
// relative to it, symbolic links followed as QFileInfo does). "." and ".." are left out; names
// beginning with "." only when hidden ones are asked for. Any thread.
//
// A scan is kept for every folder of a large archive (FolderScanCache), so an entry holds only its
// name: its path is made when asked for (`path`).
struct FolderScan {
    struct Entry {
        QString name;
        bool isDir = false;
        // None when the entry cannot be stat'ed (a dangling link).
        std::optional<FileStamp> stamp;
    };

    bool listed = false;
    FileStamp folderStamp;
    // The folder as given, ending in "/".
    QString prefix;
    QList<Entry> entries;

    // The entry's path: the folder as given, then its name.
    QString path(const Entry& entry) const { return prefix + entry.name; }

    static FolderScan read(const QString& folder, bool includeHidden);
    // Whether the folder and every entry still have the stamps of `earlier`: one stat of the
    // folder, then one per entry (no listing). A folder's stamp changes when an entry is added,
    // removed or renamed; an entry's when its content changes.
    static bool unchangedSince(const QString& folder, const FolderScan& earlier);
};

// What was made from a folder's listing (and the files in it), kept while the folder and every
// entry keep their stamps, so an unchanged folder costs one stat per entry and no allocation.
// A pass forgets the folders it did not see (`beginPass`/`endPass`). Any thread: the lock guards
// the entries only; listing and `make` run unlocked.
template <typename Result> class FolderScanCache {
public:
    quint64 beginPass()
    {
        QMutexLocker locker(&lock_);
        return ++pass_;
    }
    void endPass(quint64 pass)
    {
        QMutexLocker locker(&lock_);
        folders_.removeIf([pass](const auto& entry) { return entry.value().pass < pass; });
    }

    // `make(scan)` for a folder that changed (or that this cache has not seen); the stored result
    // otherwise. A folder that cannot be listed is made from an empty scan every time.
    Result value(const QString& folder, bool includeHidden, const std::function<Result(const FolderScan&)>& make)
    {
        std::optional<Stored> earlier;
        {
            QMutexLocker locker(&lock_);
            if (auto found = folders_.find(folder); found != folders_.end() && found->includeHidden == includeHidden) {
                earlier = *found;
            }
        }
        if (earlier && FolderScan::unchangedSince(folder, earlier->scan)) {
            QMutexLocker locker(&lock_);
            if (auto found = folders_.find(folder); found != folders_.end()) {
                found->pass = pass_;
            }
            return earlier->result;
        }
        FolderScan scan = FolderScan::read(folder, includeHidden);
        Result result = make(scan);
        if (scan.listed) {
            QMutexLocker locker(&lock_);
            folders_.insert(folder, Stored { std::move(scan), result, includeHidden, pass_ });
        }
        return result;
    }

private:
    struct Stored {
        FolderScan scan;
        Result result;
        bool includeHidden = false;
        quint64 pass = 0;
    };

    QMutex lock_;
    QHash<QString, Stored> folders_;
    quint64 pass_ = 0;
};
