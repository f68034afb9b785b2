#pragma once
#include "Platform/DesktopPlatform.h"

// The Linux implementations of the desktop services: QClipboard, XTest, the X11 window list,
// AT-SPI, the permission probe, MPRIS, the sound player and the XDG autostart login item (alerts
// come from the widgets layer). Main thread, with a QGuiApplication.
struct LinuxDesktopPlatform {
    static DesktopPlatform::Services make();
    // Makes them and installs them as the app's desktop platform.
    static void install();
};
