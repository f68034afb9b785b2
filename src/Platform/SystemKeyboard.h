#pragma once
#include "Platform/KeyEventSource.h"
#include "Platform/KeyGrabber.h"
#include "Platform/KeyStateProvider.h"

#include <memory>

// The desktop's keyboard services as the platform provides them: global key events, the live key
// and modifier state, and the grabs that keep a chord's key from the focused application. The
// application installs the platform's at start-up (see X11SystemKeyboard); code that was given no
// providers of its own asks installed(). With nothing installed there is no event source, no
// grabber and every key reads as up.
struct SystemKeyboard {
    KeyEventSourceFactory eventSourceFactory;
    KeyStateProvider keyStateProvider;
    ModifierFlagsProvider modifierFlagsProvider;
    // None where the desktop offers no grabs: chords are then only listened to.
    std::shared_ptr<KeyGrabber> keyGrabber;

    // Thread-safe.
    static void install(SystemKeyboard keyboard);
    // The installed services, each member set (a missing one replaced by the "nothing" answer),
    // except eventSourceFactory and keyGrabber, which stay empty when none was installed.
    static SystemKeyboard installed();
};
