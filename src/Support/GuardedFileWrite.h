#pragma once
#include "Support/AtomicFile.h"
#include "Support/FileVersion.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <expected>
#include <optional>
#include <variant>

// The one way the app writes a file of the user's: notes, 2vo Vorez pages, dossiers, chat notes,
// the change log, preferences, the lab's store. The new bytes go to a temporary file beside the
// target; every write, the sync to disk and the close are checked, and the size the file has on
// disk must be the size meant, before the temporary file is renamed over the target and the
// folder is synced. On any failure the target is left exactly as it was and the temporary file
// is removed, so a full disk never leaves a file empty or cut short. (QSaveFile is not used: on a
// full tmpfs a small write was buffered, `commit()` reported success and the file stayed empty.)
//
// `replace` is for files the user may also edit in another program: the writer says which
// version it last read or wrote, and the file is replaced only while it still holds that version.
// The target is compared right before the rename, so a change made elsewhere in the meantime is
// never overwritten. `write` replaces whatever is there (AtomicFile::write is this). `append` adds
// to a log either the whole record or nothing.
//
// Permissions: `ownerOnly` gives 0600 (new folders 0700); otherwise an existing file keeps its
// mode and a new one gets 0666 less the umask. A symbolic link is followed: its target is
// replaced. Any thread; no lock (two writers of one file in this process serialise themselves).
struct GuardedFileWrite {
    // The file no longer holds the expected version. `current` is what is there now (none: the
    // file was moved or deleted).
    struct Changed {
        std::optional<QByteArray> current;
    };
    // Nothing was replaced. `message` says why for people ("The disk is full"), without the
    // file's name, so that a caller can say "<message>: <name> was not saved"; `code` is the
    // errno of the step that failed (0 when no system call failed).
    struct Failed {
        QString message;
        int code = 0;
    };
    using Error = std::variant<Changed, Failed>;

    // Replaces `path` with `data` when it still holds `expected` (absent: only when no file is
    // there); gives the version now on disk.
    static std::expected<FileVersion, Error> replace(const QString& path, const QByteArray& data,
        const FileVersion& expected, AtomicFile::Access access = AtomicFile::Access::shared);
    // Replaces `path` with `data` whatever it holds; missing parent folders are made.
    static std::expected<void, Failed> write(
        const QString& path, const QByteArray& data, AtomicFile::Access access = AtomicFile::Access::shared);
    // Adds `data` at the end of `path` (made, atomically, when missing): afterwards the file holds
    // either all of it or, on failure, exactly what it held before.
    static std::expected<void, Failed> append(
        const QString& path, const QByteArray& data, AtomicFile::Access access = AtomicFile::Access::shared);

    // "<name> (conflict <yyyy-MM-dd HH.mm.ss>)<.suffix>" beside `path`, at the local time `when`;
    // " 2", " 3", … inside the brackets while that name is taken.
    static QString conflictCopyPath(const QString& path, const QDateTime& when);
    // Writes `data` as a new conflict copy of `path` (never over an existing file) and gives its
    // path.
    static std::expected<QString, QString> writeConflictCopy(
        const QString& path, const QByteArray& data, const QDateTime& when);

    // The reason an errno gives, for people: "The disk is full" for ENOSPC.
    static QString reason(int code);
    // The error as one line for people.
    static QString describe(const Error& error);
    // "<why>: “<file name>” was not saved" ("The disk is full: “sync.md” was not saved").
    static QString notSaved(const QString& path, const QString& why);
};
