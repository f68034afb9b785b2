// The end of a detected Zoom call, on fake running applications and timers fired by hand.
#include "MeetingSessionTestRig.h"

#include "Platform/DesktopPlatform.h"
#include "Support/BackgroundWork.h"
#include "support/FakeRunningApplications.h"

#include <QThreadPool>

namespace {

using namespace std::chrono_literals;

// Checks when a session started from a detected Zoom call asks to be stopped. The fixture gives
// the session a fake list of applications, and a test changes that list and calls tick() to run
// one check. A check ends in a stop request, a change of the inactive count or nothing, and the
// tests read these from `stopRequests` and the session's getters. With a callback set the session
// only asks and goes on recording; without one it stops and saves by itself.
const QString zoomID = QStringLiteral("us.zoom.xos");

DetectedMeeting zoomCall()
{
    return DetectedMeeting { QStringLiteral("Zoom"), zoomID, QStringLiteral("Weekly Sync"), false, std::nullopt };
}

class MeetingEndDetection : public MeetingSessionRig {
protected:
    // Installs an empty set of services, so a session without an application list of its own
    // cannot fall back to a real desktop.
    MeetingEndDetection() { DesktopPlatform::install({}); }

    // A started session for `detected`, its stop requests counted unless `selfStop`.
    MeetingSession& startMeeting(std::optional<DetectedMeeting> detected = zoomCall(), bool selfStop = false)
    {
        auto o = options();
        o.detectedMeeting = std::move(detected);
        o.runningApplications = apps;
        auto& s = make(QStringLiteral("Weekly Sync"), std::move(o));
        // The callback only counts, so the session stays active after a request and later ticks
        // can show whether another one follows. With `selfStop` it stays unset and the session has
        // to end itself.
        if (!selfStop) {
            s.onAutoStopRequested = [this](MeetingSession&) { ++stopRequests; };
        }
        s.start();
        // An EXPECT, because GoogleTest's ASSERT macros return without a value and do not compile
        // in a function that returns a reference.
        EXPECT_TRUE(spinUntil([&] { return s.isActive(); }));
        return s;
    }

    // One tick of the 5-second check; the number of monitors that ran.
    int tick()
    {
        // The check reads on the pool and acts on the main thread, so the pool is awaited before
        // the events are drained. Fired by interval, it returns 0 once the monitor has ended.
        const int ran = timers->fire(5s);
        BackgroundWork::pool()->waitForDone(); // the desktop is read on the pool
        drainEvents();
        return ran;
    }

    bool consoleHas(const QString& line) const { return console.contains(line); }

    // Shared with the session through its options, so run(), quit() and edited titles take effect
    // at the next tick.
    std::shared_ptr<FakeRunningApplications> apps = std::make_shared<FakeRunningApplications>();
    int stopRequests = 0;
};

struct SupportCase {
    const char* label;
    std::optional<DetectedMeeting> detected;
    bool supported;
    friend void PrintTo(const SupportCase& c, std::ostream* os) { *os << c.label; }
};

// WithParamInterface adds only the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the one from the rig.
class MeetingEndDetectionSupport : public MeetingEndDetection, public ::testing::WithParamInterface<SupportCase> { };

} // namespace

TEST_P(MeetingEndDetectionSupport, MonitorsOnlyAZoomCall)
{
    const auto& c = GetParam();
    auto& session = startMeeting(c.detected);
    EXPECT_EQ(session.supportsAutomaticEndDetection(), c.supported);
    EXPECT_EQ(session.isMonitoringMeetingEnd(), c.supported);
    // no Zoom runs: only a monitored meeting notices
    EXPECT_EQ(tick(), c.supported ? 1 : 0);
    EXPECT_EQ(stopRequests, c.supported ? 1 : 0);
}

// Name and identifier must both match: "Zoom Workplace" with the right identifier is not
// monitored, and neither is "Zoom" with another identifier. A session started by hand has no
// detected meeting at all.
INSTANTIATE_TEST_SUITE_P(MeetingEndDetection, MeetingEndDetectionSupport,
    ::testing::Values(SupportCase { "ZoomCall", zoomCall(), true },
        SupportCase {
            "ZoomWorkplaceName", DetectedMeeting { QStringLiteral("Zoom Workplace"), zoomID, {}, false, {} }, false },
        SupportCase { "OtherIdentifier",
            DetectedMeeting { QStringLiteral("Zoom"), QStringLiteral("com.example.zoom"), {}, false, {} }, false },
        SupportCase { "TeamsCall",
            DetectedMeeting {
                QStringLiteral("Microsoft Teams"), QStringLiteral("com.microsoft.teams2"), {}, false, {} },
            false },
        SupportCase { "StartedByHand", std::nullopt, false }),
    [](const ::testing::TestParamInfo<SupportCase>& info) { return std::string(info.param.label); });

TEST_F(MeetingEndDetection, ZoomQuittingRequestsTheStopOnce)
{
    apps->run(7, zoomID, { QStringLiteral("Zoom Meeting") });
    auto& session = startMeeting();
    tick();
    EXPECT_EQ(stopRequests, 0);
    EXPECT_EQ(session.inactiveMeetingPollCount(), 0);

    // A process that is gone needs one check only; the count of inactive checks, still 0 here,
    // plays no part in it.
    apps->quit(7);
    tick();
    EXPECT_EQ(stopRequests, 1);
    EXPECT_TRUE(consoleHas(QStringLiteral("automatic stop requested \u2014 Zoom is no longer running")));
    EXPECT_FALSE(session.isMonitoringMeetingEnd());
    // the callback owns the stop: however long it takes, no second request follows
    EXPECT_EQ(tick(), 0);
    session.requestAutomaticStop(QStringLiteral("again"));
    EXPECT_EQ(stopRequests, 2) << "a direct request while recording still goes through";
}

// The count goes 1 for "Zoom Workplace", back to 0 for a meeting title, then 1 and 2 for an empty
// title list, and the second in a row makes the request. Without the reset in the middle the third
// tick would already stop the meeting. The count is 0 again after the request.
TEST_F(MeetingEndDetection, TwoInactiveChecksInARowStopTheMeeting)
{
    apps->run(7, zoomID, { QStringLiteral("Zoom Workplace") });
    auto& session = startMeeting();
    tick();
    EXPECT_EQ(session.inactiveMeetingPollCount(), 1);
    apps->titles[7] = { QStringLiteral("Weekly Sync - Zoom") };
    tick();
    EXPECT_EQ(session.inactiveMeetingPollCount(), 0) << "active again";
    apps->titles[7] = {};
    tick();
    EXPECT_EQ(stopRequests, 0);
    tick();
    EXPECT_EQ(stopRequests, 1);
    EXPECT_TRUE(consoleHas(QStringLiteral("automatic stop requested \u2014 meeting windows no longer look active")));
    EXPECT_EQ(session.inactiveMeetingPollCount(), 0);
}

// Process 7 shows no meeting and process 8 does. A count of 1 proves that the titles of 8 were not
// considered.
TEST_F(MeetingEndDetection, OnlyTheFirstZoomProcessIsLookedAt)
{
    apps->run(7, zoomID, { QStringLiteral("Zoom Workplace") });
    apps->run(8, zoomID, { QStringLiteral("Zoom Meeting") });
    auto& session = startMeeting();
    tick();
    EXPECT_EQ(session.inactiveMeetingPollCount(), 1);
}

TEST_F(MeetingEndDetection, WhatCannotBeReadChangesNothing)
{
    apps->run(7, zoomID, { QStringLiteral("Zoom Workplace") });
    auto& session = startMeeting();
    tick();
    ASSERT_EQ(session.inactiveMeetingPollCount(), 1);

    apps->failTitles = true;
    // Five rounds are more than the two inactive checks that stop a meeting, so a failed read
    // counted as inactive would show. The count must neither grow nor fall back to 0.
    for (int i = 0; i < 5; ++i) {
        tick();
    }
    EXPECT_EQ(session.inactiveMeetingPollCount(), 1) << "unread titles are not inactive ones";
    apps->failTitles = false;
    apps->failApplications = true;
    for (int i = 0; i < 5; ++i) {
        tick();
    }
    EXPECT_EQ(stopRequests, 0) << "an unreadable application list is not a Zoom that quit";
    EXPECT_TRUE(session.isMonitoringMeetingEnd());

    apps->failApplications = false;
    // The first readable check adds to the 1 kept from before the failures, which makes two and
    // requests the stop.
    tick();
    EXPECT_EQ(stopRequests, 1) << "read inactive twice";
}

TEST_F(MeetingEndDetection, NoDesktopServiceMeansNoStop)
{
    // Built by hand because startMeeting() would pass `apps`; here the session has no application
    // list, and the fixture has installed none either.
    auto o = options();
    o.detectedMeeting = zoomCall();
    auto& session = make(QStringLiteral("Weekly Sync"), std::move(o));
    session.onAutoStopRequested = [this](MeetingSession&) { ++stopRequests; };
    session.start();
    ASSERT_TRUE(spinUntil([&] { return session.isActive(); }));
    for (int i = 0; i < 4; ++i) {
        tick();
    }
    EXPECT_EQ(stopRequests, 0);
    EXPECT_TRUE(session.isActive());
}

TEST_F(MeetingEndDetection, WithoutACallbackTheSessionStopsAndSavesItself)
{
    apps->run(7, zoomID, { QStringLiteral("Zoom Meeting") });
    auto& session = startMeeting(zoomCall(), true);
    apps->quit(7);
    tick();
    // Waits for the draining too, since the note's end date and file are checked next and saving
    // is part of the stop the session carries out itself.
    ASSERT_TRUE(spinUntil([&] { return !session.isActive() && !session.isDraining(); }));
    EXPECT_EQ(capture->stops, 1);
    EXPECT_TRUE(session.transcript().endDate().has_value());
    ASSERT_TRUE(session.fileURL().has_value());
    EXPECT_TRUE(notes().contains(*session.fileURL()));
}

TEST_F(MeetingEndDetection, AUserStopEndsTheMonitorAndLaterRequestsAreIgnored)
{
    apps->run(7, zoomID, { QStringLiteral("Zoom Meeting") });
    auto& session = startMeeting();
    ASSERT_TRUE(finishes(session.stop()));
    EXPECT_FALSE(session.isMonitoringMeetingEnd());
    apps->quit(7);
    EXPECT_EQ(tick(), 0);
    // With the recording over the request is dropped entirely: no callback and no console line,
    // unlike a direct request made while the session still records.
    session.requestAutomaticStop(QStringLiteral("late"));
    EXPECT_EQ(stopRequests, 0);
    EXPECT_FALSE(consoleHas(QStringLiteral("automatic stop requested \u2014 late")));
}
