#pragma once
// Synthetic key presses on the test session's X server through XTest, on a connection of their
// own. Every key pressed is released when the object goes, also when a test fails halfway.
// Include it after the Qt headers: it leaves Xlib's macros undefined behind it.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <QByteArray>
#include <QtGlobal>

#include <algorithm>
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

    // Types printable ASCII text key by key, with Shift where the keyboard needs it; false when a
    // character has no key.
    bool typeText(const QByteArray& text)
    {
        for (const char c : text) {
            const KeySym keySym = c == ' ' ? KeySym(0x20) : KeySym(static_cast<unsigned char>(c));
            const KeyCode keyCode = XKeysymToKeycode(display_, keySym);
            if (keyCode == 0) {
                return false;
            }
            const bool shifted = XkbKeycodeToKeysym(display_, keyCode, 0, 0) != keySym;
            if (shifted) {
                press(shiftR);
            }
            press(keyCode);
            release(keyCode);
            if (shifted) {
                release(shiftR);
            }
        }
        return true;
    }

    void release(unsigned keyCode)
    {
        XTestFakeKeyEvent(display_, keyCode, False, CurrentTime);
        XSync(display_, False);
        held_.erase(std::remove(held_.begin(), held_.end(), keyCode), held_.end());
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
