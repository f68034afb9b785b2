// The application as a user starts it: the real executable in the headless session.
#include "App/AppStateTestRig.h"
#include "App/UpdaterController.h"
#include "Platform/DesktopPlatform.h"
#include "UI/DebugLogWindowController.h"
#include "UI/MeetingTranscriptWindow/MeetingTranscriptWindow.h"
#include "UI/QtAlertPresenter.h"
#include "UI/VorntSaffelApp.h"
#include "UI/WidgetAppWindows.h"
#include "Support/AppIdentity.h"
#include "Support/UserDefaults.h"

#include "support/EventLoop.h"
#include "support/LocalHttpServer.h"
#include "support/ScopedHttpProxy.h"
#include "UI/Screenshots.h"

#include <QApplication>
#include <QDBusAbstractAdaptor>
#include <QFile>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QMenu>
#include <QMessageBox>
#include <QWindow>
#include <QPushButton>
#include <QProcess>
#include <QPromise>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "UI/OnboardingTestSupport.h"
#include "support/WindowManagerClose.h"
#include "support/XTestPointer.h"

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

// A throw-away home for the app: its preferences, data and caches, with the update check
// turned off and the model hub on a closed loopback port, so that nothing leaves the machine.
struct AppHome {
    QTemporaryDir dir;

    explicit AppHome(bool onboardingCompleted)
    {
        UserDefaults defaults(dir.path() + QStringLiteral("/config/VorntSaffel/defaults.json"));
        defaults.set(QStringLiteral("onboardingCompleted"), onboardingCompleted);
        defaults.set(UpdaterController::Keys::updateFeedURL, QStringLiteral(""));
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.path() + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.path() + QStringLiteral("/cache"));
        env.insert(QStringLiteral("VORNTSAFFEL_MODEL_HUB_URL"), QStringLiteral("http://127.0.0.1:9"));
        return env;
    }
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
        list << (type == QLatin1String("separator") ? QStringLiteral("---")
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
    std::chrono::milliseconds probeDelay{-1};
};


// The suite is named after the type; inside the tests the type itself is ::VorntSaffelApp.
using VorntSaffelApp = VorntSaffelAppRig;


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
    ASSERT_TRUE(spinUntil([&] { return !watcher->items.isEmpty(); }))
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
    // the full menu of a completed onboarding, with the version and the update entry
    const QStringList shown = labels(root0);
    for (const QString& expected : {QStringLiteral("Settings..."), QStringLiteral("Debug Log..."),
                                    QString(QStringLiteral("Vornt Saffel v") + AppIdentity::version()), QStringLiteral("Check for Updates"),
                                    QStringLiteral("Quit")}) {
        EXPECT_TRUE(shown.contains(expected)) << expected.toStdString() << " in " << shown.join(QLatin1String(" | ")).toStdString();
    }
    // the item has an icon, drawn by the app
    QDBusReply<QDBusVariant> pixmaps = properties.call(QStringLiteral("Get"), QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("IconPixmap"));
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
            if (entry.properties.value(QStringLiteral("label")).toString().remove(QLatin1Char('&')) == QLatin1String("Quit")) {
                quitID = entry.id;
            }
        }
        ASSERT_NE(quitID, -1);
        dbusMenu.call(QStringLiteral("Event"), quitID, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u);
        spinUntil([&] { return app.state() == QProcess::NotRunning; });
    }
    ASSERT_TRUE(spinUntil([&] { return app.state() == QProcess::NotRunning; }));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    stopApp(app);
    bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
}

TEST_F(VorntSaffelApp, OnlyTheExactArgumentForcesOnboarding)
{
    EXPECT_TRUE(::VorntSaffelApp::forceOnboarding({QStringLiteral("vorntsaffel"), QStringLiteral("--force-onboarding")}));
    EXPECT_FALSE(::VorntSaffelApp::forceOnboarding({QStringLiteral("vorntsaffel"), QStringLiteral("--force-onboarding=1")}));
    EXPECT_FALSE(::VorntSaffelApp::forceOnboarding({QStringLiteral("vorntsaffel"), QStringLiteral("--force-onboardingx")}));
    EXPECT_FALSE(::VorntSaffelApp::forceOnboarding({QStringLiteral("vorntsaffel")}));
}

TEST_F(VorntSaffelApp, AFirstLaunchOnboardsThenStartsUpAndOpensTheMainWindow)
{
    auto app = makeApp();
    // the setup and try-it pages need permissions and models: stand-ins (their own tests drive them)
    app->onboardingController().setPages(onboardingtest::standInPages());
    holdStartup = true;
    // before onboarding completes: the pending menu and no update check
    EXPECT_EQ(titles(app->menuEntries()), (QStringList{QStringLiteral("Show Setup Window"), QStringLiteral("---"), QStringLiteral("Quit")}));
    app->start();
    EXPECT_FALSE(app->hasTrayHost());
    EXPECT_EQ(titles(app->tray().menu()), (QStringList{QStringLiteral("Show Setup Window"), QStringLiteral("---"), QStringLiteral("Quit")}));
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

    for (const char* button : {"setupStandInContinue", "tryItStandInContinue"}) {
        const int before = app->onboardingController().view()->currentStep();
        ASSERT_TRUE(onboardingtest::clickUntil(onboarding, QLatin1String(button),
                                               [&] { return app->onboardingController().view()->currentStep() == before + 1; }));
    }
    bool onboardingOpenAtStartupEnd = false;
    QObject::connect(app.get(), &::VorntSaffelApp::startupFinished, onboarding,
                     [&] { onboardingOpenAtStartupEnd = !onboarding.isNull() && onboarding->isVisible(); });
    ASSERT_TRUE(onboardingtest::clickUntil(onboarding, QStringLiteral("doneFinish"), [&] { return startups == 1; }));
    EXPECT_TRUE(standard->boolValue(QStringLiteral("onboardingCompleted")));
    ASSERT_TRUE(spinUntil([&] { return titles(app->tray().menu()).contains(QStringLiteral("Settings...")); }));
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

TEST_F(VorntSaffelApp, ALaterLaunchStartsUpWithoutOnboardingAndForcingItClearsTheFlagFirst)
{
    standard->set(QStringLiteral("onboardingCompleted"), true);
    {
        auto app = makeApp();
        app->start();
        EXPECT_EQ(startups, 1);  // at once, without onboarding
        ASSERT_TRUE(spinUntil([&] { return app->windows()->hasMainWindow() && app->windows()->mainWindow().isVisible(); }));
        EXPECT_EQ(updatersMade, 1);
        drainEvents();
        EXPECT_EQ(app->onboardingController().window(), nullptr);
    }

    // forced: the stored flag goes false before onboarding runs, and the pending menu shows
    auto forced = makeApp({QStringLiteral("vorntsaffel"), QStringLiteral("--force-onboarding")});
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
    ASSERT_TRUE(spinUntil([&] { return titles(app->tray().menu()).contains(QStringLiteral("Open Microphone Settings")); }));
    // without a status area the main window carries the same entries
    ASSERT_TRUE(app->windows()->hasMainWindow());
    EXPECT_EQ(titles(app->windows()->mainWindow().entriesMenu()), titles(app->tray().menu()));
    EXPECT_TRUE(titles(app->windows()->mainWindow().entriesMenu()).contains(QStringLiteral("Quit")));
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
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://vorntsaffel.example/releases"))});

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
                    LocalHttpServer::Route::reply(200, "<rss><channel><item><vorntsaffel:shortVersionString>99.0"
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
        scheduledProbe();  // the probe due after launch
        app->perform(MenuBarMenu::Action::checkForUpdates);
        QMessageBox* box = nullptr;
        ASSERT_TRUE(spinUntil([&] { return (box = shownAlert()) != nullptr; }));
        EXPECT_EQ(box->text(), QStringLiteral("Updates are not configured."));
        EXPECT_TRUE(box->informativeText().contains(QStringLiteral("\"updateFeedURL\""))) << box->informativeText().toStdString();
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
    standard->set(UpdaterController::Keys::updateFeedURL, QString(server.baseAddress() + QStringLiteral("/appcast.xml")));
    standard->set(UpdaterController::Keys::releasePageURL, QStringLiteral("https://vorntsaffel.example/releases"));
    scheduledProbe = nullptr;
    auto app = makeApp();
    app->start();
    ASSERT_TRUE(spinUntil([&] { return scheduledProbe != nullptr; }));
    scheduledProbe();
    ASSERT_TRUE(spinUntil([&] { return titles(app->tray().menu()).contains(MenuBarMenu::updateAvailableTitle()); }));
    EXPECT_EQ(server.requestedPaths(), QStringList{QStringLiteral("/appcast.xml")});
    app->perform(MenuBarMenu::Action::checkForUpdates);
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://vorntsaffel.example/releases"))});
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
    // the environment of the running app, as the kernel holds it: "-" for an absent variable
    const auto environmentOf = [](const QProcess& app) -> std::optional<QByteArray> {
        QFile environ(QStringLiteral("/proc/%1/environ").arg(app.processId()));
        if (!environ.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        QByteArray policy = "-";
        QByteArray spin = "-";
        for (const QByteArray& entry : environ.readAll().split('\0')) {
            if (entry.startsWith("OMP_WAIT_POLICY=")) {
                policy = entry.mid(int(qstrlen("OMP_WAIT_POLICY=")));
            } else if (entry.startsWith("GOMP_SPINCOUNT=")) {
                spin = entry.mid(int(qstrlen("GOMP_SPINCOUNT=")));
            }
        }
        return policy + " " + spin;
    };
    struct Case {
        std::optional<QString> policy;
        std::optional<QString> spin;
        QByteArray running;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, "- 20000"},
        {QString(), QString(), " 20000"},
        {QStringLiteral("PASSIVE"), std::nullopt, "PASSIVE -"},
        {QStringLiteral("ACTIVE"), std::nullopt, "ACTIVE -"},
        {std::nullopt, QStringLiteral("1000"), "- 1000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString(c.policy.value_or(QStringLiteral("<unset>")) + QLatin1Char(' ') + c.spin.value_or(QStringLiteral("<unset>"))).toStdString());
        AppHome home(true);
        QProcessEnvironment env = home.environment();
        env.remove(QStringLiteral("OMP_WAIT_POLICY"));
        env.remove(QStringLiteral("GOMP_SPINCOUNT"));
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
        // once it speaks, the restart (if any) is behind it: the same process, a new image
        QByteArray said;
        ASSERT_TRUE(spinUntil([&] {
            said += app.readAllStandardError();
            return said.contains("no status area");
        })) << said.constData();
        EXPECT_EQ(environmentOf(app), std::optional<QByteArray>(c.running));
        EXPECT_EQ(app.state(), QProcess::Running);
        stopApp(app);
    }
}

}  // namespace

#include "VorntSaffelAppDesktopTests.moc"
