#pragma once
// Asks the window manager to close a top-level window (_NET_CLOSE_WINDOW), as its close button
// does, on the application's own X connection. Include it after the Qt headers: it leaves Xlib's
// macros undefined behind it.
#include <QGuiApplication>
#include <QWidget>

#include "support/XTestKeyboard.h"

inline void requestWindowManagerClose(QWidget* window)
{
    Display* display = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->display();
    XEvent event {};
    event.xclient.type = 33; // ClientMessage
    event.xclient.display = display;
    event.xclient.window = Window(window->winId());
    event.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", 0);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 0; // now
    event.xclient.data.l[1] = 2; // from a pager or a user's tool
    XSendEvent(display, DefaultRootWindow(display), 0, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
}
