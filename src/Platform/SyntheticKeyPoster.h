#pragma once
#include <functional>

// Posts synthetic keystrokes to the system, as if typed by the user.
class SyntheticKeyPoster {
public:
    enum class PasteKeystroke {
        // Control+V: the paste command of ordinary applications.
        controlV,
        // Control+Shift+V: the paste command of terminal emulators.
        controlShiftV,
    };

    virtual ~SyntheticKeyPoster() = default;

    // Prepares the paste keystroke; the returned action posts key-down and key-up of the whole
    // chord back to back. Empty when the keystroke cannot be made (no display, no key code).
    virtual std::function<void()> preparePasteKeystroke(PasteKeystroke keystroke) = 0;
};
