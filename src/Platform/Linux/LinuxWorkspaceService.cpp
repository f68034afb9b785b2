/*
 * Hands URLs, folders and files to the desktop: opening goes through Qt, revealing through the
 * file manager's D-Bus interface, and the default handler is looked up with GIO. Revealing is
 * asynchronous and falls back to opening the folder. Moving to the trash is done here step by
 * step: reserve a name with an info file, write it, then rename the file into place, undoing the
 * reservation if the rename fails.
 */
#include "Platform/Linux/LinuxWorkspaceService.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gio/gio.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

LinuxWorkspaceService::LinuxWorkspaceService(QString fileManagerService)
    : fileManagerService_(std::move(fileManagerService))
{
}

bool LinuxWorkspaceService::openURL(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

bool LinuxWorkspaceService::openFolder(const QString& folder)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void LinuxWorkspaceService::revealFile(const QString& file)
{
    // Worked out up front because both fallbacks need it, the one without a bus and the one after
    // an error reply.
    const QString folder = QFileInfo(file).absolutePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder(folder);
        return;
    }
    QDBusMessage call
        = QDBusMessage::createMethodCall(fileManagerService_, QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // a URI, so spaces and other reserved characters percent-encoded
    call << QStringList { QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toString(QUrl::FullyEncoded) }
         << QString();
    // Has no parent and deletes itself below. The lambda captures the folder by value and not
    // this, so the answer may arrive after the service object is gone.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [folder](QDBusPendingCallWatcher* finished) {
        // Covers a desktop without such a file manager as well as one that does not answer within
        // 5 seconds.
        if (finished->isError()) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
        }
        // Not a plain delete, since this runs inside the watcher's own signal.
        finished->deleteLater();
    });
}

std::expected<QString, QString> LinuxWorkspaceService::moveToTrash(const QString& file)
{
    const QFileInfo source(file);
    // exists() follows links, so a link whose target is gone reports false; the second test lets
    // such a link be trashed too.
    if (!source.exists() && !source.isSymLink()) {
        return std::unexpected(QStringLiteral("The file does not exist: ") + file);
    }
    // The home trash of the freedesktop trash: $XDG_DATA_HOME/Trash (else ~/.local/share/Trash),
    // as the environment names it now. (QFile::moveToTrash cannot be trusted here: when it cannot
    // make its trash folder it moves the file into "files/" of the working directory and reports
    // success.)
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // The XDG base directory rules have a relative path ignored, just like an unset one.
    if (dataHome.isEmpty() || QDir::isRelativePath(dataHome)) {
        dataHome = qEnvironmentVariable("HOME") + QStringLiteral("/.local/share");
    }
    const QString trash = dataHome + QStringLiteral("/Trash");
    if (!QDir().mkpath(trash + QStringLiteral("/files")) || !QDir().mkpath(trash + QStringLiteral("/info"))) {
        return std::unexpected(QStringLiteral("The trash folder could not be made: ") + trash);
    }
    // the name in the trash: the file's own, else with " 2", " 3", … before its extension; the
    // info file is created first and exclusively, which reserves the name
    const QString base = source.completeBaseName();
    // Just the last extension is split off: "report.tar.gz" gives the base "report.tar" and the
    // suffix ".gz", so its second copy becomes "report.tar 2.gz".
    const QString suffix = source.suffix().isEmpty() ? QString() : QString(u'.' + source.suffix());
    QString name = source.fileName();
    QFile info;
    // The first pass tries the file's own name and copy is the number for the next try, so " 2"
    // follows directly. The last name tried ends in " 10000".
    for (int copy = 2;; ++copy) {
        info.setFileName(trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo"));
        // files/ is checked as well because rename() replaces an existing target, and a file there
        // may have no info file to reserve its name.
        if (!QFileInfo::exists(trash + QStringLiteral("/files/") + name)
            && info.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            break;
        }
        if (copy > 10000) {
            return std::unexpected(QStringLiteral("The trash has no free name for ") + source.fileName());
        }
        name = base + u' ' + QString::number(copy) + suffix;
    }
    // The path is percent-encoded except for its slashes, so "/home/a b" is written as
    // "/home/a%20b". The date is local time without a zone.
    info.write("[Trash Info]\nPath=" + QUrl::toPercentEncoding(source.absoluteFilePath(), "/") + "\nDeletionDate="
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toUtf8() + '\n');
    info.close();
    const QString target = trash + QStringLiteral("/files/") + name;
    // Renames a symbolic link itself, not the file it points to.
    if (std::rename(QFile::encodeName(source.absoluteFilePath()).constData(), QFile::encodeName(target).constData())
        != 0) {
        // Saved first, as removing the info file may overwrite errno. The info file has to go, or
        // the trash would list an entry without a file.
        const int error = errno;
        info.remove();
        if (error == EXDEV) {
            // another volume: its own trash, as Qt finds it
            QFile handle(file);
            if (handle.moveToTrash() && !QFileInfo::exists(file)) {
                // After a successful moveToTrash() the handle's name is the file's new path in
                // that trash.
                return handle.fileName();
            }
            return std::unexpected(QStringLiteral("The file could not be moved to the trash."));
        }
        return std::unexpected(QString::fromLocal8Bit(std::strerror(error)));
    }
    return target;
}

std::optional<QString> LinuxWorkspaceService::defaultHandler(const QUrl& url)
{
    const QByteArray scheme = url.scheme().toUtf8();
    // A relative URL has no scheme, and GIO does not accept an empty one.
    if (scheme.isEmpty()) {
        return std::nullopt;
    }
    GAppInfo* handler = g_app_info_get_default_for_uri_scheme(scheme.constData());
    if (handler == nullptr) {
        return std::nullopt;
    }
    const char* id = g_app_info_get_id(handler);
    // The id belongs to handler, so it is copied into a QString before the unref below. An
    // application without an id gives nullopt, like no handler at all.
    std::optional<QString> answer = id != nullptr ? std::optional(QString::fromUtf8(id)) : std::nullopt;
    g_object_unref(handler);
    return answer;
}
