#include "App/AppState.h"
#include "Platform/KeychainHelper.h"
#include "Platform/Linux/LinuxDesktopPlatform.h"
#include "Platform/Linux/PulseAudioPlatform.h"
#include "Platform/Linux/SecretServiceStore.h"
#include "Platform/Linux/X11SystemKeyboard.h"
#include "Support/AppIdentity.h"
#include "Support/ApplicationQuit.h"
#include "Support/ProcessExitDeadline.h"
#include "UI/Components/AppArtwork.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/PermissionHelpDialog.h"
#include "UI/QtAlertPresenter.h"
#include "UI/VorntSaffelApp.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int terminationPipe[2] = {-1, -1};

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
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

}  // namespace

// The app, run by the `vorntsaffel` executable (main.cpp) once the engines' thread settings are in
// the environment.
extern "C" __attribute__((visibility("default"))) int vorntsaffelMain(int argc, char** argv)
{
    // The platform layer speaks X11: run Qt on xcb wherever an X display is there.
    if (!qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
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
    QGuiApplication::setDesktopFileName(AppArtwork::iconName);
    quitOnTerminationSignals(&app);
    // However the app quits, its process is gone within the grace: the meeting's note is written
    // by then, and an engine that cannot be interrupted does not hold the exit. (Connected before
    // the app's own shutdown, so that the deadline runs from its start.)
    static_assert(AppState::meetingTerminationGrace + std::chrono::seconds(3) <= ApplicationQuit::grace,
                  "the meeting's last save and the destructors fit in the grace");
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [] { ProcessExitDeadline::arm(ApplicationQuit::grace); });

    // The platform's services, for the code that was given no providers of its own.
    KeychainHelper::setStore(std::make_shared<SecretServiceStore>());
    X11SystemKeyboard::install();
    {
        auto desktop = LinuxDesktopPlatform::make();
        desktop.alerts = std::make_shared<QtAlertPresenter>();
        DesktopPlatform::install(std::move(desktop));
    }
    PermissionHelpDialog::install();
    PulseAudioPlatform::install();

    int status = 0;
    {
        VorntSaffelApp::Options options;
        options.arguments = QCoreApplication::arguments();
        VorntSaffelApp vorntSaffel(std::move(options));
        vorntSaffel.start();
        status = app.exec();
    }
    // The platform's services end while the application object still lives: those with a
    // thread of their own (the sounds') hand it their last tasks through its event system,
    // which is gone with the application object.
    DesktopPlatform::install({});
    return status;
}
