/*
 * Wires the application object to the desktop: status and error changes flow to the tray icon and
 * the main window's status line, and other changes flow into one deferred menu rebuild. start()
 * has to put up the tray item or the fallback window before the menu is built and the first
 * appearance runs. A completed onboarding continues into the same start-up path that a later
 * launch takes directly. Chosen menu entries come back through perform(), which passes them to the
 * application object, the updater or the setup window.
 */
#include "UI/VorntSaffelApp.h"

#include "App/AppStartup.h"
#include "App/AppState.h"
#include "App/AppStatusLine.h"
#include "App/ChordRoad.h"
#include "App/MeetingRoad.h"
#include "Cleanup/TextCleanupManager.h"
#include "Platform/PermissionChecker.h"
#include "Support/AppIdentity.h"
#include "Support/ApplicationQuit.h"
#include "Support/FutureCallback.h"
#include "UI/Components/ReturnKeyButtons.h"
#include "UI/RecordingOverlayWindow.h"
#include "UI/WidgetAppWindows.h"

#include <QApplication>
#include <QEventLoop>
#include <QMenu>
#include <QTimer>

VorntSaffelApp::VorntSaffelApp(Options options, QObject* parent)
    : QObject(parent)
    , options_(std::move(options))
    , windows_(std::make_shared<WidgetAppWindows>())
    , lazyUpdater_(options_.updaterFactory)
{
    // Return presses the focused or default button in every window of the app
    ReturnKeyButtons::install();
    // Works on a copy, so options_ keeps what the caller gave. If the caller supplies its own
    // windows, windows_ stays without a main window, and the hasMainWindow() checks below then
    // skip the status text and the menu there.
    AppState::Dependencies dependencies = options_.dependencies;
    if (!dependencies.windows) {
        dependencies.windows = windows_;
    }
    if (!dependencies.overlayPanels) {
        dependencies.overlayPanels = std::make_shared<RecordingOverlayWindowFactory>();
    }
    appState_ = std::make_unique<AppState>(std::move(dependencies));

    // the icon and the menu follow the application object
    connect(appState_.get(), &AppState::statusChanged, this, [this](AppStatus status) {
        tray_.setStatus(status);
        showStatusLine();
    });
    connect(appState_.get(), &AppState::errorMessageChanged, this, &VorntSaffelApp::showStatusLine);
    connect(&appState_->meeting(), &MeetingRoad::activeMeetingSessionChanged, this, &VorntSaffelApp::showStatusLine);
    connect(appState_.get(), &AppState::objectWillChange, this, &VorntSaffelApp::scheduleMenuRebuild);
    // the menu reads the settings afresh each time it opens
    connect(tray_.menu(), &QMenu::aboutToShow, this, &VorntSaffelApp::rebuildMenu);
    // The signal reports only later changes, so the icon gets its first status by hand.
    tray_.setStatus(appState_->status());

    // shutdown runs once, when the application quits
    connect(qApp, &QCoreApplication::aboutToQuit, this, &VorntSaffelApp::willTerminate);
}

VorntSaffelApp::~VorntSaffelApp() = default;

// Does nothing until the main window is built. Signals that came earlier leave no trace there,
// which is why start() and the end of start-up call this again after opening the window.
void VorntSaffelApp::showStatusLine()
{
    if (windows_->hasMainWindow()) {
        windows_->mainWindow().setStatusText(AppStatusLine::text(
            appState_->status(), appState_->errorMessage(), appState_->meeting().activeMeetingSession() != nullptr));
    }
}

bool VorntSaffelApp::forceOnboarding(const QStringList& arguments)
{
    return arguments.contains(QStringLiteral("--force-onboarding"));
}

bool VorntSaffelApp::onboardingCompleted() const
{
    return appState_->settings().onboardingCompleted();
}

// The stored flag selects between the pending and the full menu, so each write through here also
// schedules a rebuild.
void VorntSaffelApp::setOnboardingCompleted(bool value)
{
    appState_->settings().setOnboardingCompleted(value);
    scheduleMenuRebuild();
}

void VorntSaffelApp::start()
{
    hasTrayHost_ = tray_.show();
    if (!hasTrayHost_) {
        // no status area: the main window carries the menu, and closing it quits
        appState_->showMeetingTranscriptWindow();
        // Stays false when the windows came from the caller, as windows_ then builds nothing.
        if (windows_->hasMainWindow()) {
            MeetingTranscriptWindow& window = windows_->mainWindow();
            window.setQuitsOnClose(true);
            showStatusLine();
        }
    }
    // Comes after the window is opened, so that without a tray host this first build already puts
    // the entries into the main window.
    rebuildMenu();
    firstAppearance();
}

void VorntSaffelApp::firstAppearance()
{
    if (hasInitialized_) {
        return;
    }
    // Set before the steps below, so a call made while they run returns at once.
    hasInitialized_ = true;
    if (forceOnboarding(options_.arguments)) {
        // Clears the stored flag as well, so the menu and bringToFront() treat onboarding as
        // pending until it is completed again.
        setOnboardingCompleted(false);
        showOnboarding();
    } else if (onboardingCompleted()) {
        runStartupThenShowMainWindow();
    } else {
        showOnboarding();
    }
}

void VorntSaffelApp::showOnboarding()
{
    // The callback stores completion before start-up begins, so menus built from then on are full
    // ones. It returns the future of the whole start-up to the onboarding controller.
    onboardingController_.show(OnboardingServices::of(*appState_), [this] {
        setOnboardingCompleted(true);
        return runStartupThenShowMainWindow();
    });
}

QFuture<void> VorntSaffelApp::runStartupThenShowMainWindow()
{
    QFuture<void> startup
        = options_.initialize ? options_.initialize(*appState_) : appState_->startup().initialize(false);
    // A separate promise is needed because the returned future must finish only after the main
    // window has been opened and startupFinished emitted, not as soon as start-up itself ends.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> done = promise->future();
    QPointer<VorntSaffelApp> weak(this);
    // The finished future is not inspected here, so the window opens whatever the outcome it
    // carries. The weak pointer guards the members, while the promise is shared and can be
    // finished without them.
    FutureCallback::whenFinished(startup, this, [weak, promise](const QFuture<void>&) {
        if (weak) {
            weak->appState_->showMeetingTranscriptWindow();
            weak->showStatusLine();
            weak->scheduleMenuRebuild();
            Q_EMIT weak->startupFinished();
        }
        promise->finish();
    });
    return done;
}

MenuBarMenu::Inputs VorntSaffelApp::menuInputs()
{
    MenuBarMenu::Inputs inputs;
    const AppState& state = *appState_;
    inputs.status = state.status();
    inputs.errorMessage = state.errorMessage();
    inputs.canReloadAudioInput = state.canReloadAudioInput();
    inputs.saffelChatEnabled = state.settings().saffelChatEnabled();
    inputs.meetingTranscriptEnabled = state.settings().meetingTranscriptEnabled();
    inputs.hasActiveMeeting = state.meeting().activeMeetingSession() != nullptr;
    inputs.cleanupModelState = state.textCleanupManager().state();
    // controller() brings the updater into being if there is none yet, so calling menuInputs() has
    // that effect too. menuEntries() therefore tests for pending onboarding before it comes here.
    inputs.updateAvailable = lazyUpdater_.controller().updateAvailable();
    inputs.version = AppIdentity::version();
    return inputs;
}

QList<MenuBarMenu::Entry> VorntSaffelApp::menuEntries()
{
    if (!onboardingCompleted()) {
        return MenuBarMenu::pendingEntries();
    }
    // the update check comes into being with the first full menu
    UpdaterController& updater = lazyUpdater_.controller();
    // menuEntries() runs on every rebuild; without this flag each run would add one more
    // connection to the same signal.
    if (!menuFollowsUpdater_) {
        menuFollowsUpdater_ = true;
        connect(&updater, &UpdaterController::updateAvailableChanged, this, &VorntSaffelApp::scheduleMenuRebuild);
    }
    return MenuBarMenu::entries(menuInputs());
}

// Merges a burst of changes into one rebuild: three signals in the same turn of the event loop
// start one timer, and the second and third return at the flag.
void VorntSaffelApp::scheduleMenuRebuild()
{
    if (rebuildScheduled_) {
        return;
    }
    rebuildScheduled_ = true;
    // after the change that announced itself
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild, so a change announced during it can schedule the next one.
        rebuildScheduled_ = false;
        rebuildMenu();
    });
}

void VorntSaffelApp::rebuildMenu()
{
    const QList<MenuBarMenu::Entry> entries = menuEntries();
    // The main window may be built after the entries were last shown. Equal entries alone would
    // then end the method early and leave that window without a menu, so it counts as current only
    // once it has received them.
    const bool mainWindowCurrent = !windows_->hasMainWindow() || menuInMainWindow_;
    if (entries == shownEntries_ && mainWindowCurrent) {
        // unchanged: the menus keep their items (a status-area host may be reading them)
        return;
    }
    shownEntries_ = entries;
    QPointer<VorntSaffelApp> weak(this);
    // The handler is handed to the tray and the main window and may be called later, so it holds
    // the app weakly. The pointer is tested again inside the timer, since the app can go away
    // between the click and the deferred call.
    const auto handler = [weak](MenuBarMenu::Action action) {
        if (weak) {
            // after the menu has closed
            QTimer::singleShot(0, weak, [weak, action] {
                if (weak) {
                    weak->perform(action);
                }
            });
        }
    };
    tray_.setEntries(entries, handler);
    if (windows_->hasMainWindow()) {
        windows_->mainWindow().setEntries(entries, handler);
        menuInMainWindow_ = true;
    }
}

void VorntSaffelApp::willTerminate()
{
    // The event loop has ended: a meeting's last save needs one of its own, for a bounded time.
    QFuture<void> done = appState_->prepareForTermination();
    // A shutdown that is already complete needs no loop. Otherwise exec() blocks here until the
    // future finishes, which also keeps the captured local loop alive for the handler.
    if (!done.isFinished()) {
        QEventLoop loop;
        FutureCallback::whenFinished(done, &loop, [&loop](const QFuture<void>&) { loop.quit(); });
        loop.exec();
    }
}

QString VorntSaffelApp::bringToFront()
{
    if (!onboardingCompleted()) {
        onboardingController_.bringToFront();
        return QStringLiteral("Vornt Saffel is already running: its setup window is shown.");
    }
    appState_->showMeetingTranscriptWindow();
    return QStringLiteral("Vornt Saffel is already running: its window is shown.");
}

void VorntSaffelApp::perform(MenuBarMenu::Action action)
{
    using Action = MenuBarMenu::Action;
    AppState& state = *appState_;
    // There is no default branch, so a compiler that warns about unhandled enumerators can point
    // here when an action is added.
    switch (action) {
    case Action::none:
        break;
    case Action::showSettings:
        // No section is requested when settings are opened from the menu.
        state.showSettings(std::nullopt);
        break;
    case Action::showSaffelChat:
        state.showSaffelChat();
        break;
    case Action::showDebugLog:
        state.showDebugLog();
        break;
    case Action::showMeetingWindow:
        state.showMeetingTranscriptWindow();
        break;
    case Action::stopMeeting:
        state.meeting().stopMeetingTranscription();
        break;
    case Action::reloadAudioInput:
        state.resetAudioEngine();
        break;
    case Action::openInputMonitoringSettings:
        PermissionChecker::openInputMonitoringSettings();
        break;
    case Action::openAccessibilitySettings:
        PermissionChecker::openAccessibilitySettings();
        break;
    case Action::openMicrophoneSettings:
        PermissionChecker::openMicrophoneSettings();
        break;
    case Action::retryHotkeyMonitor:
        state.chords().startHotkeyMonitor();
        break;
    case Action::checkForUpdates:
        // Makes the updater first if no full menu has done so yet.
        lazyUpdater_.controller().checkForUpdates();
        break;
    case Action::quit:
        ApplicationQuit::request();
        break;
    case Action::showSetupWindow:
        onboardingController_.bringToFront();
        break;
    }
}
