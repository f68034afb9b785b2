// A folder's entries read with their stat, what a cache keeps of them, and the file cache's one
// copy of each path, over real folders and files.
#include "Support/FileStampCache.h"
#include "Support/FolderScan.h"

#include "support/QtPrinters.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace folderscantest {

class FolderScan : public ::testing::Test {
protected:
    QString write(const QString& relative, const QByteArray& data) const
    {
        const QString path = folder.filePath(relative);
        EXPECT_TRUE(QDir().mkpath(path.section(u'/', 0, -2)));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(data);
        return path;
    }
    static const ::FolderScan::Entry* entryNamed(const ::FolderScan& scan, const QString& name)
    {
        const auto found = std::find_if(scan.entries.cbegin(), scan.entries.cend(),
            [&name](const ::FolderScan::Entry& entry) { return entry.name == name; });
        return found == scan.entries.cend() ? nullptr : &*found;
    }

    QTemporaryDir folder;
};

TEST_F(FolderScan, ListsEachEntryWithItsStatAndMakesItsPathFromTheFolderAsGiven)
{
    write(QStringLiteral("note.md"), "# Note\n");
    write(QStringLiteral("Ünïcode name.md"), "1234");
    write(QStringLiteral(".hidden.md"), "x");
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("day")));
    for (const QString& given : QStringList { folder.path(), folder.path() + u'/' }) {
        const ::FolderScan scan = ::FolderScan::read(given, false);
        ASSERT_TRUE(scan.listed) << given.toStdString();
        EXPECT_EQ(scan.entries.size(), 3) << given.toStdString();
        EXPECT_EQ(entryNamed(scan, QStringLiteral(".hidden.md")), nullptr) << given.toStdString();
        const auto* unicode = entryNamed(scan, QStringLiteral("Ünïcode name.md"));
        ASSERT_NE(unicode, nullptr) << given.toStdString();
        ASSERT_TRUE(unicode->stamp.has_value());
        EXPECT_EQ(unicode->stamp->size, 4);
        EXPECT_FALSE(unicode->isDir);
        EXPECT_EQ(scan.path(*unicode), folder.path() + QStringLiteral("/Ünïcode name.md")) << given.toStdString();
        const auto* day = entryNamed(scan, QStringLiteral("day"));
        ASSERT_NE(day, nullptr);
        EXPECT_TRUE(day->isDir);
        EXPECT_EQ(scan.path(*day), folder.path() + QStringLiteral("/day"));
    }
    EXPECT_EQ(::FolderScan::read(folder.path(), true).entries.size(), 4);
    EXPECT_FALSE(::FolderScan::read(folder.filePath(QStringLiteral("missing")), false).listed);
}

TEST_F(FolderScan, AnEarlierScanStaysUnchangedUntilAnEntryChangesOrComesOrGoes)
{
    const QString note = write(QStringLiteral("Ünïcode name.md"), "# One\n");
    write(QStringLiteral("other.md"), "# Other\n");
    struct Change {
        const char* name;
        std::function<void()> make;
    };
    const QDateTime later = QDateTime::currentDateTime().addSecs(60);
    const Change changes[] = {
        { "a note rewritten at another size", [&] { write(QStringLiteral("Ünïcode name.md"), "# One, longer\n"); } },
        { "a note touched",
            [&] {
                QFile file(note);
                ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                ASSERT_TRUE(file.setFileTime(later, QFileDevice::FileModificationTime));
            } },
        { "a note added", [&] { write(QStringLiteral("added.md"), "# Added\n"); } },
        { "a note removed", [&] { ASSERT_TRUE(QFile::remove(folder.filePath(QStringLiteral("other.md")))); } },
    };
    for (const Change& change : changes) {
        const ::FolderScan earlier = ::FolderScan::read(folder.path(), false);
        EXPECT_TRUE(::FolderScan::unchangedSince(folder.path(), earlier)) << change.name;
        change.make();
        EXPECT_FALSE(::FolderScan::unchangedSince(folder.path(), earlier)) << change.name;
    }
}

// Many files looked up at once: each value as `value` gives it (stored while the stamp holds,
// read afresh otherwise, read every time without a stamp), and each path given back as the cache
// keeps it, so that a list of every file holds one copy of each path.
TEST(FileStampCache, ManyFilesAtOnceGiveTheValuesOfOneAtATimeAndTheCachesCopyOfEachPath)
{
    QTemporaryDir folder;
    const auto write = [&folder](const QString& name) {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("# Note\n");
        return path;
    };
    const QString seeded = write(QStringLiteral("seeded.md"));
    const QString changed = write(QStringLiteral("changed.md"));
    const QString fresh = write(QStringLiteral("fresh.md"));
    const QString unstamped = folder.filePath(QStringLiteral("missing.md"));

    FileStampCache<QString> cache;
    QStringList reads;
    const auto read = [&reads](const QString& path) -> QString {
        reads << path;
        return QStringLiteral("read ") + path.section(u'/', -1);
    };
    cache.seed(seeded, *FileStamp::of(seeded), QStringLiteral("seeded title"));
    FileStamp earlier = *FileStamp::of(changed);
    earlier.size += 1;
    cache.seed(changed, earlier, QStringLiteral("stale title"));

    // each path asked for with a copy of its text of its own
    const auto copies = [](const QStringList& texts) {
        QList<QString> list;
        for (const QString& text : texts) {
            list.append(QString(text.data(), text.size()));
        }
        return list;
    };
    QList<QString> paths = copies({ seeded, changed, fresh, unstamped });
    const QList<std::optional<FileStamp>> stamps
        = { FileStamp::of(seeded), FileStamp::of(changed), FileStamp::of(fresh), std::nullopt };
    const std::vector<QString> values = cache.values(paths, stamps, read);
    EXPECT_EQ(values,
        (std::vector<QString> { QStringLiteral("seeded title"), QStringLiteral("read changed.md"),
            QStringLiteral("read fresh.md"), QStringLiteral("read missing.md") }));
    EXPECT_EQ(reads, (QStringList { changed, fresh, unstamped }));
    EXPECT_EQ(paths, (QList<QString> { seeded, changed, fresh, unstamped }));
    // the cache's own copies: the seeds' for the stored files, the one asked with for a new one
    EXPECT_EQ(paths[0].constData(), seeded.constData());
    EXPECT_EQ(paths[1].constData(), changed.constData());
    EXPECT_EQ(cache.size(), 3);

    // asked again: nothing read but the file without a stamp, the kept copies given back
    reads.clear();
    QList<QString> again = copies({ seeded, changed, fresh, unstamped });
    const QString keptFresh = paths[2];
    EXPECT_EQ(cache.values(again, stamps, read), values);
    EXPECT_EQ(reads, QStringList { unstamped });
    EXPECT_EQ(again[2].constData(), keptFresh.constData());
    EXPECT_EQ(again[0].constData(), seeded.constData());
    // the same as one at a time
    for (qsizetype i = 0; i < 3; ++i) {
        EXPECT_EQ(cache.value(again[i], stamps[i], read), values[size_t(i)]) << i;
    }
}

} // namespace folderscantest
