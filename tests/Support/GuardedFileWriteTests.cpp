// Replacing a file only while it holds the version its writer last saw: a change made by another
// program is never overwritten, the comparison is by content, and a failure (a full disk on a
// real tmpfs) leaves the previous file whole.
#include "Support/GuardedFileWrite.h"

#include "support/FileContents.h"
#include "support/ScopedTmpfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

void writePlain(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace

TEST(GuardedFileWrite, ReplacesAFileThatStillHoldsTheExpectedVersion)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("note.md"));
    const auto created = GuardedFileWrite::replace(path, "first", FileVersion::absent());
    ASSERT_TRUE(created);
    EXPECT_EQ(*created, FileVersion::of("first"));
    const auto replaced = GuardedFileWrite::replace(path, "second", *created);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(fileContents(path), "second");
    EXPECT_EQ(FileVersion::current(path), FileVersion::of("second"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("note.md")}) << "no temporary file is left";
}

// Each row: what is on disk when the writer comes back, given that it last saw "seen".
TEST(GuardedFileWrite, NeverReplacesAChangeMadeElsewhere)
{
    struct Case {
        const char* name;
        std::optional<QByteArray> onDisk;  // none: deleted
        FileVersion expected;
    };
    const Case cases[] = {
        {"edited elsewhere, same length", QByteArray("SEEN"), FileVersion::of("seen")},
        {"edited elsewhere, emptied", QByteArray(), FileVersion::of("seen")},
        {"deleted elsewhere", std::nullopt, FileVersion::of("seen")},
        {"created elsewhere while the writer expected none", QByteArray("theirs"), FileVersion::absent()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("note.md"));
        if (c.onDisk) {
            writePlain(path, *c.onDisk);
        }
        const auto result = GuardedFileWrite::replace(path, "ours", c.expected);
        ASSERT_FALSE(result);
        const auto* changed = std::get_if<GuardedFileWrite::Changed>(&result.error());
        ASSERT_NE(changed, nullptr) << GuardedFileWrite::describe(result.error()).toStdString();
        EXPECT_EQ(changed->current, c.onDisk);
        EXPECT_EQ(QFileInfo::exists(path), c.onDisk.has_value());
        if (c.onDisk) {
            EXPECT_EQ(fileContents(path), *c.onDisk);
        }
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), c.onDisk ? 1 : 0) << "no temporary file is left";
    }
}

// An editor that keeps the modification time (or a save within the same second) is still seen.
TEST(GuardedFileWrite, ComparesContentsNotTheModificationTime)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("note.md"));
    const auto seen = GuardedFileWrite::replace(path, "line one\n", FileVersion::absent());
    ASSERT_TRUE(seen);
    const QDateTime stamp = QFileInfo(path).lastModified();
    writePlain(path, "line 1!\n\n");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(stamp, QFileDevice::FileModificationTime));
    }
    const auto result = GuardedFileWrite::replace(path, "ours", *seen);
    ASSERT_FALSE(result);
    EXPECT_TRUE(std::holds_alternative<GuardedFileWrite::Changed>(result.error()));
    EXPECT_EQ(fileContents(path), "line 1!\n\n");
}

TEST(GuardedFileWrite, ConflictCopiesGoBesideTheFileUnderFreeNames)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("weekly sync.md"));
    writePlain(path, "theirs");
    const QDateTime when(QDate(2026, 7, 16), QTime(9, 30, 5), Qt::LocalTime);
    const auto first = GuardedFileWrite::writeConflictCopy(path, "ours 1", when);
    const auto second = GuardedFileWrite::writeConflictCopy(path, "ours 2", when);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(QFileInfo(*first).fileName(), QStringLiteral("weekly sync (conflict 2026-07-16 09.30.05).md"));
    EXPECT_EQ(QFileInfo(*second).fileName(), QStringLiteral("weekly sync (conflict 2026-07-16 09.30.05 2).md"));
    EXPECT_EQ(fileContents(*first), "ours 1");
    EXPECT_EQ(fileContents(*second), "ours 2");
    EXPECT_EQ(fileContents(path), "theirs");
}

TEST(GuardedFileWrite, AFullDiskLeavesThePreviousFileWhole)
{
    ScopedTmpfs disk(64);
    if (!disk.mounted()) {
        GTEST_SKIP() << "no tmpfs: " << disk.why().toStdString();
    }
    const QString path = disk.filePath(QStringLiteral("note.md"));
    const QByteArray previous = QByteArray("# Sync\n\n") + QByteArray(8000, 'p');
    const auto seen = GuardedFileWrite::replace(path, previous, FileVersion::absent());
    ASSERT_TRUE(seen);
    disk.fill(QStringLiteral("filler"));

    const QByteArray larger = QByteArray("# Sync\n\n") + QByteArray(40000, 'n');
    const auto result = GuardedFileWrite::replace(path, larger, *seen);
    ASSERT_FALSE(result);
    const auto* failed = std::get_if<GuardedFileWrite::Failed>(&result.error());
    ASSERT_NE(failed, nullptr);
    EXPECT_FALSE(failed->message.isEmpty());
    EXPECT_EQ(fileContents(path), previous);
    QStringList left = QDir(disk.path()).entryList(QDir::Files);
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("filler"), QStringLiteral("note.md")})) << "no temporary file is left";

    ASSERT_TRUE(QFile::remove(disk.filePath(QStringLiteral("filler"))));
    ASSERT_TRUE(GuardedFileWrite::replace(path, larger, *seen)) << "with room again the same write goes through";
    EXPECT_EQ(fileContents(path), larger);
}
