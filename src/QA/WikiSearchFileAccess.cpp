#include "QA/WikiSearchFileAccess.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

std::expected<WikiSearchFileAccess::Status, PlatformError> WikiSearchFileAccess::status(const QString& path) const
{
    const QFileInfo info(path);
    // a dangling symbolic link has a status of its own (it is simply not a regular file)
    if (!info.exists() && !info.isSymLink()) {
        struct stat buffer {};
        const int reason = ::lstat(QFile::encodeName(path).constData(), &buffer) == 0 ? ENOENT : errno;
        return std::unexpected(PlatformError{QStringLiteral("Could not read the status of \"%1\": %2")
                                                 .arg(path, QString::fromLocal8Bit(std::strerror(reason)))});
    }
    Status status;
    status.isRegularFile = info.isFile() && !info.isSymLink();
    status.modificationSeconds = info.lastModified().toMSecsSinceEpoch() / 1000;
    status.size = info.size();
    return status;
}

std::optional<QByteArray> WikiSearchFileAccess::contents(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return bytes;
}

std::shared_ptr<const WikiSearchFileAccess> WikiSearchFileAccess::standard()
{
    static const auto instance = std::make_shared<const WikiSearchFileAccess>();
    return instance;
}
