#pragma once
// Real clicks of the X server's pointer through XTest, on the application's own X connection.
// Include it after the Qt headers: it leaves Xlib's macros undefined behind it.
#include <QGuiApplication>
#include <QPoint>

#include "support/XTestKeyboard.h"

// A left click at a desktop position.
inline void clickAt(QPoint position)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display* display = x11->display();
    XTestFakeMotionEvent(display, -1, position.x(), position.y(), CurrentTime);
    XTestFakeButtonEvent(display, 1, 1, CurrentTime);
    XTestFakeButtonEvent(display, 1, 0, CurrentTime);
    XSync(display, 0);
}
