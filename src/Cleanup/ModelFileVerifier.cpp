/*
 * Checks model files by size and SHA-256 digest without reading unchanged contents again. A digest
 * is looked for in a map in memory, then in a JSON record on disk, and isVerifiedFile hashes the
 * file when neither has it. Both stores tie the digest to a Stamp, so a file whose size, times or
 * inode changed no longer matches its entry. The map is shared by the whole process and locked
 * only for the moment of access, not while files are read.
 */
#include "Cleanup/ModelFileVerifier.h"

#include "Support/AtomicFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <sys/stat.h>

#include <mutex>

namespace {

// What tells one state of a regular file from another: its size, its modification time, its
// status-change time (nanoseconds since 1970) and its inode. A user can set the modification
// time of a replaced file back (touch -r, cp -p, an unpacked archive), never its status-change
// time, and a file put in place by a rename is another inode.
struct Stamp {
    qint64 size = 0;
    qint64 modified = 0;
    qint64 changed = 0;
    quint64 inode = 0;
    friend bool operator==(const Stamp&, const Stamp&) = default;
};

struct Remembered {
    Stamp stamp;
    QString digest;
};

// Held for each access to the map. It is not recursive, so rememberInMemory must not be called
// with it locked.
std::mutex cacheMutex;
QHash<QString, Remembered>& cache()
{
    static QHash<QString, Remembered> remembered;
    return remembered;
}

std::optional<Stamp> stamp(const QString& path)
{
    struct stat st { };
    // stat follows symbolic links, so the stamp describes the target. Folders and missing files
    // give none.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return Stamp { qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1'000'000'000 + qint64(st.st_mtim.tv_nsec),
        qint64(st.st_ctim.tv_sec) * 1'000'000'000 + qint64(st.st_ctim.tv_nsec), quint64(st.st_ino) };
}

void rememberInMemory(const QString& path, const Stamp& stamp, const QString& digest)
{
    std::lock_guard lock(cacheMutex);
    // The lookup in cachedDigest must build its key the same way; an absolute path lets relative
    // and full spellings share one entry.
    cache().insert(QFileInfo(path).absoluteFilePath(), { stamp, digest });
}

bool isHexDigest(const QString& text)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    return hex.match(text).hasMatch();
}

void writeRecord(const QString& path, const Stamp& stamp, const QString& digest)
{
    // Numbers are stored as strings because a double is exact only up to 2^53, about 9.0e15, while
    // present times in nanoseconds are near 1.7e18.
    const QJsonObject record { { QStringLiteral("size"), QString::number(stamp.size) },
        { QStringLiteral("modifiedNanoseconds"), QString::number(stamp.modified) },
        { QStringLiteral("changedNanoseconds"), QString::number(stamp.changed) },
        { QStringLiteral("inode"), QString::number(stamp.inode) }, { QStringLiteral("sha256"), digest } };
    // a record that cannot be written only costs a read at the next launch
    (void)AtomicFile::write(
        ModelFileVerifier::verificationRecordPath(path), QJsonDocument(record).toJson(QJsonDocument::Compact));
}

// The digest in the record beside the file, when the record names exactly this state of it (a
// record without the status-change time and inode is of an older kind and not trusted).
std::optional<QString> recordedVerification(const QString& path, const Stamp& current)
{
    QFile file(ModelFileVerifier::verificationRecordPath(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // Broken JSON gives an empty object, whose missing fields then fail the number conversions
    // below, so a damaged record counts as no record.
    const QJsonObject record = QJsonDocument::fromJson(file.read(4096)).object();
    bool sizeOk = false;
    bool timeOk = false;
    bool changeOk = false;
    bool inodeOk = false;
    Stamp recorded;
    recorded.size = record.value(QStringLiteral("size")).toString().toLongLong(&sizeOk);
    recorded.modified = record.value(QStringLiteral("modifiedNanoseconds")).toString().toLongLong(&timeOk);
    recorded.changed = record.value(QStringLiteral("changedNanoseconds")).toString().toLongLong(&changeOk);
    recorded.inode = record.value(QStringLiteral("inode")).toString().toULongLong(&inodeOk);
    const QString digest = record.value(QStringLiteral("sha256")).toString();
    if (!sizeOk || !timeOk || !changeOk || !inodeOk || recorded != current || !isHexDigest(digest)) {
        return std::nullopt;
    }
    return digest;
}

} // namespace

std::optional<QString> ModelFileVerifier::sha256Hex(const QString& path, const QString& expectedDigest)
{
    const auto before = stamp(path);
    QFile file(path);
    if (!before || !file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (;;) {
        const QByteArray block = file.read(hashBlockSize);
        // An empty block means either the end or a read error, and only error() tells them apart.
        // Without that test a partial read would pass as a full digest.
        if (block.isEmpty()) {
            if (file.error() != QFileDevice::NoError) {
                return std::nullopt;
            }
            break;
        }
        hash.addData(block);
    }
    const QString digest = QString::fromLatin1(hash.result().toHex());
    const auto after = stamp(path);
    // A file that changed or vanished while it was read has another stamp or none. Its digest is
    // still returned, but not stored.
    if (after == before) {
        // A digest that differs from the expected one is kept in memory too, so a wrong file is
        // not read again at each check.
        rememberInMemory(path, *before, digest);
        // only the digest the model should have goes into the record that later launches trust
        if (!expectedDigest.isEmpty() && digest == expectedDigest) {
            writeRecord(path, *before, digest);
        }
    }
    return digest;
}

std::optional<QString> ModelFileVerifier::cachedDigest(const QString& path)
{
    const auto current = stamp(path);
    if (!current) {
        return std::nullopt;
    }
    {
        // The inner block releases the lock before the record is read and before rememberInMemory
        // takes the same mutex, which would otherwise deadlock.
        std::lock_guard lock(cacheMutex);
        const auto it = cache().constFind(QFileInfo(path).absoluteFilePath());
        if (it != cache().constEnd() && it->stamp == *current) {
            return it->digest;
        }
    }
    const auto recorded = recordedVerification(path, *current);
    if (recorded) {
        rememberInMemory(path, *current, *recorded);
    }
    return recorded;
}

void ModelFileVerifier::remember(const QString& path, const QString& digest)
{
    // The digest is taken on trust and tied to the file's present state, so the caller must have
    // computed it from exactly these contents.
    if (const auto current = stamp(path)) {
        rememberInMemory(path, *current, digest);
        writeRecord(path, *current, digest);
    }
}

void ModelFileVerifier::clearCache()
{
    // Records on disk stay, so cachedDigest can still answer from one afterwards.
    std::lock_guard lock(cacheMutex);
    cache().clear();
}

bool ModelFileVerifier::isPlausibleFile(const QString& path, qint64 expectedByteCount)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile()) {
        return false;
    }
    // A negative count matches no file.
    return info.size() == expectedByteCount;
}

bool ModelFileVerifier::isVerifiedFile(const QString& path, qint64 expectedByteCount, const QString& expectedSHA256)
{
    if (expectedSHA256.isEmpty() || !isPlausibleFile(path, expectedByteCount)) {
        return false;
    }
    auto digest = cachedDigest(path);
    if (!digest) {
        // Passing the expected digest lets a match be written to the record, which spares the next
        // launch the read.
        digest = sha256Hex(path, expectedSHA256);
    }
    // Compared exactly; computed digests are lower-case hex, so the expected one must be too.
    return digest && *digest == expectedSHA256;
}

std::optional<bool> ModelFileVerifier::cachedVerdict(
    const QString& path, qint64 expectedByteCount, const QString& expectedSHA256)
{
    // False is a settled answer reached without a digest; the empty result further down means that
    // only hashing can tell.
    if (expectedSHA256.isEmpty() || !isPlausibleFile(path, expectedByteCount)) {
        return false;
    }
    const auto digest = cachedDigest(path);
    if (!digest) {
        return std::nullopt;
    }
    return *digest == expectedSHA256;
}

bool ModelFileVerifier::isVerifiedRepository(const QString& path)
{
    // Relies on the marker alone; the files inside are not examined.
    return QFileInfo(path).isDir() && QFileInfo::exists(path + QLatin1Char('/') + completionMarkerName());
}

QString ModelFileVerifier::recordedDigest(const QString& modelPath)
{
    QFile file(recordedDigestPath(modelPath));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // 64 digits and a line break take 65 bytes, so 128 suffice. Text that is not a lower-case
    // digest gives an empty string.
    const QString text = QString::fromLatin1(file.read(128)).trimmed();
    return isHexDigest(text) ? text : QString();
}

bool ModelFileVerifier::recordDigest(const QString& modelPath, const QString& digest)
{
    // The digest is not checked on writing; recordedDigest ignores a malformed one when reading.
    return AtomicFile::write(recordedDigestPath(modelPath), digest.toLatin1() + '\n').has_value();
}
