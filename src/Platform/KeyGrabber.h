#pragma once
#include <QtGlobal>

#include <vector>

// Takes key combinations away from the focused application. While a combination is grabbed its
// presses (and their repeats) reach no window; the desktop's key event source still reports them.
// A combination is one ordinary key with the modifier keys that are down with it, given as stored
// key codes (see PhysicalKey). Only the exact combination is taken, modifiers by their side: a grab
// of Right Super + O leaves Left Super + O (another application's shortcut) to the focused
// application. Each combination is grabbed with every state of the lock keys (Caps Lock, Num
// Lock), so that it works whatever is locked.
//
// Called on the main thread.
class KeyGrabber {
public:
    struct Combination {
        quint16 keyCode = 0;
        // Modifier keys (stored key codes), in any order; empty for the key alone.
        std::vector<quint16> modifierKeys;

        friend bool operator==(const Combination&, const Combination&) = default;
    };

    enum class Outcome {
        grabbed,
        // Another application grabs the combination already; nothing was taken.
        heldByAnotherApplication,
        // The keys have no place on this keyboard, or the desktop offers no grabs.
        unavailable,
    };

    virtual ~KeyGrabber() = default;

    virtual Outcome grab(const Combination& combination) = 0;
    // Gives back a combination that grab() took; anything else is ignored.
    virtual void release(const Combination& combination) = 0;
};
