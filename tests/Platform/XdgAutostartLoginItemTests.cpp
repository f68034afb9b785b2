#include "Platform/Linux/XdgAutostartLoginItem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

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
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'\\' && i + 1 < value.size()) {
            const QChar next = value[++i];
            unescaped += next == u'n' ? QChar(u'\n') : next == u'r' ? QChar(u'\r') : next;
        } else {
            unescaped += value[i];
        }
    }
    EXPECT_TRUE(unescaped.startsWith(QLatin1Char('"')) && unescaped.endsWith(QLatin1Char('"'))) << unescaped.toStdString();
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

}  // namespace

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
    EXPECT_EQ(execLine(readAll(item.entryPath())), QStringLiteral("\"/usr/bin/vorntsaffel\""));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 1);
}

TEST(XdgAutostartLoginItem, QuotesEveryCharacterThatTheEntryFormatReserves)
{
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
    const bool wasSet = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/srv/conf");
    EXPECT_EQ(XdgAutostartLoginItem::defaultAutostartFolder(), QStringLiteral("/srv/conf/autostart"));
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
    EXPECT_FALSE(item.isRegistered());
    const auto removed = item.unregisterMainApp();
    ASSERT_FALSE(removed.has_value());
    EXPECT_FALSE(removed.error().localizedDescription.isEmpty());
    EXPECT_TRUE(QFileInfo(item.entryPath()).isDir());
}
