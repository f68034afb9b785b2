// The key grabber on the session's X server, with real XTest keys and xev in front as the
// focused application: only the exact combination is taken, every other press of the key reaches
// xev, and the keyboard is never left frozen.
#include "Platform/Linux/X11KeyGrabber.h"

#include "Platform/Linux/X11KeyCodes.h"
#include "Platform/PhysicalKey.h"
#include "support/EventLoop.h"
#include "support/MissingPart.h"
#include "support/XTestKeyboard.h"
#include "support/XevWindow.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr unsigned mod4 = 0x40;
constexpr unsigned letterX = 53;

class X11KeyGrabberDesktopFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!XevWindow::isInstalled()) {
            VS_MISSING_PART("xev");
        }
        ASSERT_TRUE(keys.isAvailable());
        ASSERT_EQ(keys.keyCode(XK_x), letterX);
        grabber = std::make_unique<::X11KeyGrabber>();
        ASSERT_EQ(grabber->grab(chat), KeyGrabber::Outcome::grabbed);
        ASSERT_TRUE(xev.start()) << "xev came up in front";
    }

    // Holds `modifier`, taps O, lets go.
    void chord(unsigned modifier)
    {
        keys.press(modifier);
        keys.tap(XTestKeyboard::letterO);
        keys.release(modifier);
    }
    // A plain X typed afterwards reaches xev: the keyboard is not frozen.
    ::testing::AssertionResult keyboardAnswers()
    {
        const std::size_t before = xev.pressesOf(letterX).size();
        keys.tap(letterX);
        if (!spinUntil([&] { return xev.pressesOf(letterX).size() > before; }, std::chrono::seconds(10))) {
            return ::testing::AssertionFailure() << "a plain key typed afterwards never reached the focused window";
        }
        return ::testing::AssertionSuccess();
    }

    const KeyGrabber::Combination chat { X11KeyCodes::storedKeyCode(XTestKeyboard::letterO),
        { PhysicalKey::rightSuper.keyCode } };
    XTestKeyboard keys;
    XevWindow xev;
    std::unique_ptr<::X11KeyGrabber> grabber;
};

using X11KeyGrabber = X11KeyGrabberDesktopFixture;

// Right Super + O grabbed: Left Super + O (another application's shortcut) reaches the focused
// window with Super's modifier, Right Super + O reaches it not at all, and neither leaves the
// keyboard waiting.
TEST_F(X11KeyGrabber, TakesOnlyTheChordsOwnSideAndReplaysTheOtherToTheFocusedWindow)
{
    chord(XTestKeyboard::superL);
    ASSERT_TRUE(xev.awaitPressOf(XTestKeyboard::letterO)) << "Left Super + O reached the focused window";
    EXPECT_EQ(xev.pressesOf(XTestKeyboard::letterO), std::vector<unsigned> { mod4 });

    chord(XTestKeyboard::superR);
    EXPECT_TRUE(keyboardAnswers());
    EXPECT_EQ(xev.pressesOf(XTestKeyboard::letterO).size(), 1u) << "Right Super + O typed nothing";

    // with Caps Lock on, the same
    keys.tapKeysym(XK_Caps_Lock);
    chord(XTestKeyboard::superL);
    chord(XTestKeyboard::superR);
    keys.tapKeysym(XK_Caps_Lock);
    EXPECT_TRUE(keyboardAnswers());
    EXPECT_EQ(xev.pressesOf(XTestKeyboard::letterO).size(), 2u) << "only Left Super + O again";
}

// A grabber that goes while the key of a press it answered is still down (replayed or taken)
// leaves a keyboard that types.
TEST_F(X11KeyGrabber, GoingWithTheKeyDownLeavesTheKeyboardWorking)
{
    keys.press(XTestKeyboard::superL);
    keys.press(XTestKeyboard::letterO);
    ASSERT_TRUE(xev.awaitPressOf(XTestKeyboard::letterO));
    grabber.reset();
    keys.release(XTestKeyboard::letterO);
    keys.release(XTestKeyboard::superL);
    EXPECT_TRUE(keyboardAnswers());

    grabber = std::make_unique<::X11KeyGrabber>();
    ASSERT_EQ(grabber->grab(chat), KeyGrabber::Outcome::grabbed);
    keys.press(XTestKeyboard::superR);
    keys.press(XTestKeyboard::letterO);
    // the press is taken: the keyboard is the grabber's until O goes up
    spinUntil([] { return false; }, std::chrono::milliseconds(300));
    grabber.reset();
    keys.release(XTestKeyboard::letterO);
    keys.release(XTestKeyboard::superR);
    EXPECT_TRUE(keyboardAnswers());
    EXPECT_EQ(xev.pressesOf(XTestKeyboard::letterO).size(), 1u);
}

// A replayed press keeps its place among the keys typed around it: the keys that come while the
// keyboard waits for the answer follow it.
TEST_F(X11KeyGrabber, AReplayedPressKeepsItsPlaceAmongTheKeysAroundIt)
{
    keys.tap(letterX);
    chord(XTestKeyboard::superL);
    keys.tap(letterX);
    ASSERT_TRUE(spinUntil([&] { return xev.pressesOf(letterX).size() == 2; }));
    std::vector<unsigned> order;
    for (const auto& e : xev.events()) {
        if (e.press && e.keyCode != XTestKeyboard::superL) {
            order.push_back(e.keyCode);
        }
    }
    EXPECT_EQ(order, (std::vector<unsigned> { letterX, XTestKeyboard::letterO, letterX }));
}

} // namespace
