#pragma once
#include <functional>

// Posts synthetic keystrokes to the system, as if typed by the user.
class SyntheticKeyPoster {
public:
    enum class PasteKeystroke {
        // Control+V: the paste command of ordinary applications.
        controlV,
        // Control+Shift+V: the paste command of most terminal emulators (VTE, Qt).
        controlShiftV,
        // Shift+Insert: what xterm and urxvt bind to pasting the primary selection.
        shiftInsert,
    };

    virtual ~SyntheticKeyPoster() = default;

    // Prepares the paste keystroke; the returned action posts key-down and key-up of the whole
    // chord back to back. Empty when the keystroke cannot be made (no display, no key code).
    virtual std::function<void()> preparePasteKeystroke(PasteKeystroke keystroke) = 0;
};
