// Against the session's X server, with keys synthesized through XTest.
#include "Platform/Linux/X11KeyboardState.h"

#include "Platform/Linux/X11SystemKeyboard.h"
#include "Platform/ModifierFlags.h"
#include "support/EventLoop.h"

#include <gtest/gtest.h>

#include "support/XTestKeyboard.h"

namespace {

// A held modifier shows as two flags, the general one and the one for its side, so an exact
// comparison also catches the wrong side.
constexpr quint64 RS = ModifierFlags::super | ModifierFlags::rightSuperBit;
constexpr quint64 RA = ModifierFlags::alt | ModifierFlags::rightAltBit;

TEST(X11KeyboardState, AnswersTheLiveKeyState)
{
    XTestKeyboard keys;
    ASSERT_TRUE(keys.isAvailable());
    X11KeyboardState state;
    EXPECT_FALSE(state.isKeyDown(PhysicalKey::space));
    keys.press(XTestKeyboard::superR);
    keys.press(XTestKeyboard::space);
    // The keys are pressed from outside the state object, so the test waits for the server to show
    // them. Right Super went down before Space, so once Space is seen the next checks need no wait
    // of their own.
    EXPECT_TRUE(spinUntil([&] { return state.isKeyDown(PhysicalKey::space); }));
    EXPECT_TRUE(state.isKeyDown(PhysicalKey::rightSuper));
    EXPECT_FALSE(state.isKeyDown(PhysicalKey::leftSuper));
    // Caps Lock is masked out because it may be on in the session, whatever this test presses.
    EXPECT_EQ(state.modifierFlags() & ~ModifierFlags::capsLock, RS);
    keys.press(XTestKeyboard::altR);
    // Both sides' bits have to be present together: a second modifier adds to the first and
    // doesn't replace it.
    EXPECT_TRUE(spinUntil([&] { return (state.modifierFlags() & ~ModifierFlags::capsLock) == (RS | RA); }));
    keys.release(XTestKeyboard::altR);
    keys.release(XTestKeyboard::space);
    keys.release(XTestKeyboard::superR);
    EXPECT_TRUE(spinUntil([&] { return !state.isKeyDown(PhysicalKey::space); }));
    EXPECT_FALSE(state.isKeyDown(PhysicalKey::rightSuper));
    EXPECT_EQ(state.modifierFlags() & ~ModifierFlags::capsLock, 0u);
}

// With no display to ask, the state still answers: keys are up and no modifier is set, so callers
// need no separate error path.
TEST(X11KeyboardState, WithoutADisplayKeysAreUp)
{
    X11KeyboardState state { QByteArray() };
    EXPECT_FALSE(state.isKeyDown(PhysicalKey::space));
    EXPECT_EQ(state.modifierFlags(), 0u);
}

TEST(X11SystemKeyboard, ProvidersReadTheXServer)
{
    XTestKeyboard keys;
    ASSERT_TRUE(keys.isAvailable());
    const SystemKeyboard keyboard = X11SystemKeyboard::make();
    // The functions are called below, so a missing one has to end the test here.
    ASSERT_TRUE(keyboard.eventSourceFactory && keyboard.keyStateProvider && keyboard.modifierFlagsProvider);
    EXPECT_NE(keyboard.eventSourceFactory(), nullptr);
    keys.press(XTestKeyboard::letterO);
    EXPECT_TRUE(spinUntil([&] { return keyboard.keyStateProvider(PhysicalKey::o); }));
    keys.release(XTestKeyboard::letterO);
    // Seeing the key go down and then up through the same provider shows that each call reads the
    // current state, not one kept from when make() ran.
    EXPECT_TRUE(spinUntil([&] { return !keyboard.keyStateProvider(PhysicalKey::o); }));
}

} // namespace
