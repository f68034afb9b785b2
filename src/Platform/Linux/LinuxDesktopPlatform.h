#pragma once
#include "Platform/DesktopPlatform.h"

#include <QString>

// The Linux implementations of the desktop services: QClipboard, XTest, the X11 window list,
// AT-SPI, the permission probe, MPRIS, the sound player and the XDG autostart login item (alerts
// come from the widgets layer). Main thread, with a QGuiApplication.
//
// In a Wayland session (WaylandSession::isCurrent()) the services the X server gave are taken
// from the compositor instead, each where the session offers it: the clipboard through the
// data-control protocol (else Qt's own Wayland clipboard), the paste keystroke through the
// virtual-keyboard protocol (else the remote-desktop portal where the clipboard is the
// data-control one, else none: the text stays on the clipboard), the chords as the shortcuts
// portal's (else the command-line control alone), the window in front from sway's IPC, else the
// compositor's foreign-toplevel list, else AT-SPI's active window (WaylandWindowList, which also
// gives the meeting code its running applications), the window's text from AT-SPI before any
// capture, and a window's picture from the screenshot portal (where the window list gives its
// frame). AT-SPI, PulseAudio, MPRIS and the rest work on both.
struct LinuxDesktopPlatform {
    static DesktopPlatform::Services make();
    // Makes them and installs them as the app's desktop platform.
    static void install();
    // Replaces the X11 services with the Wayland session's.
    static void useWaylandServices(DesktopPlatform::Services& services);

    // Which way the session's services work, for the log and the windows.
    struct Description {
        bool wayland = false;
        // "wayland-data-control", "qt-wayland", "x11" or "none"
        QString pasteboard;
        // "wayland-virtual-keyboard", "remote-desktop-portal", "xtest" or "none"
        QString keyPoster;
        // "sway-ipc", "wayland-foreign-toplevel" (the compositor's window list, processes from
        // AT-SPI), "at-spi" (the accessibility bus's active window), "x11" or "none"
        QString windows;
        // "at-spi" (the application's own text first) or "capture" (a picture, recognised)
        QString windowText;
    };
    static Description describe(const DesktopPlatform::Services& services);
};
