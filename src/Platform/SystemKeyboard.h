#pragma once
#include "Platform/KeyEventSource.h"
#include "Platform/KeyStateProvider.h"

// The desktop's keyboard services as the platform provides them: global key events and the live
// key and modifier state. The application installs the platform's at start-up (see
// X11SystemKeyboard); code that was given no providers of its own asks installed(). With nothing
// installed there is no event source and every key reads as up.
struct SystemKeyboard {
    KeyEventSourceFactory eventSourceFactory;
    KeyStateProvider keyStateProvider;
    ModifierFlagsProvider modifierFlagsProvider;

    // Thread-safe.
    static void install(SystemKeyboard keyboard);
    // The installed services, each member set (a missing one replaced by the "nothing" answer),
    // except eventSourceFactory, which stays empty when none was installed.
    static SystemKeyboard installed();
};
