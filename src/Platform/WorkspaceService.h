#pragma once
#include <QString>
#include <QUrl>

#include <expected>
#include <optional>

// The desktop's workspace as the main window uses it: open an address with its default handler
// (the browser, a call application), open a folder in the file manager, show a file selected in
// the file manager, move a file to the trash, and name the default handler of an address. Opening and showing hand the
// request to the desktop and answer at once (whether it was handed over, not whether something appeared); nothing waits
// for another application. Main thread.
class WorkspaceService {
public:
    virtual ~WorkspaceService() = default;

    // False when the desktop refused the address.
    virtual bool openURL(const QUrl& url) = 0;
    virtual bool openFolder(const QString& folder) = 0;
    // Shows the file selected in the file manager, or its folder where the desktop cannot select.
    virtual void revealFile(const QString& file) = 0;
    // The file's place in the trash, or why it could not be moved there.
    virtual std::expected<QString, QString> moveToTrash(const QString& file) = 0;
    // The application that would open the address (the default handler of its scheme): its
    // desktop ID ("thunderbird.desktop"); none when no application handles the scheme.
    virtual std::optional<QString> defaultHandler(const QUrl& url) = 0;
};
