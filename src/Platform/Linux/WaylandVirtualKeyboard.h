#pragma once
#include "Platform/SyntheticKeyPoster.h"

#include <memory>

// The paste keystroke through the compositor's virtual-keyboard protocol
// (zwp_virtual_keyboard_v1: wlroots compositors such as sway, and KWin), on a Wayland
// connection of its own.
//
// The keyboard carries a keymap of its own with only the keys of the paste keystrokes (Control,
// Shift, V, Insert), so the keystroke means the same under every layout of the user's (a
// Cyrillic or German one included): the focused application reads our keys with our keymap.
// The modifiers go as the keyboard's modifier state, the key as a press and a release.
//
// Unavailable (isAvailable() false, every keystroke empty) without a compositor or without the
// protocol. Main thread.
class WaylandVirtualKeyboard : public SyntheticKeyPoster {
public:
    WaylandVirtualKeyboard();
    ~WaylandVirtualKeyboard() override;

    // The compositor offers the protocol.
    bool isAvailable() const;

    std::function<void()> preparePasteKeystroke(PasteKeystroke keystroke) override;

    // The keymap the keyboard carries (XKB text format).
    static const char* keymap();

private:
    struct Keyboard;
    std::shared_ptr<Keyboard> keyboard_;
};
