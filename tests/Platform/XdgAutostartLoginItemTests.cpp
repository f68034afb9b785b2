/*
 * Checks the desktop entry that starts the app at login: how it is written, quoted, found again
 * and removed, and which program it names. Each test that writes files works in a QTemporaryDir,
 * so the user's real autostart folder stays untouched. The helpers read an entry back the way a
 * session would: readAll gives its text, execLine takes the Exec value out, and unquote turns that
 * into the program path, which is then compared with the path that went in. Two tests change XDG
 * variables of the whole process and put them back at the end.
 */
#include "Platform/Linux/XdgAutostartLoginItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns what follows the first Exec=, five characters, up to the end of the line; a null string
// when the entry has none.
QString execLine(const QString& entry)
{
    for (const QString& line : entry.split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("Exec="))) {
            return line.mid(5);
        }
    }
    return {};
}

// Reads one quoted Exec argument back as a desktop session does: the string escapes first
// ("\\" → "\"), then the quoting ("\x" → "x" inside the quotes), then "%%" → "%".
QString unquote(const QString& value)
{
    QString unescaped;
    // A dollar sign stands in the file as \\$ and becomes \$ here, then $ in the second pass. A
    // literal backslash is written as four, which the two passes halve to two and to one.
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'\\' && i + 1 < value.size()) {
            const QChar next = value[++i];
            unescaped += next == u'n' ? QChar(u'\n') : next == u'r' ? QChar(u'\r') : next;
        } else {
            unescaped += value[i];
        }
    }
    EXPECT_TRUE(unescaped.startsWith(QLatin1Char('"')) && unescaped.endsWith(QLatin1Char('"')))
        << unescaped.toStdString();
    const QString inner = unescaped.mid(1, unescaped.size() - 2);
    QString argument;
    for (qsizetype i = 0; i < inner.size(); ++i) {
        if (inner[i] == u'\\' && i + 1 < inner.size()) {
            argument += inner[++i];
        } else if (inner[i] == u'%' && i + 1 < inner.size() && inner[i + 1] == u'%') {
            argument += inner[++i];
        } else {
            EXPECT_NE(inner[i], u'"') << "unescaped quote in " << inner.toStdString();
            argument += inner[i];
        }
    }
    return argument;
}

} // namespace

TEST(XdgAutostartLoginItem, WritesAnAutostartEntryThatStartsThisExecutable)
{
    QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("config/autostart"));
    XdgAutostartLoginItem item(QStringLiteral("/opt/Vornt Saffel/bin/vorntsaffel"), folder);
    ASSERT_TRUE(item.registerMainApp().has_value());
    EXPECT_EQ(item.entryPath(), folder + QStringLiteral("/vorntsaffel.desktop"));
    const QString entry = readAll(item.entryPath());
    EXPECT_TRUE(entry.startsWith(QStringLiteral("[Desktop Entry]\n"))) << entry.toStdString();
    EXPECT_TRUE(entry.contains(QStringLiteral("\nType=Application\n")));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nName=Vornt Saffel\n")));
    EXPECT_EQ(execLine(entry), QStringLiteral("\"/opt/Vornt Saffel/bin/vorntsaffel\""));

    // registering again replaces the entry, it does not add a second one
    XdgAutostartLoginItem moved(QStringLiteral("/usr/bin/vorntsaffel"), folder);
    ASSERT_TRUE(moved.registerMainApp().has_value());
    // Read through the first item's path: both write the same file, so the new program shows up
    // there.
    EXPECT_EQ(execLine(readAll(item.entryPath())), QStringLiteral("\"/usr/bin/vorntsaffel\""));
    // Hidden files are counted as well, so a leftover temporary file would fail here too.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(XdgAutostartLoginItem, QuotesEveryCharacterThatTheEntryFormatReserves)
{
    // Between them the paths hold the characters with a meaning of their own: a space, a quote,
    // backticks, a dollar sign and a backslash for the quoting, percent signs for field codes such
    // as %f, and letters outside ASCII for the encoding.
    const QString paths[] = {
        QStringLiteral("/home/a b/x"),
        QStringLiteral("/tmp/q\"uote/`tick`/$HOME/back\\slash/100%/x"),
        QStringLiteral("/tmp/%f %u/x"),
        QStringLiteral("/tmp/ünï/x"),
    };
    for (const QString& path : paths) {
        const QString value = execLine(QString::fromUtf8(XdgAutostartLoginItem::entryText(path)));
        EXPECT_EQ(unquote(value), path) << value.toStdString();
    }
}

TEST(XdgAutostartLoginItem, AnUnwritableFolderIsReportedAndLeavesNothing)
{
    QTemporaryDir home;
    // a file where the autostart folder should be
    const QString blocker = home.filePath(QStringLiteral("autostart"));
    // A plain file at that path makes it impossible to create the folder or anything inside it,
    // whatever the user's permissions are.
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    XdgAutostartLoginItem item(QStringLiteral("/usr/bin/vorntsaffel"), blocker);
    const auto result = item.registerMainApp();
    ASSERT_FALSE(result.has_value());
    EXPECT_FALSE(result.error().localizedDescription.isEmpty());
    EXPECT_FALSE(QFile::exists(item.entryPath()));
}

TEST(XdgAutostartLoginItem, TheFolderFollowsTheConfigurationHome)
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    // qgetenv gives an empty value both for an unset variable and for an empty one, so whether it
    // was set is kept separately.
    const bool wasSet = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/srv/conf");
    EXPECT_EQ(XdgAutostartLoginItem::defaultAutostartFolder(), QStringLiteral("/srv/conf/autostart"));
    // A relative path is ignored, and the folder falls back to .config in the home directory just
    // as when the variable is unset.
    qputenv("XDG_CONFIG_HOME", "relative/conf");
    EXPECT_EQ(XdgAutostartLoginItem::defaultAutostartFolder(), QDir::homePath() + QStringLiteral("/.config/autostart"));
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(XdgAutostartLoginItem::defaultAutostartFolder(), QDir::homePath() + QStringLiteral("/.config/autostart"));
    if (wasSet) {
        qputenv("XDG_CONFIG_HOME", saved);
    }
}

TEST(XdgAutostartLoginItem, UnregisteringRemovesTheEntryAndIsRegisteredFollowsIt)
{
    QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("autostart"));
    XdgAutostartLoginItem item(QStringLiteral("/usr/bin/vorntsaffel"), folder);
    EXPECT_FALSE(item.isRegistered());
    EXPECT_TRUE(item.unregisterMainApp().has_value()) << "nothing to remove is no failure";

    ASSERT_TRUE(item.registerMainApp().has_value());
    EXPECT_TRUE(item.isRegistered());
    ASSERT_TRUE(item.unregisterMainApp().has_value());
    EXPECT_FALSE(item.isRegistered());
    EXPECT_FALSE(QFile::exists(item.entryPath()));
    EXPECT_TRUE(QDir(folder).exists()) << "only the entry goes";
}

TEST(XdgAutostartLoginItem, AnEntryThatCannotBeRemovedIsReported)
{
    QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("autostart"));
    XdgAutostartLoginItem item(QStringLiteral("/usr/bin/vorntsaffel"), folder);
    // a folder in the entry's place: no file to start, and nothing a file removal can take away
    ASSERT_TRUE(QDir().mkpath(item.entryPath() + QStringLiteral("/inside")));
    // The path exists, but a folder is not an entry, so existence alone must not count as
    // registered.
    EXPECT_FALSE(item.isRegistered());
    const auto removed = item.unregisterMainApp();
    ASSERT_FALSE(removed.has_value());
    EXPECT_FALSE(removed.error().localizedDescription.isEmpty());
    EXPECT_TRUE(QFileInfo(item.entryPath()).isDir());
}

TEST(XdgAutostartLoginItem, StartsTheInstalledAppWhenALauncherNamesOneElseTheRunningExecutable)
{
    QTemporaryDir home;
    const QString local = home.filePath(QStringLiteral("local/applications"));
    const QString system = home.filePath(QStringLiteral("system/applications"));
    ASSERT_TRUE(QDir().mkpath(local) && QDir().mkpath(system));
    // Writes a small script with the owner's execute permission added, since a newly created file
    // has none, and makes its parent folders first. Returns the full path for use in a launcher.
    const auto executable = [&](const QString& name) {
        const QString path = home.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        EXPECT_TRUE(file.setPermissions(file.permissions() | QFileDevice::ExeOwner));
        return path;
    };
    const auto launcher = [](const QString& folder, const QString& lines) {
        QFile file(folder + QStringLiteral("/vorntsaffel.desktop"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(lines.toUtf8());
    };
    const QString installed = executable(QStringLiteral("my apps/bin/vorntsaffel"));
    const QString other = executable(QStringLiteral("usr/bin/vorntsaffel"));
    // This one exists but lacks the execute permission, which tells it apart from the case where
    // the program is gone.
    QFile notExecutable(home.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(notExecutable.open(QIODevice::WriteOnly));
    notExecutable.close();
    ASSERT_TRUE(notExecutable.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const QString running = QCoreApplication::applicationFilePath();

    struct Case {
        const char* name;
        QString local; // the user's launcher ("" none)
        QString system; // the system's launcher
        // Empty when no launcher gives a usable program, in which case registration must be
        // refused.
        QString started;
    };
    // A launcher found in the first folder settles the matter: when its program is gone, the
    // working one in the system folder is not used instead. The value may have spaces around the
    // equals sign, a space in the path may be written as \s, and a TryExec below another group
    // header does not count.
    const Case cases[] = {
        { "no launcher", {}, {}, {} },
        { "the user's install",
            QStringLiteral("[Desktop Entry]\nName=Vornt Saffel\nTryExec=") + installed + QStringLiteral("\n"), {},
            installed },
        { "a system install", {}, QStringLiteral("[Desktop Entry]\nTryExec = ") + other + QStringLiteral("\n"), other },
        { "the user's comes first",
            QStringLiteral("[Desktop Entry]\nTryExec=")
                + QString(installed).replace(QLatin1Char(' '), QStringLiteral("\\s")) + QStringLiteral("\n"),
            QStringLiteral("[Desktop Entry]\nTryExec=") + other + QStringLiteral("\n"), installed },
        { "an uninstalled app's launcher",
            QStringLiteral("[Desktop Entry]\nTryExec=") + home.filePath(QStringLiteral("gone/vorntsaffel"))
                + QStringLiteral("\n"),
            QStringLiteral("[Desktop Entry]\nTryExec=") + other + QStringLiteral("\n"), {} },
        { "no executable",
            QStringLiteral("[Desktop Entry]\nTryExec=") + notExecutable.fileName() + QStringLiteral("\n"), {}, {} },
        { "TryExec of another group",
            QStringLiteral("[Desktop Entry]\nName=X\n[Desktop Action New]\nTryExec=") + installed
                + QStringLiteral("\n"),
            {}, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both folders are shared by the cases, so the launchers of the case before have to go
        // first.
        QFile::remove(local + QStringLiteral("/vorntsaffel.desktop"));
        QFile::remove(system + QStringLiteral("/vorntsaffel.desktop"));
        if (!c.local.isEmpty()) {
            launcher(local, c.local);
        }
        if (!c.system.isEmpty()) {
            launcher(system, c.system);
        }
        // With no executable given, the item looks through the folders in this order, the user's
        // before the system's.
        XdgAutostartLoginItem item({}, home.filePath(QStringLiteral("autostart")), { local, system });
        // An entry left by an earlier case would make the isRegistered check below fail.
        QFile::remove(item.entryPath());
        const auto registered = item.registerMainApp();
        if (c.started.isEmpty()) {
            // this test runs from its build folder: that executable is never registered
            ASSERT_FALSE(registered.has_value());
            EXPECT_EQ(registered.error().localizedDescription, XdgAutostartLoginItem::buildFolderRefusal(running));
            EXPECT_FALSE(item.isRegistered());
            continue;
        }
        ASSERT_TRUE(registered.has_value());
        EXPECT_EQ(unquote(execLine(readAll(item.entryPath()))), c.started);
    }
}

TEST(XdgAutostartLoginItem, AnExecutableUnderACMakeBuildFolderIsABuilds)
{
    QTemporaryDir home;
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("build/src"))));
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("prefix/bin"))));
    // An empty file will do, since its name alone marks the folder as a build's. The programs
    // asked about in these folders do not exist; build/src/vorntsaffel is recognised by the file
    // one folder further up.
    QFile cache(home.filePath(QStringLiteral("build/CMakeCache.txt")));
    ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
    cache.close();
    EXPECT_TRUE(XdgAutostartLoginItem::isInBuildFolder(home.filePath(QStringLiteral("build/src/vorntsaffel"))));
    EXPECT_TRUE(XdgAutostartLoginItem::isInBuildFolder(home.filePath(QStringLiteral("build/vorntsaffel"))));
    EXPECT_FALSE(XdgAutostartLoginItem::isInBuildFolder(home.filePath(QStringLiteral("prefix/bin/vorntsaffel"))));
    EXPECT_TRUE(XdgAutostartLoginItem::isInBuildFolder(QCoreApplication::applicationFilePath()))
        << "this test's own build";
}

TEST(XdgAutostartLoginItem, AnEntryWhoseProgramIsGoneIsRemovedAndOthersStay)
{
    QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("autostart"));
    // A space, quotes and a percent sign in the name, so that execProgram has to undo the quoting
    // to find the file.
    const QString kept = home.filePath(QStringLiteral("bin/vornt saffel \"%1\""));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(kept).path()));
    QFile program(kept);
    // Created empty and without execute permission: for this check it is enough that the file
    // exists.
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.close();

    XdgAutostartLoginItem none({}, folder);
    // True says that an entry was removed, false that nothing was.
    EXPECT_EQ(none.removeIfProgramGone(), false) << "no entry";

    XdgAutostartLoginItem present(kept, folder);
    ASSERT_TRUE(present.registerMainApp().has_value());
    EXPECT_EQ(XdgAutostartLoginItem::execProgram(XdgAutostartLoginItem::entryText(kept)), kept);
    EXPECT_EQ(present.removeIfProgramGone(), false);
    EXPECT_TRUE(present.isRegistered());

    // the install removed, its entry left behind
    XdgAutostartLoginItem removed(home.filePath(QStringLiteral("prefix/bin/vorntsaffel")), folder);
    // Registering succeeds although the program was never created; a path given outright is not
    // checked for existence.
    ASSERT_TRUE(removed.registerMainApp().has_value());
    EXPECT_EQ(removed.removeIfProgramGone(), true);
    EXPECT_FALSE(removed.isRegistered());
    EXPECT_EQ(removed.removeIfProgramGone(), false);

    // a program the session finds on PATH is not judged
    QDir().mkpath(folder);
    QFile bare(removed.entryPath());
    ASSERT_TRUE(bare.open(QIODevice::WriteOnly));
    bare.write("[Desktop Entry]\nType=Application\nExec=vorntsaffel --hidden\n");
    bare.close();
    // Arguments are cut off: vorntsaffel --hidden gives vorntsaffel. That name has no folder, so
    // its absence from a certain place proves nothing and the entry stays.
    EXPECT_EQ(XdgAutostartLoginItem::execProgram(fileBytes(bare.fileName())), QStringLiteral("vorntsaffel"));
    EXPECT_EQ(removed.removeIfProgramGone(), false);
    EXPECT_TRUE(removed.isRegistered());
}

TEST(XdgAutostartLoginItem, TheEntryCarriesTheAppIcon)
{
    const QString entry = QString::fromUtf8(XdgAutostartLoginItem::entryText(QStringLiteral("/usr/bin/vorntsaffel")));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nIcon=vorntsaffel\n"))) << entry.toStdString();
}

TEST(XdgAutostartLoginItem, TheApplicationFoldersFollowTheDataHomeAndDirs)
{
    // Holds what is needed to put one variable back, including that it was not set at all.
    struct Saved {
        const char* name;
        QByteArray value;
        bool set;
    };
    Saved saved[] = { { "XDG_DATA_HOME", qgetenv("XDG_DATA_HOME"), qEnvironmentVariableIsSet("XDG_DATA_HOME") },
        { "XDG_DATA_DIRS", qgetenv("XDG_DATA_DIRS"), qEnvironmentVariableIsSet("XDG_DATA_DIRS") } };
    qputenv("XDG_DATA_HOME", "/srv/data");
    // The relative folder in the middle is dropped, while the others keep their order after the
    // data home.
    qputenv("XDG_DATA_DIRS", "/opt/share:relative:/usr/share");
    EXPECT_EQ(XdgAutostartLoginItem::defaultApplicationFolders(),
        QStringList({ QStringLiteral("/srv/data/applications"), QStringLiteral("/opt/share/applications"),
            QStringLiteral("/usr/share/applications") }));
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_DATA_DIRS");
    EXPECT_EQ(XdgAutostartLoginItem::defaultApplicationFolders(),
        QStringList({ QDir::homePath() + QStringLiteral("/.local/share/applications"),
            QStringLiteral("/usr/local/share/applications"), QStringLiteral("/usr/share/applications") }));
    // Both are unset at this point, so just those that were set before need putting back.
    for (const Saved& s : saved) {
        if (s.set) {
            qputenv(s.name, s.value);
        }
    }
}
