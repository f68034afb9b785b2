/*
 * Opens an X connection and asks it for XFixes, storing the event base by which the caller
 * recognises XFixes events; a connection without the extension is closed again.
 */
#include "Platform/Linux/X11FixesDisplay.h"

#include "Platform/Linux/X11QuietErrors.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

Display* X11FixesDisplay::open(int* fixesEventBase)
{
    // a vanished window must not end the process
    X11QuietErrors::install();
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return nullptr;
    }
    int errorBase = 0;
    if (!XFixesQueryExtension(display, fixesEventBase, &errorBase)) {
        XCloseDisplay(display);
        return nullptr;
    }
    return display;
}
