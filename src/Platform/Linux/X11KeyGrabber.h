#pragma once
#include "Platform/KeyGrabber.h"

#include <QtGlobal>

#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

struct xcb_connection_t;
struct xcb_key_press_event_t;

// Key grabs on the X server that take exactly the combination and nothing else. The window
// system's grabs know only modifier kinds (Mod4 is either Super key), so each combination is
// grabbed synchronously: a press of the key with the modifiers' mask (found in the server's
// modifier map, once for each state of Caps Lock and Num Lock, as X11 hotkey tools do) freezes the
// keyboard until the grabber answers. The grabber then looks at which keys are down: when every
// modifier key of the combination is (by its side: Right Super, not Left Super), the press is
// taken and the key goes to no window until it is released; any other press (Left Super + O for a
// Right Super + O combination) is replayed to the focused window as if nothing had grabbed it.
//
// The answer comes from the grabber's own thread on its own connection to the X server, which
// does nothing else: it never waits for the main thread or a lock held across a request, only for
// the server's answer on which keys are down, and any doubt replays the press. A frozen keyboard
// therefore lasts one round trip to the server. When the thread ends (the grabber goes, or its
// connection breaks), it gives every grab back and closes the connection, and the server thaws a
// keyboard that a closed connection froze, so the desktop is never left without its keyboard.
// Another client's grab of any of the variants refuses the whole combination (BadAccess of a
// checked request), and what was taken of it is given back.
//
// grab() and release() on the main thread; without Qt on xcb every combination is unavailable.
class X11KeyGrabber final : public KeyGrabber {
public:
    X11KeyGrabber() = default;
    ~X11KeyGrabber() override;

    Outcome grab(const Combination& combination) override;
    void release(const Combination& combination) override;

private:
    struct Placement {
        std::vector<quint8> xKeyCodes;
        // every modifier mask the key is grabbed with (the chord's with each lock variant)
        std::vector<quint16> masks;
        // for each modifier key of the combination, the X key codes of that key (one must be down)
        std::vector<std::vector<quint8>> modifierKeys;
    };
    // What the answering thread shares with the main thread.
    struct Shared {
        xcb_connection_t* connection = nullptr;
        quint32 root = 0;
        // an unmapped window of the connection's own: the message that ends the thread goes to it
        quint32 wakeWindow = 0;
        std::mutex lock;
        std::vector<std::pair<Combination, Placement>> held;
    };

    std::optional<Placement> place(const Combination& combination) const;
    // Connects and starts the answering thread once; false without an X server.
    bool ensureConnected();
    void ungrab(const Placement& placement) const;
    static void answerPresses(std::shared_ptr<Shared> shared);
    // Whether this press is exactly one of the held combinations (asks the server which keys are down).
    static bool isExactCombination(Shared& shared, const xcb_key_press_event_t& press);

    std::shared_ptr<Shared> shared_;
    std::thread answering_;
};
