#pragma once
#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>
#include <optional>
#include <vector>

struct sqlite3;

// The archive search's word index, kept on disk between runs so that a search reads the few
// notes it shows instead of every note. One SQLite file per archive folder in the given folder
// (the app's cache): per listed file its stamp (modification second and size), whether it reads
// as text, its line count and title; per word of the files' lines, the files that hold it with
// its count in each of their chunks. What a word is, how a file is cut into chunks and how a
// chunk scores is the search's business (`WikiSearchService`); the index only keeps what it is
// given and answers lookups.
//
// The notes stay the only truth: the search compares each listed file's stamp with the stamp
// kept for it and hands in what changed. The file is made again from nothing when it is missing,
// of another version or another folder, cut short (a half-written copy) or reported damaged by
// SQLite at any point; until it is filled again the search reads the notes itself. Owner-only
// (it holds the notes' words).
//
// Any thread. A `Session` holds one archive's store for its thread while it lives, so a search
// sees one state of it; keep sessions short (the background build takes one per batch).
class ArchiveSearchIndex {
public:
    struct File {
        qint64 id = 0;
        QString relativePath;
        qint64 modificationSeconds = 0;
        qint64 size = 0;
        // read as UTF-8 text: only such files have chunks
        bool readable = false;
        qint64 lineCount = 0;
        QString title;
    };
    // A file to store, with each of its words' counts per chunk (one byte per chunk, in chunk
    // order, capped at 255).
    struct IndexedFile {
        File file;
        std::vector<std::pair<QString, QByteArray>> wordCounts;
    };
    // One file's counts of a word, per chunk.
    struct Posting {
        qint64 file = 0;
        QByteArray counts;
    };
    enum class Placement {
        anywhere,
        atStart,
        atEnd,
    };

    class Store;
    class Session {
    public:
        ~Session();
        Session(const Session&) = delete;
        Session& operator=(const Session&) = delete;

        // The files kept, by relative path.
        const QHash<QString, File>& files() const;
        // Stores `changed` (replacing what was kept of each) and forgets `removed` (relative paths),
        // all or nothing. False when the write failed; a damaged file is then made again empty.
        bool apply(const std::vector<IndexedFile>& changed, const QStringList& removed);
        // The files that hold `word`; none when the lookup failed (the file is then made again).
        std::optional<std::vector<Posting>> postings(const QString& word);
        // The words kept that hold `part` where `placement` says; none when the lookup failed.
        std::optional<QStringList> wordsWith(const QString& part, Placement placement);

    private:
        friend class ArchiveSearchIndex;
        explicit Session(std::shared_ptr<Store> store);
        std::shared_ptr<Store> store_;
        QMutexLocker<QMutex> locker_;
    };

    explicit ArchiveSearchIndex(QString folder);
    ~ArchiveSearchIndex();

    // The index the app keeps (none unless the app's wiring set one: tests and tools run without).
    static std::shared_ptr<ArchiveSearchIndex> shared();
    static void setShared(std::shared_ptr<ArchiveSearchIndex> index);

    // The file that holds the index of `archiveRoot`.
    QString fileFor(const QString& archiveRoot) const;

    // The store of `archiveRoot` for this thread, opened (or made) on first use; none when no
    // file can be opened or made there (then the search reads the notes itself).
    std::unique_ptr<Session> session(const QString& archiveRoot);

private:
    QString folder_;
    QMutex lock_;
    QHash<QString, std::shared_ptr<Store>> stores_;
};
