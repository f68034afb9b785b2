#pragma once
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QString>

#include <sys/stat.h>

#include <optional>
#include <utility>
#include <vector>

// What was read from a file, kept while the file keeps its size and modification time, so a
// listing that reads every file again reads only the changed ones. A read goes in passes:
// `beginPass` before the listing, `endPass` after it forgets the files the pass did not see
// (deleted ones). Any thread: one lock guards the entries; the read itself runs unlocked, so two
// threads may read one file at once and the later store wins.
struct FileStamp {
    qint64 size = -1;
    qint64 modifiedNanoseconds = 0;

    // Both of the file's current stat; none when it cannot be stat'ed.
    static std::optional<FileStamp> of(const QString& path)
    {
        struct stat status { };
        if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
            return std::nullopt;
        }
        return of(status);
    }
    static FileStamp of(const struct stat& status)
    {
        return FileStamp { qint64(status.st_size),
            qint64(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec };
    }

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

template <typename T> class FileStampCache {
public:
    quint64 beginPass()
    {
        QMutexLocker locker(&lock_);
        return ++pass_;
    }

    // Forgets the entries that no pass since `pass` began has looked at.
    void endPass(quint64 pass)
    {
        QMutexLocker locker(&lock_);
        changes_ += quint64(entries_.removeIf([pass](const auto& entry) { return entry.value().pass < pass; }));
    }

    // Stores what an earlier process read from `path` at `stamp` (a cache kept on disk), unless a
    // value is stored already; not counted as a change, and forgotten by the next pass that does
    // not look at it.
    void seed(const QString& path, const FileStamp& stamp, T value)
    {
        QMutexLocker locker(&lock_);
        if (!entries_.contains(path)) {
            entries_.insert(path, Entry { stamp, std::move(value), 0 });
        }
    }
    // How many values were read afresh or forgotten so far: a caller that keeps the cache on disk
    // writes it again when this has grown.
    quint64 changes() const
    {
        QMutexLocker locker(&lock_);
        return changes_;
    }
    // Every stored path with its stamp and value.
    template <typename Visit> void forEach(Visit&& visit) const
    {
        QMutexLocker locker(&lock_);
        for (auto it = entries_.cbegin(); it != entries_.cend(); ++it) {
            visit(it.key(), it->stamp, it->value);
        }
    }

    // The stored value while the stamp matches, else `read(path)` stored under the stamp. A file
    // that cannot be stat'ed is read every time.
    template <typename Read> T value(const QString& path, Read&& read)
    {
        return value(path, FileStamp::of(path), std::forward<Read>(read));
    }

    // The same with the file's stamp already taken (from a folder listing).
    template <typename Read> T value(const QString& path, const std::optional<FileStamp>& stamp, Read&& read)
    {
        if (!stamp) {
            return read(path);
        }
        {
            QMutexLocker locker(&lock_);
            auto found = entries_.find(path);
            if (found != entries_.end() && found->stamp == *stamp) {
                found->pass = pass_;
                return found->value;
            }
        }
        T fresh = read(path);
        QMutexLocker locker(&lock_);
        entries_.insert(path, Entry { *stamp, fresh, pass_ });
        ++changes_;
        return fresh;
    }

    // Marks the stored values of the files of `items` (`pathOf(item)`) as looked at by this pass,
    // so that `endPass` keeps them: files known to be unchanged without a look at each (those of
    // a folder whose listing was kept because nothing in it changed).
    template <typename Items, typename PathOf> void keep(const Items& items, PathOf&& pathOf)
    {
        QMutexLocker locker(&lock_);
        for (const auto& item : items) {
            if (auto found = entries_.find(pathOf(item)); found != entries_.end()) {
                found->pass = pass_;
            }
        }
    }

    // `value` for many files at once, `paths[i]` at `stamps[i]`, each path replaced by the path as
    // the cache keeps it: the lock is taken twice in all, not once or twice per file, so that
    // listings of many files on several threads do not queue for it file by file.
    template <typename Read>
    std::vector<T> values(QList<QString>& paths, const QList<std::optional<FileStamp>>& stamps, Read&& read)
    {
        std::vector<T> found(size_t(paths.size()));
        std::vector<qsizetype> missing;
        {
            QMutexLocker locker(&lock_);
            for (qsizetype i = 0; i < paths.size(); ++i) {
                auto stored = stamps[i] ? entries_.find(paths[i]) : entries_.end();
                if (stored != entries_.end() && stored->stamp == *stamps[i]) {
                    stored->pass = pass_;
                    found[size_t(i)] = stored->value;
                    paths[i] = stored.key();
                } else {
                    missing.push_back(i);
                }
            }
        }
        if (missing.empty()) {
            return found;
        }
        for (const qsizetype i : missing) {
            found[size_t(i)] = read(std::as_const(paths[i]));
        }
        QMutexLocker locker(&lock_);
        for (const qsizetype i : missing) {
            if (stamps[i]) {
                const auto stored = entries_.insert(paths[i], Entry { *stamps[i], found[size_t(i)], pass_ });
                ++changes_;
                paths[i] = stored.key();
            }
        }
        return found;
    }

    qsizetype size() const
    {
        QMutexLocker locker(&lock_);
        return entries_.size();
    }

private:
    struct Entry {
        FileStamp stamp;
        T value;
        quint64 pass = 0;
    };

    mutable QMutex lock_;
    QHash<QString, Entry> entries_;
    quint64 pass_ = 0;
    quint64 changes_ = 0;
};
