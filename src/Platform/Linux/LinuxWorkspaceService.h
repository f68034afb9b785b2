#pragma once
#include "Platform/WorkspaceService.h"

#include <QString>

// The freedesktop workspace: addresses and folders through QDesktopServices (xdg-open), a file
// shown through `ShowItems` of the org.freedesktop.FileManager1 D-Bus service (called without
// waiting; when the call fails or no file manager offers the service, the file's folder is
// opened instead), the trash as the freedesktop home trash ($XDG_DATA_HOME/Trash, with its
// ".trashinfo" record; a file on another volume goes to that volume's trash through
// QFile::moveToTrash); the default handler of an address is GIO's default application for its
// URI scheme (the "x-scheme-handler/<scheme>" entries of the XDG mimeapps.list files). Main thread.
class LinuxWorkspaceService : public WorkspaceService {
public:
    // The D-Bus service asked to show a file; tests point it at their own.
    explicit LinuxWorkspaceService(QString fileManagerService = QStringLiteral("org.freedesktop.FileManager1"));

    bool openURL(const QUrl& url) override;
    bool openFolder(const QString& folder) override;
    void revealFile(const QString& file) override;
    std::expected<QString, QString> moveToTrash(const QString& file) override;
    std::optional<QString> defaultHandler(const QUrl& url) override;

private:
    QString fileManagerService_;
};
