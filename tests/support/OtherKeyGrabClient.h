#pragma once
// Another X client with key grabs, as a hotkey tool holds them: a connection of its own to the
// test session's X server. Its grabs end when it goes.
#include <QtGlobal>

#include <xcb/xcb.h>

#include <cstdlib>

class OtherKeyGrabClient {
public:
    OtherKeyGrabClient()
        : connection_(xcb_connect(nullptr, nullptr))
    {
        if (!xcb_connection_has_error(connection_)) {
            root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        }
    }
    ~OtherKeyGrabClient() { xcb_disconnect(connection_); }
    OtherKeyGrabClient(const OtherKeyGrabClient&) = delete;
    OtherKeyGrabClient& operator=(const OtherKeyGrabClient&) = delete;

    bool isConnected() const { return root_ != 0; }

    // Whether the key with these modifiers could be grabbed now (no client holds it); gives it
    // back at once.
    bool canGrab(quint8 xKeyCode, quint16 modifiers) const
    {
        xcb_generic_error_t* error = xcb_request_check(connection_,
            xcb_grab_key_checked(connection_, 0, root_, modifiers, xKeyCode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        const bool taken = error == nullptr;
        std::free(error);
        if (taken) {
            letGo(xKeyCode, modifiers);
        }
        return taken;
    }
    // Takes the grab and keeps it until letGo(); false when another client holds it.
    bool hold(quint8 xKeyCode, quint16 modifiers) const
    {
        xcb_generic_error_t* error = xcb_request_check(connection_,
            xcb_grab_key_checked(connection_, 0, root_, modifiers, xKeyCode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        const bool taken = error == nullptr;
        std::free(error);
        return taken;
    }
    void letGo(quint8 xKeyCode, quint16 modifiers) const
    {
        xcb_ungrab_key(connection_, xKeyCode, root_, modifiers);
        // a round trip: the server has done it before this returns
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
};
