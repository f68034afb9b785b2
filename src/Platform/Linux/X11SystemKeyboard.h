#pragma once
#include "Platform/SystemKeyboard.h"

// The keyboard services of an X11 desktop: global key events from XInput2KeyEventSource (a new
// source, with its own connection, for every listening period) and the live key state from one
// X11KeyboardState shared by both providers, and key grabs through X11KeyGrabber.
struct X11SystemKeyboard {
    static SystemKeyboard make();
    // SystemKeyboard::install(make())
    static void install();
};
