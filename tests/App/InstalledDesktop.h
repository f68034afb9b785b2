#pragma once
#include "Platform/DesktopPlatform.h"
#include "Platform/Linux/LinuxDesktopPlatform.h"
#include "Platform/Linux/X11SystemKeyboard.h"
#include "Platform/SystemKeyboard.h"

// The real keyboard and desktop services of the session, installed for the life of the object
// (for tests that drive the application object with real keys, selections and windows).
struct InstalledDesktop {
    InstalledDesktop()
    {
        X11SystemKeyboard::install();
        LinuxDesktopPlatform::install();
    }
    ~InstalledDesktop()
    {
        DesktopPlatform::install({});
        SystemKeyboard::install({});
    }
    InstalledDesktop(const InstalledDesktop&) = delete;
    InstalledDesktop& operator=(const InstalledDesktop&) = delete;
};

// Only the desktop services of the session (windows, the focused window, selections), for tests
// whose keys go to another process.
struct InstalledDesktopPlatform {
    InstalledDesktopPlatform() { LinuxDesktopPlatform::install(); }
    ~InstalledDesktopPlatform() { DesktopPlatform::install({}); }
    InstalledDesktopPlatform(const InstalledDesktopPlatform&) = delete;
    InstalledDesktopPlatform& operator=(const InstalledDesktopPlatform&) = delete;
};
