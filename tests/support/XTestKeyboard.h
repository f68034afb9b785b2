#pragma once
// Synthetic key presses on the test session's X server through XTest, on a connection of their
// own. Every key pressed is released when the object goes, also when a test fails halfway.
// Include it after the Qt headers: it leaves Xlib's macros undefined behind it.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <QByteArray>
#include <QtGlobal>

#include <algorithm>
#include <string_view>
#include <vector>

class XTestKeyboard {
public:
    // X key codes of the test session's keyboard.
    static constexpr unsigned superR = 134;
    static constexpr unsigned superL = 133;
    static constexpr unsigned altR = 108;
    static constexpr unsigned controlR = 105;
    static constexpr unsigned shiftR = 62;
    static constexpr unsigned space = 65;
    static constexpr unsigned letterO = 32;
    static constexpr unsigned letterA = 38;

    XTestKeyboard()
        : display_(XOpenDisplay(qgetenv("DISPLAY").constData()))
    {
    }
    ~XTestKeyboard()
    {
        if (display_ == nullptr) {
            return;
        }
        for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
            XTestFakeKeyEvent(display_, *it, False, CurrentTime);
        }
        XSync(display_, False);
        XCloseDisplay(display_);
    }
    XTestKeyboard(const XTestKeyboard&) = delete;
    XTestKeyboard& operator=(const XTestKeyboard&) = delete;

    bool isAvailable() const
    {
        int eventBase = 0;
        int errorBase = 0;
        int major = 0;
        int minor = 0;
        return display_ != nullptr && XTestQueryExtension(display_, &eventBase, &errorBase, &major, &minor);
    }

    void press(unsigned keyCode)
    {
        XTestFakeKeyEvent(display_, keyCode, True, CurrentTime);
        XSync(display_, False);
        if (std::find(held_.begin(), held_.end(), keyCode) == held_.end()) {
            held_.push_back(keyCode);
        }
    }

    void release(unsigned keyCode)
    {
        XTestFakeKeyEvent(display_, keyCode, False, CurrentTime);
        XSync(display_, False);
        held_.erase(std::remove(held_.begin(), held_.end(), keyCode), held_.end());
    }

    // A press and release of the key of `keysym` (XK_Return, XK_Tab, XK_a), with a modifier key
    // (XK_Shift_L, XK_Control_L) held around it when one is given.
    void tapKeysym(unsigned long keysym, unsigned long modifierKeysym = 0)
    {
        const unsigned modifier = modifierKeysym != 0 ? keyCode(modifierKeysym) : 0;
        if (modifier != 0) {
            press(modifier);
        }
        tap(keyCode(keysym));
        if (modifier != 0) {
            release(modifier);
        }
    }

    // Types printable ASCII text key by key (the same as type()).
    void typeText(const QByteArray& text) { type(text); }

    // A press and release of one key.
    void tap(unsigned keyCode)
    {
        press(keyCode);
        release(keyCode);
    }

    // Whether the X server sends keys to `window` now (its input focus is the window or one inside
    // it). A toolkit can call its window active before the server has moved the focus there, and
    // a key pressed in between goes elsewhere.
    bool hasInputFocus(unsigned long window) const { return windowHasInputFocus(display_, window); }
    // The same on any connection to the server.
    static bool windowHasInputFocus(Display* display, Window window)
    {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        // the focus or one of its ancestors
        while (focus != 0 && focus != PointerRoot && focus != DefaultRootWindow(display)) {
            if (focus == window) {
                return true;
            }
            Window root = 0;
            Window parent = 0;
            Window* children = nullptr;
            unsigned count = 0;
            if (XQueryTree(display, focus, &root, &parent, &children, &count) == 0) {
                return false;
            }
            if (children != nullptr) {
                XFree(children);
            }
            focus = parent;
        }
        return false;
    }

    // The key that gives `keySym` (XK_Return, XK_Escape, …) on the session's keyboard; 0 if none.
    unsigned keyCode(KeySym keySym) const { return XKeysymToKeycode(display_, keySym); }

    // Types printable ASCII text key by key, with Shift where the keyboard needs it.
    void type(const QByteArray& text)
    {
        const unsigned shift = keyCode(XK_Shift_L);
        for (const char c : text) {
            const KeySym symbol = static_cast<unsigned char>(c); // ASCII keysyms are the characters
            const unsigned code = keyCode(symbol);
            const bool shifted = XkbKeycodeToKeysym(display_, static_cast<KeyCode>(code), 0, 0) != symbol;
            if (shifted) {
                press(shift);
            }
            tap(code);
            if (shifted) {
                release(shift);
            }
        }
    }

private:
    Display* display_ = nullptr;
    std::vector<unsigned> held_;
};

// Xlib's macros would clash with Qt's and the standard library's names in the including file.
#undef KeyPress
#undef KeyRelease
#undef FocusIn
#undef FocusOut
#undef Expose
#undef None
#undef Status
#undef Bool
#undef True
#undef False
#undef Success
#undef CursorShape
#undef Unsorted
#undef Always
