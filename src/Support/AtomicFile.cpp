/*
 * Creates folders, private ones level by level, and hands whole-file writes to GuardedFileWrite,
 * keeping only the message of its error.
 */
#include "Support/AtomicFile.h"

#include "Support/GuardedFileWrite.h"

#include <QDir>
#include <QFileInfo>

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
    // A failed mkdir is accepted if the folder exists by now, as when another process created it
    // after the check above.
    if (!QDir().mkdir(path) && !QDir(path).exists()) {
        return false;
    }
    // Only folders missing at the start get here; existing ones keep their permissions.
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

std::expected<void, QString> AtomicFile::write(const QString& path, const QByteArray& data, Access access)
{
    if (auto written = GuardedFileWrite::write(path, data, access); !written) {
        return std::unexpected(written.error().message);
    }
    return {};
}
