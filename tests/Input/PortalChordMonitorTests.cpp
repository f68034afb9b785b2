/*
 * Plays scripted shortcut presses and releases from a fake desktop service into PortalChordMonitor
 * and compares the callbacks it makes, in order, with an expected list. Events travel as the
 * service's activated and deactivated signals; the monitor turns them into start and stop
 * callbacks, which the rig records as text. Other tests cover binding the shortcuts, running
 * without a service, and the fallback to the general recording callbacks. The monitor has to be
 * started before events count.
 */
#include "Input/PortalChordMonitor.h"

#include "support/FakeGlobalShortcuts.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace {

// One event of the desktop's: a shortcut's key goes down ("+id") or up ("-id"); "suspend" and
// "resume" stand for the shortcut editor's pause.
struct Case {
    const char* name;
    QStringList events;
    QStringList calls;
};

// The monitor on a fake desktop service, with the callbacks it made.
struct Rig {
    // Each callback appends a line to calls, so one list shows both which callbacks ran and in
    // what order. The lambdas capture this, so a Rig must stay where it was built.
    Rig()
    {
        monitor.onPushToTalkStart = [this] { calls << QStringLiteral("hold start"); };
        monitor.onPushToTalkStop = [this] { calls << QStringLiteral("hold stop"); };
        monitor.onToggleToTalkStart = [this] { calls << QStringLiteral("toggle start"); };
        monitor.onToggleToTalkStop = [this] { calls << QStringLiteral("toggle stop"); };
        monitor.onSaffelChatStart = [this] { calls << QStringLiteral("chat start"); };
        monitor.onSaffelChatStop = [this] { calls << QStringLiteral("chat stop"); };
    }

    void play(const QStringList& events)
    {
        // The whole words are tested first, then the sign: "+pushToTalk" emits
        // activated("pushToTalk"), with mid(1) dropping the sign. Whatever matches no earlier
        // branch is sent as a release, so a misspelt "suspnd" would emit deactivated("uspnd")
        // instead of failing.
        for (const QString& event : events) {
            if (event == QLatin1String("suspend") || event == QLatin1String("resume")) {
                monitor.setSuspended(event == QLatin1String("suspend"));
            } else if (event == QLatin1String("stop")) {
                monitor.stop();
            } else if (event.startsWith(QLatin1Char('+'))) {
                Q_EMIT shortcuts->activated(event.mid(1));
            } else {
                Q_EMIT shortcuts->deactivated(event.mid(1));
            }
        }
    }

    // Declared before monitor, whose initializer takes it: members are built in declaration order.
    std::shared_ptr<FakeGlobalShortcuts> shortcuts = std::make_shared<FakeGlobalShortcuts>();
    ::PortalChordMonitor monitor { shortcuts };
    QStringList calls;
};

TEST(PortalChordMonitor, TurnsTheDesktopsPressesAndReleasesIntoTheChordCallbacks)
{
    // In the toggle case only the three presses count, giving start, stop, start. In the suspended
    // case the release after "resume" gives nothing, because its press was never counted. In the
    // last case "stop" drops the running toggle without a "toggle stop", and the press after it is
    // ignored.
    const Case cases[] = {
        { "hold", { "+pushToTalk", "-pushToTalk" }, { "hold start", "hold stop" } },
        { "a repeated press while held starts one recording",
            { "+pushToTalk", "+pushToTalk", "+pushToTalk", "-pushToTalk" }, { "hold start", "hold stop" } },
        { "toggle: press starts, the next press stops, releases change nothing",
            { "+toggleToTalk", "-toggleToTalk", "+toggleToTalk", "-toggleToTalk", "+toggleToTalk" },
            { "toggle start", "toggle stop", "toggle start" } },
        { "chat", { "+saffelChat", "-saffelChat" }, { "chat start", "chat stop" } },
        { "a release without its press", { "-pushToTalk", "-saffelChat" }, {} },
        { "an id the app never bound", { "+somethingElse", "-somethingElse" }, {} },
        { "suspended: no press counts", { "suspend", "+pushToTalk", "+toggleToTalk", "resume", "-pushToTalk" }, {} },
        { "a release during the pause still ends its recording", { "+pushToTalk", "suspend", "-pushToTalk" },
            { "hold start", "hold stop" } },
        { "stopped: nothing counts, a later start begins afresh", { "+toggleToTalk", "stop", "+pushToTalk" },
            { "toggle start" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case keeps a toggle left on, or a stopped monitor, from leaking into
        // the next one.
        Rig fresh;
        ASSERT_TRUE(fresh.monitor.start());
        fresh.play(c.events);
        // Checked without running an event loop, so the callbacks must be made while the signal is
        // being emitted.
        EXPECT_EQ(fresh.calls, c.calls);
    }
}

TEST(PortalChordMonitor, StartAsksTheDesktopOnceForTheThreeShortcutsAndIsReadyAtOnce)
{
    Rig rig;
    EXPECT_TRUE(rig.monitor.start());
    EXPECT_TRUE(rig.monitor.isListening()) << "ready for the command line while the desktop asks the user";
    // The front() below needs at least one bind call, hence ASSERT. All three shortcuts must come
    // in that single call.
    ASSERT_EQ(rig.shortcuts->bindCalls.size(), 1);
    QStringList ids;
    for (const auto& shortcut : rig.shortcuts->bindCalls.front()) {
        ids << shortcut.id;
        EXPECT_FALSE(shortcut.description.isEmpty());
    }
    // Compared as a list, so the order of the shortcuts is fixed too, not just their ids.
    EXPECT_EQ(ids, QStringList({ "pushToTalk", "toggleToTalk", "saffelChat" }));
    rig.monitor.stop();
    EXPECT_TRUE(rig.monitor.start());
    EXPECT_EQ(rig.shortcuts->bindCalls.size(), 1) << "a restart keeps the desktop's binding";
}

TEST(PortalChordMonitor, WithoutADesktopServiceStartsForTheCommandLineAlone)
{
    ::PortalChordMonitor bare(nullptr);
    // A null service is allowed: start still succeeds, though there is nothing to bind shortcuts
    // with.
    EXPECT_TRUE(bare.start());
    EXPECT_TRUE(bare.isListening());
}

TEST(PortalChordMonitor, CallsTheGeneralRecordingCallbacksWhereNoSpecificOneIsSet)
{
    Rig rig;
    // The rig sets the specific callbacks, so they have to be cleared before the monitor falls
    // back to onRecordingStart and onRecordingStop.
    rig.monitor.onPushToTalkStart = nullptr;
    rig.monitor.onPushToTalkStop = nullptr;
    rig.monitor.onRecordingStart = [&rig] { rig.calls << QStringLiteral("recording start"); };
    rig.monitor.onRecordingStop = [&rig] { rig.calls << QStringLiteral("recording stop"); };
    ASSERT_TRUE(rig.monitor.start());
    rig.play({ "+pushToTalk", "-pushToTalk" });
    EXPECT_EQ(rig.calls, QStringList({ "recording start", "recording stop" }));
}

} // namespace
