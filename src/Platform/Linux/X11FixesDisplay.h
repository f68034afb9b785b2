#pragma once

typedef struct _XDisplay Display;

// A connection of its own to the X display for a thread that follows selection owners (XFixes):
// the quiet error handler installed first, the display opened, XFixes asked for. Null without a
// display or without XFixes; the caller closes it.
struct X11FixesDisplay {
    static Display* open(int* fixesEventBase);
};
