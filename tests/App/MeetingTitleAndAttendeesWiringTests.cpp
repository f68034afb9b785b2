// A meeting's title and attendees as the application object wires them: the event chosen in the
// main window reaches the new session, and each session reads window text through a service of
// its own and writes what it read to the debug log's sensitive channel.
#include "AppStateTestRig.h"

#include "App/MainWindow/MeetingTranscriptWindowController.h"
#include "App/MainWindow/MeetingWindowState.h"
#include "App/MeetingRoad.h"
#include "Context/FrontmostWindowOCRService.h"
#include "Context/OCRRequestFactory.h"
#include "Debug/DebugLogStore.h"
#include "Meeting/MeetingSession.h"
#include "Meeting/MeetingTranscript.h"
#include "Support/BackgroundWork.h"
#include "support/FakeMeetingAudioCapture.h"
#include "support/FakeMeetingTimerSource.h"
#include "support/FakeTextRecognizer.h"
#include "support/FakeWindowCaptureService.h"
#include "support/QtPrinters.h"

#include <QThreadPool>

namespace appstatetest {

namespace {

using namespace std::chrono_literals;

// The fixture puts fakes where the application would use audio, timers, the calendar, window
// capture and text recognition, and keeps hold of those the tests drive or count. Since the fakes
// are shared pointers, a line put into `recognizer` or a timer fired on `timers` reaches the
// application that was built with them.
class MeetingTitleAndAttendees : public AppStateRig {
protected:
    AppState& buildMeetingApp()
    {
        auto deps = dependencies();
        deps.meetingCaptureFactory = [] { return std::make_shared<FakeMeetingAudioCapture>(); };
        deps.meetingTimers = timers;
        // The first function answers true, and the second gives an event that differs from the
        // ones the tests choose. A transcript titled "Something else" or listing Leo Park
        // therefore proves that the calendar was asked.
        deps.meetingCalendar = MeetingCalendarSource {
            [] { return true; },
            [this] {
                ++eventRequests;
                CalendarEvent other;
                other.title = QStringLiteral("Something else");
                other.attendees = { { QStringLiteral("Leo Park"), false } };
                return QtFuture::makeReadyFuture(std::optional<CalendarEvent>(other));
            },
        };
        // A new service is made at each call, over the one shared capture and recognizer, so the
        // counter tells how many services were asked for while the fakes still see all the
        // traffic.
        deps.meetingWindowTextServiceFactory = [this] {
            ++windowTextServices;
            return FrontmostWindowOCRService::lineByLine(windowCapture, OCRRequestFactory(recognizer));
        };
        return build(std::move(deps));
    }

    // Finished pool work can post events, and handling those can start more pool work, so one pass
    // is not enough. Three rounds of waiting for both pools and then draining events let such
    // chains run out.
    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            BackgroundWork::pool()->waitForDone();
            FrontmostWindowOCRService::executor()->waitForDone();
            drainEvents();
        }
    }

    std::shared_ptr<FakeMeetingTimerSource> timers = std::make_shared<FakeMeetingTimerSource>();
    std::shared_ptr<FakeWindowCaptureService> windowCapture = std::make_shared<FakeWindowCaptureService>();
    std::shared_ptr<FakeTextRecognizer> recognizer = std::make_shared<FakeTextRecognizer>();
    int eventRequests = 0;
    int windowTextServices = 0;
};

} // namespace

TEST_F(MeetingTitleAndAttendees, AnEventChosenInTheWindowGivesTheNewMeetingItsAttendees)
{
    auto& app = buildMeetingApp();
    const auto controller = app.meeting().meetingTranscriptWindowController();
    controller->show();
    CalendarEvent planning;
    planning.title = QStringLiteral("Q3 Planning");
    planning.attendees = { { QStringLiteral("Dana Whitfield"), false }, { QStringLiteral("Priya Raman"), true } };
    // The last argument is the chosen event. The title is passed separately, so the attendees
    // checked below can only have come from that event.
    controller->windowState()->startRecording(QStringLiteral("Q3 Planning"), std::nullopt, std::nullopt, planning);
    ASSERT_EQ(controller->windowState()->tabs().size(), 1);
    const auto session = controller->windowState()->tabs().first()->session();
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(session->skipCalendarAutoMatch());
    // Checked before the session becomes active and again after settling, so a later calendar
    // answer that replaced the list would show.
    EXPECT_EQ(session->transcript().attendees(), planning.attendees);
    ASSERT_TRUE(spinUntil([&] { return session->isActive(); }));
    settle();
    EXPECT_EQ(eventRequests, 0) << "the chosen event is not overruled by the calendar";
    EXPECT_EQ(session->transcript().attendees(), planning.attendees);
    EXPECT_EQ(session->transcript().meetingName(), QStringLiteral("Q3 Planning"));
}

TEST_F(MeetingTitleAndAttendees, EachMeetingReadsWindowTextOnItsOwnAndNamesGoToTheSensitiveChannel)
{
    auto& app = buildMeetingApp();
    app.debugLogStore().beginLiveViewing();
    // One line is a name with a role behind it and the other a button label. One attendee has to
    // come out of the two.
    recognizer->lines = { FakeTextRecognizer::line(QStringLiteral("Dana Whitfield (Host)"), 0.5, 0.9),
        FakeTextRecognizer::line(QStringLiteral("Mute"), 0.5, 0.8) };
    const auto session = app.meeting().createMeetingSession(QStringLiteral("Weekly sync"), std::nullopt);
    EXPECT_EQ(windowTextServices, 1);
    ASSERT_TRUE(spinUntil([&] { return session->isActive(); }));
    settle();
    EXPECT_EQ(eventRequests, 1) << "a started meeting asks the calendar once";
    // The calendar's title has replaced "Weekly sync", because no event was chosen for this
    // meeting.
    EXPECT_EQ(session->transcript().meetingName(), QStringLiteral("Something else"));

    // Window reading hangs on the 3 second timer. Firing the fake runs it at once, and the single
    // capture checked below shows that one firing means one read.
    ASSERT_EQ(timers->fire(3s), 1);
    settle();
    EXPECT_EQ(windowCapture->calls.load(), 1);
    // Leo Park from the calendar and Dana Whitfield from the window make two. Had "Mute" passed
    // for a name, the size would be three.
    ASSERT_TRUE(spinUntil([&] { return session->transcript().attendees().size() == 2; }));

    QStringList sensitiveLines;
    // Both directions are checked: the name must not occur in an ordinary entry, and the sensitive
    // entries are gathered for the exact messages expected below.
    for (const auto& entry : app.debugLogStore().entries()) {
        if (entry.sensitive) {
            sensitiveLines << entry.message;
        } else {
            EXPECT_FALSE(entry.message.contains(QStringLiteral("Dana"))) << entry.message.toStdString();
        }
    }
    // The attendee already known from the calendar comes first and the one read from the window is
    // added behind it, without "(Host)".
    EXPECT_TRUE(sensitiveLines.contains(QStringLiteral("MeetingSession: captured attendees: Leo Park, Dana Whitfield")))
        << sensitiveLines.join(u'\n').toStdString();
    EXPECT_TRUE(sensitiveLines.contains(QStringLiteral("MeetingSession: extracted 1 names: [\"Dana Whitfield\"]")));
    app.debugLogStore().endLiveViewing();
}

} // namespace appstatetest
