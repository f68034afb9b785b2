// The application as a user starts it: the real executable in the headless session.
#include "support/EventLoop.h"

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// A minimal status-area host: the StatusNotifierWatcher that desktop panels run. It only
// records the items that register.
class StatusNotifierWatcher : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    explicit StatusNotifierWatcher(QObject* parent)
        : QDBusAbstractAdaptor(parent)
    {
    }
    QStringList items;
    QStringList registeredItems() const { return items; }
    bool isHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message)
    {
        const QString id = service.startsWith(QLatin1Char('/')) ? QString(message.service() + service)
                                                                : QString(service + QLatin1String("/StatusNotifierItem"));
        items << id;
        Q_EMIT StatusNotifierItemRegistered(items.last());
    }
    void RegisterStatusNotifierHost(const QString&) { }
Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString& item);
    void StatusNotifierItemUnregistered(const QString& item);
    void StatusNotifierHostRegistered();
};

struct MenuEntry {
    int id = 0;
    QVariantMap properties;
    QList<MenuEntry> children;
};

MenuEntry readMenuEntry(const QDBusArgument& argument)
{
    MenuEntry entry;
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        entry.children << readMenuEntry(child.variant().value<QDBusArgument>());
    }
    argument.endArray();
    argument.endStructure();
    return entry;
}

void startApp(QProcess& app)
{
    app.setProgram(QStringLiteral(VS_APP_PATH));
    app.start();
    ASSERT_TRUE(app.waitForStarted(5000));
}

void stopApp(QProcess& app)
{
    if (app.state() != QProcess::NotRunning) {
        app.terminate();
        if (!app.waitForFinished(5000)) {
            app.kill();
            app.waitForFinished(2000);
        }
    }
}

}  // namespace

TEST(VorntSaffelApp, WithoutAStatusAreaHostItSaysSoOnceAndKeepsRunning)
{
    QProcess app;
    startApp(app);
    QByteArray said;
    spinUntil([&] {
        said += app.readAllStandardError();
        return said.contains("no status area");
    });
    // still there a while later, and the notice was not repeated
    EXPECT_FALSE(app.waitForFinished(700));
    said += app.readAllStandardError();
    stopApp(app);
    EXPECT_EQ(said.count("no status area"), 1) << said.constData();
}

TEST(VorntSaffelApp, ShowsATrayItemWhoseQuitEntryEndsTheApp)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    QObject root;
    auto* watcher = new StatusNotifierWatcher(&root);
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &root));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));

    QProcess app;
    startApp(app);
    ASSERT_TRUE(spinUntil([&] { return !watcher->items.isEmpty(); }, std::chrono::seconds(10)))
        << app.readAllStandardError().constData();
    const QString item = watcher->items.first();
    const QString service = item.section(QLatin1Char('/'), 0, 0);
    const QString path = item.mid(service.size());

    QDBusInterface properties(service, path, QStringLiteral("org.freedesktop.DBus.Properties"), bus);
    QDBusReply<QDBusVariant> menuPath = properties.call(QStringLiteral("Get"), QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Menu"));
    ASSERT_TRUE(menuPath.isValid()) << menuPath.error().message().toStdString();
    const QString menu = menuPath.value().variant().value<QDBusObjectPath>().path();

    QDBusInterface dbusMenu(service, menu, QStringLiteral("com.canonical.dbusmenu"), bus);
    const QDBusMessage layout = dbusMenu.call(QStringLiteral("GetLayout"), 0, -1, QStringList());
    ASSERT_EQ(layout.type(), QDBusMessage::ReplyMessage) << layout.errorMessage().toStdString();
    const MenuEntry root0 = readMenuEntry(layout.arguments().at(1).value<QDBusArgument>());
    int quitID = -1;
    for (const MenuEntry& entry : root0.children) {
        if (entry.properties.value(QStringLiteral("label")).toString().remove(QLatin1Char('&')) == QLatin1String("Quit")) {
            quitID = entry.id;
        }
    }
    ASSERT_NE(quitID, -1);

    dbusMenu.call(QStringLiteral("Event"), quitID, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u);
    ASSERT_TRUE(spinUntil([&] { return app.state() == QProcess::NotRunning; }, std::chrono::seconds(10)));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    stopApp(app);
    bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
}

#include "VorntSaffelAppDesktopTests.moc"
