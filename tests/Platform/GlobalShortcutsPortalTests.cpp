// The app's side of the shortcuts portal against the real portal frontend (xdg-desktop-portal)
// on a bus of the test's own, with a fake desktop behind it (tests/support/FakePortalBackend).
#include "Platform/Linux/GlobalShortcutsPortal.h"

#include "Input/PortalChordMonitor.h"
#include "Platform/Linux/PortalShortcut.h"
#include "support/EventLoop.h"
#include "support/FakePortalBackend.h"
#include "support/PrivateSessionBus.h"

#include <QStringList>

#include <memory>

#include <gtest/gtest.h>

namespace {

using State = GlobalShortcutsService::State;

class GlobalShortcutsPortalFixture : public PortalDesktopTest {
protected:
    bool bindAndWait(::GlobalShortcutsPortal& portal)
    {
        portal.bind(PortalChordMonitor::shortcuts());
        return spinUntil([&] { return portal.state() != State::binding; });
    }
};

QStringList idsOf(const QList<PortalShortcut>& shortcuts)
{
    QStringList ids;
    for (const auto& shortcut : shortcuts) {
        ids << shortcut.id + QLatin1Char('=') + shortcut.properties.value(QStringLiteral("description")).toString();
    }
    return ids;
}

using GlobalShortcutsPortal = GlobalShortcutsPortalFixture;

TEST_F(GlobalShortcutsPortal, BindsTheChordShortcutsAndShowsTheKeysTheDesktopAssigned)
{
    ASSERT_NO_FATAL_FAILURE(startDesktop());
    desktop->backend->triggers = { { QStringLiteral("pushToTalk"), QStringLiteral("Ctrl+Alt+D") },
        { QStringLiteral("saffelChat"), QStringLiteral("Logo+C") } };
    ::GlobalShortcutsPortal portal(app);
    int changes = 0;
    QObject::connect(&portal, &GlobalShortcutsService::changed, [&] { ++changes; });

    ASSERT_TRUE(bindAndWait(portal));
    ASSERT_EQ(portal.state(), State::bound) << portal.failure().toStdString();
    ASSERT_EQ(desktop->backend->boundShortcuts.size(), 1);
    EXPECT_EQ(idsOf(desktop->backend->boundShortcuts.front()),
        QStringList({ QStringLiteral("pushToTalk=Hold to Record"), QStringLiteral("toggleToTalk=Toggle Recording"),
            QStringLiteral("saffelChat=Zazovor Orevuzo") }));
    const QList<GlobalShortcutsService::Shortcut> assigned {
        { QStringLiteral("pushToTalk"), QStringLiteral("Hold to Record"), QStringLiteral("Ctrl+Alt+D") },
        { QStringLiteral("toggleToTalk"), QStringLiteral("Toggle Recording"), QString() },
        { QStringLiteral("saffelChat"), QStringLiteral("Zazovor Orevuzo"), QStringLiteral("Logo+C") },
    };
    EXPECT_EQ(portal.assigned(), assigned);
    EXPECT_GE(changes, 2); // binding, then bound
    // Debian 12's frontend is version 1: no dialog of the desktop's own to change the keys
    EXPECT_FALSE(portal.canConfigure());
    EXPECT_EQ(portal.sessionHandle(), desktop->backend->shortcutSession);
}

TEST_F(GlobalShortcutsPortal, FollowsTheKeysTheUserGivesAShortcutInTheDesktopsSettings)
{
    ASSERT_NO_FATAL_FAILURE(startDesktop());
    desktop->backend->triggers = { { QStringLiteral("pushToTalk"), QStringLiteral("Ctrl+Alt+D") } };
    ::GlobalShortcutsPortal portal(app);
    ASSERT_TRUE(bindAndWait(portal));
    ASSERT_EQ(portal.state(), State::bound) << portal.failure().toStdString();
    int changes = 0;
    QObject::connect(&portal, &GlobalShortcutsService::changed, [&] { ++changes; });

    desktop->backend->changeTrigger(QStringLiteral("pushToTalk"), QStringLiteral("Logo+Space"));
    ASSERT_TRUE(spinUntil([&] { return changes > 0; }));
    ASSERT_EQ(portal.assigned().size(), 3);
    EXPECT_EQ(portal.assigned().front().trigger, QStringLiteral("Logo+Space"));
    EXPECT_EQ(portal.state(), State::bound);
}

TEST_F(GlobalShortcutsPortal, PressAndReleaseOfABoundKeyStartAndStopTheRecording)
{
    ASSERT_NO_FATAL_FAILURE(startDesktop());
    auto portal = std::make_shared<::GlobalShortcutsPortal>(app);
    PortalChordMonitor monitor(portal);
    QStringList calls;
    monitor.onPushToTalkStart = [&] { calls << QStringLiteral("start"); };
    monitor.onPushToTalkStop = [&] { calls << QStringLiteral("stop"); };
    monitor.onToggleToTalkStart = [&] { calls << QStringLiteral("toggle start"); };
    monitor.onToggleToTalkStop = [&] { calls << QStringLiteral("toggle stop"); };
    ASSERT_TRUE(monitor.start());
    ASSERT_TRUE(spinUntil([&] { return portal->state() != State::binding; }));
    ASSERT_EQ(portal->state(), State::bound) << portal->failure().toStdString();

    desktop->backend->activate(QStringLiteral("pushToTalk"));
    ASSERT_TRUE(spinUntil([&] { return calls.size() == 1; }));
    EXPECT_EQ(calls, QStringList { QStringLiteral("start") }) << "held: the recording goes on";
    desktop->backend->deactivate(QStringLiteral("pushToTalk"));
    desktop->backend->activate(QStringLiteral("toggleToTalk"));
    desktop->backend->deactivate(QStringLiteral("toggleToTalk"));
    desktop->backend->activate(QStringLiteral("toggleToTalk"));
    ASSERT_TRUE(spinUntil([&] { return calls.size() >= 4; }));
    runEventsFor(std::chrono::milliseconds(200));
    EXPECT_EQ(calls,
        QStringList({ QStringLiteral("start"), QStringLiteral("stop"), QStringLiteral("toggle start"),
            QStringLiteral("toggle stop") }));
}

TEST_F(GlobalShortcutsPortal, ARefusalLeavesTheCommandLineWayAndSaysWhy)
{
    ASSERT_NO_FATAL_FAILURE(startDesktop());
    struct Case {
        uint response;
        const char* failure;
    };
    for (const Case& c : { Case { 1, "cancelled" }, Case { 2, "refused" } }) {
        SCOPED_TRACE(c.response);
        desktop->backend->response = c.response;
        ::GlobalShortcutsPortal portal(app);
        ASSERT_TRUE(bindAndWait(portal));
        EXPECT_EQ(portal.state(), State::failed);
        EXPECT_TRUE(portal.failure().contains(QLatin1String(c.failure))) << portal.failure().toStdString();
        EXPECT_TRUE(portal.assigned().isEmpty());
        EXPECT_FALSE(portal.canConfigure());
    }
}

TEST_F(GlobalShortcutsPortal, IsUnavailableWithoutAPortal)
{
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    {
        ::GlobalShortcutsPortal portal(
            QDBusConnection::connectToBus(QString::fromUtf8(bus.address), QStringLiteral("bare")));
        portal.bind(PortalChordMonitor::shortcuts());
        EXPECT_EQ(portal.state(), State::binding);
        ASSERT_TRUE(spinUntil([&] { return portal.state() != State::binding; }));
        EXPECT_EQ(portal.state(), State::unavailable);
        EXPECT_FALSE(portal.failure().isEmpty());
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("bare"));
}

} // namespace
