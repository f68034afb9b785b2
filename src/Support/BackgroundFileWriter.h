#pragma once
#include "Support/AtomicFile.h"

#include <QByteArray>
#include <QString>

#include <functional>

// Whole-file writes (AtomicFile) made on one worker thread of the process, so that the thread
// that changes a store never waits on the disk (a write is synced to disk, which can take long on
// a busy disk). Per file only the newest bytes count: a write queued while an older one for the
// same file still waits replaces it. Writes of one file land in the order they were queued.
//
// waitForPendingWrites() writes what is still queued on the calling thread and returns once
// every write so far is on disk: a store calls it before it reads its file and when it goes away,
// tests before they read a file.
struct BackgroundFileWriter {
    // `failed` (optional) runs with the error on the thread that wrote.
    static void write(const QString& path, QByteArray bytes, AtomicFile::Access access,
        std::function<void(const QString&)> failed = {});
    static void waitForPendingWrites();
};
