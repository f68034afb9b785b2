#pragma once
#include "Platform/LoginItem.h"

#include <QString>
#include <QStringList>

// The login item as an XDG autostart entry: "vorntsaffel.desktop" in the "autostart" folder of
// the user's configuration folder ($XDG_CONFIG_HOME, ~/.config when unset), which the desktop
// session reads at login. It starts the installed app when there is one (the executable that the
// installed launcher names), else the running executable unless that one lies in a build folder
// (a folder holding CMakeCache.txt, or under one): an entry never points into a build, which
// goes away with the next clean or checkout.
class XdgAutostartLoginItem : public LoginItem {
public:
    // `executablePath` empty: `installedExecutable` of `applicationFolders` (empty: the desktop's),
    // else the running executable, both looked up when the item is registered. `autostartFolder`
    // empty: the user's.
    explicit XdgAutostartLoginItem(
        QString executablePath = {}, QString autostartFolder = {}, QStringList applicationFolders = {});

    std::expected<void, PlatformError> registerMainApp() override;
    // Deletes the entry file.
    std::expected<void, PlatformError> unregisterMainApp() override;
    // The entry file exists.
    bool isRegistered() const override;
    // Deletes the entry when the program its Exec line starts is no longer a file (the app was
    // uninstalled or the build removed).
    std::expected<bool, PlatformError> removeIfProgramGone() override;

    // Whether `executable` lies in a CMake build folder: it or one of the folders above it
    // holds CMakeCache.txt.
    static bool isInBuildFolder(const QString& executable);
    // The program (first argument) of an entry's Exec line, its quoting and escapes read as a
    // desktop session reads them; empty when the entry has none.
    static QString execProgram(const QByteArray& entryText);
    // "Launch at login starts the installed app: …" for a build's executable.
    static QString buildFolderRefusal(const QString& executable);

    // $XDG_CONFIG_HOME/autostart, or ~/.config/autostart when the variable is unset or relative.
    static QString defaultAutostartFolder();
    QString entryPath() const;

    // The desktop's application folders, first to last: $XDG_DATA_HOME (~/.local/share) and each
    // of $XDG_DATA_DIRS (/usr/local/share:/usr/share), each with "/applications".
    static QStringList defaultApplicationFolders();
    // The executable that an install's launcher "vorntsaffel.desktop" names (its TryExec), from the
    // first folder holding one; empty when none does or that file is no executable.
    static QString installedExecutable(const QStringList& applicationFolders);

    // The entry's text for an executable. The path is quoted as the desktop-entry format asks, so
    // spaces, quotes, dollar signs, backslashes and percent signs in it arrive unchanged.
    static QByteArray entryText(const QString& executablePath);
    static QString quotedExecArgument(const QString& argument);

private:
    QString executablePath_;
    QString autostartFolder_;
    QStringList applicationFolders_;
};
