#pragma once
#include "Support/AtomicFile.h"
#include "Support/FileVersion.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <expected>
#include <optional>
#include <variant>

// The one way the app replaces a file that the user may also edit in another program (archive
// notes, 2vo Vorez pages, dossiers): the writer says which version it last read or wrote, and the
// file is replaced only while it still holds that version. The new bytes go to a temporary file
// beside the target first; the target is compared right before the temporary file takes its
// place, so a change made elsewhere in the meantime is never overwritten, and a full disk or any
// other failure leaves the previous file as it was. Any thread; no lock (two writers of one file
// in this process must serialise themselves).
struct GuardedFileWrite {
    // The file no longer holds the expected version. `current` is what is there now (none: the
    // file was moved or deleted).
    struct Changed {
        std::optional<QByteArray> current;
    };
    // Nothing was replaced: the folder, the temporary file or the final rename failed.
    struct Failed {
        QString message;
    };
    using Error = std::variant<Changed, Failed>;

    // Replaces `path` with `data` when it still holds `expected` (absent: only when no file is
    // there); gives the version now on disk.
    static std::expected<FileVersion, Error> replace(const QString& path, const QByteArray& data, const FileVersion& expected,
                                                     AtomicFile::Access access = AtomicFile::Access::shared);

    // "<name> (conflict <yyyy-MM-dd HH.mm.ss>)<.suffix>" beside `path`, at the local time `when`;
    // " 2", " 3", … inside the brackets while that name is taken.
    static QString conflictCopyPath(const QString& path, const QDateTime& when);
    // Writes `data` as a new conflict copy of `path` (never over an existing file) and gives its
    // path.
    static std::expected<QString, QString> writeConflictCopy(const QString& path, const QByteArray& data, const QDateTime& when);

    // The error as one line for people.
    static QString describe(const Error& error);
};
