#include "Cleanup/ModelFileVerifier.h"

#include "Support/AtomicFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <mutex>

namespace {

struct Remembered {
    qint64 size;
    QDateTime modified;
    QString digest;
};

std::mutex cacheMutex;
QHash<QString, Remembered>& cache()
{
    static QHash<QString, Remembered> remembered;
    return remembered;
}

std::optional<std::pair<qint64, QDateTime>> stamp(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile()) {
        return std::nullopt;
    }
    return std::pair{info.size(), info.lastModified().toUTC()};
}

}  // namespace

std::optional<QString> ModelFileVerifier::sha256Hex(const QString& path)
{
    const auto before = stamp(path);
    QFile file(path);
    if (!before || !file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (;;) {
        const QByteArray block = file.read(hashBlockSize);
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
    if (after == before) {
        std::lock_guard lock(cacheMutex);
        cache().insert(QFileInfo(path).absoluteFilePath(), {before->first, before->second, digest});
    }
    return digest;
}

std::optional<QString> ModelFileVerifier::cachedDigest(const QString& path)
{
    const auto current = stamp(path);
    if (!current) {
        return std::nullopt;
    }
    std::lock_guard lock(cacheMutex);
    const auto it = cache().constFind(QFileInfo(path).absoluteFilePath());
    if (it == cache().constEnd() || it->size != current->first || it->modified != current->second) {
        return std::nullopt;
    }
    return it->digest;
}

void ModelFileVerifier::remember(const QString& path, const QString& digest)
{
    if (const auto current = stamp(path)) {
        std::lock_guard lock(cacheMutex);
        cache().insert(QFileInfo(path).absoluteFilePath(), {current->first, current->second, digest});
    }
}

void ModelFileVerifier::clearCache()
{
    std::lock_guard lock(cacheMutex);
    cache().clear();
}

bool ModelFileVerifier::isPlausibleFile(const QString& path, qint64 expectedByteCount)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile()) {
        return false;
    }
    return info.size() == expectedByteCount;
}

bool ModelFileVerifier::isVerifiedFile(const QString& path, qint64 expectedByteCount, const QString& expectedSHA256)
{
    if (expectedSHA256.isEmpty() || !isPlausibleFile(path, expectedByteCount)) {
        return false;
    }
    auto digest = cachedDigest(path);
    if (!digest) {
        digest = sha256Hex(path);
    }
    return digest && *digest == expectedSHA256;
}

std::optional<bool> ModelFileVerifier::cachedVerdict(const QString& path, qint64 expectedByteCount, const QString& expectedSHA256)
{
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
    return QFileInfo(path).isDir() && QFileInfo::exists(path + QLatin1Char('/') + completionMarkerName());
}

QString ModelFileVerifier::recordedDigest(const QString& modelPath)
{
    QFile file(recordedDigestPath(modelPath));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QString text = QString::fromLatin1(file.read(128)).trimmed();
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    return hex.match(text).hasMatch() ? text : QString();
}

bool ModelFileVerifier::recordDigest(const QString& modelPath, const QString& digest)
{
    return AtomicFile::write(recordedDigestPath(modelPath), digest.toLatin1() + '\n').has_value();
}
