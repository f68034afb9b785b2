/*
 * Grabs key combinations on the root window and decides at each press whether the chord is taken
 * or passed on. `place` turns a stored combination into X key codes and modifier masks, `grab` and
 * `release` deal with the server and keep the list of held combinations, and a thread answers the
 * presses while the keyboard stands still. List and connection live in `Shared`, which grabber and
 * thread own together; the lock guards the list. The connection is made when a grab first needs it
 * and closed after the thread has ended.
 */
#include "Platform/Linux/X11KeyGrabber.h"

#include "Platform/Linux/X11KeyCodes.h"

#include <QGuiApplication>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Qt's Xlib display, for the modifier map; none unless Qt runs on xcb.
Display* qtDisplay()
{
    auto* application = qGuiApp;
    if (application == nullptr) {
        return nullptr;
    }
    auto* x11 = application->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr && x11->connection() != nullptr ? x11->display() : nullptr;
}

// The modifier bit (ShiftMask … Mod5Mask) that an X key code sets, or 0 when it sets none.
quint16 modifierBitOf(const XModifierKeymap& map, unsigned xKeyCode)
{
    // The map is one flat array of eight rows, from Shift to Mod5, with `max_keypermod` places
    // each. With 4 places a row, index 9 lies in row 2, Control, whose bit is 1 << 2 = 4. Unused
    // places hold 0, so key code 0 must not match.
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < map.max_keypermod; ++i) {
            if (map.modifiermap[modifier * map.max_keypermod + i] == xKeyCode && xKeyCode != 0) {
                return quint16(1U << modifier);
            }
        }
    }
    return 0;
}

// A combination is grabbed as every pairing of its keys and masks, so a pair belongs to it when
// both halves are listed.
bool sharesVariant(const std::vector<quint8>& keys, const std::vector<quint16>& masks, quint8 key, quint16 mask)
{
    return std::find(keys.begin(), keys.end(), key) != keys.end()
        && std::find(masks.begin(), masks.end(), mask) != masks.end();
}

} // namespace

X11KeyGrabber::~X11KeyGrabber()
{
    if (!shared_) {
        return;
    }
    xcb_connection_t* connection = shared_->connection;
    if (answering_.joinable()) {
        // the answering thread ends at this message, after the presses that came before it
        xcb_client_message_event_t stop {};
        stop.response_type = XCB_CLIENT_MESSAGE;
        stop.format = 32;
        stop.window = shared_->wakeWindow;
        stop.type = XCB_ATOM_NONE;
        // The message goes through the server because the thread sleeps until an event arrives.
        // With an empty event mask the server delivers it to the client that created the window,
        // which is this connection.
        xcb_send_event(
            connection, 0, shared_->wakeWindow, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&stop));
        xcb_flush(connection);
        answering_.join();
    }
    // the grabs, and a keyboard that one of them froze, go with the connection
    xcb_disconnect(connection);
}

bool X11KeyGrabber::ensureConnected()
{
    if (shared_) {
        return !xcb_connection_has_error(shared_->connection);
    }
    Display* display = qtDisplay();
    if (display == nullptr) {
        return false;
    }
    int screenNumber = 0;
    // A connection apart from Qt's lets the thread block on it without taking Qt's events; the
    // display string leads it to the same server.
    xcb_connection_t* connection = xcb_connect(DisplayString(display), &screenNumber);
    if (xcb_connection_has_error(connection)) {
        // xcb_connect gives an object even when it fails, and that has to be freed too.
        xcb_disconnect(connection);
        return false;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        xcb_disconnect(connection);
        return false;
    }
    auto shared = std::make_shared<Shared>();
    shared->connection = connection;
    shared->root = screens.data->root;
    // An input-only window that is not mapped; it serves as the address of the destructor's stop
    // message.
    shared->wakeWindow = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, shared->wakeWindow, shared->root, 0, 0, 1, 1, 0,
        XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_flush(connection);
    shared_ = shared;
    answering_ = std::thread([shared] { answerPresses(shared); });
    return true;
}

std::optional<X11KeyGrabber::Placement> X11KeyGrabber::place(const Combination& combination) const
{
    Display* display = qtDisplay();
    if (display == nullptr) {
        return std::nullopt;
    }
    std::unique_ptr<XModifierKeymap, int (*)(XModifierKeymap*)> map(XGetModifierMapping(display), XFreeModifiermap);
    if (!map) {
        return std::nullopt;
    }
    Placement placement;
    quint16 mask = 0;
    for (const quint16 modifier : combination.modifierKeys) {
        quint16 bit = 0;
        std::vector<quint8> keys;
        for (const quint32 xKeyCode : X11KeyCodes::xKeyCodes(modifier)) {
            // Several X keys may share the stored code. The first that sets a modifier gives the
            // bit, but all are kept, since any of them may be the one held down.
            bit = bit != 0 ? bit : modifierBitOf(*map, xKeyCode);
            if (xKeyCode >= 8 && xKeyCode <= 255) {
                keys.push_back(quint8(xKeyCode));
            }
        }
        if (bit == 0 || keys.empty()) {
            return std::nullopt; // the modifier key sets no modifier on this keyboard
        }
        mask |= bit;
        // Left and right Shift usually set the same bit, so the mask cannot tell them apart; the
        // key codes are kept for `isExactCombination` to do so.
        placement.modifierKeys.push_back(std::move(keys));
    }
    for (const quint32 xKeyCode : X11KeyCodes::xKeyCodes(combination.keyCode)) {
        if (xKeyCode >= 8 && xKeyCode <= 255) {
            placement.xKeyCodes.push_back(quint8(xKeyCode));
        }
    }
    if (placement.xKeyCodes.empty()) {
        return std::nullopt;
    }
    // the lock modifiers: Caps Lock's, and whichever bit Num Lock sets on this keyboard
    std::vector<quint16> locks { quint16(LockMask) };
    if (const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock); numLock != 0) {
        if (const quint16 bit = modifierBitOf(*map, numLock); bit != 0 && (bit & mask) == 0 && bit != LockMask) {
            locks.push_back(bit);
        }
    }
    // A grab matches the modifier state exactly, so each on or off state of the locks needs its
    // own mask. For Control (4) with Caps Lock (2) and Num Lock on Mod2 (16), the masks are 4, 6,
    // 20 and 22.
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

// The combination must be off the `held` list before this is called, or its own entry would count
// as sharing and its keys would stay grabbed.
void X11KeyGrabber::ungrab(const Placement& placement) const
{
    xcb_connection_t* connection = shared_->connection;
    std::vector<xcb_void_cookie_t> cookies;
    {
        std::lock_guard lock(shared_->lock);
        for (const quint8 key : placement.xKeyCodes) {
            for (const quint16 mask : placement.masks) {
                // a variant another held combination shares stays grabbed for it
                const bool shared = std::any_of(shared_->held.begin(), shared_->held.end(), [&](const auto& entry) {
                    return sharesVariant(entry.second.xKeyCodes, entry.second.masks, key, mask);
                });
                if (!shared) {
                    cookies.push_back(xcb_ungrab_key_checked(connection, key, shared_->root, mask));
                }
            }
        }
    }
    // Waiting for the answers means that the server has handled the requests on return. It is done
    // without the lock, so that the thread can go on answering presses meanwhile.
    for (const xcb_void_cookie_t cookie : cookies) {
        std::free(xcb_request_check(connection, cookie));
    }
}

KeyGrabber::Outcome X11KeyGrabber::grab(const Combination& combination)
{
    // Asking again for a held combination succeeds without a second entry, so one release ends it.
    if (shared_) {
        std::lock_guard lock(shared_->lock);
        if (std::any_of(shared_->held.begin(), shared_->held.end(),
                [&](const auto& entry) { return entry.first == combination; })) {
            return Outcome::grabbed;
        }
    }
    const auto placement = place(combination);
    if (!placement || !ensureConnected()) {
        return Outcome::unavailable;
    }
    xcb_connection_t* connection = shared_->connection;
    // Every variant is asked for first, then every answer read: one round trip in all. The keys go
    // to the root window (no owner events), so that not even our own focused window sees them; the
    // keyboard waits for this grabber's answer at each press (synchronous keyboard mode).
    std::vector<std::pair<xcb_void_cookie_t, std::pair<quint8, quint16>>> requests;
    for (const quint8 key : placement->xKeyCodes) {
        for (const quint16 mask : placement->masks) {
            requests.push_back({ xcb_grab_key_checked(
                                     connection, 0, shared_->root, mask, key, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC),
                { key, mask } });
        }
    }
    bool refused = false;
    std::vector<std::pair<quint8, quint16>> takenVariants;
    for (const auto& [cookie, variant] : requests) {
        if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
            refused = true;
            std::free(error);
        } else {
            takenVariants.push_back(variant);
        }
    }
    // On a broken connection no error can arrive for a request, so the lack of errors above proves
    // nothing until this is checked.
    if (xcb_connection_has_error(connection)) {
        return Outcome::unavailable;
    }
    if (refused) {
        for (const auto& [key, mask] : takenVariants) {
            xcb_ungrab_key(connection, key, shared_->root, mask);
        }
        xcb_flush(connection);
        return Outcome::heldByAnotherApplication;
    }
    std::lock_guard lock(shared_->lock);
    // A press that is handled before this entry exists finds no candidate and is passed on.
    shared_->held.emplace_back(combination, *placement);
    return Outcome::grabbed;
}

void X11KeyGrabber::release(const Combination& combination)
{
    if (!shared_) {
        return;
    }
    Placement placement;
    {
        std::lock_guard lock(shared_->lock);
        const auto found = std::find_if(
            shared_->held.begin(), shared_->held.end(), [&](const auto& entry) { return entry.first == combination; });
        if (found == shared_->held.end()) {
            return;
        }
        // The placement from the time of the grab is used: if the modifier map has changed since,
        // a new one could name other keys or masks than those grabbed.
        placement = std::move(found->second);
        shared_->held.erase(found);
    }
    ungrab(placement);
}

bool X11KeyGrabber::isExactCombination(Shared& shared, const xcb_key_press_event_t& press)
{
    // The low eight bits are Shift to Mod5. The mouse buttons and the keyboard group lie above
    // them and would keep the state from matching a stored mask.
    const quint16 modifiers = press.state & 0xff;
    // Copied out so that the lock is not held during the round trip to the server below.
    std::vector<std::vector<std::vector<quint8>>> candidates;
    {
        std::lock_guard lock(shared.lock);
        for (const auto& [combination, placement] : shared.held) {
            if (sharesVariant(placement.xKeyCodes, placement.masks, press.detail, modifiers)) {
                candidates.push_back(placement.modifierKeys);
            }
        }
    }
    if (candidates.empty()) {
        return false;
    }
    // the keys down now: the press froze the keyboard, so every key event before it is counted
    xcb_query_keymap_reply_t* keymap
        = xcb_query_keymap_reply(shared.connection, xcb_query_keymap(shared.connection), nullptr);
    if (keymap == nullptr) {
        return false;
    }
    // The keymap has one bit for each key code: key 62 is bit 6 of byte 7.
    const auto isDown = [&](quint8 key) { return (keymap->keys[key / 8] & (1U << (key % 8))) != 0; };
    // One held combination must have all its modifiers down, each by any of its X keys. If a chord
    // wants Right Shift and only Left Shift is down, the mask matches but this does not. A chord
    // without modifiers has nothing to check and passes.
    const bool exact = std::any_of(candidates.begin(), candidates.end(), [&](const auto& modifierKeys) {
        return std::all_of(modifierKeys.begin(), modifierKeys.end(),
            [&](const std::vector<quint8>& keys) { return std::any_of(keys.begin(), keys.end(), isDown); });
    });
    std::free(keymap);
    return exact;
}

void X11KeyGrabber::answerPresses(std::shared_ptr<Shared> shared)
{
    xcb_connection_t* connection = shared->connection;
    // Ends when the grabber goes (its message) or the connection breaks (the server has then let go
    // of every grab of it).
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
        // The top bit only marks events sent by a client, as the stop message is, so it is masked
        // off before comparing.
        const quint8 type = event->response_type & 0x7f;
        if (type == XCB_KEY_PRESS) {
            const auto& press = *reinterpret_cast<const xcb_key_press_event_t*>(event);
            // the chord is taken until its key is released; anything else goes where it was going
            const bool exact = isExactCombination(*shared, press);
            // Each press needs an answer, or the keyboard stays frozen for all applications. The
            // first mode lets it run on with the press used up; the second has the press processed
            // again as if this grab were not there.
            xcb_allow_events(connection, exact ? XCB_ALLOW_ASYNC_KEYBOARD : XCB_ALLOW_REPLAY_KEYBOARD, press.time);
            // Without the flush the answer could stay in xcb's buffer while the thread goes back
            // to sleep.
            xcb_flush(connection);
        } else if (type == XCB_CLIENT_MESSAGE
            && reinterpret_cast<const xcb_client_message_event_t*>(event)->window == shared->wakeWindow) {
            std::free(event);
            return;
        }
        std::free(event);
    }
}
