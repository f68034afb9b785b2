#include "Platform/Linux/LinuxWorkspaceService.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>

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
    const QString folder = QFileInfo(file).absolutePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(fileManagerService_, QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // a URI, so spaces and other reserved characters percent-encoded
    call << QStringList{QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toString(QUrl::FullyEncoded)} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [folder](QDBusPendingCallWatcher* finished) {
        if (finished->isError()) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
        }
        finished->deleteLater();
    });
}

std::expected<QString, QString> LinuxWorkspaceService::moveToTrash(const QString& file)
{
    QFile handle(file);
    if (!handle.exists()) {
        return std::unexpected(QStringLiteral("The file does not exist: ") + file);
    }
    if (!handle.moveToTrash()) {
        return std::unexpected(handle.errorString().isEmpty() ? QStringLiteral("The file could not be moved to the trash.")
                                                               : handle.errorString());
    }
    return handle.fileName();
}
