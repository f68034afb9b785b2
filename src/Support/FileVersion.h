#pragma once
#include <QByteArray>
#include <QString>

#include <expected>
#include <optional>

// What a writer last read or wrote at a path: the SHA-256 digest of those bytes, or that no file
// was there. A writer keeps one per file it may write again and hands it to `GuardedFileWrite`,
// which refuses to replace a file that no longer holds that version. A modification time alone is
// not enough (editors keep it, clocks jump, two writes fall in one tick); the digest is of the
// whole contents. Value type, any thread.
struct FileVersion {
    // None: no file at the path.
    std::optional<QByteArray> digest;

    static FileVersion of(const QByteArray& bytes);
    static FileVersion absent() { return {}; }
    bool exists() const { return digest.has_value(); }

    // The bytes at `path` now: none when nothing is there; an error when something is there but
    // cannot be read (a folder, no permission).
    static std::expected<std::optional<QByteArray>, QString> currentBytes(const QString& path);
    // The version at `path` now.
    static std::expected<FileVersion, QString> current(const QString& path);

    friend bool operator==(const FileVersion&, const FileVersion&) = default;
};
