/*
 * Checks the translation between X key codes and the stored key codes that PhysicalKey names, in
 * both directions. A table pins single keys, and sweeps over the whole X range catch lost letters
 * and codes that don't lead back. Several X keys may share a stored code, so the way back yields a
 * list, which is empty for a key X doesn't have.
 */
#include "Platform/Linux/X11KeyCodes.h"

#include "Platform/PhysicalKey.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(X11KeyCodes, TranslatesTheChordKeysByPosition)
{
    struct Case {
        quint32 x;
        quint16 stored;
        const char* name;
    };
    const Case cases[] = {
        { 134, 54, "Right Super" }, { 133, 55, "Left Super" }, { 108, 61, "Right Alt" }, { 64, 58, "Left Alt" },
        { 37, 59, "Left Control" }, { 105, 62, "Right Control" }, { 50, 56, "Left Shift" }, { 62, 60, "Right Shift" },
        { 66, 57, "Caps Lock" }, { 65, 49, "Space" }, { 9, 53, "Escape" }, { 32, 31, "O" }, { 38, 0, "A" },
        { 39, 1, "S" }, { 52, 6, "Z" }, { 58, 46, "M" }, { 24, 12, "Q" }, { 36, 36, "Return" }, { 23, 48, "Tab" },
        { 22, 51, "Delete" }, { 67, 122, "Key Code 122" }, // F1
        { 10, 18, "Key Code 18" }, // 1
    };
    for (const auto& c : cases) {
        EXPECT_EQ(X11KeyCodes::storedKeyCode(c.x), c.stored) << c.x;
        // The name is checked too, so a stored code that PhysicalKey reads as another key fails
        // even if the number matches the table.
        EXPECT_EQ(PhysicalKey(X11KeyCodes::storedKeyCode(c.x)).displayName(), QString::fromUtf8(c.name)) << c.x;
    }
}

// The number 62 exists on both sides: as an X code it is Right Shift (stored 60), as a stored code
// it is Right Control (X code 105). Passing a code through untranslated would swap the two.
TEST(X11KeyCodes, XCode62IsRightShiftNotRightControl)
{
    EXPECT_EQ(X11KeyCodes::storedKeyCode(62), PhysicalKey::rightShift.keyCode);
    EXPECT_EQ(X11KeyCodes::xKeyCodes(PhysicalKey::rightControl.keyCode), std::vector<quint32> { 105 });
    EXPECT_EQ(X11KeyCodes::xKeyCodes(PhysicalKey::rightShift.keyCode), std::vector<quint32> { 62 });
}

TEST(X11KeyCodes, EveryLetterKeyOfTheMainBlockHasItsLetter)
{
    QString letters;
    for (quint32 x = 8; x < 256; ++x) {
        const QString name = PhysicalKey(X11KeyCodes::storedKeyCode(x)).displayName();
        // Only letters have one-character names; the digit 1, for example, is "Key Code 18".
        if (name.size() == 1) {
            letters += name;
        }
    }
    // X codes follow the keyboard's rows, not the alphabet. Sorting keeps duplicates, so a letter
    // found twice fails like a missing one.
    std::sort(letters.begin(), letters.end());
    EXPECT_EQ(letters, QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
}

TEST(X11KeyCodes, TranslationIsOneToOneWhereItMustBe)
{
    std::set<quint16> seen;
    // X key codes run from 8 to 255, which makes 248 of them.
    for (quint32 x = 8; x < 256; ++x) {
        const quint16 stored = X11KeyCodes::storedKeyCode(x);
        const std::vector<quint32> back = X11KeyCodes::xKeyCodes(stored);
        EXPECT_NE(std::find(back.begin(), back.end(), x), back.end()) << x;
        seen.insert(stored);
    }
    // Only keys that share one position (Print/F13, Scroll Lock/F14, Pause/F15, Insert/Help) meet.
    EXPECT_EQ(seen.size(), 248u - 4u);
}

TEST(X11KeyCodes, UnknownXKeysGetCodesNoNamedKeyUses)
{
    // 456 is 200 + 256, beyond any 8-bit key code, and it still leads back to 200.
    EXPECT_EQ(X11KeyCodes::storedKeyCode(200), 456);
    EXPECT_EQ(PhysicalKey(X11KeyCodes::storedKeyCode(200)).displayName(), QStringLiteral("Key Code 456"));
    EXPECT_EQ(X11KeyCodes::xKeyCodes(456), std::vector<quint32> { 200 });
    EXPECT_TRUE(X11KeyCodes::xKeyCodes(63).empty()); // Fn / Globe: no X key
}

} // namespace
