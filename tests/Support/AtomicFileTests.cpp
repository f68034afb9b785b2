/*
 * Checks whole-file replacement on a real file system: missing parent folders are made, old
 * contents give way to new, owner-only access sets private modes, and a failed write returns an
 * error text.
 */
#include "Support/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "support/FileContents.h"
#include "support/FileMode.h"

#include <gtest/gtest.h>

TEST(AtomicFile, WritesThroughMissingFoldersAndReplacesContents)
{
    QTemporaryDir dir;
    // Neither "a" nor "a/b" exists, so the first write must make both; the second meets an
    // existing file.
    const QString path = dir.filePath(QStringLiteral("a/b/file.json"));
    ASSERT_TRUE(AtomicFile::write(path, "first"));
    ASSERT_TRUE(AtomicFile::write(path, "second"));
    EXPECT_EQ(fileContents(path), "second");
    // no temporary file is left beside the target
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("a/b"))).entryList(QDir::Files | QDir::Hidden),
        QStringList { QStringLiteral("file.json") });
}

TEST(AtomicFile, OwnerOnlyMakesPrivateFileAndFolders)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("private/nested/secret.json"));
    // an older file readable by everyone becomes private too
    ASSERT_TRUE(AtomicFile::makeDirectories(QFileInfo(path).absolutePath()));
    ASSERT_TRUE(AtomicFile::write(path, "old"));
    // Sets mode 0644 explicitly, so the check below does not depend on the umask of whoever runs
    // the tests.
    QFile::setPermissions(
        path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    ASSERT_TRUE(AtomicFile::write(path, "new", AtomicFile::Access::ownerOnly));
    EXPECT_EQ(fileMode(path), 0600);

    const QString fresh = dir.filePath(QStringLiteral("made/here/file"));
    ASSERT_TRUE(AtomicFile::write(fresh, "x", AtomicFile::Access::ownerOnly));
    // Both levels are checked, since a private innermost folder alone would not show that its
    // newly made parent is private too.
    for (const QString& folder : { dir.filePath(QStringLiteral("made")), dir.filePath(QStringLiteral("made/here")) }) {
        EXPECT_EQ(fileMode(folder), 0700) << folder.toStdString();
    }
}

TEST(AtomicFile, FailureLeavesFilesAloneAndSaysWhy)
{
    QTemporaryDir dir;
    const QString blocker = dir.filePath(QStringLiteral("plain-file"));
    ASSERT_TRUE(AtomicFile::write(blocker, "keep me"));
    // A regular file stands where a folder is needed, so the write cannot succeed, and the file in
    // the way must keep its contents.
    const auto underFile = AtomicFile::write(blocker + QLatin1String("/child"), "x");
    ASSERT_FALSE(underFile);
    EXPECT_FALSE(underFile.error().isEmpty());
    EXPECT_EQ(fileContents(blocker), "keep me");
}
