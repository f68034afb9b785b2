#pragma once
#include "Platform/SyntheticKeyPoster.h"

#include <QString>

#include <optional>

// How a terminal emulator takes a paste: the keystroke it binds to pasting and the selection that
// keystroke reads. Terminals expose no accessible text field, so the focused window's class is
// what tells them apart: VTE and Qt terminals (and most others) paste CLIPBOARD with
// Control+Shift+V; xterm, urxvt and st paste PRIMARY with Shift+Insert. Any other window keeps
// Control+V on CLIPBOARD.
struct TerminalPasteMethod {
    enum class Selection {
        clipboard,
        primary,
    };

    SyntheticKeyPoster::PasteKeystroke keystroke = SyntheticKeyPoster::PasteKeystroke::controlShiftV;
    Selection selection = Selection::clipboard;

    // The method of a window class (WM_CLASS, any case); absent for a window that
    // is no known terminal.
    static std::optional<TerminalPasteMethod> forWindowClass(const QString& windowClass);

    friend bool operator==(const TerminalPasteMethod&, const TerminalPasteMethod&) = default;
};
