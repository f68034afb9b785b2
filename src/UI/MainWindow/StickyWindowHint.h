#pragma once

class QWidget;

// Asks the window manager to show a mapped top-level window on every desktop
// (_NET_WM_STATE_STICKY). Best effort: nothing happens off X11 or where the window manager
// ignores it.
struct StickyWindowHint {
    static void request(QWidget* window);
};
