#pragma once
#include <QObject>

// Whether the desktop composites its windows: on X11, whether some client owns the selection
// `_NET_WM_CM_S<screen>` (a compositing manager: picom, xfwm4's or mutter's compositor). Only then
// does a transparent pixel of a window show what lies below it; without one the X server draws it
// black, so a translucent window paints an opaque backdrop of its content's own shape instead.
// Many X11 desktops run none (openbox, i3, Xfce with compositing off), and one may start or stop
// while the app runs: `runningChanged` says so. Main thread: `isRunning` answers from what the
// last signal said, without a round trip to the X server.
class CompositingManager : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    virtual bool isRunning() const = 0;

Q_SIGNALS:
    void runningChanged(bool running);
};
