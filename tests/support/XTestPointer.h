#pragma once
// Real pointer input on the X server through XTest, on the application's own X connection:
// clicks of any button, presses, moves and releases for drags, and wheel steps (buttons 4 to 7).
// Include it after the Qt headers: it leaves Xlib's macros undefined behind it.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPoint>

#include "support/XTestKeyboard.h"

namespace xtestpointer {

inline Display* display()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->display();
}

// Lets the application take in the events the server sent back, for about `milliseconds`.
inline void pumpEvents(int milliseconds = 20)
{
    QElapsedTimer timer;
    timer.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (timer.elapsed() < milliseconds);
}

} // namespace xtestpointer

// X pointer buttons.
enum class PointerButton : unsigned { left = 1, middle = 2, right = 3 };
// Wheel steps: X reports each as a click of buttons 4 (up), 5 (down), 6 (left), 7 (right).
enum class WheelDirection : unsigned { up = 4, down = 5, left = 6, right = 7 };

// Moves the pointer to a desktop position.
inline void movePointerTo(QPoint position)
{
    XTestFakeMotionEvent(xtestpointer::display(), -1, position.x(), position.y(), CurrentTime);
    XSync(xtestpointer::display(), 0);
}

inline void pressPointer(PointerButton button = PointerButton::left)
{
    XTestFakeButtonEvent(xtestpointer::display(), unsigned(button), 1, CurrentTime);
    XSync(xtestpointer::display(), 0);
}

inline void releasePointer(PointerButton button = PointerButton::left)
{
    XTestFakeButtonEvent(xtestpointer::display(), unsigned(button), 0, CurrentTime);
    XSync(xtestpointer::display(), 0);
}

// A click at a desktop position (left unless told).
inline void clickAt(QPoint position, PointerButton button = PointerButton::left)
{
    Display* display = xtestpointer::display();
    XTestFakeMotionEvent(display, -1, position.x(), position.y(), CurrentTime);
    XTestFakeButtonEvent(display, unsigned(button), 1, CurrentTime);
    XTestFakeButtonEvent(display, unsigned(button), 0, CurrentTime);
    XSync(display, 0);
}

inline void rightClickAt(QPoint position)
{
    clickAt(position, PointerButton::right);
}

// A drag: press at `from`, move to `to` in `steps` moves with the application's events taken in
// between (a drag starts only once the pointer has travelled), release at `to`.
inline void dragFrom(QPoint from, QPoint to, int steps = 8, PointerButton button = PointerButton::left)
{
    movePointerTo(from);
    xtestpointer::pumpEvents();
    pressPointer(button);
    xtestpointer::pumpEvents();
    for (int step = 1; step <= steps; ++step) {
        movePointerTo(from + (to - from) * step / steps);
        xtestpointer::pumpEvents();
    }
    releasePointer(button);
    xtestpointer::pumpEvents();
}

// `clicks` wheel steps with the pointer at a desktop position.
inline void scrollAt(QPoint position, WheelDirection direction, int clicks = 1)
{
    Display* display = xtestpointer::display();
    XTestFakeMotionEvent(display, -1, position.x(), position.y(), CurrentTime);
    for (int click = 0; click < clicks; ++click) {
        XTestFakeButtonEvent(display, unsigned(direction), 1, CurrentTime);
        XTestFakeButtonEvent(display, unsigned(direction), 0, CurrentTime);
    }
    XSync(display, 0);
}
