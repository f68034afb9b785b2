// The call detector as the application object runs it: each detection offered in the chat
// bubble, none while a meeting records, the two switches, and what accepting an offer starts.
#include "AppStateTestRig.h"

#include "App/MainWindow/MeetingTranscriptWindowController.h"
#include "App/MainWindow/MeetingWindowState.h"
#include "App/MeetingRoad.h"
#include "Meeting/MeetingDetector.h"
#include "Meeting/MeetingSession.h"
#include "Meeting/MeetingTranscript.h"
#include "SaffelChat/SaffelChatSession.h"
#include "Support/BackgroundWork.h"
#include "Support/FutureCallback.h"
#include "support/FakeAccessibleElement.h"
#include "support/FakeFocusedElementReader.h"
#include "support/FakeMeetingAudioCapture.h"
#include "support/FakeMeetingTimerSource.h"
#include "support/FakeRunningApplications.h"
#include "support/FakeWindowList.h"
#include "support/QtPrinters.h"

#include <QThreadPool>

namespace appstatetest {

namespace {

// Both the text of the fake browser's field and the address expected in the meeting's notes.
const QString offeredLoomAddress = QStringLiteral("https://www.loom.com/share/abc");

// Runs the application object over a detector whose surroundings are all fakes. The fixture shares
// these fakes with the detector, so a change made after the build is seen at its next look. The
// order matters: build first, since setUpDetector() uses the built appState, then put an
// application in front, then set up or poll, and read offers() last.
class MeetingDetectorOffers : public AppStateRig {
protected:
    AppState& buildWithDetector()
    {
        MeetingDetector::Environment env;
        env.windows = desktopWindows;
        env.runningApplications = desktopApplications;
        env.focusReader = desktopReader;
        // A fixed clock and a fixed time text keep the results independent of the machine's time
        // and locale.
        env.clock = [] { return QDateTime(QDate(2026, 3, 1), QTime(10, 32)); };
        env.shortTime = [](const QDateTime&) { return QStringLiteral("10:32 AM"); };
        env.timers = detectorTimers;
        auto deps = dependencies();
        deps.meetingDetector = std::make_shared<MeetingDetector>(env);
        deps.meetingCaptureFactory = [] { return std::make_shared<FakeMeetingAudioCapture>(); };
        // A timer source apart from detectorTimers, so poll() fires the detector's timers and
        // leaves those of a meeting alone.
        deps.meetingTimers = std::make_shared<FakeMeetingTimerSource>();
        deps.runningApplications = desktopApplications;
        auto& app = build(std::move(deps));
        app.settings().setMeetingTranscriptEnabled(true);
        app.settings().setMeetingAutoDetectEnabled(true);
        return app;
    }

    void bringToFront(qint64 pid, const QString& windowClass, const QStringList& titles)
    {
        // Replaces the titles held for this pid and the active application. By itself this
        // triggers no detection; the detector has to look again.
        desktopApplications->titles.insert(pid, titles);
        desktopWindows->active = FakeWindowList::application(pid, windowClass);
    }

    void loomInFirefox()
    {
        bringToFront(77, QStringLiteral("firefox"), { QStringLiteral("Demo | Loom") });
        auto window = FakeAccessibleElement::make(QStringLiteral("AXWindow"));
        // The address is found by way of the window's text field. The window is stored under pid
        // 77, the same one brought to the front above, or the two would not belong together.
        window->add(FakeAccessibleElement::make(QStringLiteral("AXTextField")))->text = offeredLoomAddress;
        desktopReader->windows.insert(77, window);
    }

    static void settle()
    {
        // Pool work hands its results to the main thread as events, and handling those can start
        // more pool work; the second round covers that.
        for (int i = 0; i < 2; ++i) {
            BackgroundWork::pool()->waitForDone();
            drainEvents();
        }
    }

    void setUpDetector()
    {
        // Also called again after a switch has changed, to apply it. Setting up already looks at
        // the front application once, so a test gets its first offer without a poll().
        appState->meeting().setupMeetingDetector();
        settle();
    }

    void poll()
    {
        detectorTimers->fire(MeetingDetector::pollInterval);
        settle();
    }

    // The offers in the chat thread.
    QList<SaffelChatMessage> offers() const
    {
        QList<SaffelChatMessage> prompts;
        for (const auto& message : appState->saffelChatSession().messages()) {
            // An offer is a message that carries an action; plain chat messages are left out.
            if (message.action) {
                prompts << message;
            }
        }
        return prompts;
    }

    std::shared_ptr<FakeWindowList> desktopWindows = std::make_shared<FakeWindowList>();
    std::shared_ptr<FakeRunningApplications> desktopApplications = std::make_shared<FakeRunningApplications>();
    std::shared_ptr<FakeFocusedElementReader> desktopReader = std::make_shared<FakeFocusedElementReader>();
    std::shared_ptr<FakeMeetingTimerSource> detectorTimers = std::make_shared<FakeMeetingTimerSource>();
};

} // namespace

TEST_F(MeetingDetectorOffers, ADetectionIsOfferedInTheChatBubble)
{
    buildWithDetector();
    bringToFront(42, QStringLiteral("zoom"), { QStringLiteral("Weekly Sync - Zoom") });
    setUpDetector();
    ASSERT_EQ(offers().size(), 1);
    EXPECT_TRUE(offers().first().text.contains(QStringLiteral("**Zoom**"))) << offers().first().text.toStdString();
    EXPECT_TRUE(windows->calls.contains(QStringLiteral("saffelChat")));
    EXPECT_EQ(appState->meeting().activeMeetingSession(), nullptr) << "nothing records before the user accepts";
}

TEST_F(MeetingDetectorOffers, AcceptingACallAsksForConsent)
{
    auto& app = buildWithDetector();
    bringToFront(42, QStringLiteral("zoom"), { QStringLiteral("Weekly Sync - Zoom") });
    setUpDetector();
    ASSERT_EQ(offers().size(), 1);
    // offers() returns a list by value; the temporary lives until the end of this statement, so
    // the action outlasts its own call.
    offers().first().action->onAccept();
    auto* state = app.meeting().meetingTranscriptWindowController()->windowState();
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->showConsentDialog()) << "a call asks for consent";
    // The application's suffix is cut from the window title: "Weekly Sync - Zoom" gives "Weekly
    // Sync".
    EXPECT_EQ(state->pendingRecordingName, QStringLiteral("Weekly Sync"));
    EXPECT_EQ(state->pendingDetectedMeeting,
        (DetectedMeeting { QStringLiteral("Zoom"), QStringLiteral("us.zoom.xos"), QStringLiteral("Weekly Sync"), false,
            std::nullopt }));
    // Lets a start that was merely queued come through before the check that no session exists.
    drainEvents();
    EXPECT_EQ(app.meeting().activeMeetingSession(), nullptr);
}

TEST_F(MeetingDetectorOffers, AcceptingAVideoStartsAtOnceWithItsAddress)
{
    auto& app = buildWithDetector();
    loomInFirefox();
    setUpDetector();
    ASSERT_EQ(offers().size(), 1);
    offers().first().action->onAccept();
    ASSERT_NE(app.meeting().activeMeetingSession(), nullptr) << "a video needs no consent";
    EXPECT_FALSE(app.meeting().meetingTranscriptWindowController()->windowState()->showConsentDialog());
    // The title "Demo | Loom" is turned round, with the service first.
    EXPECT_EQ(app.meeting().activeMeetingSession()->transcript().meetingName(), QStringLiteral("Loom \u2014 Demo"));
    EXPECT_EQ(app.meeting().activeMeetingSession()->transcript().notes(),
        QStringLiteral("Source: ") + offeredLoomAddress + QStringLiteral("\n\n"));
    // The session exists at once but becomes active later, so wait for that before finishing it.
    ASSERT_TRUE(spinUntil([&] { return app.meeting().activeMeetingSession()->isActive(); }));
    bool finished = false;
    auto* state = app.meeting().meetingTranscriptWindowController()->windowState();
    ASSERT_EQ(state->tabs().size(), 1);
    FutureCallback::whenFinished(
        app.meeting().finishMeetingSession(state->tabs().first()->session(), QStringLiteral("done")), &app,
        [&finished](const QFuture<void>&) { finished = true; });
    // The callback writes to a local variable by reference, so the test must not return before it
    // has run.
    ASSERT_TRUE(spinUntil([&] { return finished; }));
}

TEST_F(MeetingDetectorOffers, ADetectionWhileAMeetingRecordsIsOfferedNeitherThenNorAfter)
{
    auto& app = buildWithDetector();
    // Created before the detector is set up, so that the detection falls within the meeting.
    auto session = app.meeting().createMeetingSession(QStringLiteral("Planning"), std::nullopt);
    bringToFront(42, QStringLiteral("zoom"), { QStringLiteral("Weekly Sync - Zoom") });
    setUpDetector();
    EXPECT_TRUE(offers().isEmpty());

    ASSERT_TRUE(spinUntil([&] { return session->isActive(); }));
    bool finished = false;
    FutureCallback::whenFinished(app.meeting().finishMeetingSession(session, QStringLiteral("Meeting stopped")), &app,
        [&finished](const QFuture<void>&) { finished = true; });
    ASSERT_TRUE(spinUntil([&] { return finished; }));
    ASSERT_EQ(app.meeting().activeMeetingSession(), nullptr);
    // Zoom is still in front with the same title. A detection made during the meeting counts as
    // seen and is not kept for later.
    poll();
    EXPECT_TRUE(offers().isEmpty());
}

TEST_F(MeetingDetectorOffers, TheSwitchesStopAndResumePollingWithoutOfferingAgain)
{
    auto& app = buildWithDetector();
    // Without titles, the window class alone is enough for a detection.
    bringToFront(42, QStringLiteral("zoom"), {});
    setUpDetector();
    ASSERT_EQ(offers().size(), 1);

    // Either switch must stop the detector by itself, so each round turns off one of them and
    // later turns both on again.
    for (const auto& switchOff : { std::function<void()>([&] { app.settings().setMeetingAutoDetectEnabled(false); }),
             std::function<void()>([&] { app.settings().setMeetingTranscriptEnabled(false); }) }) {
        switchOff();
        setUpDetector();
        EXPECT_FALSE(app.meetingDetector().isRunning());
        // An application not offered so far: if polling went on, it would add a second offer.
        bringToFront(43, QStringLiteral("Slack"), {});
        // The result 0 means that no timer with this interval was left to fire.
        EXPECT_EQ(detectorTimers->fire(MeetingDetector::pollInterval), 0) << "no polling while switched off";
        settle();
        EXPECT_EQ(offers().size(), 1);
        app.settings().setMeetingAutoDetectEnabled(true);
        app.settings().setMeetingTranscriptEnabled(true);
        // Zoom goes back in front before the restart, because the set-up looks at once. With Slack
        // still there, it would be offered here and not by the poll after the loop.
        bringToFront(42, QStringLiteral("zoom"), {});
        setUpDetector();
        EXPECT_TRUE(app.meetingDetector().isRunning());
        EXPECT_EQ(offers().size(), 1) << "Zoom was offered before";
    }
    // Slack was in front only while the detector was stopped, so it is still new: one offer for
    // Zoom and one for Slack make 2.
    bringToFront(43, QStringLiteral("Slack"), {});
    poll();
    ASSERT_EQ(offers().size(), 2) << "polling resumed";
    EXPECT_TRUE(offers().last().text.contains(QStringLiteral("**Slack**")));
}

} // namespace appstatetest
