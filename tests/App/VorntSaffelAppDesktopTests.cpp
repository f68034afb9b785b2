// The application as a user starts it: the real executable in the headless session.
#include "App/AppStateTestRig.h"
#include "App/ChordRoad.h"
#include "App/UpdaterController.h"
#include "Platform/DesktopPlatform.h"
#include "Support/AppIdentity.h"
#include "Support/UserDefaults.h"
#include "UI/DebugLogWindowController.h"
#include "UI/MainWindow/MeetingTranscriptWindow.h"
#include "UI/QtAlertPresenter.h"
#include "UI/VorntSaffelApp.h"
#include "UI/WidgetAppWindows.h"

#include "Meeting/MeetingMarkdownWriter.h"
#include "Meeting/MeetingTranscript.h"
#include "Support/ApplicationQuit.h"
#include "UI/Screenshots.h"
#include "support/EventLoop.h"
#include "support/FakePermissionProbe.h"
#include "support/LocalHttpServer.h"
#include "support/NarrowedAffinity.h"
#include "support/ScopedHttpProxy.h"
#include "support/SpokenClip.h"
#include "support/TinyWhisperModel.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPromise>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

#include "Platform/Linux/X11WindowList.h"

#include "UI/OnboardingTestSupport.h"
#include "support/WindowManagerClose.h"
#include "support/X11WindowProperty.h"
#include "support/XTestPointer.h"

#include <csignal>
#include <cstdio>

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
        const QString id = service.startsWith(QLatin1Char('/'))
            ? QString(message.service() + service)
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

// A throw-away home for the app: its preferences, data and caches, with the update check
// turned off and the model hub on a closed loopback port, so that nothing leaves the machine.
struct AppHome {
    QTemporaryDir dir;

    explicit AppHome(bool onboardingCompleted, const QVariantMap& moreDefaults = {})
    {
        UserDefaults defaults(dir.path() + QStringLiteral("/config/VorntSaffel/defaults.json"));
        defaults.set(QStringLiteral("onboardingCompleted"), onboardingCompleted);
        defaults.set(UpdaterController::Keys::updateFeedURL, QStringLiteral(""));
        for (auto it = moreDefaults.begin(); it != moreDefaults.end(); ++it) {
            defaults.set(it.key(), it.value());
        }
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.path() + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.path() + QStringLiteral("/cache"));
        env.insert(QStringLiteral("VORNTSAFFEL_MODEL_HUB_URL"), QStringLiteral("http://127.0.0.1:9"));
        for (auto it = moreEnvironment.begin(); it != moreEnvironment.end(); ++it) {
            env.insert(it.key(), it.value());
        }
        return env;
    }

    // Variables set after the ones above (a test's own model hub).
    QMap<QString, QString> moreEnvironment;
};

void startApp(QProcess& app, const AppHome& home)
{
    app.setProgram(QStringLiteral(VS_APP_PATH));
    app.setProcessEnvironment(home.environment());
    app.start();
    ASSERT_TRUE(app.waitForStarted(scaledWaitMs()));
}

QStringList labels(const MenuEntry& menu)
{
    QStringList list;
    for (const MenuEntry& entry : menu.children) {
        const QString type = entry.properties.value(QStringLiteral("type")).toString();
        list << (type == QLatin1String("separator")
                ? QStringLiteral("---")
                : entry.properties.value(QStringLiteral("label")).toString().remove(QLatin1Char('&')));
    }
    return list;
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

// The menu of the app's status-area item, as a panel reads and clicks it over D-Bus.
struct TrayMenu {
    QDBusConnection bus = QDBusConnection::sessionBus();
    QString service;
    QString path;

    // Waits for the item that the watcher registered; false when none came.
    bool attach(const StatusNotifierWatcher& watcher)
    {
        if (!spinUntil([&] { return !watcher.items.isEmpty(); }, std::chrono::seconds(20))) {
            return false;
        }
        const QString item = watcher.items.first();
        service = item.section(QLatin1Char('/'), 0, 0);
        QDBusInterface properties(
            service, item.mid(service.size()), QStringLiteral("org.freedesktop.DBus.Properties"), bus);
        QDBusReply<QDBusVariant> menuPath = properties.call(
            QStringLiteral("Get"), QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Menu"));
        if (!menuPath.isValid()) {
            return false;
        }
        path = menuPath.value().variant().value<QDBusObjectPath>().path();
        return true;
    }

    // The id of the entry with this label in the current layout, or -1.
    int entryID(const QString& label)
    {
        QDBusInterface dbusMenu(service, path, QStringLiteral("com.canonical.dbusmenu"), bus);
        const QDBusMessage layout = dbusMenu.call(QStringLiteral("GetLayout"), 0, -1, QStringList());
        if (layout.type() != QDBusMessage::ReplyMessage) {
            return -1;
        }
        for (const MenuEntry& entry : readMenuEntry(layout.arguments().at(1).value<QDBusArgument>()).children) {
            if (entry.properties.value(QStringLiteral("label")).toString().remove(QLatin1Char('&')) == label) {
                return entry.id;
            }
        }
        return -1;
    }

    // Clicks the entry with this label, as the panel does; false when the menu has none. (Start-up
    // may rebuild the menu, which renumbers its entries: the id is looked up just before.)
    bool click(const QString& label)
    {
        int id = -1;
        if (!spinUntil([&] { return (id = entryID(label)) != -1; }, std::chrono::seconds(20))) {
            return false;
        }
        QDBusInterface dbusMenu(service, path, QStringLiteral("com.canonical.dbusmenu"), bus);
        dbusMenu.call(QStringLiteral("Event"), id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u);
        return true;
    }
};

// Registers the status-area watcher for one test.
struct ScopedStatusNotifierWatcher {
    QObject root;
    StatusNotifierWatcher* watcher = new StatusNotifierWatcher(&root);
    bool registered = false;

    ScopedStatusNotifierWatcher()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        registered = bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &root)
            && bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }
    ~ScopedStatusNotifierWatcher()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    }
};

// The shown top-level windows of one process, by their X window ids.
QList<quint32> windowsOf(qint64 processID)
{
    X11WindowList list;
    QList<quint32> ids;
    for (const QVariantMap& window : list.windowList()) {
        if (window.value(QLatin1String(WindowListService::Key::ownerPID)).toLongLong() == processID) {
            ids << window.value(QLatin1String(WindowListService::Key::windowNumber)).toUInt();
        }
    }
    return ids;
}

// Waits until the process shows more than `count` windows; the number shown then.
qsizetype awaitMoreWindowsThan(qint64 processID, qsizetype count)
{
    qsizetype shown = 0;
    spinUntil([&] { return (shown = windowsOf(processID).size()) > count; }, std::chrono::seconds(20));
    return shown;
}

// Clicks a menu entry that opens a window of the app's own until the app shows more than `count`
// windows: while start-up changes the status, the menu is laid out anew and its entries are
// numbered again, so a click on the number read just before may reach no entry at all. Gives
// the number of windows shown.
qsizetype openFromMenu(TrayMenu& menu, const QString& label, qint64 processID, qsizetype count)
{
    qsizetype shown = 0;
    for (int attempt = 0; attempt < 4 && shown <= count; ++attempt) {
        if (!menu.click(label)) {
            return windowsOf(processID).size();
        }
        spinUntil([&] { return (shown = windowsOf(processID).size()) > count; }, std::chrono::seconds(10));
    }
    return shown;
}

// Asks the window manager to make this window active (_NET_ACTIVE_WINDOW from a pager).
void activateWindow(quint32 window)
{
    Display* display = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->display();
    XEvent event {};
    event.xclient.type = 33; // ClientMessage
    event.xclient.display = display;
    event.xclient.window = Window(window);
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", 0);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2; // from a pager or a user's tool
    event.xclient.data.l[1] = 0; // now
    XSendEvent(display, DefaultRootWindow(display), 0, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
}

// The window the window manager holds active (_NET_ACTIVE_WINDOW), or 0.
quint32 activeWindow()
{
    const QList<unsigned long> active
        = x11property::values(x11property::rootWindow(), "_NET_ACTIVE_WINDOW", x11property::windowType);
    return active.isEmpty() ? 0 : quint32(active.first());
}

// Whether the window manager is told the window is a dialog (_NET_WM_WINDOW_TYPE), as an alert is.
bool isDialog(quint32 window)
{
    return x11property::values(window, "_NET_WM_WINDOW_TYPE", x11property::atomType)
        .contains(x11property::atom("_NET_WM_WINDOW_TYPE_DIALOG"));
}

// Whether the process has left its own code: it is gone, or its main thread has ended (a zombie),
// which it does once the whole process has begun to exit. What follows is the kernel's: every
// thread is scheduled once more to close the files and release the memory before the process can
// be reaped (an inotify instance's release alone has waited 2 s for a grace period of the
// kernel's on a loaded machine, and a thread of the idle scheduling class 8 s for a CPU).
bool hasLeftItsCode(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return true;
    }
    const QByteArray line = stat.readAll();
    const qsizetype name = line.lastIndexOf(')');
    return name < 0 || line.size() < name + 3 || line.at(name + 2) == 'Z' || line.at(name + 2) == 'X';
}

// Whether the process ended by itself within the limit, with exit code 0.
::testing::AssertionResult endsCleanly(QProcess& app, std::chrono::milliseconds limit)
{
    if (!spinUntil([&] { return app.state() == QProcess::NotRunning; }, limit)) {
        return ::testing::AssertionFailure()
            << "still running after " << limit.count() << " ms; windows: " << windowsOf(app.processId()).size();
    }
    if (app.exitStatus() != QProcess::NormalExit || app.exitCode() != 0) {
        return ::testing::AssertionFailure()
            << "ended with status " << int(app.exitStatus()) << ", code " << app.exitCode();
    }
    return ::testing::AssertionSuccess();
}

// The built app started in a throw-away home with a status-area host: its menu attached and its
// first window (the main window, or the setup window during onboarding) shown.
struct RunningApp {
    ScopedStatusNotifierWatcher status;
    AppHome home;
    QProcess process;
    TrayMenu menu;
    qint64 pid = 0;
    quint32 firstWindow = 0;

    explicit RunningApp(const QVariantMap& defaults, bool onboardingCompleted = true)
        : home(onboardingCompleted, defaults)
    {
    }
    ~RunningApp() { stopApp(process); }

    ::testing::AssertionResult start()
    {
        if (!status.registered) {
            return ::testing::AssertionFailure() << "the status-area watcher could not register";
        }
        process.setProgram(QStringLiteral(VS_APP_PATH));
        process.setProcessEnvironment(home.environment());
        process.start();
        if (!process.waitForStarted(5000) || !menu.attach(*status.watcher)) {
            return ::testing::AssertionFailure()
                << "no status-area item: " << process.readAllStandardError().constData();
        }
        pid = process.processId();
        if (awaitMoreWindowsThan(pid, 0) < 1) {
            return ::testing::AssertionFailure() << "no window came";
        }
        firstWindow = windowsOf(pid).first();
        return ::testing::AssertionSuccess();
    }
};

// Ctrl+N in the running app's main window records a quick note; true once its menu offers to
// stop the meeting.
::testing::AssertionResult startQuickNote(RunningApp& app)
{
    XTestKeyboard keys;
    const auto recording = [&] { return app.menu.entryID(QStringLiteral("Stop Meeting")) != -1; };
    for (int attempt = 0; attempt < 5 && !recording(); ++attempt) {
        activateWindow(app.firstWindow);
        spinUntil([] { return false; }, std::chrono::milliseconds(500));
        keys.tapKeysym(XK_n, XK_Control_L);
        spinUntil(recording, std::chrono::seconds(5));
    }
    if (!recording()) {
        return ::testing::AssertionFailure()
            << "no recording started: " << app.process.readAllStandardError().constData();
    }
    return ::testing::AssertionSuccess();
}

// Every meeting note under the folder.
QStringList notesIn(const QString& folder)
{
    QStringList notes;
    QDirIterator files(folder, { QStringLiteral("*.md") }, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        notes << files.next();
    }
    return notes;
}

QString textOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The messages of the app's debug log in this home, a line each (for a failure's message).
std::string debugLogOf(const AppHome& home)
{
    QStringList lines;
    const QJsonArray entries
        = QJsonDocument::fromJson(textOf(home.dir.path() + QStringLiteral("/data/VorntSaffel/debug-log.json")).toUtf8())
              .array();
    for (const QJsonValue& entry : entries) {
        lines << entry.toObject().value(QStringLiteral("message")).toString();
    }
    return lines.join(u'\n').toStdString();
}

class VorntSaffelAppRig : public appstatetest::AppStateRig {
protected:
    // The entry with the rig's collaborators, the desktop's windows, a start-up that only counts
    // and an update check that only records what it would open.
    std::unique_ptr<::VorntSaffelApp> makeApp(QStringList arguments = {})
    {
        ::VorntSaffelApp::Options options;
        options.arguments = std::move(arguments);
        options.dependencies = dependencies();
        options.dependencies.windows = nullptr;
        options.initialize = [this](AppState&) {
            ++startups;
            if (holdStartup) {
                heldStartup = std::make_shared<QPromise<void>>();
                heldStartup->start();
                return heldStartup->future();
            }
            return QtFuture::makeReadyFuture();
        };
        options.updaterFactory = [this] {
            ++updatersMade;
            UpdaterController::Environment environment;
            if (updaterEnvironment) {
                environment = updaterEnvironment();
            } else {
                environment.feedAddress = QUrl(QStringLiteral("http://127.0.0.1:9/appcast.xml"));
                environment.releasePage = QUrl(QStringLiteral("https://vorntsaffel.example/releases"));
            }
            // the probe runs when the test runs it
            environment.schedule = [this](std::chrono::milliseconds delay, std::function<void()> work) {
                probeDelay = delay;
                scheduledProbe = std::move(work);
            };
            environment.openUrl = [this](const QUrl& url) {
                opened << url;
                return true;
            };
            return std::make_unique<UpdaterController>(environment);
        };
        return std::make_unique<::VorntSaffelApp>(std::move(options));
    }

    static QStringList titles(const QList<MenuBarMenu::Entry>& entries)
    {
        QStringList list;
        for (const auto& entry : entries) {
            list << (entry.kind == MenuBarMenu::Entry::Kind::divider ? QStringLiteral("---") : entry.title);
        }
        return list;
    }
    static QStringList titles(const QMenu* menu)
    {
        QStringList list;
        for (const QAction* action : menu->actions()) {
            list << (action->isSeparator() ? QStringLiteral("---") : action->text());
        }
        return list;
    }

    int startups = 0;
    // while set, each start-up runs until the test finishes heldStartup
    bool holdStartup = false;
    std::shared_ptr<QPromise<void>> heldStartup;
    int updatersMade = 0;
    QList<QUrl> opened;
    // The update check's addresses (default: a feed and a release page of the test's own).
    std::function<UpdaterController::Environment()> updaterEnvironment;
    std::function<void()> scheduledProbe;
    std::chrono::milliseconds probeDelay { -1 };
};

// The suite is named after the type; inside the tests the type itself is ::VorntSaffelApp.
using VorntSaffelApp = VorntSaffelAppRig;

// Opens the main window's "Vornt Saffel" menu with a real click; the menu once it shows, else null.
// An entry's title as the menu shows it: without its mnemonic's "&" and its shortcut.
QString shownTitle(const QAction* action)
{
    QString title = action->text().section(QLatin1Char('\t'), 0, 0);
    title.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    title.remove(QLatin1Char('&'));
    title.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return title;
}

// The shown titles of a menu's entries ("---" for a divider).
QStringList shownTitles(const QMenu* menu)
{
    QStringList list;
    for (const QAction* action : menu->actions()) {
        list << (action->isSeparator() ? QStringLiteral("---") : shownTitle(action));
    }
    return list;
}

// Opens one of the window's menus by a click on its title in the menu bar.
QMenu* openWindowMenu(MeetingTranscriptWindow& window, QMenu* menu)
{
    window.raise();
    window.activateWindow();
    if (!spinUntil([&] { return window.isActiveWindow(); })) {
        return nullptr;
    }
    QMenuBar* bar = window.menuBar();
    const QRect title = bar->actionGeometry(menu->menuAction());
    for (int attempt = 0; attempt < 3 && !menu->isVisible(); ++attempt) {
        clickAt(bar->mapToGlobal(title.center()));
        spinUntil([&] { return menu->isVisible(); }, std::chrono::seconds(5));
    }
    return menu->isVisible() ? menu : nullptr;
}

// Clicks the entry of the open menu shown as `title`; false when it has none.
bool clickMenuEntry(QMenu* menu, const QString& title)
{
    for (QAction* action : menu->actions()) {
        if (shownTitle(action) == title) {
            clickAt(menu->mapToGlobal(menu->actionGeometry(action).center()));
            return true;
        }
    }
    return false;
}

TEST_F(VorntSaffelApp, WithoutAStatusAreaHostItSaysSoOnceAndKeepsRunning)
{
    AppHome home(true);
    QProcess app;
    startApp(app, home);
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

TEST_F(VorntSaffelApp, ShowsATrayItemWhoseQuitEntryEndsTheApp)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    QObject root;
    auto* watcher = new StatusNotifierWatcher(&root);
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &root));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));

    AppHome home(true);
    QProcess app;
    startApp(app, home);
    ASSERT_TRUE(spinUntil([&] { return !watcher->items.isEmpty(); })) << app.readAllStandardError().constData();
    const QString item = watcher->items.first();
    const QString service = item.section(QLatin1Char('/'), 0, 0);
    const QString path = item.mid(service.size());

    QDBusInterface properties(service, path, QStringLiteral("org.freedesktop.DBus.Properties"), bus);
    QDBusReply<QDBusVariant> menuPath
        = properties.call(QStringLiteral("Get"), QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Menu"));
    ASSERT_TRUE(menuPath.isValid()) << menuPath.error().message().toStdString();
    const QString menu = menuPath.value().variant().value<QDBusObjectPath>().path();

    QDBusInterface dbusMenu(service, menu, QStringLiteral("com.canonical.dbusmenu"), bus);
    const QDBusMessage layout = dbusMenu.call(QStringLiteral("GetLayout"), 0, -1, QStringList());
    ASSERT_EQ(layout.type(), QDBusMessage::ReplyMessage) << layout.errorMessage().toStdString();
    const MenuEntry root0 = readMenuEntry(layout.arguments().at(1).value<QDBusArgument>());
    // the full menu of a completed onboarding, with the version and the update entry
    const QStringList shown = labels(root0);
    for (const QString& expected : { QStringLiteral("Settings..."), QStringLiteral("Debug Log..."),
             QString(QStringLiteral("Vornt Saffel v") + AppIdentity::version()), QStringLiteral("Check for Updates"),
             QStringLiteral("Quit") }) {
        EXPECT_TRUE(shown.contains(expected))
            << expected.toStdString() << " in " << shown.join(QLatin1String(" | ")).toStdString();
    }
    // the item has an icon, drawn by the app
    QDBusReply<QDBusVariant> pixmaps = properties.call(
        QStringLiteral("Get"), QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("IconPixmap"));
    ASSERT_TRUE(pixmaps.isValid()) << pixmaps.error().message().toStdString();
    // Start-up may still change the status and with it the menu (a failed model load adds the
    // error entries), which renumbers the entries: click the Quit entry of the current layout.
    for (int attempt = 0; attempt < 10 && app.state() != QProcess::NotRunning; ++attempt) {
        const QDBusMessage current = dbusMenu.call(QStringLiteral("GetLayout"), 0, -1, QStringList());
        if (attempt > 0 && current.type() == QDBusMessage::ErrorMessage
            && current.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")) {
            break; // the click was taken: the app left the bus on its way out and is still shutting down
        }
        ASSERT_EQ(current.type(), QDBusMessage::ReplyMessage) << current.errorMessage().toStdString();
        int quitID = -1;
        for (const MenuEntry& entry : readMenuEntry(current.arguments().at(1).value<QDBusArgument>()).children) {
            if (entry.properties.value(QStringLiteral("label")).toString().remove(QLatin1Char('&'))
                == QLatin1String("Quit")) {
                quitID = entry.id;
            }
        }
        ASSERT_NE(quitID, -1);
        dbusMenu.call(
            QStringLiteral("Event"), quitID, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u);
        spinUntil([&] { return app.state() == QProcess::NotRunning; });
    }
    ASSERT_TRUE(spinUntil([&] { return app.state() == QProcess::NotRunning; }));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    stopApp(app);
    bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
}

// Quit ends the app whichever windows are open: the main window with a sheet over it, settings
// and the chat panel (each only hides when the user closes it).
TEST_F(VorntSaffelApp, QuitEndsTheAppWithEveryWindowOpen)
{
    RunningApp app({ { QStringLiteral("saffelChatEnabled"), true },
        { QStringLiteral("hasSeenMeetingTranscriptAnnouncement"), true } });
    ASSERT_TRUE(app.start());
    // quick search as a sheet over the main window
    XTestKeyboard keys;
    for (int attempt = 0; attempt < 5 && windowsOf(app.pid).size() < 2; ++attempt) {
        activateWindow(app.firstWindow);
        spinUntil([] { return false; }, std::chrono::milliseconds(500));
        keys.tapKeysym(XK_k, XK_Control_L);
        awaitMoreWindowsThan(app.pid, 1);
    }
    ASSERT_GE(windowsOf(app.pid).size(), 2) << "quick search opened";
    // settings and the chat panel from the menu
    ASSERT_GE(openFromMenu(app.menu, QStringLiteral("Settings..."), app.pid, 2), 3) << "settings opened";
    ASSERT_TRUE(app.menu.click(QStringLiteral("Zazovor Orevuzo...")));
    spinUntil([] { return false; }, std::chrono::milliseconds(500));

    ASSERT_TRUE(app.menu.click(QStringLiteral("Quit")));
    EXPECT_TRUE(endsCleanly(app.process, std::chrono::seconds(15)));
}

// While onboarding is pending its menu's Quit ends the app with the setup window open.
TEST_F(VorntSaffelApp, QuitEndsTheAppDuringOnboarding)
{
    RunningApp app({}, false);
    ASSERT_TRUE(app.start());
    ASSERT_NE(app.menu.entryID(QStringLiteral("Show Setup Window")), -1);
    ASSERT_TRUE(app.menu.click(QStringLiteral("Quit")));
    EXPECT_TRUE(endsCleanly(app.process, std::chrono::seconds(15)));
}

// SIGTERM (a logout, `systemctl --user stop`) and SIGINT end the app as Quit does, also with
// settings open.
TEST_F(VorntSaffelApp, TerminationSignalsEndTheAppWithSettingsOpen)
{
    for (const int signal : { SIGTERM, SIGINT }) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        RunningApp app({ { QStringLiteral("hasSeenMeetingTranscriptAnnouncement"), true } });
        ASSERT_TRUE(app.start());
        ASSERT_GE(openFromMenu(app.menu, QStringLiteral("Settings..."), app.pid, 1), 2) << "settings opened";
        ASSERT_EQ(::kill(pid_t(app.pid), signal), 0);
        EXPECT_TRUE(endsCleanly(app.process, std::chrono::seconds(15)));
    }
}

// SIGTERM while a meeting records: the meeting is stopped and its note written before the
// process goes, within a few seconds.
TEST_F(VorntSaffelApp, ATerminationSignalDuringAMeetingRecordingWritesItsNoteFirst)
{
    QTemporaryDir archive;
    RunningApp app({ { QStringLiteral("hasSeenMeetingTranscriptAnnouncement"), true },
        { QStringLiteral("skipConsentDialog"), true },
        { QStringLiteral("meetingTranscriptSaveDirectory"), archive.path() } });
    ASSERT_TRUE(app.start());
    // settings open too, as a user would have it
    ASSERT_GE(openFromMenu(app.menu, QStringLiteral("Settings..."), app.pid, 1), 2) << "settings opened";

    ASSERT_TRUE(startQuickNote(app));
    spinUntil([] { return false; }, std::chrono::seconds(2));

    QElapsedTimer sinceSignal;
    sinceSignal.start();
    ASSERT_EQ(::kill(pid_t(app.pid), SIGTERM), 0);
    EXPECT_TRUE(endsCleanly(app.process, std::chrono::seconds(20)));
    RecordProperty("shutdownMs", std::to_string(sinceSignal.elapsed()));
    EXPECT_LT(sinceSignal.elapsed(), 10000);

    const QStringList notes = notesIn(archive.path());
    ASSERT_EQ(notes.size(), 1) << notes.join(QLatin1Char(' ')).toStdString();
    const QString text = textOf(notes.first());
    EXPECT_TRUE(text.contains(QStringLiteral("Quick Note"))) << text.toStdString();
    // the date line has the meeting's end
    EXPECT_TRUE(text.contains(QStringLiteral(" \u2014 "))) << text.toStdString();
}

// The words a picture shows, read by Tesseract's command-line program (empty when it fails).
QString wordsInPicture(const QImage& picture)
{
    QTemporaryDir folder;
    const QString file = folder.path() + QStringLiteral("/status.png");
    // larger, for the recogniser's sake
    if (!folder.isValid()
        || !picture.scaled(picture.size() * 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(file, "PNG")) {
        return {};
    }
    QProcess tesseract;
    tesseract.start(
        QStringLiteral("tesseract"), { file, QStringLiteral("stdout"), QStringLiteral("--psm"), QStringLiteral("6") });
    if (!tesseract.waitForFinished(60000) || tesseract.exitCode() != 0) {
        return {};
    }
    return QString::fromUtf8(tesseract.readAllStandardOutput()).simplified();
}

// The app started again in the same home; ended when this goes.
struct Relaunch {
    QProcess process;
    explicit Relaunch(const AppHome& home) { startApp(process, home); }
    ~Relaunch() { stopApp(process); }
};

// A quick note recorded in the built app with speech on its microphone: the tiny talkative
// speech model served from 127.0.0.1, the spoken clip played into the microphone's feed.
struct SpeechMeeting {
    QTemporaryDir work;
    QTemporaryDir archive;
    std::optional<SpokenClip> clip;
    LocalHttpServer hub;
    RunningApp app { { { QStringLiteral("hasSeenMeetingTranscriptAnnouncement"), true },
        { QStringLiteral("skipConsentDialog"), true },
        { QStringLiteral("meetingTranscriptSaveDirectory"), archive.path() },
        { QStringLiteral("speechModel"), TinyWhisperModel::modelName() }, { QStringLiteral("cleanupEnabled"), false },
        { QStringLiteral("playSounds"), false } } };
    // the meeting's kept microphone audio, and its size before the clip
    QString mic;
    qint64 beforeSpeech = 0;

    QString spoolRoot() const { return app.home.dir.path() + QStringLiteral("/data/VorntSaffel/meetings-in-progress"); }

    // The clip and the served model, before the app starts.
    ::testing::AssertionResult prepare()
    {
        QString error;
        clip = SpokenClip::make(work, &error);
        if (!clip) {
            return ::testing::AssertionFailure() << error.toStdString();
        }
        const QString modelPath = work.filePath(QStringLiteral("talkative-whisper.en.bin"));
        if (!TinyWhisperModel::makeTalkative(modelPath, &error)) {
            return ::testing::AssertionFailure() << error.toStdString();
        }
        QFile modelFile(modelPath);
        const QByteArray model = modelFile.open(QIODevice::ReadOnly) ? modelFile.readAll() : QByteArray();
        if (model.isEmpty()) {
            return ::testing::AssertionFailure() << "no talkative model";
        }
        hub.setRoute(QStringLiteral("/models/talkative-whisper.en.bin"), LocalHttpServer::Route::reply(200, model));
        const QString catalog = work.filePath(QStringLiteral("catalog.json"));
        QFile file(catalog);
        if (!file.open(QIODevice::WriteOnly)) {
            return ::testing::AssertionFailure() << file.errorString().toStdString();
        }
        file.write(QJsonDocument(
            QJsonObject { { TinyWhisperModel::modelName(),
                QJsonObject { { QStringLiteral("url"), QStringLiteral("/models/talkative-whisper.en.bin") },
                    { QStringLiteral("sha256"),
                        QString::fromLatin1(QCryptographicHash::hash(model, QCryptographicHash::Sha256).toHex()) },
                    { QStringLiteral("byteCount"), double(model.size()) } } } })
                       .toJson());
        app.home.moreEnvironment = { { QStringLiteral("VORNTSAFFEL_MODEL_HUB_URL"), hub.baseAddress() },
            { QStringLiteral("VORNTSAFFEL_MODEL_CATALOG_FILE"), catalog } };
        return ::testing::AssertionSuccess();
    }

    // Once the meeting records: the clip played into the microphone and on disk in the meeting's
    // kept audio.
    ::testing::AssertionResult speak()
    {
        // the meeting's audio folder, and its microphone file growing while it records
        const QString root = spoolRoot();
        if (!spinUntil(
                [&] {
                    const QStringList folders = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
                    mic = folders.size() == 1 ? root + u'/' + folders.first() + QStringLiteral("/mic.pcm") : QString();
                    return !mic.isEmpty() && QFileInfo(mic).size() > 0;
                },
                std::chrono::seconds(20))) {
            return ::testing::AssertionFailure()
                << "no kept audio: " << QDir(root).entryList().join(u' ').toStdString();
        }
        beforeSpeech = QFileInfo(mic).size();
        QProcess speaker;
        speaker.start(QStringLiteral("paplay"), { QStringLiteral("-d"), QStringLiteral("micfeed"), clip->wavPath });
        if (!speaker.waitForFinished(30000) || speaker.exitCode() != 0) {
            return ::testing::AssertionFailure() << "paplay: " << speaker.readAllStandardError().constData();
        }
        // 16 kHz 16-bit samples, on disk within a flush of being heard
        if (!spinUntil(
                [&] { return QFileInfo(mic).size() >= beforeSpeech + clip->pcm.size(); }, std::chrono::seconds(10))) {
            return ::testing::AssertionFailure() << "the clip did not reach the kept audio";
        }
        return ::testing::AssertionSuccess();
    }
};

// While a meeting records, the main window's status line says so instead of "Ready", as the
// window shows it.
TEST_F(VorntSaffelApp, WhileAMeetingRecordsTheStatusLineSaysSo)
{
    // the speech model served from this machine, so that the app is ready
    SpeechMeeting meeting;
    ASSERT_TRUE(meeting.prepare());
    RunningApp& app = meeting.app;
    ASSERT_TRUE(app.start());
    const auto statusLine = [&] {
        const QImage window = QGuiApplication::primaryScreen()->grabWindow(WId(app.firstWindow)).toImage();
        return window.copy(0, window.height() - 28, std::min(window.width(), 360), 28);
    };
    EXPECT_TRUE(spinUntil(
        [&] { return wordsInPicture(statusLine()).contains(QStringLiteral("Ready")); }, std::chrono::seconds(60)))
        << wordsInPicture(statusLine()).toStdString();

    ASSERT_TRUE(startQuickNote(app));
    QString words;
    EXPECT_TRUE(
        spinUntil([&] { return (words = wordsInPicture(statusLine())).contains(QStringLiteral("Recording meeting")); },
            std::chrono::seconds(20)))
        << words.toStdString();
    EXPECT_TRUE(saveScreenshot(QGuiApplication::primaryScreen()->grabWindow(WId(app.firstWindow)),
        QStringLiteral("VorntSaffelApp-status-recording-meeting")));
}

// kill -9 while a meeting records, with speech on the microphone: the audio is on disk as it was
// recorded, and the next launch (its speech model served from 127.0.0.1) finds the meeting,
// transcribes what was kept into the note it had begun, removes the kept audio and tells the
// user, whose Return opens the note.
TEST_F(VorntSaffelApp, AMeetingKilledWhileRecordingIsTranscribedIntoItsNoteAtTheNextLaunch)
{
    SpeechMeeting meeting;
    ASSERT_TRUE(meeting.prepare());
    RunningApp& app = meeting.app;
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(startQuickNote(app));
    ASSERT_TRUE(meeting.speak());
    QTemporaryDir& archive = meeting.archive;
    const QString& mic = meeting.mic;
    const qint64 beforeSpeech = meeting.beforeSpeech;
    const auto& clip = meeting.clip;
    const QStringList begun = notesIn(archive.path());
    ASSERT_EQ(begun.size(), 1) << begun.join(u' ').toStdString();
    const QString note = begun.first();
    ASSERT_TRUE(textOf(note).contains(QStringLiteral("(in progress)"))) << textOf(note).toStdString();

    ASSERT_EQ(::kill(pid_t(app.pid), SIGKILL), 0);
    ASSERT_TRUE(spinUntil([&] { return app.process.state() == QProcess::NotRunning; }));
    const qint64 kept = QFileInfo(mic).size();
    EXPECT_GE(kept, beforeSpeech + clip->pcm.size()) << "the audio heard before the kill stays on disk";
    EXPECT_TRUE(textOf(note).contains(QStringLiteral("(in progress)")));

    Relaunch relaunch(app.home);
    QProcess& again = relaunch.process;
    // the kept audio transcribed into the same note, then let go
    QElapsedTimer recovering;
    recovering.start();
    const bool recovered
        = spinUntil([&] { return !QFileInfo::exists(QFileInfo(mic).path()); }, std::chrono::seconds(300));
    RecordProperty("recoveryMs", std::to_string(recovering.elapsed()));
    ASSERT_TRUE(recovered) << "the meeting was not recovered; the app's log:\n" << debugLogOf(app.home);
    EXPECT_EQ(notesIn(archive.path()), QStringList { note });
    const QString text = textOf(note);
    EXPECT_FALSE(text.contains(QStringLiteral("(in progress)"))) << text.toStdString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("# Quick Note"))) << text.toStdString();
    // the date line ends where the kept audio ends
    EXPECT_TRUE(text.contains(QStringLiteral(" \u2014 "))) << text.toStdString();
    const auto parsed = MeetingMarkdownWriter::parse(note);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().toStdString();
    const auto& segments = (*parsed)->segments();
    ASSERT_FALSE(segments.isEmpty()) << "the speech heard before the kill is in the note: " << text.toStdString();
    EXPECT_EQ(segments.first().speaker, SpeakerLabel::me());
    EXPECT_FALSE(segments.first().text.trimmed().isEmpty());

    // the user is told: an alert over the main window, whose default button opens the note
    quint32 alert = 0;
    ASSERT_TRUE(spinUntil(
        [&] {
            for (const quint32 window : windowsOf(again.processId())) {
                alert = isDialog(window) ? window : alert;
            }
            return alert != 0;
        },
        std::chrono::seconds(20)))
        << windowsOf(again.processId()).size() << " windows";
    const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(WId(alert));
    EXPECT_TRUE(saveScreenshot(picture, QStringLiteral("VorntSaffelApp-meeting-recovered")));
    activateWindow(alert);
    ASSERT_TRUE(spinUntil([&] { return activeWindow() == alert; })) << "the alert takes the keys";
    XTestKeyboard keys;
    keys.tapKeysym(XK_Return);
    EXPECT_TRUE(spinUntil([&] { return !windowsOf(again.processId()).contains(alert); }, std::chrono::seconds(10)));
    EXPECT_EQ(again.state(), QProcess::Running);
}

// SIGTERM 12 s into a meeting on a loaded machine (busy loops on every CPU the app may use, and
// processes that keep the disk busy with synced writes), while its speech model is still at the
// last chunk: the process has ended its own code, and is gone, within the quit's grace,
// the note holds what was transcribed (nothing yet), its end and the line that the rest will
// follow, the meeting's audio stays on disk, and the next launch transcribes it into the same
// note.
TEST_F(VorntSaffelApp, ASigtermUnderLoadDuringAMeetingEndsWithinTheGraceAndTheNextLaunchCompletesTheNote)
{
    NarrowedAffinity narrowed(2);
    ASSERT_TRUE(narrowed.applied());
    SpeechMeeting meeting;
    ASSERT_TRUE(meeting.prepare());
    RunningApp& app = meeting.app;
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(startQuickNote(app));
    QElapsedTimer recording;
    recording.start();
    ASSERT_TRUE(meeting.speak());
    const QStringList begun = notesIn(meeting.archive.path());
    ASSERT_EQ(begun.size(), 1) << begun.join(u' ').toStdString();
    const QString note = begun.first();

    {
        BusyProcesses load(2 * std::min(2, narrowed.available()));
        ASSERT_TRUE(load.started());
        QTemporaryDir diskLoadFolder;
        ASSERT_TRUE(diskLoadFolder.isValid());
        BusyDiskWriters diskLoad(2, diskLoadFolder.path().toStdString());
        ASSERT_TRUE(diskLoad.started());
        spinUntil([] { return false; }, std::chrono::milliseconds(std::max<qint64>(0, 12000 - recording.elapsed())));
        QElapsedTimer sinceSignal;
        sinceSignal.start();
        ASSERT_EQ(::kill(pid_t(app.pid), SIGTERM), 0);
        const bool left = spinUntil([&] { return hasLeftItsCode(app.pid); }, std::chrono::seconds(30));
        const qint64 leftMs = sinceSignal.elapsed();
        EXPECT_TRUE(endsCleanly(app.process, std::chrono::seconds(60)));
        RecordProperty("shutdownMs", std::to_string(leftMs));
        RecordProperty("reapedMs", std::to_string(sinceSignal.elapsed()));
        std::printf("SIGTERM: the app's code ended after %lld ms, the process was reaped after %lld ms\n",
            static_cast<long long>(leftMs), static_cast<long long>(sinceSignal.elapsed()));
        EXPECT_TRUE(left);
        EXPECT_LT(leftMs, std::chrono::milliseconds(ApplicationQuit::grace).count() + 1500)
            << "within the grace; the app said:\n"
            << app.process.readAllStandardOutput().right(3000).constData()
            << app.process.readAllStandardError().right(3000).constData();
        EXPECT_LT(sinceSignal.elapsed(), std::chrono::milliseconds(ApplicationQuit::grace).count() + 1500)
            << "the process is gone within the grace too";
    }
    const QString ended = textOf(note);
    EXPECT_TRUE(ended.contains(MeetingMarkdownWriter::restWillFollowLine())) << ended.toStdString();
    EXPECT_FALSE(ended.contains(QStringLiteral("(in progress)"))) << ended.toStdString();
    EXPECT_GE(QFileInfo(meeting.mic).size(), meeting.beforeSpeech + meeting.clip->pcm.size())
        << "the meeting's audio stays";

    Relaunch relaunch(app.home);
    const bool recovered
        = spinUntil([&] { return !QFileInfo::exists(QFileInfo(meeting.mic).path()); }, std::chrono::seconds(90));
    ASSERT_TRUE(recovered) << "the meeting was not recovered; the app's log:\n" << debugLogOf(app.home);
    EXPECT_EQ(notesIn(meeting.archive.path()), QStringList { note });
    const QString text = textOf(note);
    EXPECT_FALSE(text.contains(MeetingMarkdownWriter::restWillFollowLine())) << text.toStdString();
    const auto parsed = MeetingMarkdownWriter::parse(note);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().toStdString();
    ASSERT_FALSE((*parsed)->segments().isEmpty()) << "the speech is in the note: " << text.toStdString();
    EXPECT_EQ((*parsed)->segments().first().speaker, SpeakerLabel::me());
}

// What's New at a launch that has it due: over the main window the user sees (not behind it), and
// counted as seen only once the user has answered it.
TEST_F(VorntSaffelApp, WhatsNewOpensOverTheMainWindowAndIsSeenOnceAnswered)
{
    RunningApp app({ { QStringLiteral("hasSeenMeetingTranscriptAnnouncement"), false },
        { QStringLiteral("selectedCleanupModelKind"), QStringLiteral("qwen35_0_8b_q4_k_m") } });
    const QString defaultsFile = app.home.dir.path() + QStringLiteral("/config/VorntSaffel/defaults.json");
    ASSERT_TRUE(app.start());
    const qint64 pid = app.pid;
    ASSERT_GE(awaitMoreWindowsThan(pid, 1), 2) << "the main window and the announcement";
    spinUntil([] { return false; }, std::chrono::seconds(1));
    // front to back: the announcement (the smaller window) before the main window
    X11WindowList list;
    QList<QVariantMap> shown;
    for (const QVariantMap& window : list.windowList()) {
        if (window.value(QLatin1String(WindowListService::Key::ownerPID)).toLongLong() == pid) {
            shown << window;
        }
    }
    ASSERT_EQ(shown.size(), 2);
    const auto width = [](const QVariantMap& window) {
        return window.value(QLatin1String(WindowListService::Key::bounds))
            .toMap()
            .value(QStringLiteral("Width"))
            .toInt();
    };
    EXPECT_LT(width(shown.first()), width(shown.last())) << "the announcement is in front of the main window";
    EXPECT_FALSE(UserDefaults(defaultsFile).boolValue(QStringLiteral("hasSeenMeetingTranscriptAnnouncement")))
        << "not answered yet";

    // Return answers it with its first button, "Open Meetings"
    XTestKeyboard keys;
    keys.tap(keys.keyCode(XK_Return));
    EXPECT_TRUE(spinUntil([&] { return windowsOf(pid).size() == 1; }, std::chrono::seconds(10)));
    EXPECT_TRUE(spinUntil(
        [&] { return UserDefaults(defaultsFile).boolValue(QStringLiteral("hasSeenMeetingTranscriptAnnouncement")); },
        std::chrono::seconds(10)));
}

TEST_F(VorntSaffelApp, OnlyTheExactArgumentForcesOnboarding)
{
    EXPECT_TRUE(
        ::VorntSaffelApp::forceOnboarding({ QStringLiteral("vorntsaffel"), QStringLiteral("--force-onboarding") }));
    EXPECT_FALSE(
        ::VorntSaffelApp::forceOnboarding({ QStringLiteral("vorntsaffel"), QStringLiteral("--force-onboarding=1") }));
    EXPECT_FALSE(
        ::VorntSaffelApp::forceOnboarding({ QStringLiteral("vorntsaffel"), QStringLiteral("--force-onboardingx") }));
    EXPECT_FALSE(::VorntSaffelApp::forceOnboarding({ QStringLiteral("vorntsaffel") }));
}

TEST_F(VorntSaffelApp, AFirstLaunchOnboardsThenStartsUpAndOpensTheMainWindow)
{
    auto app = makeApp();
    // the setup and try-it pages need permissions and models: stand-ins (their own tests drive them)
    app->onboardingController().setPages(onboardingtest::standInPages());
    holdStartup = true;
    // before onboarding completes: the pending menu and no update check
    EXPECT_EQ(titles(app->menuEntries()),
        (QStringList { QStringLiteral("Show Setup Window"), QStringLiteral("Settings..."),
            QStringLiteral("Debug Log..."), QStringLiteral("---"), QStringLiteral("Quit") }));
    app->start();
    EXPECT_FALSE(app->hasTrayHost());
    EXPECT_EQ(titles(app->tray().menu()),
        (QStringList { QStringLiteral("Show Setup Window"), QStringLiteral("Settings..."),
            QStringLiteral("Debug Log..."), QStringLiteral("---"), QStringLiteral("Quit") }));
    EXPECT_EQ(updatersMade, 0);

    // onboarding opens instead of the start-up
    ASSERT_TRUE(spinUntil([&] { return onboardingtest::exposed(app->onboardingController().window()); }));
    QPointer<QWidget> onboarding = app->onboardingController().window();
    EXPECT_EQ(startups, 0);
    ASSERT_TRUE(onboardingtest::clickUntil(onboarding, QStringLiteral("welcomeGetStarted"),
        [&] { return app->onboardingController().view()->currentStep() == 2; }));

    // closed by the user: "Show Setup Window" brings the same window back where it was
    requestWindowManagerClose(onboarding);
    ASSERT_TRUE(spinUntil([&] { return !onboarding->isVisible(); }));
    app->perform(MenuBarMenu::Action::showSetupWindow);
    ASSERT_TRUE(spinUntil([&] { return onboardingtest::exposed(onboarding); }));
    EXPECT_EQ(app->onboardingController().view()->currentStep(), 2);
    EXPECT_FALSE(standard->boolValue(QStringLiteral("onboardingCompleted")));

    for (const char* button : { "setupStandInContinue", "tryItStandInContinue" }) {
        const int before = app->onboardingController().view()->currentStep();
        ASSERT_TRUE(onboardingtest::clickUntil(onboarding, QLatin1String(button),
            [&] { return app->onboardingController().view()->currentStep() == before + 1; }));
    }
    bool onboardingOpenAtStartupEnd = false;
    QObject::connect(app.get(), &::VorntSaffelApp::startupFinished, onboarding,
        [&] { onboardingOpenAtStartupEnd = !onboarding.isNull() && onboarding->isVisible(); });
    ASSERT_TRUE(onboardingtest::clickUntil(onboarding, QStringLiteral("doneFinish"), [&] { return startups == 1; }));
    EXPECT_TRUE(standard->boolValue(QStringLiteral("onboardingCompleted")));
    ASSERT_TRUE(spinUntil([&] { return titles(app->tray().menu()).contains(QStringLiteral("Check for Updates")); }));
    EXPECT_EQ(updatersMade, 1);
    EXPECT_EQ(titles(app->tray().menu()).last(), QStringLiteral("Quit"));
    EXPECT_TRUE(titles(app->tray().menu()).contains(QStringLiteral("Vornt Saffel v") + AppIdentity::version()));
    // the window says so while the start-up runs
    drainEvents();
    ASSERT_FALSE(onboarding.isNull());
    EXPECT_TRUE(onboarding->isVisible());

    // the start-up ends: the main window opens, then onboarding closes
    heldStartup->finish();
    ASSERT_TRUE(spinUntil([&] { return app->windows()->hasMainWindow() && app->windows()->mainWindow().isVisible(); }));
    ASSERT_TRUE(spinUntil([&] { return onboarding.isNull(); }));
    EXPECT_TRUE(onboardingOpenAtStartupEnd);
    EXPECT_EQ(app->onboardingController().window(), nullptr);

    // a second appearance runs nothing again
    app->firstAppearance();
    drainEvents();
    EXPECT_EQ(startups, 1);
}

// The setup window's buttons take Return when they have the focus, as they take Space ("Start
// Using Vornt Saffel" did nothing on Return).
TEST_F(VorntSaffelApp, TheSetupWindowsButtonsTakeReturnWhenFocused)
{
    auto app = makeApp();
    app->onboardingController().setPages(onboardingtest::standInPages());
    app->start();
    ASSERT_TRUE(spinUntil(
        [&] { return onboardingtest::exposed(app->onboardingController().window()); }, std::chrono::seconds(10)));
    QPointer<QWidget> onboarding = app->onboardingController().window();
    onboarding->activateWindow();
    ASSERT_TRUE(spinUntil([&] { return onboarding->isActiveWindow(); }, std::chrono::seconds(10)));
    XTestKeyboard keys;
    // Tab moves the focus as a user would, until the named button has it
    const auto focusByTab = [&](const QString& name) {
        for (int presses = 0; presses < 30; ++presses) {
            QWidget* focus = QApplication::focusWidget();
            if (focus != nullptr && focus->objectName() == name && focus->isVisible()) {
                return true;
            }
            keys.tap(keys.keyCode(XK_Tab));
            spinUntil([] { return false; }, std::chrono::milliseconds(80));
        }
        return false;
    };
    ASSERT_TRUE(focusByTab(QStringLiteral("welcomeGetStarted")));
    keys.tap(keys.keyCode(XK_Return));
    ASSERT_TRUE(
        spinUntil([&] { return app->onboardingController().view()->currentStep() == 2; }, std::chrono::seconds(5)));
    for (const char* button : { "setupStandInContinue", "tryItStandInContinue" }) {
        const int before = app->onboardingController().view()->currentStep();
        ASSERT_TRUE(onboardingtest::clickUntil(onboarding, QLatin1String(button),
            [&] { return app->onboardingController().view()->currentStep() == before + 1; }));
    }
    ASSERT_TRUE(focusByTab(QStringLiteral("doneFinish")));
    keys.tap(keys.keyCode(XK_KP_Enter));
    EXPECT_TRUE(spinUntil([&] { return startups == 1; }, std::chrono::seconds(5)))
        << "the keypad's Enter finishes the setup";
}

TEST_F(VorntSaffelApp, ALaterLaunchStartsUpWithoutOnboardingAndForcingItClearsTheFlagFirst)
{
    standard->set(QStringLiteral("onboardingCompleted"), true);
    {
        auto app = makeApp();
        app->start();
        EXPECT_EQ(startups, 1); // at once, without onboarding
        ASSERT_TRUE(
            spinUntil([&] { return app->windows()->hasMainWindow() && app->windows()->mainWindow().isVisible(); }));
        EXPECT_EQ(updatersMade, 1);
        drainEvents();
        EXPECT_EQ(app->onboardingController().window(), nullptr);
    }

    // forced: the stored flag goes false before onboarding runs, and the pending menu shows
    auto forced = makeApp({ QStringLiteral("vorntsaffel"), QStringLiteral("--force-onboarding") });
    forced->onboardingController().setPages(onboardingtest::standInPages());
    forced->firstAppearance();
    EXPECT_FALSE(standard->boolValue(QStringLiteral("onboardingCompleted")));
    EXPECT_EQ(titles(forced->menuEntries()).first(), QStringLiteral("Show Setup Window"));
    ASSERT_TRUE(spinUntil([&] { return onboardingtest::exposed(forced->onboardingController().window()); }));
    EXPECT_EQ(forced->onboardingController().view()->currentStep(), 1);
    drainEvents();
    EXPECT_EQ(startups, 1) << "the start-up waits for the finish";
}

TEST_F(VorntSaffelApp, TheIconAndTheMenuFollowTheApplicationObject)
{
    standard->set(QStringLiteral("onboardingCompleted"), true);
    auto app = makeApp();
    app->start();
    app->appState().setStatus(AppStatus::recording);
    EXPECT_EQ(app->tray().iconKind(), StatusTrayIcon::IconKind::microphoneRed);
    app->appState().setErrorMessage(QStringLiteral("Microphone access required"));
    app->appState().setStatus(AppStatus::error);
    EXPECT_EQ(app->tray().iconKind(), StatusTrayIcon::IconKind::warning);
    ASSERT_TRUE(
        spinUntil([&] { return titles(app->tray().menu()).contains(QStringLiteral("Open Microphone Settings")); }));
    // without a status area the main window's menus carry every entry of the tray's
    ASSERT_TRUE(app->windows()->hasMainWindow());
    MeetingTranscriptWindow& window = app->windows()->mainWindow();
    QStringList inWindow;
    for (const QMenu* menu : { window.fileMenu(), window.editMenu(), window.viewMenu(), window.helpMenu() }) {
        for (QString title : titles(menu)) {
            inWindow << title.remove(QLatin1Char('&')); // the mnemonics
        }
    }
    for (const QString& title : titles(app->tray().menu())) {
        if (title != QLatin1String("---")) {
            EXPECT_TRUE(inWindow.contains(title)) << title.toStdString();
        }
    }
    EXPECT_TRUE(inWindow.contains(QStringLiteral("Quit")));
}

// During setup, with a model that did not arrive, the window's menu leads to the debug log.
TEST_F(VorntSaffelApp, DuringSetupTheWindowMenuOpensTheDebugLogAndSettings)
{
    auto app = makeApp();
    app->onboardingController().setPages(onboardingtest::standInPages());
    app->start();
    ASSERT_TRUE(spinUntil([&] { return onboardingtest::exposed(app->onboardingController().window()); }));
    ASSERT_TRUE(app->windows()->hasMainWindow()) << "without a status area the main window carries the menu";
    MeetingTranscriptWindow& window = app->windows()->mainWindow();
    ASSERT_TRUE(spinUntil([&] { return window.isVisible(); }));
    // the setup's entries, each in the menu of its kind beside the window's own
    EXPECT_TRUE(shownTitles(window.fileMenu()).contains(QStringLiteral("Quit")))
        << shownTitles(window.fileMenu()).join(u'|').toStdString();
    EXPECT_TRUE(shownTitles(window.editMenu()).contains(QStringLiteral("Settings...")))
        << shownTitles(window.editMenu()).join(u'|').toStdString();
    for (const QString& entry : { QStringLiteral("Show Setup Window"), QStringLiteral("Debug Log...") }) {
        EXPECT_TRUE(shownTitles(window.viewMenu()).contains(entry))
            << shownTitles(window.viewMenu()).join(u'|').toStdString();
    }
    QMenu* menu = openWindowMenu(window, window.viewMenu());
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(saveScreenshot(menu->grab(), QStringLiteral("window-menu-during-setup")));
    ASSERT_TRUE(clickMenuEntry(menu, QStringLiteral("Debug Log...")));
    ASSERT_TRUE(spinUntil([&] {
        QWidget* debugWindow = app->windows()->debugLogWindowController().window();
        return debugWindow != nullptr && debugWindow->isVisible();
    }));
    EXPECT_FALSE(standard->boolValue(QStringLiteral("onboardingCompleted"))) << "still in setup";
}

// In a Wayland session whose chords cannot reach the app the menu names the cause, and offers no
// Retry that could not help.
TEST_F(VorntSaffelApp, OnWaylandTheMenuNamesTheCauseAndOffersNoUselessRetry)
{
    standard->set(QStringLiteral("onboardingCompleted"), true);
    const ScopedWaylandSession wayland;
    hotkeyMonitor->startResult = false;
    auto app = makeApp();
    app->start();
    app->appState().chords().startHotkeyMonitor();
    ASSERT_TRUE(app->windows()->hasMainWindow());
    MeetingTranscriptWindow& window = app->windows()->mainWindow();
    // the error line is in the Help menu
    ASSERT_TRUE(
        spinUntil([&] { return shownTitles(window.helpMenu()).contains(MenuBarMenu::waylandChordsMessage()); }));
    QMenu* menu = openWindowMenu(window, window.helpMenu());
    ASSERT_NE(menu, nullptr);
    const QStringList shown = shownTitles(menu);
    EXPECT_FALSE(shown.contains(QStringLiteral("Open Accessibility Settings")));
    EXPECT_FALSE(shown.filter(QStringLiteral("Accessibility")).size()) << shown.join(u'|').toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("Retry"))) << shown.join(u'|').toStdString();
    EXPECT_TRUE(shown.filter(QStringLiteral("session bus")).size()) << shown.join(u'|').toStdString();
    EXPECT_TRUE(saveScreenshot(menu->grab(), QStringLiteral("window-menu-wayland")));
}

TEST_F(VorntSaffelApp, MenuActionsReachTheirTargets)
{
    standard->set(QStringLiteral("onboardingCompleted"), true);
    auto app = makeApp();
    app->start();
    app->perform(MenuBarMenu::Action::showDebugLog);
    QWidget* debugWindow = app->windows()->debugLogWindowController().window();
    ASSERT_TRUE(debugWindow);
    EXPECT_TRUE(debugWindow->isVisible());
    EXPECT_EQ(app->appState().debugLogStore().liveViewerCount(), 1);

    app->perform(MenuBarMenu::Action::checkForUpdates);
    EXPECT_EQ(opened, QList<QUrl> { QUrl(QStringLiteral("https://vorntsaffel.example/releases")) });

    // "Retry" after a failed chord monitor start tries the monitor again
    const int startsBefore = hotkeyMonitor->starts;
    app->perform(MenuBarMenu::Action::retryHotkeyMonitor);
    EXPECT_EQ(hotkeyMonitor->starts, startsBefore + 1);
}

TEST_F(VorntSaffelApp, WithTheDefaultPreferencesTheUpdateCheckContactsNothingAndSaysSo)
{
    // the app's own update check (its addresses from the preferences) and the desktop's alerts
    updaterEnvironment = [] { return UpdaterController::standardEnvironment(); };
    DesktopPlatform::Services services;
    services.alerts = std::make_shared<QtAlertPresenter>();
    DesktopPlatform::install(services);
    struct Uninstall {
        ~Uninstall()
        {
            // an alert a failed check left open goes with the test
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* box = qobject_cast<QMessageBox*>(widget)) {
                    box->close();
                }
            }
            DesktopPlatform::install({});
        }
    } uninstall;
    const auto shownAlert = []() -> QMessageBox* {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                return box;
            }
        }
        return nullptr;
    };
    // The server stands in for the feed and, as the proxy, for every other host.
    LocalHttpServer server;
    server.setRoute(QStringLiteral("/appcast.xml"),
        LocalHttpServer::Route::reply(200,
            "<rss><channel><item><vorntsaffel:shortVersionString>99.0"
            "</vorntsaffel:shortVersionString></item></channel></rss>"));
    standard->set(QStringLiteral("onboardingCompleted"), true);
    {
        ScopedHttpProxy proxy(server);
        auto app = makeApp();
        bool started = false;
        QObject::connect(app.get(), &::VorntSaffelApp::startupFinished, [&started] { started = true; });
        app->start();
        // start-up done: the main window is up and in front (under the alert to come)
        ASSERT_TRUE(spinUntil([&] { return started; }));
        drainEvents();
        ASSERT_TRUE(spinUntil([&] { return scheduledProbe != nullptr; }));
        EXPECT_LE(probeDelay, std::chrono::seconds(20));
        scheduledProbe(); // the probe due after launch
        app->perform(MenuBarMenu::Action::checkForUpdates);
        QMessageBox* box = nullptr;
        ASSERT_TRUE(spinUntil([&] { return (box = shownAlert()) != nullptr; }));
        EXPECT_EQ(box->text(), QStringLiteral("Updates are not configured."));
        EXPECT_TRUE(box->informativeText().contains(QStringLiteral("\"updateFeedURL\"")))
            << box->informativeText().toStdString();
        EXPECT_TRUE(saveScreenshot(box->grab(), QStringLiteral("VorntSaffelApp-updates-not-configured")));
        ASSERT_EQ(box->buttons().size(), 1);
        QAbstractButton* ok = box->buttons().first();
        EXPECT_EQ(ok->text(), QStringLiteral("OK"));
        ASSERT_TRUE(spinUntil([&] { return box->windowHandle() && box->windowHandle()->isExposed(); }));
        drainEvents();
        const QPoint onOk = ok->mapToGlobal(ok->rect().center());
        ASSERT_TRUE(spinUntil([&] { return QApplication::widgetAt(onOk) == ok; })) << "the alert is not on top";
        clickAt(onOk);
        ASSERT_TRUE(spinUntil([&] { return shownAlert() == nullptr; }));

        runEventsFor(std::chrono::milliseconds(300));
        EXPECT_TRUE(server.requestedPaths().isEmpty()) << server.requestedPaths().join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(opened.isEmpty());
        EXPECT_TRUE(titles(app->tray().menu()).contains(MenuBarMenu::checkForUpdatesTitle()));
    }

    // pointed at the server through the preferences: the probe reads it and the menu offers the
    // release, whose page the check opens
    standard->set(
        UpdaterController::Keys::updateFeedURL, QString(server.baseAddress() + QStringLiteral("/appcast.xml")));
    standard->set(UpdaterController::Keys::releasePageURL, QStringLiteral("https://vorntsaffel.example/releases"));
    scheduledProbe = nullptr;
    auto app = makeApp();
    app->start();
    ASSERT_TRUE(spinUntil([&] { return scheduledProbe != nullptr; }));
    scheduledProbe();
    ASSERT_TRUE(spinUntil([&] { return titles(app->tray().menu()).contains(MenuBarMenu::updateAvailableTitle()); }));
    EXPECT_EQ(server.requestedPaths(), QStringList { QStringLiteral("/appcast.xml") });
    app->perform(MenuBarMenu::Action::checkForUpdates);
    EXPECT_EQ(opened, QList<QUrl> { QUrl(QStringLiteral("https://vorntsaffel.example/releases")) });
    EXPECT_EQ(shownAlert(), nullptr);
}

TEST_F(VorntSaffelApp, TheTerminationHookShutsTheApplicationObjectDown)
{
    auto app = makeApp();
    EXPECT_FALSE(events.contains(QStringLiteral("backend shut down")));
    app->willTerminate();
    EXPECT_TRUE(events.contains(QStringLiteral("backend shut down")));
}

TEST_F(VorntSaffelApp, RunsTheEnginesThreadsWithAShortSpinUnlessTheUserChoseHowTheyWait)
{
    // The OpenMP runtime says what it read when it was loaded (OMP_DISPLAY_ENV): once per load of
    // the process image, so a process that started itself again would say it twice.
    struct Case {
        std::optional<QString> policy;
        std::optional<QString> spin;
        QByteArray spinRead;
    };
    const Case cases[] = {
        { std::nullopt, std::nullopt, "20000" },
        { QString(), QString(), "20000" },
        { QStringLiteral("PASSIVE"), std::nullopt, "0" },
        { QStringLiteral("ACTIVE"), std::nullopt, "30000000000" },
        { std::nullopt, QStringLiteral("1000"), "1000" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString(c.policy.value_or(QStringLiteral("<unset>")) + QLatin1Char(' ')
            + c.spin.value_or(QStringLiteral("<unset>")))
                         .toStdString());
        AppHome home(true);
        QProcessEnvironment env = home.environment();
        env.remove(QStringLiteral("OMP_WAIT_POLICY"));
        env.remove(QStringLiteral("GOMP_SPINCOUNT"));
        env.insert(QStringLiteral("OMP_DISPLAY_ENV"), QStringLiteral("verbose"));
        if (c.policy) {
            env.insert(QStringLiteral("OMP_WAIT_POLICY"), *c.policy);
        }
        if (c.spin) {
            env.insert(QStringLiteral("GOMP_SPINCOUNT"), *c.spin);
        }
        QProcess app;
        app.setProgram(QStringLiteral(VS_APP_PATH));
        app.setProcessEnvironment(env);
        app.start();
        ASSERT_TRUE(app.waitForStarted(scaledWaitMs()));
        QByteArray said;
        ASSERT_TRUE(spinUntil([&] {
            said += app.readAllStandardError();
            return said.contains("no status area");
        })) << said.constData();
        EXPECT_EQ(said.count("OPENMP DISPLAY ENVIRONMENT BEGIN"), 1) << said.constData();
        const QByteArray spinLine = QByteArray("GOMP_SPINCOUNT = '").append(c.spinRead).append('\'');
        EXPECT_TRUE(said.contains(spinLine)) << said.constData();
        EXPECT_EQ(app.state(), QProcess::Running);
        stopApp(app);
    }
}

TEST_F(VorntSaffelApp, StartsWithoutTheEnginesOfItsPluginsInMemory)
{
    // the web engine and OpenGL come with the web-page plugin when a page first shows, Tesseract
    // with the text-recognition plugin when a screen is first read, sherpa-onnx and the ONNX
    // runtime with the speech-analysis plugin when a voice-activity or speaker model first loads,
    // llama.cpp with the language-model plugin when a cleanup model first loads, Qt Charts (and
    // Qt's OpenGL modules) with the usage-chart plugin when a usage report is first made
    AppHome home(true);
    QProcess app;
    startApp(app, home);
    QByteArray said;
    ASSERT_TRUE(spinUntil([&] {
        said += app.readAllStandardError();
        return said.contains("no status area");
    })) << said.constData();
    QFile maps(QStringLiteral("/proc/%1/maps").arg(app.processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    EXPECT_TRUE(mapped.contains("libQt6Widgets.so")) << "not the app's own mappings";
    for (const QByteArray& library : { QByteArrayLiteral("libQt6WebEngineCore.so"), QByteArrayLiteral("libQt6Quick.so"),
             QByteArrayLiteral("libLLVM"), QByteArrayLiteral("_dri.so"), QByteArrayLiteral("libGLX_mesa.so"),
             QByteArrayLiteral("libtesseract.so"), QByteArrayLiteral("liblept.so"),
             QByteArrayLiteral("libvs_tesseract_text_recognizer.so"), QByteArrayLiteral("libonnxruntime.so"),
             QByteArrayLiteral("libsherpa-onnx-c-api.so"), QByteArrayLiteral("libvs_sherpa_onnx.so"),
             QByteArrayLiteral("libllama.so"), QByteArrayLiteral("libvs_llama.so"),
             QByteArrayLiteral("libQt6Charts.so"), QByteArrayLiteral("libQt6OpenGL.so"),
             QByteArrayLiteral("libQt6OpenGLWidgets.so"), QByteArrayLiteral("libvs_usage_chart.so") }) {
        EXPECT_FALSE(mapped.contains(library)) << library.constData() << " is loaded";
    }
    EXPECT_EQ(app.state(), QProcess::Running);
    stopApp(app);
}

} // namespace

#include "VorntSaffelAppDesktopTests.moc"
