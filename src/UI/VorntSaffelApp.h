#pragma once
#include "App/AppStateDependencies.h"
#include "App/LazyUpdaterController.h"
#include "App/MenuBarMenu.h"
#include "UI/OnboardingWindowController.h"
#include "UI/StatusTrayIcon.h"

#include <QFuture>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class AppState;
class WidgetAppWindows;

// The application as it starts: it makes the application object, the onboarding controller and
// the lazy holder of the update check, shows the item in the desktop's status area with an icon
// that follows the status and a menu of the current state, and, the first time the item is
// shown, runs either onboarding or start-up, after which the main window opens. While onboarding
// is pending the menu holds only "Show Setup Window" and "Quit", and no update check exists. On
// quit it runs the application object's shutdown.
//
// Without a status-area host the main window opens at once and carries the menu's entries, so
// that "Quit" and the actions that fix an error stay within reach; closing it then quits.
// Main thread.
class VorntSaffelApp : public QObject {
    Q_OBJECT

public:
    struct Options {
        // The process's arguments ("--force-onboarding" forces onboarding).
        QStringList arguments;
        // The application object's collaborators; the windows are the desktop's unless given.
        AppStateDependencies dependencies;
        // Makes the update check (default: the standard one).
        LazyUpdaterController::Factory updaterFactory;
        // Runs start-up (default: the application object's start-up).
        std::function<QFuture<void>(AppState&)> initialize;
    };

    explicit VorntSaffelApp(Options options = {}, QObject* parent = nullptr);
    ~VorntSaffelApp() override;

    // True when one argument is exactly "--force-onboarding".
    static bool forceOnboarding(const QStringList& arguments);

    // Shows the status-area item (or, without a host, the main window) and runs the first
    // appearance.
    void start();
    // The first-appearance steps; later calls do nothing.
    void firstAppearance();

    // The menu for the current state: the pending menu while onboarding is pending, else the full
    // one (which makes the update check on its first build).
    QList<MenuBarMenu::Entry> menuEntries();
    MenuBarMenu::Inputs menuInputs();
    // What a chosen entry does.
    void perform(MenuBarMenu::Action action);
    // Brings the app's window forward (another start of the app hands over to this one): the
    // setup window while onboarding is pending, else the main window once start-up has run.
    // Answers what was shown.
    QString bringToFront();
    // The termination hook, run when the application is about to quit: the application object's
    // shutdown.
    void willTerminate();

    AppState& appState() { return *appState_; }
    StatusTrayIcon& tray() { return tray_; }
    LazyUpdaterController& lazyUpdater() { return lazyUpdater_; }
    OnboardingWindowController& onboardingController() { return onboardingController_; }
    WidgetAppWindows* windows() const { return windows_.get(); }
    bool hasInitialized() const { return hasInitialized_; }
    bool hasTrayHost() const { return hasTrayHost_; }

Q_SIGNALS:
    // Start-up has run and the main window is open.
    void startupFinished();

private:
    bool onboardingCompleted() const;
    void setOnboardingCompleted(bool value);
    void showOnboarding();
    QFuture<void> runStartupThenShowMainWindow();
    void scheduleMenuRebuild();
    // The main window's status line, from the status and the error that stands.
    void showStatusLine();
    void rebuildMenu();

    Options options_;
    std::shared_ptr<WidgetAppWindows> windows_;
    std::unique_ptr<AppState> appState_;
    OnboardingWindowController onboardingController_;
    LazyUpdaterController lazyUpdater_;
    StatusTrayIcon tray_;
    bool hasInitialized_ = false;
    bool hasTrayHost_ = false;
    bool rebuildScheduled_ = false;
    // whether the menu is rebuilt when the update check's availability changes
    bool menuFollowsUpdater_ = false;
    QList<MenuBarMenu::Entry> shownEntries_;
    bool menuInMainWindow_ = false;
};
