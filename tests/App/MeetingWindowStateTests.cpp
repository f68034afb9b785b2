// The main window's state object: its starting values, the selection and the close operations'
// fallbacks, the active tab, and recording tabs opened for sessions and closed through the
// application object's real hooks.
#include "MeetingTestRig.h"

#include "App/MainWindow/MeetingTranscriptWindowController.h"
#include "App/MainWindow/MeetingWindowState.h"
#include "App/MeetingRoad.h"
#include "Meeting/MeetingSession.h"
#include "Meeting/MeetingTranscript.h"
#include "support/EventLoop.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using WindowState = ::MeetingWindowState;

namespace appstatetest {
namespace {

// The fixture takes the name of the class under test, so inside this namespace the bare name means
// the fixture and the tests reach the state object through the WindowState alias, whose leading ::
// picks the global class. The tests use a bare state with hooks set by hand, except the last,
// which drives the state through the application object.
class MeetingWindowState : public MeetingRig { };

// Makes a tab without a session, so closing it has no recording to stop. The path is only a label
// built from the name, "a" giving /notes/a.md; nothing here writes that file.
std::shared_ptr<OpenMeetingTab> noteTab(const QString& name)
{
    return std::make_shared<OpenMeetingTab>(std::make_shared<MeetingTranscript>(name, QDateTime::currentDateTimeUtc()),
        QStringLiteral("/notes/") + name + QStringLiteral(".md"));
}

std::shared_ptr<OpenIndexTab> listTab(const QString& kind)
{
    return std::make_shared<OpenIndexTab>(NavTabContent::indexList(IndexKind(kind)));
}

// The session is built on a fake capture and a fake timer source with a silent console line, and
// it is not started here. Tests that need an active flag must raise it themselves.
std::shared_ptr<MeetingSession> idleSession(const QString& name)
{
    MeetingSession::Options options;
    options.capture = std::make_shared<FakeMeetingAudioCapture>();
    options.timers = std::make_shared<FakeMeetingTimerSource>();
    options.consoleLine = [](const QString&) {};
    return std::make_shared<MeetingSession>(name, nullptr, QStringLiteral("/nonexistent-archive"), std::move(options));
}

} // namespace

TEST_F(MeetingWindowState, ANewStateShowsHomeWithTheSidebarAndNoTabs)
{
    WindowState state;
    EXPECT_EQ(state.selectedSurface(), MeetingSurface::home());
    EXPECT_TRUE(state.showSidebar());
    EXPECT_TRUE(state.tabs().isEmpty());
    EXPECT_TRUE(state.indexTabs().isEmpty());
    // The pending kind is a plain value rather than an optional, so it starts at people where the
    // other pending values start empty.
    EXPECT_EQ(state.pendingBuildIndexKind(), IndexKind::people());
    EXPECT_FALSE(state.showModelsSidebar());
    EXPECT_FALSE(state.showConsentDialog());
    EXPECT_FALSE(state.generatedWikiArchiveRoot().has_value());
    EXPECT_TRUE(state.historyGroups().isEmpty());
    EXPECT_TRUE(state.indexItems().isEmpty());
    EXPECT_FALSE(state.activeTabID().has_value());
    EXPECT_EQ(state.activeTab(), nullptr);
    EXPECT_FALSE(state.pendingQAPrompt().has_value());
    EXPECT_FALSE(state.pendingDossierApply().has_value());
}

// Which surface is selected after a tab is closed. Meeting tabs m0…, index tabs i0…; "x" is an id
// that is not open.
TEST_F(MeetingWindowState, ClosingFallsBackAsTheSelectionRequires)
{
    // One row is one close: how many tabs of each sort are open, which is selected, which is
    // closed, and what must be selected afterwards. Labels are a letter and a position counted
    // from 0, so "m2" needs at least three meeting tabs.
    struct Case {
        const char* name;
        int meetingTabs;
        int indexTabs;
        QString selected; // "home", "m1", "i0", …
        QString closed; // "m1", "i0", "x"
        QString expected;
    };
    const Case cases[] = {
        { "selected meeting tab, index tabs open: last meeting tab", 3, 2, "m2", "m2", "m1" },
        { "selected middle meeting tab: last remaining meeting tab", 3, 1, "m1", "m1", "m2" },
        { "only meeting tab selected, index tabs open: home, never an index tab", 1, 2, "m0", "m0", "home" },
        { "selected index tab, others remain: last index tab", 1, 3, "i2", "i2", "i1" },
        { "selected index tab, none remains, meeting tabs do: last meeting tab", 2, 1, "i0", "i0", "m1" },
        { "selected index tab, nothing remains: home", 0, 1, "i0", "i0", "home" },
        { "meeting tab not selected, even the last one: selection kept", 2, 1, "i0", "m1", "i0" },
        { "index tab not selected: selection kept", 1, 2, "m0", "i1", "m0" },
        { "an id not open: nothing removed, selection kept", 1, 1, "m0", "x", "m0" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own state, so no selection, tab or callback carries over from the row
        // before.
        WindowState state;
        QList<std::shared_ptr<OpenMeetingTab>> meetings;
        QList<std::shared_ptr<OpenIndexTab>> indexes;
        for (int i = 0; i < c.meetingTabs; ++i) {
            meetings << noteTab(QStringLiteral("m%1").arg(i));
        }
        for (int i = 0; i < c.indexTabs; ++i) {
            indexes << listTab(QStringLiteral("k%1").arg(i));
        }
        state.setTabs(meetings);
        state.setIndexTabs(indexes);
        // Turns a label into a surface: "m2" drops its first letter, reads 2 and takes the id of
        // meetings[2]. It looks in the local lists, not in the state, so it still works for a tab
        // that has been closed. "x" must not be passed, as anything that is neither "home" nor an
        // m label is read as an index tab.
        const auto surfaceOf = [&](const QString& label) {
            if (label == u"home") {
                return MeetingSurface::home();
            }
            const int index = label.mid(1).toInt();
            return label.startsWith(u'm') ? MeetingSurface::tab(meetings[index]->id())
                                          : MeetingSurface::indexTab(indexes[index]->id());
        };
        state.setSelectedSurface(surfaceOf(c.selected));
        int recordingStateCalls = 0;
        // Set after the tabs and the selection are in place, so the count covers the close alone.
        state.onRecordingStateChanged = [&recordingStateCalls] { ++recordingStateCalls; };

        if (c.closed == u"x") {
            // Both close operations get an id that neither list holds. The expected count of 1
            // comes from closeTab, since closing an index tab reports nothing.
            state.closeTab(QUuid::createUuid());
            state.closeIndexTab(QUuid::createUuid());
            EXPECT_EQ(recordingStateCalls, 1) << "closeTab reports the recording state even when nothing closed";
        } else if (c.closed.startsWith(u'm')) {
            state.closeTab(meetings[c.closed.mid(1).toInt()]->id());
            EXPECT_EQ(recordingStateCalls, 1);
        } else {
            state.closeIndexTab(indexes[c.closed.mid(1).toInt()]->id());
            EXPECT_EQ(recordingStateCalls, 0) << "closing an index tab calls no callback";
        }
        // The choice is the last tab left, not the neighbour. With m0, m1 and m2 open, closing the
        // selected m1 gives m2, while closing the selected m2 gives m1.
        EXPECT_EQ(state.selectedSurface(), surfaceOf(c.expected));
        // At most one of these is 1. For "x" both are 0, so the two lists must keep their full
        // sizes.
        const int closedMeetings = c.closed.startsWith(u'm') ? 1 : 0;
        const int closedIndexes = c.closed.startsWith(u'i') ? 1 : 0;
        EXPECT_EQ(state.tabs().size(), c.meetingTabs - closedMeetings);
        EXPECT_EQ(state.indexTabs().size(), c.indexTabs - closedIndexes);
    }
}

TEST_F(MeetingWindowState, ClosingKeepsTheOrderOfTheOtherTabs)
{
    WindowState state;
    const auto a = noteTab(QStringLiteral("a"));
    const auto b = noteTab(QStringLiteral("b"));
    const auto c = noteTab(QStringLiteral("c"));
    state.setTabs({ a, b, c });
    state.closeTab(b->id());
    // The lists hold shared pointers, so this compares identity: the remaining tabs must be the
    // same objects in the same order, not equal copies.
    EXPECT_EQ(state.tabs(), (QList<std::shared_ptr<OpenMeetingTab>> { a, c }));
}

TEST_F(MeetingWindowState, TheActiveTabIsTheSelectedMeetingTabWhileItIsOpen)
{
    WindowState state;
    const auto a = noteTab(QStringLiteral("a"));
    const auto b = noteTab(QStringLiteral("b"));
    state.setTabs({ a, b });
    state.selectTab(b->id());
    EXPECT_EQ(state.activeTabID(), b->id());
    EXPECT_EQ(state.activeTab(), b);

    // The id belongs to an open meeting tab but is wrapped as an index surface. The active tab
    // must therefore depend on the sort of surface as well as on the id.
    state.setSelectedSurface(MeetingSurface::indexTab(b->id()));
    EXPECT_FALSE(state.activeTabID().has_value()) << "an index tab's id is no meeting tab's";
    EXPECT_EQ(state.activeTab(), nullptr);

    const QUuid gone = QUuid::createUuid();
    state.selectTab(gone);
    EXPECT_EQ(state.selectedSurface(), MeetingSurface::tab(gone)) << "selecting does not check the tab exists";
    EXPECT_EQ(state.activeTabID(), gone);
    EXPECT_EQ(state.activeTab(), nullptr);

    state.selectHome();
    EXPECT_EQ(state.selectedSurface(), MeetingSurface::home());
}

TEST_F(MeetingWindowState, ARecordingTabOpensSelectedOnTheSessionsOwnTranscript)
{
    WindowState state;
    int recordingStateCalls = 0;
    state.onRecordingStateChanged = [&recordingStateCalls] { ++recordingStateCalls; };
    const auto session = idleSession(QStringLiteral("Standup"));
    state.addRecordingTab(session);

    // An assertion that ends the test, because first() on an empty list is undefined.
    ASSERT_EQ(state.tabs().size(), 1);
    const auto tab = state.tabs().first();
    EXPECT_EQ(tab->session(), session);
    // The tab shares the session's transcript object instead of copying it, so what the session
    // writes is what the tab shows. No file address is set at this point.
    EXPECT_EQ(tab->transcript(), session->sharedTranscript());
    EXPECT_FALSE(tab->fileURL().has_value());
    EXPECT_EQ(state.selectedSurface(), MeetingSurface::tab(tab->id()));
    EXPECT_EQ(recordingStateCalls, 2) << "once from the tab taking the session's flag, once from opening it";

    // The signal is raised by hand on a session that was never started, which shows that the tab
    // follows the signal's value and needs no real capture.
    Q_EMIT session->isActiveChanged(true);
    EXPECT_TRUE(tab->isRecording());
    EXPECT_EQ(recordingStateCalls, 3) << "the tab's flag changes reach the state's callback";
}

TEST_F(MeetingWindowState, ClosingARecordingTabStopsItsSessionEvenWhenFinished)
{
    WindowState state;
    QList<std::shared_ptr<MeetingSession>> stopped;
    state.onStopRecording = [&stopped](std::shared_ptr<MeetingSession> session) { stopped << session; };
    const auto session = idleSession(QStringLiteral("Done"));
    state.addRecordingTab(session);
    // The precondition that gives the test its meaning: the session is inactive, so the stop hook
    // called below cannot depend on the session still running.
    ASSERT_FALSE(session->isActive());
    state.closeTab(state.tabs().first()->id());
    EXPECT_EQ(stopped, QList<std::shared_ptr<MeetingSession>> { session });
    EXPECT_TRUE(state.tabs().isEmpty());
    EXPECT_EQ(state.selectedSurface(), MeetingSurface::home());

    state.setTabs({ noteTab(QStringLiteral("note")) });
    state.closeTab(state.tabs().first()->id());
    EXPECT_EQ(stopped.size(), 1) << "a note's tab has no session to stop";
}

TEST_F(MeetingWindowState, ASourceAddressReplacesTheNotes)
{
    WindowState state;
    const auto session = idleSession(QStringLiteral("Demo"));
    // Notes are put in first so that the next check can tell replacing from appending: the result
    // must hold the source line alone.
    session->transcript().setNotes(QStringLiteral("earlier notes"));
    state.applyPendingContext(*session, QStringLiteral("https://x.example"), std::nullopt);
    EXPECT_EQ(session->transcript().notes(), QStringLiteral("Source: https://x.example\n\n"));

    state.applyPendingContext(*session, std::nullopt, std::nullopt);
    EXPECT_EQ(session->transcript().notes(), QStringLiteral("Source: https://x.example\n\n"))
        << "no address leaves the notes";
}

TEST_F(MeetingWindowState, ClosingAFinishedRecordingsTabStopsItOnlyOnce)
{
    auto& app = buildWithFakeMeetingCaptures();
    const auto controller = app.meeting().meetingTranscriptWindowController();
    controller->show();
    auto* state = controller->windowState();
    state->startRecording(QStringLiteral("Weekly Sync"), std::nullopt, std::nullopt, std::nullopt);
    ASSERT_EQ(state->tabs().size(), 1);
    const auto tab = state->tabs().first();
    const auto session = tab->session();
    ASSERT_TRUE(spinUntil([&] { return tab->isRecording(); }));

    // The first stop goes through the application object's hook and finishes later on the event
    // loop, so the log line is awaited before the tab is closed.
    state->onStopRecording(session);
    ASSERT_TRUE(spinUntil([&] { return logMessages().contains(QStringLiteral("Meeting stopped: Weekly Sync")); }));
    EXPECT_FALSE(tab->isRecording());

    // Closing calls the stop hook a second time for the same session, even though it has finished.
    // The application object has to absorb that call, so one log line and one notice must remain.
    state->closeTab(tab->id());
    // Lets any work queued by the second stop run before counting; without it a late second log
    // line would be missed.
    drainEvents();
    EXPECT_EQ(logMessages().count(QStringLiteral("Meeting stopped: Weekly Sync")), 1);
    EXPECT_EQ(stoppedNotices.size(), 1);
    EXPECT_TRUE(state->tabs().isEmpty());
}

} // namespace appstatetest
