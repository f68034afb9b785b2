/*
 * Sends the X11 root window a client message that asks the window manager to add the sticky state
 * to a window; without an X11 display or a window it returns at once.
 */
#include "UI/MainWindow/StickyWindowHint.h"

#include <QGuiApplication>
#include <QWidget>

#include <X11/Xlib.h>

void StickyWindowHint::request(QWidget* window)
{
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 != nullptr ? x11->display() : nullptr;
    if (display == nullptr || window == nullptr) {
        return;
    }
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    // winId() makes the native window if there is none yet.
    event.xclient.window = static_cast<::Window>(window->winId());
    event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1; // add
    event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_STICKY", False));
    event.xclient.data.l[2] = 0;
    event.xclient.data.l[3] = 1; // from an application
    // The window manager listens on the root window under these two masks, so the message goes
    // there and not to the window itself.
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    // XSendEvent only queues the message; the flush sends it now.
    XFlush(display);
}
