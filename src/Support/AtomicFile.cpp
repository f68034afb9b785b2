#include "Support/AtomicFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

bool AtomicFile::makeDirectories(const QString& path, Access access)
{
    QDir dir(path);
    if (dir.exists()) {
        return true;
    }
    if (access == Access::shared) {
        return QDir().mkpath(path);
    }
    // Create each missing level ourselves so that every new folder is private.
    const QString parent = QFileInfo(QDir::cleanPath(path)).absolutePath();
    if (parent != path && !makeDirectories(parent, access)) {
        return false;
    }
    if (!QDir().mkdir(path) && !QDir(path).exists()) {
        return false;
    }
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

std::expected<void, QString> AtomicFile::write(const QString& path, const QByteArray& data, Access access)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!makeDirectories(folder, access)) {
        return std::unexpected(QStringLiteral("cannot create the folder %1").arg(folder));
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return std::unexpected(file.errorString());
    }
    if (access == Access::ownerOnly
        && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        return std::unexpected(QStringLiteral("cannot restrict the permissions of %1").arg(path));
    }
    if (file.write(data) != data.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return std::unexpected(error);
    }
    if (!file.commit()) {
        return std::unexpected(file.errorString());
    }
    return {};
}
