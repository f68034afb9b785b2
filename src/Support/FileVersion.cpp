/*
 * Reads a whole file and reduces it to its SHA-256 digest, keeping three outcomes apart: contents,
 * no file, and a file that cannot be read.
 */
#include "Support/FileVersion.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

FileVersion FileVersion::of(const QByteArray& bytes)
{
    return FileVersion { QCryptographicHash::hash(bytes, QCryptographicHash::Sha256) };
}

std::expected<std::optional<QByteArray>, QString> FileVersion::currentBytes(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) {
        return std::optional<QByteArray>();
    }
    if (info.isDir()) {
        return std::unexpected(QStringLiteral("%1 is a folder").arg(path));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (!QFileInfo::exists(path)) {
            return std::optional<QByteArray>(); // removed between the two looks
        }
        return std::unexpected(file.errorString());
    }
    QByteArray bytes = file.readAll();
    // readAll hands back what it got before an error, so a read cut short must not pass for the
    // whole contents.
    if (file.error() != QFileDevice::NoError) {
        return std::unexpected(file.errorString());
    }
    return std::optional<QByteArray>(std::move(bytes));
}

std::expected<FileVersion, QString> FileVersion::current(const QString& path)
{
    const auto bytes = currentBytes(path);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    // An empty file has a digest, that of zero bytes, so it does not equal an absent one.
    return *bytes ? of(**bytes) : absent();
}
