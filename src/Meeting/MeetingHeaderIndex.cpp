/*
 * Keeps the headers and file stamps of an archive folder's notes in one index file per folder, so
 * that a new listing cache can start out filled. beginListing seeds the cache from the file, the
 * listing then updates the cache, and endListing queues a save if the cache changed since. The two
 * calls have to name the same folder. Encoding and writing happen on a serial queue, loading on
 * the caller's thread, and a file that fails any check counts as no index.
 */
#include "Meeting/MeetingHeaderIndex.h"

#include "Support/AtomicFile.h"
#include "Support/Fnv1a.h"
#include "Support/SerialQueue.h"
#include "Support/SharedInstance.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QIODevice>

namespace {

// The array also holds a closing zero byte; encode writes just the four letters and decode skips
// four.
constexpr char headerIndexMagic[] = "VSNH";
constexpr quint32 headerIndexVersion = 1;

SharedInstance<MeetingHeaderIndex>& sharedHeaderIndex()
{
    static SharedInstance<MeetingHeaderIndex> shared;
    return shared;
}

// The closing slash keeps "/notes" from claiming "/notes-old/a.md" as one of its own.
QString headerIndexPrefix(const QString& archiveFolder)
{
    return archiveFolder.endsWith(u'/') ? archiveFolder : archiveFolder + u'/';
}

} // namespace

MeetingHeaderIndex::MeetingHeaderIndex(QString folder)
    : folder_(std::move(folder))
    , queue_(std::make_unique<SerialQueue>(QStringLiteral("VorntSaffel.noteindex")))
{
}

MeetingHeaderIndex::~MeetingHeaderIndex()
{
    queue_.reset();
}

std::shared_ptr<MeetingHeaderIndex> MeetingHeaderIndex::shared()
{
    return sharedHeaderIndex().get();
}

void MeetingHeaderIndex::setShared(std::shared_ptr<MeetingHeaderIndex> index)
{
    sharedHeaderIndex().exchange(std::move(index));
}

// Cleaning the path first gives "/a/notes" and "/a/notes/" the same file name.
QString MeetingHeaderIndex::fileFor(const QString& archiveFolder) const
{
    return QDir(folder_).filePath(
        QStringLiteral("note-headers-") + Fnv1a::hexDigest(QDir::cleanPath(archiveFolder)) + QStringLiteral(".index"));
}

// Does not wait for queued saves; call flush() first to see them. A file that is missing and one
// that decode refuses both give an empty list.
QList<MeetingHeaderIndex::Entry> MeetingHeaderIndex::load(const QString& archiveFolder) const
{
    QFile file(fileFor(archiveFolder));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return decode(archiveFolder, file.readAll()).value_or(QList<Entry>());
}

// The job captures its own copies and not the index object. Saves run in the order they were
// queued, so the latest one for a folder ends up on disk.
void MeetingHeaderIndex::save(const QString& archiveFolder, QList<Entry> entries)
{
    queue_->async([path = fileFor(archiveFolder), archiveFolder, entries = std::move(entries)] {
        // a failed write leaves the earlier index, which the stamps keep honest
        (void)AtomicFile::write(path, encode(archiveFolder, entries), AtomicFile::Access::ownerOnly);
    });
}

void MeetingHeaderIndex::flush()
{
    // The empty job runs after the saves queued earlier, so waiting for it waits for them.
    queue_->sync([] {});
}

void MeetingHeaderIndex::beginListing(MeetingHistory::ListingCache& cache, const QString& archiveFolder)
{
    if (!cache.index || cache.indexedFolder == archiveFolder) {
        return;
    }
    // Set before loading, so a folder without a usable index is not tried again at each listing.
    cache.indexedFolder = archiveFolder;
    for (Entry& entry : cache.index->load(archiveFolder)) {
        cache.headers.seed(entry.path, entry.stamp, std::move(entry.header));
    }
    // the seeds are no change: an index that holds every note as it is stays unwritten
    cache.indexedChanges = cache.headers.changes();
}

void MeetingHeaderIndex::endListing(MeetingHistory::ListingCache& cache, const QString& archiveFolder)
{
    if (!cache.index || cache.indexedFolder != archiveFolder) {
        return;
    }
    const quint64 changes = cache.headers.changes();
    if (changes == cache.indexedChanges) {
        return;
    }
    // Noted when the save is queued, not when it succeeds: after a failed write, the next attempt
    // comes with the next change to the headers.
    cache.indexedChanges = changes;
    QList<Entry> entries;
    entries.reserve(cache.headers.size());
    // Takes everything in the cache, including notes of folders listed earlier; encode drops those
    // outside this archive folder.
    cache.headers.forEach(
        [&entries](const QString& path, const FileStamp& stamp, const MeetingHistory::Header& header) {
            entries.append(Entry { path, stamp, header });
        });
    cache.index->save(archiveFolder, std::move(entries));
}

QByteArray MeetingHeaderIndex::encode(const QString& archiveFolder, const QList<Entry>& entries)
{
    const QString prefix = headerIndexPrefix(archiveFolder);
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // Pinned here and in decode, so that a newer Qt still writes and reads the same layout.
        out.setVersion(QDataStream::Qt_6_4);
        out.writeRawData(headerIndexMagic, 4);
        out << headerIndexVersion << archiveFolder.toUtf8();
        // The count stands before the entries, so they are counted first with the same test that
        // filters them below. The two must agree, as decode reads exactly that many entries and
        // expects nothing after them.
        qint64 kept = 0;
        for (const Entry& entry : entries) {
            kept += entry.path.startsWith(prefix) ? 1 : 0;
        }
        out << kept;
        for (const Entry& entry : entries) {
            if (!entry.path.startsWith(prefix)) {
                continue;
            }
            // Paths are stored relative to the folder. Flag 1 says a title follows and flag 2 is
            // isGranola, so 3 means both; this keeps a missing title apart from an empty one.
            out << QStringView(entry.path).mid(prefix.size()).toUtf8() << entry.stamp.size
                << entry.stamp.modifiedNanoseconds
                << quint8((entry.header.title ? 1 : 0) | (entry.header.isGranola ? 2 : 0));
            if (entry.header.title) {
                out << entry.header.title->toUtf8();
            }
        }
    }
    // Taken once the entries are complete; it covers every byte before it, the magic and version
    // included.
    const quint64 hash = Fnv1a::hash(bytes);
    QDataStream tail(&bytes, QIODevice::Append);
    tail << hash;
    return bytes;
}

// All or nothing: a single bad entry rejects the whole file, so a partly read list is never
// returned.
std::optional<QList<MeetingHeaderIndex::Entry>> MeetingHeaderIndex::decode(
    const QString& archiveFolder, const QByteArray& bytes)
{
    constexpr qsizetype hashSize = sizeof(quint64);
    if (bytes.size() < 4 + hashSize || !bytes.startsWith(headerIndexMagic)) {
        return std::nullopt;
    }
    const QByteArrayView payload(bytes.constData(), bytes.size() - hashSize);
    quint64 stored = 0;
    {
        QDataStream tail(bytes.right(hashSize));
        tail >> stored;
    }
    // Checked before anything is parsed, so a truncated or altered file normally ends here.
    if (Fnv1a::hash(payload) != stored) {
        return std::nullopt;
    }
    const QByteArray body = bytes.left(payload.size());
    QDataStream in(body);
    in.setVersion(QDataStream::Qt_6_4);
    in.skipRawData(4);
    quint32 version = 0;
    QByteArray folder;
    qint64 count = 0;
    in >> version >> folder >> count;
    // The folder is compared because different folders could share a hashed file name. Each entry
    // takes more than one byte, so a count above the body's size cannot be right, and refusing it
    // keeps the reserve below within bounds.
    if (in.status() != QDataStream::Ok || version != headerIndexVersion || QString::fromUtf8(folder) != archiveFolder
        || count < 0 || count > body.size()) {
        return std::nullopt;
    }
    const QString prefix = headerIndexPrefix(archiveFolder);
    QList<Entry> entries;
    entries.reserve(count);
    for (qint64 i = 0; i < count; ++i) {
        QByteArray path;
        Entry entry;
        quint8 flags = 0;
        in >> path >> entry.stamp.size >> entry.stamp.modifiedNanoseconds >> flags;
        if (flags & 1) {
            QByteArray title;
            in >> title;
            entry.header.title = QString::fromUtf8(title);
        }
        entry.header.isGranola = (flags & 2) != 0;
        // Checked per entry, so reading stops at the first one that runs past the end. An empty
        // path would stand for the folder itself.
        if (in.status() != QDataStream::Ok || path.isEmpty()) {
            return std::nullopt;
        }
        entry.path = prefix + QString::fromUtf8(path);
        entries.append(std::move(entry));
    }
    if (!in.atEnd()) {
        return std::nullopt;
    }
    return entries;
}
