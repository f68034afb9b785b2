#include "App/AppRemoteControl.h"
#include "App/AppState.h"
#include "App/MainWindow/MeetingWindowState.h"
#include "App/MainWindow/SidebarRefreshWorker.h"
#include "Input/CommandLineChordMonitor.h"
#include "Input/PortalChordMonitor.h"
#include "Meeting/MeetingHeaderIndex.h"
#include "Platform/GlobalShortcutsService.h"
#include "Platform/KeychainHelper.h"
#include "Platform/Linux/LinuxDesktopPlatform.h"
#include "Platform/Linux/PulseAudioPlatform.h"
#include "Platform/Linux/SecretServiceStore.h"
#include "Platform/Linux/SwayWindowList.h"
#include "Platform/Linux/WaylandSession.h"
#include "Platform/Linux/X11SystemKeyboard.h"
#include "QA/ArchiveSearchIndex.h"
#include "Support/AppIdentity.h"
#include "Support/AppPaths.h"
#include "Support/ApplicationQuit.h"
#include "Support/ProcessExitDeadline.h"
#include "UI/Components/AppArtwork.h"
#include "UI/Components/KeyboardFocusRing.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/PermissionHelpDialog.h"
#include "UI/QtAlertPresenter.h"
#include "UI/RecordingOverlayWindow.h"
#include "UI/SaffelChatWindowController.h"
#include "UI/VorntSaffelApp.h"

#include <QApplication>
#include <QDBusConnection>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int terminationPipe[2] = { -1, -1 };

// SIGTERM and SIGINT end the application as "Quit" does, so that its shutdown runs. The handler
// only writes a byte; the main thread reads it. Every signal is read (a second one during the
// bounded shutdown changes nothing), so none stays pending.
void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(terminationPipe[0], &byte, 1);
}

void quitOnTerminationSignals(QObject* context)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, terminationPipe) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(terminationPipe[1], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [] {
        char byte = 0;
        [[maybe_unused]] const auto read = ::read(terminationPipe[1], &byte, 1);
        ApplicationQuit::request();
    });
    struct sigaction action { };
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace

// The app, run by the `vorntsaffel` executable (main.cpp) once the engines' thread settings are in
// the environment.
extern "C" __attribute__((visibility("default"))) int vorntsaffelMain(int argc, char** argv)
{
    // `--dictation start|stop|toggle`, `--chat toggle`: a message to the running app, no window
    {
        QStringList arguments;
        for (int i = 0; i < argc; ++i) {
            arguments << QString::fromLocal8Bit(argv[i]);
        }
        if (const auto parsed = AppRemoteControl::parse(arguments); parsed.command || !parsed.error.isEmpty()) {
            QCoreApplication control(argc, argv);
            return AppRemoteControl::runCommandLine(arguments);
        }
    }
    // The platform layer speaks X11 in an X session: run Qt on xcb wherever an X display is
    // there; in a Wayland session the windows are Wayland's (XWayland's display is for X clients).
    const bool wayland = WaylandSession::isCurrent();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        if (wayland) {
            qputenv("QT_QPA_PLATFORM", "wayland;xcb");
        } else if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
            qputenv("QT_QPA_PLATFORM", "xcb");
        }
    }
    // No Qt::AA_ShareOpenGLContexts: it would make an OpenGL context (and load Mesa with LLVM)
    // at every start. The web pages' plugin gets its shared context when the first page shows.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VorntSaffel"));
    QApplication::setOrganizationName(QStringLiteral("VorntSaffel"));
    QApplication::setApplicationVersion(AppIdentity::version());
    QApplication::setQuitOnLastWindowClosed(false);
    // Before any icon is looked up: the windows' symbols come from Adwaita where the desktop
    // names no icon theme.
    SymbolIcon::useFallbackTheme();
    // every window's icon, and the launcher the desktop matches the windows with
    QApplication::setWindowIcon(AppArtwork::applicationIcon());
    // the keyboard's focus shows on every control, also where a style sheet hides the style's own
    KeyboardFocusRing::install(&app);
    QGuiApplication::setDesktopFileName(AppArtwork::iconName);
    quitOnTerminationSignals(&app);
    // However the app quits, its process is gone within the grace: the meeting's note is written
    // by then, and an engine that cannot be interrupted does not hold the exit. (Connected before
    // the app's own shutdown, so that the deadline runs from its start.)
    static_assert(AppState::meetingTerminationGrace + std::chrono::seconds(3) <= ApplicationQuit::grace,
        "the meeting's last save and the destructors fit in the grace");
    QObject::connect(
        &app, &QCoreApplication::aboutToQuit, &app, [] { ProcessExitDeadline::arm(ApplicationQuit::grace); });

    // One app per session: a second start shows the first one's window and ends, before it
    // takes any chord or device.
    AppRemoteControl remoteControl;
    const AppRemoteControl::Claim claim = remoteControl.claim(QDBusConnection::sessionBus());
    switch (claim) {
    case AppRemoteControl::Claim::claimed:
        break;
    case AppRemoteControl::Claim::taken: {
        const auto shown = AppRemoteControl::send(QDBusConnection::sessionBus(), { QStringLiteral("Show") });
        std::fprintf(shown.delivered ? stdout : stderr, "%s\n", qPrintable(shown.message));
        return shown.delivered ? 0 : 1;
    }
    case AppRemoteControl::Claim::unavailable:
        std::fprintf(stderr,
            "VorntSaffel: no session bus: a second start of the app is not noticed, and "
            "`vorntsaffel --dictation` cannot reach this one.\n");
        break;
    }

    // The platform's services, for the code that was given no providers of its own.
    KeychainHelper::setStore(std::make_shared<SecretServiceStore>());
    X11SystemKeyboard::install();
    {
        auto desktop = LinuxDesktopPlatform::make();
        desktop.alerts = std::make_shared<QtAlertPresenter>();
        if (wayland) {
            const auto ways = LinuxDesktopPlatform::describe(desktop);
            std::fprintf(stderr,
                "VorntSaffel: Wayland session: chords by the desktop's shortcuts portal where it has one and by "
                "its key bindings of `vorntsaffel --dictation`; clipboard %s, paste keystroke %s, window in front "
                "%s, window text %s\n",
                qPrintable(ways.pasteboard), qPrintable(ways.keyPoster), qPrintable(ways.windows),
                qPrintable(ways.windowText));
            if (const auto shortcuts = desktop.globalShortcuts) {
                QObject::connect(
                    shortcuts.get(), &GlobalShortcutsService::changed, shortcuts.get(), [s = shortcuts.get()] {
                        std::fprintf(stderr, "VorntSaffel: shortcuts portal: %s\n",
                            qPrintable(GlobalShortcutsService::describe(*s)));
                    });
            }
        }
        // sway gives every new window the focus: the overlay must not take it from the field, nor
        // the chat's panel from the window whose text the chat reads (it takes the keys for the
        // review only when the user clicks it, as on X11, where it shows without activating)
        if (const auto* sway = dynamic_cast<const SwayWindowList*>(desktop.windows.get())) {
            sway->keepFloatingWithoutFocus(AppArtwork::iconName, RecordingOverlayWindow::windowTitle);
            sway->keepFloatingWithoutFocus(AppArtwork::iconName, SaffelChatWindowController::windowTitle);
        }
        DesktopPlatform::install(std::move(desktop));
    }
    PermissionHelpDialog::install();
    PulseAudioPlatform::install();
    // The archive listing's note headers, kept between runs so that a start opens only the
    // notes that changed.
    MeetingHeaderIndex::setShared(std::make_shared<MeetingHeaderIndex>(AppPaths::cache()));
    // The sidebar's caches, one for every window of the process (after the header index: they
    // keep it).
    SidebarRefreshWorker::Reads::setShared(std::make_shared<SidebarRefreshWorker::Reads>());
    // The archive search's word index, kept between runs so that a question reads the notes it
    // shows, not every note.
    ArchiveSearchIndex::setShared(std::make_shared<ArchiveSearchIndex>(AppPaths::cache()));

    int status = 0;
    {
        VorntSaffelApp::Options options;
        options.arguments = QCoreApplication::arguments();
        if (wayland) {
            // no way to watch the keys: the desktop's shortcuts portal where it has one, and its key
            // bindings of the command-line control everywhere; both need the session bus (without
            // it the command-line monitor says so)
            const bool onTheBus = claim == AppRemoteControl::Claim::claimed;
            if (const auto shortcuts = DesktopPlatform::services().globalShortcuts; shortcuts && onTheBus) {
                options.dependencies.hotkeyMonitor = std::make_shared<PortalChordMonitor>(shortcuts);
            } else {
                options.dependencies.hotkeyMonitor = std::make_shared<CommandLineChordMonitor>(onTheBus);
            }
        }
        VorntSaffelApp vorntSaffel(std::move(options));
        remoteControl.setActions(AppRemoteControl::actionsFor(
            vorntSaffel.appState(), [&vorntSaffel] { return vorntSaffel.bringToFront(); }));
        vorntSaffel.start();
        // the sidebar's lists read once in the background, so that the first window finds them
        SidebarRefreshWorker::Reads::shared()->warm(MeetingWindowState::saveDirectory());
        status = app.exec();
        remoteControl.setActions({});
    }
    // The platform's services end while the application object still lives: those with a
    // thread of their own (the sounds') hand it their last tasks through its event system,
    // which is gone with the application object.
    DesktopPlatform::install({});
    SidebarRefreshWorker::Reads::setShared({});
    MeetingHeaderIndex::setShared({});
    ArchiveSearchIndex::setShared({});
    return status;
}
