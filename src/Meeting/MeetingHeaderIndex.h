#pragma once
#include "Meeting/MeetingHistory.h"
#include "Support/FileStampCache.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>

#include <memory>
#include <optional>

class SerialQueue;

// The note headers of the archive listing (each note's title and Granola mark) kept on disk
// between runs, so that a start stats every note but opens only the notes that changed since the
// last run. One file per archive folder in the given folder (the app's cache); the notes stay the
// only truth: an entry counts only while its note keeps the size and modification time it was
// read at, and an index file that is missing, of another version, cut short or damaged in any way
// (its checksum) is taken as empty, so that every header is read from the notes again and the
// file is written anew.
//
// The file: "VSNH", a version, the archive folder, then per note its path inside the folder, its
// stamp and its header, then the FNV-1a hash of all that. Owner-only (it holds note titles).
//
// Any thread. Writes run on a queue of their own, so the listing that asks for one does not wait
// for it; the destructor finishes the queued writes.
class MeetingHeaderIndex {
public:
    struct Entry {
        QString path;
        FileStamp stamp;
        MeetingHistory::Header header;
    };

    explicit MeetingHeaderIndex(QString folder);
    ~MeetingHeaderIndex();

    // The index the app keeps (none unless the app's wiring set one: tests and tools run
    // without).
    static std::shared_ptr<MeetingHeaderIndex> shared();
    static void setShared(std::shared_ptr<MeetingHeaderIndex> index);

    // The file that holds the index of `archiveFolder`.
    QString fileFor(const QString& archiveFolder) const;

    // The entries stored for `archiveFolder`; none when the file is missing or unreadable.
    QList<Entry> load(const QString& archiveFolder) const;
    // Replaces the stored entries of `archiveFolder` (in the background; `flush` waits for it).
    void save(const QString& archiveFolder, QList<Entry> entries);
    void flush();

    // A cached listing's use of its cache's index (MeetingHistory::loadEntries): before it, the
    // stored headers seeded into the cache at the first listing of an archive folder; after it,
    // the cache's headers saved when the listing read or forgot any.
    static void beginListing(MeetingHistory::ListingCache& cache, const QString& archiveFolder);
    static void endListing(MeetingHistory::ListingCache& cache, const QString& archiveFolder);

    static QByteArray encode(const QString& archiveFolder, const QList<Entry>& entries);
    // None when `bytes` are not a whole index of `archiveFolder` of this version.
    static std::optional<QList<Entry>> decode(const QString& archiveFolder, const QByteArray& bytes);

private:
    QString folder_;
    std::unique_ptr<SerialQueue> queue_;
};
