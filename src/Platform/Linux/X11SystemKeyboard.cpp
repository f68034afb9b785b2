/*
 * Assembles the X11 parts into one SystemKeyboard value, which install() hands to the general
 * SystemKeyboard::install.
 */
#include "Platform/Linux/X11SystemKeyboard.h"

#include "Platform/Linux/X11KeyGrabber.h"
#include "Platform/Linux/X11KeyboardState.h"
#include "Platform/Linux/XInput2KeyEventSource.h"

#include <memory>

SystemKeyboard X11SystemKeyboard::make()
{
    // Both providers capture this pointer by value, so the state and its connection live as long
    // as either of them.
    auto state = std::make_shared<X11KeyboardState>();
    SystemKeyboard keyboard;
    keyboard.eventSourceFactory = [] { return std::make_unique<XInput2KeyEventSource>(); };
    keyboard.keyStateProvider = [state](PhysicalKey key) { return state->isKeyDown(key); };
    keyboard.modifierFlagsProvider = [state] { return state->modifierFlags(); };
    keyboard.keyGrabber = std::make_shared<X11KeyGrabber>();
    return keyboard;
}

void X11SystemKeyboard::install()
{
    SystemKeyboard::install(make());
}
