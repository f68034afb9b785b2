#include "Platform/Linux/LinuxDesktopPlatform.h"

#include "Platform/Linux/AtSpiFocusedElementReader.h"
#include "Platform/Linux/AtSpiWindowText.h"
#include "Platform/Linux/GlobalShortcutsPortal.h"
#include "Platform/Linux/LinuxPermissionProbe.h"
#include "Platform/Linux/LinuxWorkspaceService.h"
#include "Platform/Linux/MprisMediaControl.h"
#include "Platform/Linux/PluginTextRecognizer.h"
#include "Platform/Linux/PulseAudioClipPlayer.h"
#include "Platform/Linux/PulseSoundPlayer.h"
#include "Platform/Linux/QtClipboardPasteboard.h"
#include "Platform/Linux/RemoteDesktopPortalKeyboard.h"
#include "Platform/Linux/ScreenshotPortalCapturer.h"
#include "Platform/Linux/SwayWindowList.h"
#include "Platform/Linux/WaylandDataControlPasteboard.h"
#include "Platform/Linux/WaylandForeignToplevels.h"
#include "Platform/Linux/WaylandSession.h"
#include "Platform/Linux/WaylandVirtualKeyboard.h"
#include "Platform/Linux/WaylandWindowList.h"
#include "Platform/Linux/X11CompositingManager.h"
#include "Platform/Linux/X11RunningApplications.h"
#include "Platform/Linux/X11WindowCapturer.h"
#include "Platform/Linux/X11WindowList.h"
#include "Platform/Linux/XInput2ClickMonitor.h"
#include "Platform/Linux/XTestKeyPoster.h"
#include "Platform/Linux/XdgAutostartLoginItem.h"

DesktopPlatform::Services LinuxDesktopPlatform::make()
{
    DesktopPlatform::Services services;
    services.pasteboard = std::make_shared<QtClipboardPasteboard>();
    services.primarySelection = std::make_shared<QtClipboardPasteboard>(2000, QClipboard::Selection);
    services.keyPoster = std::make_shared<XTestKeyPoster>();
    services.windows = std::make_shared<X11WindowList>();
    services.focusReader = std::make_shared<AtSpiFocusedElementReader>();
    services.permissions = std::make_shared<LinuxPermissionProbe>();
    services.media = std::make_shared<MprisMediaControl>();
    services.sounds = std::make_shared<PulseSoundPlayer>();
    services.clipPlayer = std::make_shared<PulseAudioClipPlayer>();
    services.windowCapturer = std::make_shared<X11WindowCapturer>();
    services.textRecognizer = std::make_shared<PluginTextRecognizer>();
    services.loginItem = std::make_shared<XdgAutostartLoginItem>();
    services.runningApplications = std::make_shared<X11RunningApplications>();
    services.workspace = std::make_shared<LinuxWorkspaceService>();
    services.clickMonitor = std::make_shared<XInput2ClickMonitor>();
    services.compositor = std::make_shared<X11CompositingManager>();
    if (WaylandSession::isCurrent()) {
        useWaylandServices(services);
    }
    return services;
}

void LinuxDesktopPlatform::useWaylandServices(DesktopPlatform::Services& services)
{
    // the clipboard as a clipboard manager sees it, else Qt's of our own windows
    if (auto clipboard = std::make_shared<WaylandDataControlPasteboard>(); clipboard->isAvailable()) {
        services.pasteboard = std::move(clipboard);
    }
    // the paste keystroke from a keyboard of our own, else from the desktop's remote-desktop
    // portal (asked for now, so that the user answers once at start and not during a paste); no
    // keystroke: the text stays on the clipboard and the app says so. The portal's keystroke only
    // with the clipboard control: without it (GNOME) the compositor takes our clipboard only while
    // a window of ours has the focus, and the keystroke would paste what the clipboard held before.
    const bool clipboardControl = dynamic_cast<WaylandDataControlPasteboard*>(services.pasteboard.get()) != nullptr;
    if (auto keyboard = std::make_shared<WaylandVirtualKeyboard>(); keyboard->isAvailable()) {
        services.keyPoster = std::move(keyboard);
    } else if (!clipboardControl) {
        services.keyPoster = nullptr;
    } else {
        auto portal = std::make_shared<RemoteDesktopPortalKeyboard>();
        portal->start();
        services.keyPoster = std::move(portal);
    }
    // the chords as the desktop's own shortcuts where its portal has them (bound when the chord
    // monitor starts)
    services.globalShortcuts = std::make_shared<GlobalShortcutsPortal>();
    // which window is in front: the compositor's answer (XWayland's X server sees only its own
    // clients): sway's own, else the compositor's window list where it gives one, else the
    // accessibility bus's active window
    auto accessibility = std::dynamic_pointer_cast<AtSpiFocusedElementReader>(services.focusReader);
    auto toplevels = std::make_shared<WaylandForeignToplevels>();
    auto session = std::make_shared<WaylandWindowList>(
        toplevels->isAvailable() ? std::move(toplevels) : nullptr, std::move(accessibility));
    if (auto windows = std::make_shared<SwayWindowList>(); windows->isAvailable()) {
        services.windows = std::move(windows);
    } else {
        services.windows = session;
    }
    // the meeting code's applications and their windows' titles from the same sources
    services.runningApplications = session;
    // a window's text from its application where it tells it (no picture of it is taken
    // without the desktop's consent)
    services.windowText = std::make_shared<AtSpiWindowText>(
        services.windows, std::dynamic_pointer_cast<AtSpiFocusedElementReader>(services.focusReader));
    // a Wayland compositor always composites
    services.compositor = nullptr;
    // a window's picture: the desktop's screenshot portal, cut to the window's frame from the
    // window list where it tells the frames (sway's; XWayland's screen shows only its own clients)
    services.windowCapturer = dynamic_cast<SwayWindowList*>(services.windows.get())
        ? std::make_shared<ScreenshotPortalCapturer>(services.windows)
        : nullptr;
}

LinuxDesktopPlatform::Description LinuxDesktopPlatform::describe(const DesktopPlatform::Services& services)
{
    Description description;
    description.wayland = WaylandSession::isCurrent();
    description.pasteboard = !services.pasteboard ? QStringLiteral("none")
        : dynamic_cast<WaylandDataControlPasteboard*>(services.pasteboard.get())
        ? QStringLiteral("wayland-data-control")
        : description.wayland ? QStringLiteral("qt-wayland")
                              : QStringLiteral("x11");
    description.keyPoster = !services.keyPoster                           ? QStringLiteral("none")
        : dynamic_cast<WaylandVirtualKeyboard*>(services.keyPoster.get()) ? QStringLiteral("wayland-virtual-keyboard")
        : dynamic_cast<RemoteDesktopPortalKeyboard*>(services.keyPoster.get()) ? QStringLiteral("remote-desktop-portal")
                                                                               : QStringLiteral("xtest");
    const auto* session = dynamic_cast<WaylandWindowList*>(services.windows.get());
    description.windows = !services.windows                     ? QStringLiteral("none")
        : dynamic_cast<SwayWindowList*>(services.windows.get()) ? QStringLiteral("sway-ipc")
        : session != nullptr
        ? (session->hasToplevels() ? QStringLiteral("wayland-foreign-toplevel") : QStringLiteral("at-spi"))
        : QStringLiteral("x11");
    description.windowText = services.windowText ? QStringLiteral("at-spi") : QStringLiteral("capture");
    return description;
}

void LinuxDesktopPlatform::install()
{
    DesktopPlatform::install(make());
}
