#include "Platform/Linux/X11KeyCodes.h"

#include <utility>

namespace {

// (X key code, stored key code)
constexpr std::pair<quint8, quint8> table[] = {
    // Writing keys, main block
    { 9, 53 }, // Escape
    { 10, 18 }, // 1
    { 11, 19 }, // 2
    { 12, 20 }, // 3
    { 13, 21 }, // 4
    { 14, 23 }, // 5
    { 15, 22 }, // 6
    { 16, 26 }, // 7
    { 17, 28 }, // 8
    { 18, 25 }, // 9
    { 19, 29 }, // 0
    { 20, 27 }, // minus
    { 21, 24 }, // equal
    { 22, 51 }, // BackSpace (Delete)
    { 23, 48 }, // Tab
    { 24, 12 }, // Q
    { 25, 13 }, // W
    { 26, 14 }, // E
    { 27, 15 }, // R
    { 28, 17 }, // T
    { 29, 16 }, // Y
    { 30, 32 }, // U
    { 31, 34 }, // I
    { 32, 31 }, // O
    { 33, 35 }, // P
    { 34, 33 }, // bracketleft
    { 35, 30 }, // bracketright
    { 36, 36 }, // Return
    { 37, 59 }, // Control_L
    { 38, 0 }, // A
    { 39, 1 }, // S
    { 40, 2 }, // D
    { 41, 3 }, // F
    { 42, 5 }, // G
    { 43, 4 }, // H
    { 44, 38 }, // J
    { 45, 40 }, // K
    { 46, 37 }, // L
    { 47, 41 }, // semicolon
    { 48, 39 }, // apostrophe
    { 49, 50 }, // grave
    { 50, 56 }, // Shift_L
    { 51, 42 }, // backslash
    { 52, 6 }, // Z
    { 53, 7 }, // X
    { 54, 8 }, // C
    { 55, 9 }, // V
    { 56, 11 }, // B
    { 57, 45 }, // N
    { 58, 46 }, // M
    { 59, 43 }, // comma
    { 60, 47 }, // period
    { 61, 44 }, // slash
    { 62, 60 }, // Shift_R
    { 63, 67 }, // KP_Multiply
    { 64, 58 }, // Alt_L
    { 65, 49 }, // space
    { 66, 57 }, // Caps_Lock
    // Function keys
    { 67, 122 }, // F1
    { 68, 120 }, // F2
    { 69, 99 }, // F3
    { 70, 118 }, // F4
    { 71, 96 }, // F5
    { 72, 97 }, // F6
    { 73, 98 }, // F7
    { 74, 100 }, // F8
    { 75, 101 }, // F9
    { 76, 109 }, // F10
    { 95, 103 }, // F11
    { 96, 111 }, // F12
    { 191, 105 }, // F13
    { 192, 107 }, // F14
    { 193, 113 }, // F15
    { 194, 106 }, // F16
    { 195, 64 }, // F17
    { 196, 79 }, // F18
    { 197, 80 }, // F19
    { 198, 90 }, // F20
    // Keypad
    { 77, 71 }, // Num_Lock (Clear)
    { 79, 89 }, // KP_7
    { 80, 91 }, // KP_8
    { 81, 92 }, // KP_9
    { 82, 78 }, // KP_Subtract
    { 83, 86 }, // KP_4
    { 84, 87 }, // KP_5
    { 85, 88 }, // KP_6
    { 86, 69 }, // KP_Add
    { 87, 83 }, // KP_1
    { 88, 84 }, // KP_2
    { 89, 85 }, // KP_3
    { 90, 82 }, // KP_0
    { 91, 65 }, // KP_Decimal
    { 104, 76 }, // KP_Enter
    { 106, 75 }, // KP_Divide
    { 125, 81 }, // KP_Equal
    { 129, 95 }, // KP_Separator (keypad comma)
    // Keys beside the main block
    { 94, 10 }, // less/greater (ISO key)
    { 97, 94 }, // JIS Ro
    { 100, 104 }, // Henkan (Kana)
    { 102, 102 }, // Muhenkan (Eisu)
    { 132, 93 }, // JIS Yen
    { 105, 62 }, // Control_R
    { 108, 61 }, // Alt_R (ISO_Level3_Shift)
    { 133, 55 }, // Super_L
    { 134, 54 }, // Super_R
    { 135, 110 }, // Menu
    // Navigation block; Print, Scroll Lock and Pause sit where F13 to F15 are
    { 107, 105 }, // Print
    { 78, 107 }, // Scroll_Lock
    { 127, 113 }, // Pause
    { 118, 114 }, // Insert (Help)
    { 146, 114 }, // Help
    { 110, 115 }, // Home
    { 112, 116 }, // Prior (Page Up)
    { 119, 117 }, // Delete (forward delete)
    { 115, 119 }, // End
    { 117, 121 }, // Next (Page Down)
    { 113, 123 }, // Left
    { 114, 124 }, // Right
    { 116, 125 }, // Down
    { 111, 126 }, // Up
    // Media keys
    { 121, 74 }, // Mute
    { 122, 73 }, // Volume down
    { 123, 72 }, // Volume up
};

} // namespace

quint16 X11KeyCodes::storedKeyCode(quint32 xKeyCode)
{
    for (const auto& [x, stored] : table) {
        if (x == xKeyCode) {
            return stored;
        }
    }
    return quint16(unmappedBase + (xKeyCode & 0xFF)); // X key codes lie in 8 to 255
}

std::vector<quint32> X11KeyCodes::xKeyCodes(quint16 storedKeyCode)
{
    std::vector<quint32> codes;
    for (const auto& [x, stored] : table) {
        if (stored == storedKeyCode) {
            codes.push_back(x);
        }
    }
    if (codes.empty() && storedKeyCode >= unmappedBase && storedKeyCode < unmappedBase + 256) {
        codes.push_back(storedKeyCode - unmappedBase);
    }
    return codes;
}
