/*
 * Sends a paste shortcut as fake key events through the XTEST extension. The work is split in two:
 * preparePasteKeystroke() looks up the key codes and returns a closure, and calling that closure
 * only queues and flushes the events. Poster and closures share the connection.
 */
#include "Platform/Linux/XTestKeyPoster.h"

#include "Platform/Linux/X11QuietErrors.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <vector>

// Closes the display when the last owner goes, so a prepared closure still works after its poster
// is destroyed.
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
        // Without XTEST the display is dropped, so a null display is the one sign of failure that
        // later code has to check.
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
    const bool insert = keystroke == PasteKeystroke::shiftInsert;
    const KeyCode key = XKeysymToKeycode(display, insert ? XK_Insert : XK_v);
    // the modifiers pressed around the key, in order
    std::vector<KeyCode> modifiers;
    // controlV gives control alone, shiftInsert gives shift alone, and any other keystroke gives
    // control, then shift.
    if (keystroke != PasteKeystroke::shiftInsert) {
        modifiers.push_back(control);
    }
    if (keystroke != PasteKeystroke::controlV) {
        modifiers.push_back(shift);
    }
    // Key code 0 means that no key produces the symbol. The empty function returned must not be
    // called, so callers test it first.
    if (key == 0 || std::ranges::find(modifiers, KeyCode(0)) != modifiers.end()) {
        return {};
    }
    return [connection = connection_, modifiers, key] {
        Display* d = connection->display;
        for (const KeyCode modifier : modifiers) {
            XTestFakeKeyEvent(d, modifier, True, CurrentTime);
        }
        XTestFakeKeyEvent(d, key, True, CurrentTime);
        XTestFakeKeyEvent(d, key, False, CurrentTime);
        // Released in reverse order, so the modifiers enclose the key: control down, shift down,
        // key down and up, shift up, control up.
        for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) {
            XTestFakeKeyEvent(d, *it, False, CurrentTime);
        }
        // Xlib buffers the requests; without the flush they could stay unsent. It does not wait
        // for the server.
        XFlush(d);
    };
}
