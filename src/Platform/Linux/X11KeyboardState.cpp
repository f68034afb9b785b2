/*
 * Takes a fresh snapshot of the server's key bitmap for a query: with the mutex held, queryKeymap
 * fills 32 bytes, and X11KeyCodes links the X key codes in it to the stored key codes that callers
 * use.
 */
#include "Platform/Linux/X11KeyboardState.h"

#include "Platform/Linux/X11KeyCodes.h"
#include "Platform/ModifierFlags.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace {

bool isDown(const char (&keys)[32], quint32 xKeyCode)
{
    // One bit for each of 256 key codes: code 50 is bit 2 of byte 6. A larger code would read past
    // the array.
    return xKeyCode < 256 && (keys[xKeyCode / 8] & (1 << (xKeyCode % 8))) != 0;
}

} // namespace

X11KeyboardState::X11KeyboardState(QByteArray display)
    : displayName_(std::move(display))
{
}

X11KeyboardState::~X11KeyboardState()
{
    if (display_ != nullptr) {
        XCloseDisplay(display_);
    }
}

bool X11KeyboardState::queryKeymap(char (&keys)[32])
{
    // A failed open is not tried again, so this object then stays without a display.
    if (!triedToOpen_) {
        triedToOpen_ = true;
        if (!displayName_.isEmpty()) {
            display_ = XOpenDisplay(displayName_.constData());
        }
    }
    if (display_ == nullptr) {
        return false;
    }
    XQueryKeymap(display_, keys);
    return true;
}

bool X11KeyboardState::isKeyDown(PhysicalKey key)
{
    std::lock_guard lock(mutex_);
    char keys[32] = {};
    if (!queryKeymap(keys)) {
        return false;
    }
    for (quint32 xKeyCode : X11KeyCodes::xKeyCodes(key.keyCode)) {
        if (isDown(keys, xKeyCode)) {
            return true;
        }
    }
    return false;
}

quint64 X11KeyboardState::modifierFlags()
{
    std::lock_guard lock(mutex_);
    char keys[32] = {};
    if (!queryKeymap(keys)) {
        return 0;
    }
    quint64 flags = 0;
    for (quint32 xKeyCode = 8; xKeyCode < 256; ++xKeyCode) {
        const quint16 stored = X11KeyCodes::storedKeyCode(xKeyCode);
        if (stored != 57 && isDown(keys, xKeyCode)) {
            flags |= ModifierFlags::mask(stored).value_or(0);
        }
    }
    // Caps Lock is added from its locked state, which outlasts the key press and so cannot be read
    // from the bitmap.
    XkbStateRec state {};
    if (XkbGetState(display_, XkbUseCoreKbd, &state) == Success && (state.locked_mods & LockMask) != 0) {
        flags |= ModifierFlags::capsLock;
    }
    return flags;
}
