#include "Platform/Linux/X11KeyGrabber.h"

#include "Platform/Linux/X11KeyCodes.h"
#include "Platform/ModifierFlags.h"

#include <QGuiApplication>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

struct QtXConnection {
    Display* display = nullptr;
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
};

std::optional<QtXConnection> qtXConnection()
{
    auto* application = qGuiApp;
    if (application == nullptr) {
        return std::nullopt;
    }
    auto* x11 = application->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->display() == nullptr || x11->connection() == nullptr) {
        return std::nullopt;
    }
    QtXConnection result{x11->display(), x11->connection(), 0};
    result.root = xcb_window_t(DefaultRootWindow(result.display));
    return result;
}

// The modifier bit (ShiftMask … Mod5Mask) that an X key code sets, or 0 when it sets none.
quint16 modifierBitOf(const XModifierKeymap& map, unsigned xKeyCode)
{
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < map.max_keypermod; ++i) {
            if (map.modifiermap[modifier * map.max_keypermod + i] == xKeyCode && xKeyCode != 0) {
                return quint16(1U << modifier);
            }
        }
    }
    return 0;
}

}  // namespace

X11KeyGrabber::~X11KeyGrabber()
{
    // Qt's connection may already be gone; the grabs end with it.
    if (qtXConnection()) {
        for (const auto& [combination, placement] : held_) {
            ungrab(placement);
        }
    }
}

std::optional<X11KeyGrabber::Placement> X11KeyGrabber::place(const Combination& combination) const
{
    const auto x = qtXConnection();
    if (!x) {
        return std::nullopt;
    }
    std::unique_ptr<XModifierKeymap, int (*)(XModifierKeymap*)> map(XGetModifierMapping(x->display), XFreeModifiermap);
    if (!map) {
        return std::nullopt;
    }
    quint16 mask = 0;
    for (const quint16 modifier : combination.modifierKeys) {
        quint16 bit = 0;
        for (const quint32 xKeyCode : X11KeyCodes::xKeyCodes(modifier)) {
            bit = bit != 0 ? bit : modifierBitOf(*map, xKeyCode);
        }
        if (bit == 0) {
            return std::nullopt;  // the modifier key sets no modifier on this keyboard
        }
        mask |= bit;
    }
    Placement placement;
    for (const quint32 xKeyCode : X11KeyCodes::xKeyCodes(combination.keyCode)) {
        if (xKeyCode >= 8 && xKeyCode <= 255) {
            placement.xKeyCodes.push_back(quint8(xKeyCode));
        }
    }
    if (placement.xKeyCodes.empty()) {
        return std::nullopt;
    }
    // the lock modifiers: Caps Lock's, and whichever bit Num Lock sets on this keyboard
    std::vector<quint16> locks{quint16(LockMask)};
    if (const KeyCode numLock = XKeysymToKeycode(x->display, XK_Num_Lock); numLock != 0) {
        if (const quint16 bit = modifierBitOf(*map, numLock); bit != 0 && (bit & mask) == 0 && bit != LockMask) {
            locks.push_back(bit);
        }
    }
    for (unsigned subset = 0; subset < (1U << locks.size()); ++subset) {
        quint16 variant = mask;
        for (std::size_t i = 0; i < locks.size(); ++i) {
            if ((subset & (1U << i)) != 0) {
                variant |= locks[i];
            }
        }
        placement.masks.push_back(variant);
    }
    return placement;
}

void X11KeyGrabber::ungrab(const Placement& placement) const
{
    const auto x = qtXConnection();
    if (!x) {
        return;
    }
    std::vector<xcb_void_cookie_t> cookies;
    for (const quint8 key : placement.xKeyCodes) {
        for (const quint16 mask : placement.masks) {
            cookies.push_back(xcb_ungrab_key_checked(x->connection, key, x->root, mask));
        }
    }
    for (const xcb_void_cookie_t cookie : cookies) {
        std::free(xcb_request_check(x->connection, cookie));
    }
}

KeyGrabber::Outcome X11KeyGrabber::grab(const Combination& combination)
{
    if (std::any_of(held_.begin(), held_.end(), [&](const auto& entry) { return entry.first == combination; })) {
        return Outcome::grabbed;
    }
    const auto x = qtXConnection();
    const auto placement = place(combination);
    if (!x || !placement) {
        return Outcome::unavailable;
    }
    // Every variant is asked for first, then every answer read: one round trip in all. The keys go
    // to the root window (no owner events), so that not even our own focused window sees them.
    std::vector<std::pair<xcb_void_cookie_t, std::pair<quint8, quint16>>> requests;
    for (const quint8 key : placement->xKeyCodes) {
        for (const quint16 mask : placement->masks) {
            requests.push_back({xcb_grab_key_checked(x->connection, 0, x->root, mask, key, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                {key, mask}});
        }
    }
    bool refused = false;
    std::vector<std::pair<quint8, quint16>> takenVariants;
    for (const auto& [cookie, variant] : requests) {
        if (xcb_generic_error_t* error = xcb_request_check(x->connection, cookie)) {
            refused = true;
            std::free(error);
        } else {
            takenVariants.push_back(variant);
        }
    }
    if (refused) {
        for (const auto& [key, mask] : takenVariants) {
            xcb_ungrab_key(x->connection, key, x->root, mask);
        }
        xcb_flush(x->connection);
        return Outcome::heldByAnotherApplication;
    }
    held_.emplace_back(combination, *placement);
    return Outcome::grabbed;
}

void X11KeyGrabber::release(const Combination& combination)
{
    const auto found = std::find_if(held_.begin(), held_.end(), [&](const auto& entry) { return entry.first == combination; });
    if (found == held_.end()) {
        return;
    }
    ungrab(found->second);
    held_.erase(found);
}
