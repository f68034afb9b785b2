#pragma once
#include "Platform/PlatformError.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <expected>
#include <memory>
#include <optional>
#include <vector>

// How the keyword search over the archive reads the files it lists: their status and their
// contents. The standard instance asks the file system; tests derive from it to count reads or
// to fail a status (running as root, permissions cannot make a status fail).
//
// Stateless and safe to call from any thread; derived classes used across threads must be too.
class WikiSearchFileAccess {
public:
    struct Status {
        // A regular file, not a folder, a symbolic link or a device.
        bool isRegularFile = false;
        // The content modification time in whole seconds since 1970, truncated toward zero.
        qint64 modificationSeconds = 0;
        qint64 size = 0;
    };

    struct FolderEntry {
        QString name;
        // a folder itself, not a symbolic link to one
        bool isFolder = false;
    };

    virtual ~WikiSearchFileAccess() = default;

    // The entries of `folder`, hidden ones included, without "." and ".."; none when it cannot be
    // read (a missing folder, a file). One read of the folder: the kind comes with each name.
    virtual std::vector<FolderEntry> folderEntries(const QString& folder) const;

    // The status of the entry at `path` itself (a symbolic link is not followed). Fails when it
    // cannot be read, for example because the entry vanished.
    virtual std::expected<Status, PlatformError> status(const QString& path) const;
    // The file's bytes, or nothing when it cannot be opened or read. Of a file larger than
    // `searchedBytes` (a pasted log, an export kept as a note) only the start, up to its last
    // line break within that many bytes: a search never holds more of one file than that, however
    // large the file.
    virtual std::optional<QByteArray> contents(const QString& path) const;
    static constexpr qint64 searchedBytes = 8 * 1024 * 1024;

    static std::shared_ptr<const WikiSearchFileAccess> standard();
};
