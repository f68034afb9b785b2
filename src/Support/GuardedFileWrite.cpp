#include "Support/GuardedFileWrite.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

std::expected<FileVersion, GuardedFileWrite::Error> GuardedFileWrite::replace(const QString& path, const QByteArray& data,
                                                                             const FileVersion& expected, AtomicFile::Access access)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo::exists(folder)) {
        if (expected.exists()) {
            return std::unexpected(Changed{});  // the file went with its folder
        }
        if (!AtomicFile::makeDirectories(folder, access)) {
            return std::unexpected(Failed{QStringLiteral("cannot create the folder %1").arg(folder)});
        }
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return std::unexpected(Failed{file.errorString()});
    }
    if (access == AtomicFile::Access::ownerOnly && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        return std::unexpected(Failed{QStringLiteral("cannot restrict the permissions of %1").arg(path)});
    }
    if (file.write(data) != data.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return std::unexpected(Failed{error});
    }
    // The comparison comes last, just before the rename, so that the window in which another
    // program's save could slip through is as short as the file system allows.
    const auto now = FileVersion::currentBytes(path);
    if (!now) {
        file.cancelWriting();
        return std::unexpected(Failed{now.error()});
    }
    const FileVersion found = *now ? FileVersion::of(**now) : FileVersion::absent();
    if (found != expected) {
        file.cancelWriting();
        return std::unexpected(Changed{*now});
    }
    if (!file.commit()) {
        return std::unexpected(Failed{file.errorString()});
    }
    return FileVersion::of(data);
}

QString GuardedFileWrite::conflictCopyPath(const QString& path, const QDateTime& when)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    const QString base = info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
    const QString stamp = when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
    const QDir folder = info.absoluteDir();
    for (int n = 1;; ++n) {
        const QString number = n == 1 ? QString() : QLatin1Char(' ') + QString::number(n);
        const QString candidate = folder.filePath(base + QStringLiteral(" (conflict ") + stamp + number + QLatin1Char(')') + suffix);
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink()) {
            return candidate;
        }
    }
}

std::expected<QString, QString> GuardedFileWrite::writeConflictCopy(const QString& path, const QByteArray& data, const QDateTime& when)
{
    // A name taken between the choice and the write is chosen again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const QString copy = conflictCopyPath(path, when);
        const auto written = replace(copy, data, FileVersion::absent());
        if (written) {
            return copy;
        }
        if (const auto* failed = std::get_if<Failed>(&written.error())) {
            return std::unexpected(failed->message);
        }
    }
    return std::unexpected(QStringLiteral("no free name for a conflict copy of %1").arg(QFileInfo(path).fileName()));
}

QString GuardedFileWrite::describe(const Error& error)
{
    if (const auto* failed = std::get_if<Failed>(&error)) {
        return failed->message;
    }
    return std::get<Changed>(error).current ? QStringLiteral("the file was changed in another program")
                                            : QStringLiteral("the file was moved or deleted in another program");
}
