#pragma once
// Reading the properties the window manager keeps on X windows (_NET_WM_STATE,
// _NET_WM_WINDOW_TYPE, the root's _NET_ACTIVE_WINDOW) on the test's own display connection.
// Include it after the Qt headers: Xlib comes in through XTestKeyboard.h, which leaves its
// macros undefined behind it.
#include <QGuiApplication>
#include <QList>

#include "support/XTestKeyboard.h"

namespace x11property {

// The type atoms of Xlib's Xatom.h, whose macros are gone.
constexpr unsigned long atomType = 4; // XA_ATOM
constexpr unsigned long windowType = 33; // XA_WINDOW

inline Display* display()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->display();
}

inline unsigned long atom(const char* name)
{
    return XInternAtom(display(), name, 0);
}

inline unsigned long rootWindow()
{
    return DefaultRootWindow(display());
}

// The values of a 32-bit list property (atoms or windows); none when the window has no such
// property of that type.
inline QList<unsigned long> values(unsigned long window, const char* name, unsigned long type)
{
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    QList<unsigned long> found;
    // 0 is both False and Success; Xlib hands 32-bit items over as longs
    if (XGetWindowProperty(display(), Window(window), Atom(atom(name)), 0, 64, 0, Atom(type), &actual, &format, &count,
            &remaining, &data)
            == 0
        && data != nullptr) {
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i) {
            found << items[i];
        }
        XFree(data);
    }
    return found;
}

} // namespace x11property
