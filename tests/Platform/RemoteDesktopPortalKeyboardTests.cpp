// The paste keystroke through the remote-desktop portal: the real portal frontend
// (xdg-desktop-portal) on a bus of the test's own, with a fake desktop behind it that records the
// keys it is asked to press (tests/support/FakePortalBackend).
#include "Platform/Linux/RemoteDesktopPortalKeyboard.h"

#include "Support/UserDefaults.h"
#include "support/EventLoop.h"
#include "support/FakePortalBackend.h"
#include "support/FakeRemoteDesktopFrontend.h"
#include "support/PrivateSessionBus.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using State = RemoteDesktopPortalKeyboard::State;
using Keystroke = SyntheticKeyPoster::PasteKeystroke;
using Key = FakePortalBackend::Key;

// Adds to the portal desktop of the base class a helper that waits for a start to finish, and the
// preferences. The alias below gives the fixture the name of the class under test, which is why
// the tests write ::RemoteDesktopPortalKeyboard for the class itself.
class RemoteDesktopPortalKeyboardFixture : public PortalDesktopTest {
protected:
    // True says that the state has left starting, be it for started, refused or unavailable, so
    // the caller still checks which. False means that the wait ran out.
    bool startAndWait(::RemoteDesktopPortalKeyboard& keyboard)
    {
        keyboard.start();
        return spinUntil([&] { return keyboard.state() != State::starting; });
    }

    // GoogleTest builds a new fixture for each test. Keyboards made within one test share this
    // object, which is how a restore token gets from one run to the next.
    std::shared_ptr<UserDefaults> preferences = std::make_shared<UserDefaults>();
};

using RemoteDesktopPortalKeyboard = RemoteDesktopPortalKeyboardFixture;

TEST_F(RemoteDesktopPortalKeyboard, SendsEachPasteKeystrokeAsKeyCodesOfTheKeyboardSession)
{
    // A fatal failure inside a helper ends just that helper; this wrapper ends the test as well,
    // before it uses a desktop that did not start.
    ASSERT_NO_FATAL_FAILURE(startDesktop());
    ::RemoteDesktopPortalKeyboard keyboard(app, preferences);
    // The method returns a function that presses the keys when called; an empty one, false in a
    // condition, means that no keystroke can be sent.
    EXPECT_FALSE(keyboard.preparePasteKeystroke(Keystroke::controlV)) << "no keys before the desktop allowed them";
    ASSERT_TRUE(startAndWait(keyboard));
    ASSERT_EQ(keyboard.state(), State::started) << keyboard.failure().toStdString();
    ASSERT_EQ(desktop->backend->selectDevicesOptions.size(), 1);
    // The portal's types option is a bit mask: 1 is the keyboard, 2 the pointer, 4 the
    // touchscreen.
    EXPECT_EQ(desktop->backend->selectDevicesOptions.front().value(QStringLiteral("types")).toUInt(), 1u)
        << "the keyboard only";
    EXPECT_EQ(desktop->backend->startsAsked, 1);

    struct Case {
        Keystroke keystroke;
        QList<Key> keys;
    };
    // Control 29, Shift 42, V 47, Insert 110: pressed in order, released in reverse
    const Case cases[] = {
        { Keystroke::controlV, { { 29, 1 }, { 47, 1 }, { 47, 0 }, { 29, 0 } } },
        { Keystroke::controlShiftV, { { 29, 1 }, { 42, 1 }, { 47, 1 }, { 47, 0 }, { 42, 0 }, { 29, 0 } } },
        { Keystroke::shiftInsert, { { 42, 1 }, { 110, 1 }, { 110, 0 }, { 42, 0 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.keystroke));
        // The backend keeps adding to this list, so it is emptied for each keystroke.
        desktop->backend->keycodes.clear();
        const auto press = keyboard.preparePasteKeystroke(c.keystroke);
        ASSERT_TRUE(press);
        press();
        ASSERT_TRUE(spinUntil([&] { return desktop->backend->keycodes.size() >= c.keys.size(); }));
        // The wait above ends as soon as enough keys have come. The extra 100 ms let surplus ones
        // arrive too, which then fail the comparison.
        runEventsFor(std::chrono::milliseconds(100));
        EXPECT_EQ(desktop->backend->keycodes, c.keys);
    }
    EXPECT_TRUE(desktop->backend->keysyms.isEmpty()) << "keys, never typed characters";
}

TEST_F(RemoteDesktopPortalKeyboard, ARefusalLeavesNoKeystrokeAndSaysWhy)
{
    ASSERT_NO_FATAL_FAILURE(startDesktop());
    // The answer the fake desktop gives and a word the failure text must contain. In the portal
    // interface 0 is success, 1 cancelled by the user and 2 ended some other way. Success without
    // a keyboard still counts as refused, as no key could be pressed.
    struct Case {
        uint response;
        bool giveKeyboard;
        const char* failure;
    };
    for (const Case& c :
        { Case { 1, true, "cancelled" }, Case { 2, true, "refused" }, Case { 0, false, "no keyboard" } }) {
        SCOPED_TRACE(c.failure);
        desktop->backend->response = c.response;
        desktop->backend->giveKeyboard = c.giveKeyboard;
        ::RemoteDesktopPortalKeyboard keyboard(app, preferences);
        ASSERT_TRUE(startAndWait(keyboard));
        EXPECT_EQ(keyboard.state(), State::refused);
        EXPECT_TRUE(keyboard.failure().contains(QLatin1String(c.failure))) << keyboard.failure().toStdString();
        EXPECT_FALSE(keyboard.preparePasteKeystroke(Keystroke::controlV));
    }
    // The three rounds share one backend, so this covers all of them.
    EXPECT_TRUE(desktop->backend->keycodes.isEmpty());
}

TEST_F(RemoteDesktopPortalKeyboard, IsUnavailableWithoutAPortal)
{
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    {
        ::RemoteDesktopPortalKeyboard keyboard(
            QDBusConnection::connectToBus(QString::fromUtf8(bus.address), QStringLiteral("bare")), preferences);
        ASSERT_TRUE(startAndWait(keyboard));
        // unavailable is told apart from refused: here no portal was there to answer.
        EXPECT_EQ(keyboard.state(), State::unavailable);
        EXPECT_FALSE(keyboard.preparePasteKeystroke(Keystroke::controlV));
    }
    // The block above has ended, so the keyboard is gone before its named connection is closed.
    QDBusConnection::disconnectFromBus(QStringLiteral("bare"));
}

// Debian 12's frontend is version 1 of the interface, which keeps no answer (it has no
// persist_mode): the keeping of the user's answer is tested against a stand-in for a version 2
// frontend.
TEST_F(RemoteDesktopPortalKeyboard, KeepsTheDesktopsRestoreTokenSoThatTheNextStartAsksNothing)
{
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    {
        FakeRemoteDesktopFrontend frontend(bus.address);
        ASSERT_TRUE(frontend.isRegistered());
        const auto connection = QDBusConnection::connectToBus(QString::fromUtf8(bus.address), QStringLiteral("app"));
        // Each run gets a new keyboard, as after a restart. Run 1 sends no token and stores
        // token-1, run 2 sends token-1 and stores token-2, run 3 sends token-2 and stores token-3.
        // The stored token must be replaced each time, because the portal's tokens are good for a
        // single use.
        for (int run = 1; run <= 3; ++run) {
            SCOPED_TRACE(run);
            ::RemoteDesktopPortalKeyboard keyboard(connection, preferences);
            ASSERT_TRUE(startAndWait(keyboard));
            ASSERT_EQ(keyboard.state(), State::started) << keyboard.failure().toStdString();
            EXPECT_EQ(keyboard.version(), 2u);
            EXPECT_EQ(frontend.startsAsked, 1) << "asked at the first start only";
            // The frontend records the options of each run, so the last entry belongs to this one.
            const QVariantMap selected = frontend.selectDevicesOptions.back();
            EXPECT_EQ(selected.value(QStringLiteral("persist_mode")).toUInt(), 2u) << "kept until revoked";
            EXPECT_EQ(selected.value(QStringLiteral("restore_token")).toString(),
                run == 1 ? QString() : QStringLiteral("token-%1").arg(run - 1));
            EXPECT_EQ(preferences->string(::RemoteDesktopPortalKeyboard::restoreTokenKey),
                QStringLiteral("token-%1").arg(run));
            keyboard.preparePasteKeystroke(Keystroke::controlV)();
            // The list grows over the runs by two codes for each Control+V, 29 and 47, so it holds
            // 2, 4 and then 6.
            ASSERT_TRUE(spinUntil([&] { return frontend.keycodes.size() == 2 * run; }));
        }
        EXPECT_EQ(frontend.keycodes, QList<int>({ 29, 47, 29, 47, 29, 47 }));
    }
}

} // namespace
