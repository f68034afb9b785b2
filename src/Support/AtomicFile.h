#pragma once
#include <QByteArray>
#include <QString>

#include <expected>

// Whole-file writes that leave either the old or the new contents, never a mix, never an empty or
// cut file: `write` is `GuardedFileWrite::write` (see there) with its reason as the error.
struct AtomicFile {
    enum class Access {
        shared, // the umask decides (0644 usually)
        ownerOnly, // 0600 file; missing parent folders are made 0700
    };

    // Writes `data` to `path` through a temporary file beside it that replaces the target once
    // every byte is on disk. Missing parent folders are created. On failure the target keeps its
    // previous contents and the error says why ("The disk is full").
    static std::expected<void, QString> write(
        const QString& path, const QByteArray& data, Access access = Access::shared);

    // Creates `path` and its missing parents; with ownerOnly each created folder is 0700.
    static bool makeDirectories(const QString& path, Access access = Access::shared);
};
