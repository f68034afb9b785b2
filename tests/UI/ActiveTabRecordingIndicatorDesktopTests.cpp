// The recording badge of a meeting document and its live duration: shown only for a recording
// tab, gone the moment the session stops being active (before the note's last save), and
// "Stop recording" clicked with the real pointer.
#include "UI/MainWindow/ActiveTabRecordingIndicator.h"

#include "App/MainWindow/OpenMeetingTab.h"
#include "App/MeetingWindowStateSessionMaker.h"
#include "LabViewTestWindow.h"
#include "Meeting/MeetingTranscript.h"
#include "UI/MainWindow/LiveDurationView.h"
#include "support/EventLoop.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "support/XTestPointer.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace indicatortest {
namespace {

// Bears the name of the widget under test, which the namespace around it makes possible; in here
// the widget itself has to be written with a leading ::.
class ActiveTabRecordingIndicator : public ::testing::Test {
protected:
    ~ActiveTabRecordingIndicator() override
    {
        // The window goes before the session is stopped, so that it no longer shows a session that
        // is ending. A test that returned early may leave a recording running; it is waited for
        // while the folder still exists.
        window.reset();
        if (session && session->isActive()) {
            const QFuture<void> stop = session->stop();
            spinUntil([&stop] { return stop.isFinished(); });
        }
        drainEvents();
    }

    ::ActiveTabRecordingIndicator* show(std::shared_ptr<OpenMeetingTab> shown)
    {
        tab = std::move(shown);
        // The callback does the stopping, counts the requests and keeps the future, so that a test
        // can wait for the end of the stop.
        auto* indicator = new ::ActiveTabRecordingIndicator(tab, [this] {
            ++stops;
            stopping = session->stop();
        });
        window = std::make_unique<LabViewTestWindow>(indicator);
        EXPECT_TRUE(window->isReady());
        return indicator;
    }

    // Declared first and so destroyed last: the folder outlives the sessions made in it.
    QTemporaryDir folder;
    windowedits::SessionMaker sessions { folder.path() };
    std::shared_ptr<MeetingSession> session;
    std::shared_ptr<OpenMeetingTab> tab;
    std::unique_ptr<LabViewTestWindow> window;
    QFuture<void> stopping;
    int stops = 0;
};

} // namespace

TEST_F(ActiveTabRecordingIndicator, ATabWithoutARecordingShowsNothing)
{
    auto transcript = std::make_shared<MeetingTranscript>(QStringLiteral("Saved"), QDateTime::currentDateTimeUtc());
    auto* indicator = show(std::make_shared<OpenMeetingTab>(transcript, QStringLiteral("/tmp/saved.md")));
    EXPECT_FALSE(indicator->isVisible());
}

TEST_F(ActiveTabRecordingIndicator, StopGoesAwayAsSoonAsTheSessionIsNoLongerActive)
{
    session = sessions.startedSession(QStringLiteral("Standup"));
    auto* indicator = show(std::make_shared<OpenMeetingTab>(session->sharedTranscript(), session->fileURL(), session));
    ASSERT_TRUE(indicator->isVisible());
    EXPECT_EQ(indicator->stopButton()->text(), QStringLiteral("Stop recording"));
    EXPECT_EQ(indicator->duration()->text(), QStringLiteral("00:00"));

    // Both start as true, so the checks below also fail if the signal never comes.
    bool shownWhenInactive = true;
    bool endedWhenInactive = true;
    // Qt runs direct connections in the order they were made, so whatever the indicator connected
    // while it was built has run before this slot looks at it.
    QObject::connect(session.get(), &MeetingSession::isActiveChanged, indicator, [&](bool active) {
        if (!active) {
            shownWhenInactive = indicator->isVisible();
            endedWhenInactive = tab->transcript()->endDate().has_value();
        }
    });
    // The click arrives as an event from the display server, hence the wait for the callback.
    clickAt(indicator->stopButton()->mapToGlobal(indicator->stopButton()->rect().center()));
    ASSERT_TRUE(spinUntil([&] { return stops == 1; }));
    EXPECT_FALSE(shownWhenInactive) << "hidden by the time the session reported it stopped";
    EXPECT_FALSE(endedWhenInactive) << "the note's last save comes after";
    EXPECT_FALSE(indicator->isVisible());
    // The end date, still missing when the signal came, has to be there once the stop has
    // finished.
    ASSERT_TRUE(spinUntil([&] { return stopping.isFinished(); }));
    EXPECT_TRUE(tab->transcript()->endDate().has_value());
    EXPECT_FALSE(indicator->isVisible());
}

// The view asks the given clock for the time, so moving now forward stands in for an hour of
// waiting. 3661 s is 3600 + 60 + 1, shown as 1:01:01; below an hour there are only minutes and
// seconds.
TEST(LiveDurationView, EachTickShowsTheTimeSinceTheStartOnTheClock)
{
    const QDateTime start(QDate(2026, 7, 16), QTime(9, 0), Qt::UTC);
    QDateTime now = start.addSecs(59);
    LiveDurationView view(start, [&now] { return now; });
    EXPECT_EQ(view.text(), QStringLiteral("00:59"));
    EXPECT_EQ(view.timer()->interval(), 1000);
    EXPECT_TRUE(view.timer()->isActive());
    now = start.addSecs(3661);
    // The text changes at the next tick, which may be a second away.
    ASSERT_TRUE(spinUntil([&view] { return view.text() == QStringLiteral("1:01:01"); })) << "the timer redraws";
}

} // namespace indicatortest
