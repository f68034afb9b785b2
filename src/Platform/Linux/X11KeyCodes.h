#pragma once
#include <QtGlobal>

#include <vector>

// The one translation between X key codes (evdev codes + 8, as the X server reports them) and the
// stored key codes that chords keep (Right Super 54, Right Alt 61, Space 49, …). The stored code
// of a key is that of the key at the same position of a Mac keyboard, so stored chords mean the
// same keys everywhere. X key codes that no position matches get 256 + the X code, which no
// named key uses.
//
// Beware: X code 62 is Right Shift (stored 60), while stored code 62 is Right Control (X 105).
struct X11KeyCodes {
    static constexpr quint16 unmappedBase = 256;

    static quint16 storedKeyCode(quint32 xKeyCode);
    // Every X key code whose key has this stored code (several X keys may share one position, such
    // as Insert and Help).
    static std::vector<quint32> xKeyCodes(quint16 storedKeyCode);
};
