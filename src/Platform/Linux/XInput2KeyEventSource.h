#pragma once
#include "Platform/KeyEventSource.h"

#include <QByteArray>

#include <set>

struct _XDisplay;

// Global key events from the X server: raw key presses and releases of every master keyboard
// (XInput 2.2, selected on the root window), on a connection of the source's own. Raw events
// reach us whichever window has the focus and even while another client grabs the keyboard, and
// we never take them from anyone.
//
// X key codes become stored key codes through X11KeyCodes. Modifier keys are reported as flag
// changes; the flags word is built from the modifier keys seen going down and up (seeded from
// the server's key map when opening) and the Caps Lock state (seeded from XKB, toggled by each
// press of the key).
//
// Opening fails without an X display, without XInput 2, and in a Wayland session even when
// XWayland provides a display: there X clients see only the keys sent to X windows, so chords
// would silently never match.
class XInput2KeyEventSource final : public KeyEventSource {
public:
    struct Environment {
        // The X display name; empty for none.
        QByteArray display;
        bool waylandSession = false;

        // From DISPLAY, XDG_SESSION_TYPE and WAYLAND_DISPLAY.
        static Environment current();
        // The session type decides where it is set; otherwise a Wayland display means Wayland.
        static Environment fromVariables(
            const QByteArray& display, const QByteArray& sessionType, const QByteArray& waylandDisplay);
    };

    explicit XInput2KeyEventSource(Environment environment = Environment::current());
    ~XInput2KeyEventSource() override;
    XInput2KeyEventSource(const XInput2KeyEventSource&) = delete;
    XInput2KeyEventSource& operator=(const XInput2KeyEventSource&) = delete;

    bool open(QString* failure) override;
    void run(const EventHandler& handler) override;
    void interrupt() override;

private:
    void seedModifierState();
    void deliver(bool press, quint32 xKeyCode, const EventHandler& handler);
    quint64 flags() const;
    void closeDisplay();

    Environment environment_;
    _XDisplay* display_ = nullptr;
    int xinputOpcode_ = 0;
    // An eventfd that interrupt() makes readable; run() polls it beside the X connection.
    int wakeFd_ = -1;
    std::set<quint16> heldModifiers_;
    bool capsLocked_ = false;
};
