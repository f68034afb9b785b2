// Replacing a file only while it holds the version its writer last saw: a change made by another
// program is never overwritten, the comparison is by content, and a failure (a full disk on a
// real tmpfs) leaves the previous file byte for byte.
#include "Support/GuardedFileWrite.h"

#include "support/FileContents.h"
#include "support/FileMode.h"
#include "support/ScopedTmpfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/stat.h>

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
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("note.md") })
        << "no temporary file is left";
}

// Each row: what is on disk when the writer comes back, given that it last saw "seen".
TEST(GuardedFileWrite, NeverReplacesAChangeMadeElsewhere)
{
    struct Case {
        const char* name;
        std::optional<QByteArray> onDisk; // none: deleted
        FileVersion expected;
    };
    const Case cases[] = {
        { "edited elsewhere, same length", QByteArray("SEEN"), FileVersion::of("seen") },
        { "edited elsewhere, emptied", QByteArray(), FileVersion::of("seen") },
        { "deleted elsewhere", std::nullopt, FileVersion::of("seen") },
        { "created elsewhere while the writer expected none", QByteArray("theirs"), FileVersion::absent() },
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
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), c.onDisk ? 1 : 0)
            << "no temporary file is left";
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

// A real tmpfs filled to the brim. Each row writes `note.md` one way, over an earlier version or
// where none was, with a small write (the size that QSaveFile's commit() passed while it left the
// file empty) and a large one; an append of 600 bytes also fits partly into the slack of the
// file's last page. The earlier file stays byte for byte, no new or temporary file is left, the
// reason is the disk's; with room again the same write goes through.
TEST(GuardedFileWrite, AFullDiskLeavesTheEarlierFileByteForByte)
{
    enum class Way { replace, write, atomicFile, append };
    struct Case {
        const char* name;
        Way way;
        qsizetype size;
        bool earlier;
    };
    const Case cases[] = {
        { "replace, small", Way::replace, 600, true },
        { "replace, large", Way::replace, 40000, true },
        { "replace a missing file, small", Way::replace, 600, false },
        { "write, small", Way::write, 600, true },
        { "write, large", Way::write, 40000, true },
        { "write a new file, small", Way::write, 600, false },
        { "AtomicFile, small", Way::atomicFile, 600, true },
        { "append, small", Way::append, 600, true },
        { "append, large", Way::append, 40000, true },
        { "append to a new log, small", Way::append, 600, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedTmpfs disk(64);
        if (!disk.mounted()) {
            GTEST_SKIP() << "no tmpfs can be mounted here: " << disk.why().toStdString();
        }
        const QString path = disk.filePath(QStringLiteral("note.md"));
        const QByteArray previous = QByteArray("# Sync\n\n") + QByteArray(8000, 'p');
        FileVersion seen = FileVersion::absent();
        if (c.earlier) {
            ASSERT_TRUE(GuardedFileWrite::write(path, previous));
            seen = FileVersion::of(previous);
        }
        disk.fill(QStringLiteral("filler"));
        const QByteArray data = QByteArray("# Sync\n\n") + QByteArray(c.size - 8, 'n');

        const auto attempt = [&]() -> std::optional<GuardedFileWrite::Failed> {
            switch (c.way) {
            case Way::replace: {
                const auto r = GuardedFileWrite::replace(path, data, seen);
                if (r) {
                    return std::nullopt;
                }
                const auto* failed = std::get_if<GuardedFileWrite::Failed>(&r.error());
                return failed ? *failed : GuardedFileWrite::Failed { QStringLiteral("reported a change"), -1 };
            }
            case Way::write: {
                const auto r = GuardedFileWrite::write(path, data);
                return r ? std::nullopt : std::optional(r.error());
            }
            case Way::atomicFile: {
                const auto r = AtomicFile::write(path, data);
                return r ? std::nullopt : std::optional(GuardedFileWrite::Failed { r.error(), ENOSPC });
            }
            case Way::append: {
                const auto r = GuardedFileWrite::append(path, data);
                return r ? std::nullopt : std::optional(r.error());
            }
            }
            return std::nullopt;
        };
        const auto failed = attempt();
        ASSERT_TRUE(failed.has_value()) << "a write on a full disk reported success";
        EXPECT_EQ(failed->message, QStringLiteral("The disk is full"));
        EXPECT_EQ(failed->code, ENOSPC);
        if (c.earlier) {
            EXPECT_EQ(fileContents(path), previous) << "the earlier file is not byte for byte as it was";
            EXPECT_EQ(disk.allFiles(), (QStringList { QStringLiteral("filler"), QStringLiteral("note.md") }))
                << "no temporary file is left";
        } else {
            EXPECT_EQ(disk.allFiles(), QStringList { QStringLiteral("filler") }) << "no empty file is made";
        }

        ASSERT_TRUE(disk.makeRoom(QStringLiteral("filler")));
        ASSERT_FALSE(attempt().has_value()) << "with room again the same write goes through";
        EXPECT_EQ(fileContents(path), c.way == Way::append && c.earlier ? previous + data : data);
        EXPECT_EQ(disk.allFiles(), QStringList { QStringLiteral("note.md") });
    }
}

// A replaced file keeps its mode, a private one is 0600, a new one gets 0666 less the umask, and a
// symbolic link stays a link to the file that now holds the new text.
TEST(GuardedFileWrite, KeepsModesAndFollowsSymbolicLinks)
{
    QTemporaryDir dir;
    const QString kept = dir.filePath(QStringLiteral("kept.md"));
    ASSERT_TRUE(GuardedFileWrite::write(kept, "one"));
    ASSERT_TRUE(QFile::setPermissions(kept, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
    ASSERT_TRUE(GuardedFileWrite::replace(kept, "two", FileVersion::of("one")));
    EXPECT_EQ(fileMode(kept), 0640);
    ASSERT_TRUE(GuardedFileWrite::write(kept, "three", AtomicFile::Access::ownerOnly));
    EXPECT_EQ(fileMode(kept), 0600);

    const mode_t mask = ::umask(027);
    const QString fresh = dir.filePath(QStringLiteral("fresh.md"));
    const auto written = GuardedFileWrite::write(fresh, "new");
    ::umask(mask);
    ASSERT_TRUE(written);
    EXPECT_EQ(fileMode(fresh), 0640);

    const QString target = dir.filePath(QStringLiteral("real.md"));
    const QString link = dir.filePath(QStringLiteral("link.md"));
    ASSERT_TRUE(GuardedFileWrite::write(target, "before"));
    ASSERT_TRUE(QFile::link(target, link));
    ASSERT_TRUE(GuardedFileWrite::replace(link, "after", FileVersion::of("before")));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(fileContents(target), "after");
    ASSERT_TRUE(GuardedFileWrite::append(link, " and more"));
    EXPECT_EQ(fileContents(target), "after and more");
}

// The reasons people read, and the line a window shows.
TEST(GuardedFileWrite, SaysWhyInWords)
{
    EXPECT_EQ(GuardedFileWrite::reason(ENOSPC), QStringLiteral("The disk is full"));
    EXPECT_EQ(GuardedFileWrite::reason(EDQUOT), QStringLiteral("The disk quota is used up"));
    EXPECT_EQ(GuardedFileWrite::reason(EROFS), QStringLiteral("The disk is read-only"));
    EXPECT_EQ(GuardedFileWrite::notSaved(QStringLiteral("/a/sync.md"), GuardedFileWrite::reason(ENOSPC)),
        QStringLiteral("The disk is full: \u201Csync.md\u201D was not saved"));
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("note.md"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto inPlace = GuardedFileWrite::write(folder, "x");
    ASSERT_FALSE(inPlace);
    EXPECT_EQ(inPlace.error().code, EISDIR);
    EXPECT_TRUE(QFileInfo(folder).isDir());
}
