#pragma once
#include <QDateTime>
#include <QString>

#include <optional>

// The checks that a model file or folder on disk is complete and untouched.
//
// Digests are remembered per path with the file's size, modification time, status-change time
// and inode (in memory, and in a verification record beside the file, "<file>.verified", so that
// the next launch does not read an unchanged multi-gigabyte model again); a file of which any of
// these changed is hashed again. The record holds only a digest that is the one the model should
// have, so a damaged file's digest never outlives the damaged file. Hashing reads the whole file:
// never call sha256Hex() or a full check whose answer is not cached from the main thread (see
// cachedDigest()).
struct ModelFileVerifier {
    // The name of the completion marker inside a downloaded repository folder.
    static QString completionMarkerName() { return QStringLiteral(".vorntsaffel-model-cache-complete"); }
    // The block size of hashing.
    static constexpr qint64 hashBlockSize = 4 * 1024 * 1024;

    // Lower-case hexadecimal SHA-256 of the file's content (64 characters), read in 4 MiB
    // blocks; none when the file cannot be opened or read. Remembers the result in memory, and
    // writes the verification record beside the file only when it equals `expectedDigest` (the
    // catalog's; empty: none is written).
    static std::optional<QString> sha256Hex(const QString& path, const QString& expectedDigest);
    // The remembered digest (in memory, else the verification record) when the file's size and
    // modification time have not changed since it was hashed.
    static std::optional<QString> cachedDigest(const QString& path);
    // Remembers a digest computed elsewhere for the file as it is now, record included.
    static void remember(const QString& path, const QString& digest);
    // Forgets every digest remembered in memory (a new launch; tests). Records stay.
    static void clearCache();

    // The verification record of a model file: its size, modification time and digest.
    static QString verificationRecordPath(const QString& modelPath) { return modelPath + QStringLiteral(".verified"); }

    // A regular file whose size equals `expectedByteCount` (an unreadable size counts as −1).
    static bool isPlausibleFile(const QString& path, qint64 expectedByteCount);
    // The plausible check, then the digest must equal `expectedSHA256` exactly. An empty
    // expected digest never verifies.
    static bool isVerifiedFile(const QString& path, qint64 expectedByteCount, const QString& expectedSHA256);
    // As isVerifiedFile, answered only from remembered digests: none when the file would have
    // to be read.
    static std::optional<bool> cachedVerdict(
        const QString& path, qint64 expectedByteCount, const QString& expectedSHA256);
    // A directory with the completion marker inside.
    static bool isVerifiedRepository(const QString& path);

    // The digest recorded next to a model whose catalog entry pins none ("<file>.sha256"),
    // written after a download that was checked against the hub's own digest or hashed.
    static QString recordedDigestPath(const QString& modelPath) { return modelPath + QStringLiteral(".sha256"); }
    static QString recordedDigest(const QString& modelPath);
    static bool recordDigest(const QString& modelPath, const QString& digest);
};
