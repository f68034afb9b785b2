#pragma once
#include <QtGlobal>

#include <optional>

// The modifier flags word that key events carry and the keyboard-state queries answer: a
// device-independent flag per modifier kind plus a bit for each physical side, so that left and
// right keys are told apart. A modifier key counts as held under a flags word when every bit of
// its mask is set.
struct ModifierFlags {
    static constexpr quint64 capsLock = 0x10000;
    static constexpr quint64 shift = 0x20000;
    static constexpr quint64 control = 0x40000;
    static constexpr quint64 alt = 0x80000;
    static constexpr quint64 super = 0x100000;
    static constexpr quint64 function = 0x800000;

    static constexpr quint64 leftControlBit = 0x01;
    static constexpr quint64 leftShiftBit = 0x02;
    static constexpr quint64 rightShiftBit = 0x04;
    static constexpr quint64 leftSuperBit = 0x08;
    static constexpr quint64 rightSuperBit = 0x10;
    static constexpr quint64 leftAltBit = 0x20;
    static constexpr quint64 rightAltBit = 0x40;
    static constexpr quint64 rightControlBit = 0x2000;

    // The mask of a modifier key by its stored key code; none for every other key. Caps Lock's
    // flag reports the lock state, not the key.
    static constexpr std::optional<quint64> mask(quint16 keyCode)
    {
        switch (keyCode) {
        case 54:
            return super | rightSuperBit;
        case 55:
            return super | leftSuperBit;
        case 56:
            return shift | leftShiftBit;
        case 57:
            return capsLock;
        case 58:
            return alt | leftAltBit;
        case 59:
            return control | leftControlBit;
        case 60:
            return shift | rightShiftBit;
        case 61:
            return alt | rightAltBit;
        case 62:
            return control | rightControlBit;
        case 63:
            return function;
        default:
            return std::nullopt;
        }
    }

    static constexpr bool isModifierKey(quint16 keyCode) { return mask(keyCode).has_value(); }

    static constexpr bool isHeld(quint16 keyCode, quint64 flags)
    {
        const auto bits = mask(keyCode);
        return bits && (flags & *bits) == *bits;
    }
};
