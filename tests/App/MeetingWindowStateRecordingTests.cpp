// Asking for a recording from the main window with a fake start hook: the generated names, the
// request parked behind the consent dialog, its buttons, a failed start, a calendar event's tab
// and link, and whether any tab records.
#include "MeetingWindowStateSessionMaker.h"

#include "App/AppSettings.h"
#include "App/MainWindow/MeetingWindowState.h"
#include "App/MeetingRecordingStartError.h"
#include "Meeting/MeetingTranscript.h"
#include "Meeting/NoteDateFormatter.h"
#include "Platform/DesktopPlatform.h"
#include "support/FakeWorkspaceService.h"
#include "support/QtPrinters.h"
#include "support/ScopedHome.h"
#include "support/ScopedTimeZone.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString loadingMessage = QStringLiteral(
    "Meeting recording is still getting the speech model ready. Wait a moment, then click Start recording again.");

// Each test gets a fresh state whose start hook is a fake. A request that reaches the hook leaves
// its name in starts and its detected meeting in startedWith, then either throws the text in
// failWith or yields a session that has not been started. A parked request leaves starts empty,
// which is how the tests tell waiting from starting.
class MeetingWindowStateRecording : public ::testing::Test {
protected:
    MeetingWindowStateRecording()
    {
        // Only the workspace is swapped, in a copy of the services in force, so the others stay as
        // they were and a link the state opens lands in workspace->calls.
        auto services = previousServices;
        services.workspace = workspace;
        DesktopPlatform::install(services);
        // The name is logged before the throw, so a failed attempt counts too: one failure and one
        // retry of Weekly leave two entries in starts.
        state.onStartRecording = [this](const QString& name, const std::optional<DetectedMeeting>& detected) {
            starts << name;
            startedWith = detected;
            if (failWith) {
                throw MeetingRecordingStartError::unavailable(*failWith);
            }
            return sessions.session(name);
        };
        state.onRecordingStateChanged = [this] { ++recordingStateChanges; };
    }
    // The destructor body runs before any member is destroyed, so the former services are back
    // while state still exists. Without this the fake would stay installed for later tests in the
    // same process.
    ~MeetingWindowStateRecording() override { DesktopPlatform::install(previousServices); }

    void setSkipConsent(bool skip) { home.defaults().set(AppSettings::Keys::skipConsentDialog, skip); }

    // A request is parked across these four fields, so one left filled by a cancel or a start
    // shows here.
    void expectNoRequest() const
    {
        EXPECT_EQ(state.pendingRecordingName, std::nullopt);
        EXPECT_EQ(state.pendingSourceURL, std::nullopt);
        EXPECT_EQ(state.pendingDetectedMeeting, std::nullopt);
        EXPECT_EQ(state.pendingCalendarEvent, std::nullopt);
    }

    static CalendarEvent planningEvent()
    {
        CalendarEvent event;
        event.id = QStringLiteral("ev1");
        event.title = QStringLiteral("Planning");
        event.attendees = { MeetingAttendee { QStringLiteral("Grace"), false } };
        event.meetLink = QStringLiteral("https://meet.example/abc");
        return event;
    }

    ScopedHome home;
    QTemporaryDir archive;
    // Members are built in the order declared, so archive has to stay above this line, which reads
    // its path.
    windowedits::SessionMaker sessions { archive.path() };
    DesktopPlatform::Services previousServices = DesktopPlatform::services();
    std::shared_ptr<FakeWorkspaceService> workspace = std::make_shared<FakeWorkspaceService>();
    MeetingWindowState state;
    QStringList starts;
    std::optional<DetectedMeeting> startedWith;
    std::optional<QString> failWith;
    int recordingStateChanges = 0;
};

} // namespace

TEST_F(MeetingWindowStateRecording, AQuickNoteWaitsForConsentAndCancelDropsIt)
{
    const ScopedTimeZone zone("America/New_York");
    // 13:30 UTC is 09:30 in New York in July, four hours behind. The name must carry the local
    // time; a state that formatted the clock's UTC value would give 13:30 and fail below.
    state.recordingNameClock = [] { return QDateTime(QDate(2026, 7, 16), QTime(13, 30), Qt::UTC); };
    state.startNewNote();

    const QDateTime nineThirty(QDate(2026, 7, 16), QTime(9, 30));
    EXPECT_EQ(state.pendingRecordingName,
        QStringLiteral("Quick Note \u2014 ") + NoteDateFormatter::system().endText(nineThirty));
    EXPECT_TRUE(state.showConsentDialog());
    EXPECT_TRUE(starts.isEmpty());

    state.cancelRecording();
    EXPECT_FALSE(state.showConsentDialog());
    expectNoRequest();
    EXPECT_TRUE(state.tabs().isEmpty());
    EXPECT_TRUE(starts.isEmpty());
}

TEST_F(MeetingWindowStateRecording, AnAdHocMeetingIsNamedAfterItsPrefix)
{
    state.recordingNameClock = [] { return QDateTime(QDate(2026, 7, 16), QTime(9, 30), Qt::UTC); };
    state.startAdHocCall();
    ASSERT_TRUE(state.pendingRecordingName.has_value());
    EXPECT_TRUE(state.pendingRecordingName->startsWith(QStringLiteral("Ad Hoc Meeting \u2014 ")));
}

TEST_F(MeetingWindowStateRecording, WithConsentSkippedACalendarMeetingOpensOneSelectedTabAndItsLink)
{
    setSkipConsent(true);
    state.startCalendarMeeting(planningEvent());

    EXPECT_EQ(starts, QStringList { QStringLiteral("Planning") });
    EXPECT_FALSE(state.showConsentDialog());
    expectNoRequest();
    ASSERT_EQ(state.tabs().size(), 1);
    const auto& tab = state.tabs().first();
    EXPECT_EQ(tab->transcript()->meetingName(), QStringLiteral("Planning"));
    EXPECT_EQ(tab->transcript()->attendees().size(), 1) << "the event's attendees went to the session";
    EXPECT_EQ(state.selectedSurface(), MeetingSurface::tab(tab->id()));
    // Comparing the whole list shows that the link was opened once and that no other workspace
    // call was logged.
    EXPECT_EQ(workspace->calls, QStringList { QStringLiteral("openURL https://meet.example/abc") });
}

TEST_F(MeetingWindowStateRecording, ConsentIsReadAtEachRequestAndConfirmingStartsTheParkedRequest)
{
    // The stored choice is still unset here and the second argument is false, so the request is
    // parked. Turning the choice on afterwards must neither lose it nor start it twice: starts
    // holds Sync exactly once after confirmRecording().
    state.requestRecording(
        QStringLiteral("Sync"), false, QStringLiteral("https://zoom.example/j/1"), std::nullopt, std::nullopt);
    EXPECT_TRUE(state.showConsentDialog());
    setSkipConsent(true);
    state.confirmRecording();
    EXPECT_EQ(starts, QStringList { QStringLiteral("Sync") });
    EXPECT_FALSE(state.showConsentDialog());
    expectNoRequest();
    ASSERT_EQ(state.tabs().size(), 1);
    EXPECT_EQ(state.tabs().first()->transcript()->notes(), QStringLiteral("Source: https://zoom.example/j/1\n\n"));
    EXPECT_TRUE(workspace->calls.isEmpty()) << "no calendar event, no link";

    state.requestRecording(QStringLiteral("Next"), false, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(starts.size(), 2) << "the stored choice now skips the dialog";
}

TEST_F(MeetingWindowStateRecording, AFailedStartShowsTheDialogWithTheErrorAndConfirmingRetries)
{
    setSkipConsent(true);
    failWith = loadingMessage;
    const DetectedMeeting detected { QStringLiteral("Zoom"), QStringLiteral("us.zoom.xos"), QStringLiteral("Weekly"),
        false, std::nullopt };
    // Consent is skipped, so the hook runs at once and throws. The dialog then opens to show the
    // error rather than to ask, and the request stays parked with its detected meeting, which is
    // what confirmRecording() needs to try again.
    state.requestRecording(QStringLiteral("Weekly"), true, std::nullopt, detected, std::nullopt);

    EXPECT_TRUE(state.showConsentDialog());
    EXPECT_EQ(state.recordingStartError(), loadingMessage);
    EXPECT_EQ(state.pendingRecordingName, QStringLiteral("Weekly"));
    EXPECT_EQ(state.pendingDetectedMeeting, detected);
    EXPECT_TRUE(state.tabs().isEmpty());

    failWith.reset();
    state.confirmRecording();
    EXPECT_EQ(starts, (QStringList { QStringLiteral("Weekly"), QStringLiteral("Weekly") }));
    EXPECT_EQ(startedWith, detected);
    EXPECT_FALSE(state.showConsentDialog());
    EXPECT_EQ(state.recordingStartError(), std::nullopt);
    expectNoRequest();
    EXPECT_EQ(state.tabs().size(), 1);
}

TEST_F(MeetingWindowStateRecording, WithoutAStartHookTheDialogSaysTheWindowIsNotReady)
{
    state.onStartRecording = nullptr;
    // True as the second argument has the start tried at once, even though consent is not skipped
    // in the settings. With no hook to call, the state reports its own message and keeps the
    // request parked.
    state.requestRecording(QStringLiteral("Weekly"), true, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_TRUE(state.showConsentDialog());
    EXPECT_EQ(state.recordingStartError(),
        QStringLiteral("Meeting recording is not ready yet. Close and reopen the meeting window, then try again."));
    EXPECT_EQ(state.pendingRecordingName, QStringLiteral("Weekly"));
}

TEST_F(MeetingWindowStateRecording, ConfirmingWithNothingParkedDoesNothing)
{
    // The dialog is forced open with no pending name. Confirming then returns without calling the
    // hook and leaves the flag as it was.
    state.setShowConsentDialog(true);
    state.confirmRecording();
    EXPECT_TRUE(starts.isEmpty());
    EXPECT_TRUE(state.showConsentDialog()) << "the dialog stays";
    EXPECT_TRUE(state.tabs().isEmpty());
}

TEST_F(MeetingWindowStateRecording, ASecondRequestReplacesTheFirstAndClearsTheError)
{
    failWith = loadingMessage;
    // First fails at once because of its true argument, although consent is not skipped. It
    // carries a link and an event and Second carries neither, so anything kept from First would
    // show in the pending fields.
    state.requestRecording(
        QStringLiteral("First"), true, QStringLiteral("https://a.example"), std::nullopt, planningEvent());
    ASSERT_TRUE(state.recordingStartError().has_value());

    int errorChanges = 0;
    QObject::connect(&state, &MeetingWindowState::recordingStartErrorChanged, [&errorChanges] { ++errorChanges; });
    state.requestRecording(QStringLiteral("Second"), false, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(errorChanges, 1);
    EXPECT_EQ(state.recordingStartError(), std::nullopt);
    EXPECT_EQ(state.pendingRecordingName, QStringLiteral("Second"));
    EXPECT_EQ(state.pendingSourceURL, std::nullopt);
    EXPECT_EQ(state.pendingCalendarEvent, std::nullopt);
    EXPECT_TRUE(state.showConsentDialog());
}

TEST_F(MeetingWindowStateRecording, HasActiveRecordingFollowsTheTabsWhateverIsSelected)
{
    EXPECT_FALSE(state.hasActiveRecording());
    const auto idle = sessions.session(QStringLiteral("Idle"));
    state.addRecordingTab(idle);
    EXPECT_FALSE(state.hasActiveRecording());

    const auto live = sessions.startedSession(QStringLiteral("Live"));
    state.addRecordingTab(live);
    // With Home selected, an answer taken from the selected tab would be false here.
    state.selectHome();
    EXPECT_TRUE(state.hasActiveRecording());
    // Counted from just before the stop, since adding tabs may already have raised the count. The
    // stop finishes through the event loop, which is spun until the future is done.
    const int before = recordingStateChanges;
    QFuture<void> stopping = live->stop();
    ASSERT_TRUE(spinUntil([&] { return stopping.isFinished(); }));
    EXPECT_FALSE(state.hasActiveRecording());
    EXPECT_GT(recordingStateChanges, before);
}
