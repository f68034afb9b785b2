#pragma once
#include "Platform/WorkspaceService.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// Records every request in order ("openURL <url>", "openFolder <path>", "revealFile <path>",
// "moveToTrash <path>") and opens nothing. `refuseOpen` makes the opens answer false;
// `trashFailure` makes the trash refuse with that text; otherwise the trash answers a made-up
// place and leaves the file where it is. `defaultHandlerID` is the answer to every question for
// an address's default handler (recorded as "defaultHandler <scheme>").
struct FakeWorkspaceService : WorkspaceService {
    QStringList calls;
    QList<QUrl> openedURLs;
    bool refuseOpen = false;
    std::optional<QString> trashFailure;
    std::optional<QString> defaultHandlerID;

    bool openURL(const QUrl& url) override
    {
        calls << QStringLiteral("openURL ") + url.toString();
        openedURLs << url;
        return !refuseOpen;
    }
    bool openFolder(const QString& folder) override
    {
        calls << QStringLiteral("openFolder ") + folder;
        return !refuseOpen;
    }
    void revealFile(const QString& file) override { calls << QStringLiteral("revealFile ") + file; }
    std::expected<QString, QString> moveToTrash(const QString& file) override
    {
        calls << QStringLiteral("moveToTrash ") + file;
        if (trashFailure) {
            return std::unexpected(*trashFailure);
        }
        return QStringLiteral("/trash/") + file.section(u'/', -1);
    }
    std::optional<QString> defaultHandler(const QUrl& url) override
    {
        calls << QStringLiteral("defaultHandler ") + url.scheme();
        return defaultHandlerID;
    }
};
