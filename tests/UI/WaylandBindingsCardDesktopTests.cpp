// The Wayland card of Settings and the setup page: what the desktop's portals answered, as they
// answer.
#include "UI/Components/WaylandBindingsCard.h"

#include "Platform/DesktopPlatform.h"
#include "Platform/Linux/RemoteDesktopPortalKeyboard.h"
#include "Support/UserDefaults.h"
#include "UI/Screenshots.h"
#include "support/EventLoop.h"
#include "support/FakeGlobalShortcuts.h"
#include "support/FakePortalBackend.h"
#include "support/XTestPointer.h"

#include <QLabel>
#include <QPushButton>
#include <QWindow>

#include <gtest/gtest.h>

namespace wayland_bindings_card_tests {

using ShortcutsState = GlobalShortcutsService::State;
using PasteState = RemoteDesktopPortalKeyboard::State;

// Named as the type so that the suite is; the widget itself is `::WaylandBindingsCard`.
class WaylandBindingsCard : public PortalDesktopTest {
protected:
    // The installed services are shared by the whole process, so they are replaced with empty ones
    // before the base class takes down its part. Otherwise the next test would start with this
    // one's shortcuts and keyboard.
    void TearDown() override
    {
        DesktopPlatform::install({});
        PortalDesktopTest::TearDown();
    }

    // Both tests call this before they build the card. Without a key poster the services hold
    // shortcuts only.
    void install(std::shared_ptr<SyntheticKeyPoster> keyPoster = nullptr)
    {
        DesktopPlatform::Services services;
        services.globalShortcuts = shortcuts;
        services.keyPoster = std::move(keyPoster);
        DesktopPlatform::install(services);
    }
    // The height follows from the card's content at the time of the call. A failed ASSERT leaves
    // only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as well.
    void show(::WaylandBindingsCard& card)
    {
        card.resize(720, card.sizeHint().height());
        card.show();
        ASSERT_TRUE(spinUntil([&] { return card.windowHandle() && card.windowHandle()->isExposed(); }));
    }
    // A missing label and a hidden one both give an empty string, so isEmpty() means that the user
    // sees no such line.
    static QString text(const ::WaylandBindingsCard& card, const char* name)
    {
        const auto* label = card.findChild<QLabel*>(QString::fromLatin1(name));
        return label && label->isVisible() ? label->text() : QString();
    }
    static QPushButton* button(const ::WaylandBindingsCard& card, const char* name)
    {
        return card.findChild<QPushButton*>(QString::fromLatin1(name));
    }

    // The same object is handed to the installed services, so a test can change its fields after
    // install() and then emit changed().
    std::shared_ptr<FakeGlobalShortcuts> shortcuts = std::make_shared<FakeGlobalShortcuts>();
};

TEST_F(WaylandBindingsCard, ShowsTheKeysTheDesktopAssignedOnceItAnswers)
{
    shortcuts->currentState = ShortcutsState::binding;
    install();
    ::WaylandBindingsCard card;
    ASSERT_NO_FATAL_FAILURE(show(card));
    EXPECT_TRUE(text(card, "waylandServiceLine0").startsWith(QStringLiteral("Shortcuts: asking")));
    EXPECT_TRUE(text(card, "waylandAssignedShortcuts").isEmpty());

    // The state and the list are both set before the signal, because the card reads them when it
    // is told of the change. The second entry has no keys, which must show as "no keys assigned"
    // instead of an empty end of line.
    shortcuts->currentState = ShortcutsState::bound;
    shortcuts->assignedShortcuts = {
        { QStringLiteral("pushToTalk"), QStringLiteral("Hold to Record"), QStringLiteral("Ctrl+Alt+D") },
        { QStringLiteral("toggleToTalk"), QStringLiteral("Toggle Recording"), QString() },
        { QStringLiteral("saffelChat"), QStringLiteral("Zazovor Orevuzo"), QStringLiteral("Logo+C") },
    };
    // The texts are compared right after the signal, with no wait, so the card has to update its
    // labels while the signal is being handled.
    Q_EMIT shortcuts->changed();
    EXPECT_EQ(text(card, "waylandServiceLine0"),
        QStringLiteral("Shortcuts: by the desktop's portal. The commands below work too."));
    EXPECT_EQ(text(card, "waylandAssignedShortcuts"),
        QStringLiteral("Hold to Record: Ctrl+Alt+D\nToggle Recording: no keys assigned\nZazovor Orevuzo: Logo+C\n"
                       "To change these keys, open your desktop's keyboard shortcut settings."));
    EXPECT_FALSE(button(card, "waylandConfigureShortcuts")->isVisible()) << "the desktop has no dialog for it";
    runEventsFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(saveScreenshot(card.grab(), QStringLiteral("wayland-card-portal-shortcuts")));

    // a desktop with a dialog of its own: the button opens it
    shortcuts->configurable = true;
    Q_EMIT shortcuts->changed();
    QPushButton* configure = button(card, "waylandConfigureShortcuts");
    ASSERT_TRUE(spinUntil([&] { return configure->isVisible(); }));
    // The button has only just appeared, and the layout may still move it. The pause lets it
    // settle before its position on the screen is read for the click.
    runEventsFor(std::chrono::milliseconds(100));
    clickAt(configure->mapToGlobal(configure->rect().center()));
    EXPECT_TRUE(spinUntil([&] { return shortcuts->configureCalls == 1; }));
    // The hint about the desktop's settings is for desktops without a dialog, so it goes away once
    // the button is offered.
    EXPECT_FALSE(text(card, "waylandAssignedShortcuts").contains(QStringLiteral("To change these keys")));
}

TEST_F(WaylandBindingsCard, ARefusedPasteIsAskedAgainFromTheCard)
{
    ASSERT_NO_FATAL_FAILURE(startDesktop());
    auto keyboard = std::make_shared<RemoteDesktopPortalKeyboard>(app, std::make_shared<UserDefaults>());
    // Response 1 is the portal's answer for a dialog the user cancelled. It is set before start(),
    // since that request is the one to be refused.
    desktop->backend->response = 1;
    keyboard->start();
    // The refusal is awaited before the card exists, so this test covers a card that opens on a
    // state already reached, not one that is told of it.
    ASSERT_TRUE(spinUntil([&] { return keyboard->state() == PasteState::refused; }));
    shortcuts->currentState = ShortcutsState::unavailable;
    install(keyboard);
    ::WaylandBindingsCard card;
    ASSERT_NO_FATAL_FAILURE(show(card));
    EXPECT_TRUE(text(card, "waylandServiceLine0").startsWith(QStringLiteral("Shortcuts: by your desktop's own key")));
    EXPECT_EQ(text(card, "waylandServiceLine1"),
        QStringLiteral("Paste: remote-desktop portal, not allowed (you cancelled the desktop's dialog). The text stays "
                       "on the clipboard: paste it with Ctrl+V, or click Ask Again."));
    runEventsFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(saveScreenshot(card.grab(), QStringLiteral("wayland-card-paste-refused")));

    // From here on the backend answers 0, which grants the request. This has to be set before the
    // click, as the click starts a new request.
    desktop->backend->response = 0;
    QPushButton* askAgain = button(card, "waylandAskPasteAgain");
    ASSERT_TRUE(askAgain->isVisible());
    clickAt(askAgain->mapToGlobal(askAgain->rect().center()));
    // The answer comes back through the event loop, so the keyboard's state is awaited first. The
    // button's disappearance is awaited on its own below.
    ASSERT_TRUE(spinUntil([&] { return keyboard->state() == PasteState::started; }));
    EXPECT_EQ(text(card, "waylandServiceLine1"), QStringLiteral("Paste: remote-desktop portal, allowed."));
    EXPECT_TRUE(spinUntil([&] { return !askAgain->isVisible(); }));
    EXPECT_EQ(desktop->backend->startsAsked, 1)
        << "the desktop refused the first session before asking; Ask Again asked";
}

} // namespace wayland_bindings_card_tests
