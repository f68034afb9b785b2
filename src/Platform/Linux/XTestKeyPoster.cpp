#include "Platform/Linux/XTestKeyPoster.h"

#include "Platform/Linux/X11QuietErrors.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

struct XTestKeyPoster::Connection {
    Display* display = nullptr;
    ~Connection()
    {
        if (display != nullptr) {
            XCloseDisplay(display);
        }
    }
};

XTestKeyPoster::XTestKeyPoster(const char* displayName)
    : connection_(std::make_shared<Connection>())
{
    X11QuietErrors::install();
    connection_->display = XOpenDisplay(displayName);
    if (connection_->display != nullptr) {
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(connection_->display, &eventBase, &errorBase, &major, &minor)) {
            XCloseDisplay(connection_->display);
            connection_->display = nullptr;
        }
    }
}

XTestKeyPoster::~XTestKeyPoster() = default;

std::function<void()> XTestKeyPoster::preparePasteKeystroke(PasteKeystroke keystroke)
{
    Display* display = connection_->display;
    if (display == nullptr) {
        return {};
    }
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    const KeyCode v = XKeysymToKeycode(display, XK_v);
    const bool withShift = keystroke == PasteKeystroke::controlShiftV;
    if (control == 0 || v == 0 || (withShift && shift == 0)) {
        return {};
    }
    return [connection = connection_, control, shift, v, withShift] {
        Display* d = connection->display;
        XTestFakeKeyEvent(d, control, True, CurrentTime);
        if (withShift) {
            XTestFakeKeyEvent(d, shift, True, CurrentTime);
        }
        XTestFakeKeyEvent(d, v, True, CurrentTime);
        XTestFakeKeyEvent(d, v, False, CurrentTime);
        if (withShift) {
            XTestFakeKeyEvent(d, shift, False, CurrentTime);
        }
        XTestFakeKeyEvent(d, control, False, CurrentTime);
        XFlush(d);
    };
}
