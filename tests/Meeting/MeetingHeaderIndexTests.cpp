#include "Meeting/MeetingHeaderIndex.h"

#include "Support/Fnv1a.h"

#include "support/QtPrinters.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <functional>

namespace headerindextest {

class MeetingHeaderIndex : public ::testing::Test {
protected:
    void write(const QString& relative, const QByteArray& data)
    {
        const QString path = archive.filePath(relative);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(data);
    }
    void setModified(const QString& relative, const QDateTime& when)
    {
        setModifiedAt(archive.filePath(relative), when);
    }
    static void setModifiedAt(const QString& path, const QDateTime& when)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    }
    // The note's modification time to the nanosecond, and put back.
    struct timespec modifiedTime(const QString& relative) const
    {
        struct stat status { };
        EXPECT_EQ(::stat(QFile::encodeName(archive.filePath(relative)).constData(), &status), 0);
        return status.st_mtim;
    }
    void restoreModifiedTime(const QString& relative, const struct timespec& when)
    {
        const struct timespec times[2] = { when, when };
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(archive.filePath(relative)).constData(), times, 0), 0);
    }
    void writeIndex(const QByteArray& data)
    {
        QFile file(index->fileFor(archive.path()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(data);
    }

    // A listing as a new run makes it: a cache of its own over the one index on disk, whose
    // write is awaited.
    QList<::MeetingHistory::Group> listAsANewRun()
    {
        ::MeetingHistory::ListingCache cache;
        cache.index = index;
        const auto groups = ::MeetingHistory::loadEntries(archive.path(), cache);
        index->flush();
        return groups;
    }
    QStringList titles(const QList<::MeetingHistory::Group>& groups) const
    {
        QStringList names;
        for (const auto& group : groups) {
            for (const auto& entry : group.entries) {
                names << group.date + u'/' + entry.name
                        + (entry.isGranola() ? QStringLiteral(" [granola]") : QString());
            }
        }
        return names;
    }
    std::optional<QList<::MeetingHeaderIndex::Entry>> stored() const
    {
        QFile file(index->fileFor(archive.path()));
        if (!file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        return ::MeetingHeaderIndex::decode(archive.path(), file.readAll());
    }
    void writeArchive()
    {
        write(QStringLiteral("2025-03-04/retro.md"), "# Retro\n\nbody\n");
        write(QStringLiteral("2025-03-04/plan.md"), "---\nimported_from: granola\n---\n# Plan\n");
        write(QStringLiteral("2025-03-05/sync.md"), "# Sync\n");
        write(QStringLiteral("2025-03-05/untitled-call.md"), "no heading here\n");
    }

    QTemporaryDir archive;
    QTemporaryDir caches;
    std::shared_ptr<::MeetingHeaderIndex> index = std::make_shared<::MeetingHeaderIndex>(caches.path());
};

// The second run takes an unchanged note's header from the index, without opening the note: a
// note whose bytes changed behind a kept size and modification time still shows what the index
// holds, and a note that keeps its size but not its time shows its new title.
TEST_F(MeetingHeaderIndex, ANewRunOpensOnlyTheNotesThatChanged)
{
    writeArchive();
    const auto first = listAsANewRun();
    EXPECT_EQ(first, ::MeetingHistory::loadEntries(archive.path()));
    ASSERT_TRUE(stored().has_value());
    EXPECT_EQ(stored()->size(), 4);

    const struct timespec kept = modifiedTime(QStringLiteral("2025-03-04/retro.md"));
    write(QStringLiteral("2025-03-04/retro.md"), "# Recap\n\nbody\n");
    restoreModifiedTime(QStringLiteral("2025-03-04/retro.md"), kept);
    write(QStringLiteral("2025-03-05/sync.md"), "# Sink\n");
    setModified(QStringLiteral("2025-03-05/sync.md"), QDateTime::currentDateTimeUtc().addSecs(60));

    EXPECT_EQ(titles(listAsANewRun()),
        (QStringList {
            "2025-03-05/Untitled Call", "2025-03-05/Sink", "2025-03-04/Retro", "2025-03-04/Plan [granola]" }));
    // and the index now holds the new header, for the run after (which again opens nothing)
    const struct timespec edited = modifiedTime(QStringLiteral("2025-03-05/sync.md"));
    write(QStringLiteral("2025-03-05/sync.md"), "# Sunk\n");
    restoreModifiedTime(QStringLiteral("2025-03-05/sync.md"), edited);
    EXPECT_EQ(titles(listAsANewRun()).at(1), QStringLiteral("2025-03-05/Sink"));
}

// A listing that finds the archive unchanged (every folder kept as it was, no header looked at)
// keeps every header in the cache and the index on disk whole: the next run still opens no note.
TEST_F(MeetingHeaderIndex, ARefreshOfAnUnchangedArchiveKeepsEveryHeader)
{
    writeArchive();
    ::MeetingHistory::ListingCache cache;
    cache.index = index;
    const auto first = ::MeetingHistory::loadEntries(archive.path(), cache);
    index->flush();
    ASSERT_EQ(stored()->size(), 4);
    for (int refresh = 0; refresh < 2; ++refresh) {
        EXPECT_EQ(::MeetingHistory::loadEntries(archive.path(), cache), first) << refresh;
        index->flush();
        EXPECT_EQ(cache.headers.size(), 4) << refresh;
        ASSERT_TRUE(stored().has_value()) << refresh;
        EXPECT_EQ(stored()->size(), 4) << refresh;
    }
    // a note changed behind its kept size and time: a new run shows the index's header
    const struct timespec kept = modifiedTime(QStringLiteral("2025-03-05/sync.md"));
    write(QStringLiteral("2025-03-05/sync.md"), "# Sink\n");
    restoreModifiedTime(QStringLiteral("2025-03-05/sync.md"), kept);
    EXPECT_EQ(titles(listAsANewRun()).at(1), QStringLiteral("2025-03-05/Sync"));
}

// A listing started from the index holds one copy of each note's path: the entries' id and file
// are the very string the header cache keys the note by, at the first listing and at the next.
TEST_F(MeetingHeaderIndex, AListingFromTheIndexHoldsOneCopyOfEachPath)
{
    writeArchive();
    listAsANewRun();
    ::MeetingHistory::ListingCache cache;
    cache.index = index;
    for (int listing = 0; listing < 2; ++listing) {
        const auto groups = ::MeetingHistory::loadEntries(archive.path(), cache);
        QHash<QString, const QChar*> keys;
        cache.headers.forEach([&keys](const QString& path, const FileStamp&, const ::MeetingHistory::Header&) {
            keys.insert(path, path.constData());
        });
        ASSERT_EQ(keys.size(), 4) << listing;
        for (const auto& group : groups) {
            for (const auto& entry : group.entries) {
                ASSERT_TRUE(keys.contains(entry.fileURL)) << entry.fileURL.toStdString();
                EXPECT_EQ(entry.fileURL.constData(), keys.value(entry.fileURL))
                    << listing << entry.fileURL.toStdString();
                EXPECT_EQ(entry.id.constData(), keys.value(entry.fileURL)) << listing << entry.fileURL.toStdString();
            }
        }
    }
    index->flush();
}

// An index that is missing, cut short, damaged or made for another archive is read as empty:
// the listing is the notes' own, and the index is written anew.
TEST_F(MeetingHeaderIndex, AnUnreadableIndexIsRebuiltFromTheNotes)
{
    writeArchive();
    listAsANewRun();
    QFile file(index->fileFor(archive.path()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray good = file.readAll();
    file.close();
    // every damage is made on a good index whose titles were changed to a lie, so a listing
    // that trusted it would show "Lie"
    QList<::MeetingHeaderIndex::Entry> lies = *::MeetingHeaderIndex::decode(archive.path(), good);
    for (auto& entry : lies) {
        entry.header.title = QStringLiteral("Lie");
    }
    const QByteArray lying = ::MeetingHeaderIndex::encode(archive.path(), lies);
    QByteArray flipped = lying;
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x20);
    // the version's last byte raised, with a checksum that fits
    QByteArray otherVersion = lying.left(lying.size() - 8);
    otherVersion[7] = char(otherVersion[7] + 1);
    {
        const quint64 hash = Fnv1a::hash(otherVersion);
        QDataStream tail(&otherVersion, QIODevice::Append);
        tail << hash;
    }
    struct Damage {
        const char* name;
        std::function<void()> make;
    };
    const Damage damages[] = {
        { "missing", [&] { QFile::remove(index->fileFor(archive.path())); } },
        { "empty", [&] { writeIndex({}); } },
        { "cut short", [&] { writeIndex(lying.left(lying.size() - 3)); } },
        { "cut in the middle", [&] { writeIndex(lying.left(lying.size() / 2)); } },
        { "one byte changed", [&] { writeIndex(flipped); } },
        { "garbage", [&] { writeIndex(QByteArray(4096, '\x5a')); } },
        { "another version", [&] { writeIndex(otherVersion); } },
        { "another archive's",
            [&] { writeIndex(::MeetingHeaderIndex::encode(archive.path() + QStringLiteral("-other"), lies)); } },
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        damage.make();
        EXPECT_EQ(listAsANewRun(), ::MeetingHistory::loadEntries(archive.path()));
        const auto rewritten = stored();
        ASSERT_TRUE(rewritten.has_value());
        EXPECT_EQ(rewritten->size(), 4);
    }
    // the check itself: the lying index read whole is believed
    writeIndex(lying);
    EXPECT_EQ(titles(listAsANewRun()).first(), QStringLiteral("2025-03-05/Lie"));
}

// Notes added and removed between runs: the index follows, and a run where nothing changed
// leaves the file as it was.
TEST_F(MeetingHeaderIndex, FollowsNotesAddedAndRemoved)
{
    writeArchive();
    listAsANewRun();
    write(QStringLiteral("2025-03-06/demo.md"), "# Demo\n");
    QFile::remove(archive.filePath(QStringLiteral("2025-03-04/retro.md")));
    EXPECT_EQ(listAsANewRun(), ::MeetingHistory::loadEntries(archive.path()));
    const auto entries = stored();
    ASSERT_TRUE(entries.has_value());
    QStringList paths;
    for (const auto& entry : *entries) {
        paths << QDir(archive.path()).relativeFilePath(entry.path);
    }
    paths.sort();
    EXPECT_EQ(paths,
        (QStringList {
            "2025-03-04/plan.md", "2025-03-05/sync.md", "2025-03-05/untitled-call.md", "2025-03-06/demo.md" }));

    const QDateTime written = QFileInfo(index->fileFor(archive.path())).lastModified();
    setModifiedAt(index->fileFor(archive.path()), written.addSecs(-3600));
    listAsANewRun();
    EXPECT_EQ(QFileInfo(index->fileFor(archive.path())).lastModified(), written.addSecs(-3600));
}

} // namespace headerindextest
