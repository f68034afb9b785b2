#pragma once
#include "Platform/KeyGrabber.h"

#include <QtGlobal>

#include <optional>
#include <utility>
#include <vector>

// Key grabs on the X server: a passive grab of the key on the root window with the modifiers'
// mask (found in the server's modifier map), once for each state of Caps Lock and Num Lock, as
// X11 hotkey tools do. The grabs are made on Qt's own connection to the X server: the presses
// they take are reported to the root window, which Qt ignores, and they end with the connection.
// Another client's grab of any of those variants refuses the whole combination (BadAccess of a
// checked request), and what was taken of it is given back.
//
// Main thread; without Qt on xcb every combination is unavailable.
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
    };

    std::optional<Placement> place(const Combination& combination) const;
    void ungrab(const Placement& placement) const;

    std::vector<std::pair<Combination, Placement>> held_;
};
