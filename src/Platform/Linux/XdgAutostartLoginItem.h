#pragma once
#include "Platform/LoginItem.h"

#include <QString>
#include <QStringList>

// The login item as an XDG autostart entry: "vorntsaffel.desktop" in the "autostart" folder of
// the user's configuration folder ($XDG_CONFIG_HOME, ~/.config when unset), which the desktop
// session reads at login.
class XdgAutostartLoginItem : public LoginItem {
public:
    // `executablePath` empty: the running executable. `autostartFolder` empty: the user's.
    explicit XdgAutostartLoginItem(QString executablePath = {}, QString autostartFolder = {});

    std::expected<void, PlatformError> registerMainApp() override;
    // Deletes the entry file.
    std::expected<void, PlatformError> unregisterMainApp() override;
    // The entry file exists.
    bool isRegistered() const override;

    // $XDG_CONFIG_HOME/autostart, or ~/.config/autostart when the variable is unset or relative.
    static QString defaultAutostartFolder();
    QString entryPath() const;

    // The entry's text for an executable. The path is quoted as the desktop-entry format asks, so
    // spaces, quotes, dollar signs, backslashes and percent signs in it arrive unchanged.
    static QByteArray entryText(const QString& executablePath);
    static QString quotedExecArgument(const QString& argument);

private:
    QString executablePath_;
    QString autostartFolder_;
};
