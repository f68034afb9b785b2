/*
 * Checks writes that are queued for another thread: the last bytes given for each path win, the
 * requested access is applied, and a failure reaches the callback on the worker.
 * waitForPendingWrites must come before the files are read.
 */
#include "Support/BackgroundFileWriter.h"

#include "support/FileContents.h"
#include "support/FileMode.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(BackgroundFileWriter, TheNewestBytesOfEachFileLandInPrivateFiles)
{
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("a/first.json"));
    const QString second = dir.filePath(QStringLiteral("second.json"));
    // Alternates two paths, so a newer write for one must not displace the pending one for the
    // other. Only the final contents are checked, not the 199 before them.
    for (int i = 0; i < 200; ++i) {
        BackgroundFileWriter::write(first, QByteArray::number(i), AtomicFile::Access::ownerOnly);
        BackgroundFileWriter::write(second, "second " + QByteArray::number(i), AtomicFile::Access::shared);
    }
    BackgroundFileWriter::waitForPendingWrites();
    EXPECT_EQ(fileContents(first), QByteArray("199"));
    EXPECT_EQ(fileContents(second), QByteArray("second 199"));
    EXPECT_EQ(fileMode(first), 0600);
}

TEST(BackgroundFileWriter, WritesOffTheCallersThreadAndReportsAFailureThere)
{
    QTemporaryDir dir;
    const QString blocker = dir.filePath(QStringLiteral("not-a-folder"));
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    std::atomic<bool> failed { false };
    std::atomic<bool> onCaller { false };
    const auto caller = std::this_thread::get_id();
    BackgroundFileWriter::write(
        blocker + QStringLiteral("/file.json"), "x", AtomicFile::Access::shared, [&](const QString& error) {
            EXPECT_FALSE(error.isEmpty());
            // Stored before `failed`, so once the waiting loop sees the failure this value is
            // already set.
            onCaller = std::this_thread::get_id() == caller;
            failed = true;
        });
    // Waits at most 5 s (500 times 10 ms) for the callback.
    for (int i = 0; i < 500 && !failed; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    BackgroundFileWriter::waitForPendingWrites();
    EXPECT_TRUE(failed);
    EXPECT_FALSE(onCaller) << "the worker wrote, not the thread that asked";
}
