// Today's calendar of the main window without widgets: the countdowns, the day's list for a
// moment, and the loaded state over the real calendar service (a fake keyring, Google's
// endpoints on 127.0.0.1 serving the recorded calendar list and events list).
#include "MainWindow/MeetingRootViewCalendar.h"

#include "Calendar/CalendarTestHarness.h"
#include "support/EventLoop.h"
#include "support/QtPrinters.h"
#include "support/ScopedTimeZone.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using Keys = GoogleCalendarService::Keys;
using Kind = MeetingRootViewCalendar::ListItem::Kind;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// Times lie on one fixed day in UTC, so the expected countdowns do not depend on the machine's
// clock or zone.
QDateTime at(int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2026, 3, 4), QTime(hour, minute, second), Qt::UTC);
}

// The title doubles as the id, so titles within a list should differ. A missing end stands for an
// open-ended meeting.
CalendarEvent timed(const QString& title, const QDateTime& start, const std::optional<QDateTime>& end)
{
    CalendarEvent event;
    event.id = title;
    event.title = title;
    event.startDate = start;
    event.endDate = end;
    return event;
}

// The end is the next midnight, so every moment of the day lies inside the event. That lets a test
// show that all-day events are passed over when the running meeting is looked for.
CalendarEvent allDay(const QString& title)
{
    CalendarEvent event;
    event.id = title;
    event.title = title;
    event.isAllDay = true;
    event.startDate = at(0, 0);
    event.endDate = at(0, 0).addDays(1);
    return event;
}

// The list as one line per item: "Title", "Title [badge]", "now", "—".
QStringList describe(const QList<CalendarEvent>& events, const QDateTime& now)
{
    QStringList lines;
    for (const MeetingRootViewCalendar::ListItem& item : MeetingRootViewCalendar::listItems(events, now)) {
        switch (item.kind) {
        case Kind::row:
            // An item refers to its event by index, so it can be resolved only against the same
            // list that was given to listItems.
            lines << events[item.event].title
                    + (item.countdown ? QString(QStringLiteral(" [") + *item.countdown + u']') : QString());
            break;
        case Kind::nowLine:
            lines << QStringLiteral("now");
            break;
        case Kind::divider:
            lines << QStringLiteral("—");
            break;
        }
    }
    return lines;
}

using calendarfixture::eventsPath;
using calendarfixture::listPath;

// The calendar service on the fixture's day (2015-05-07, 08:58 in Los Angeles), every listed
// calendar serving the recorded events list; signed out until a test connects the account.
struct CalendarRig : CalendarTestHarness {
    // Set before the constructor's body serves the fixture day, as members are built ahead of it,
    // and kept until after the calendar is destroyed, since members go in reverse order.
    ScopedTimeZone zone { "America/Los_Angeles" };
    std::unique_ptr<MeetingRootViewCalendar> calendar;

    CalendarRig() { serveFixtureDay(); }

    // Called once the keyring and routes are prepared, because the calendar takes its first state
    // from the service as it finds it. load() and titles() need it to have been called.
    MeetingRootViewCalendar& build()
    {
        calendar = std::make_unique<MeetingRootViewCalendar>(make());
        return *calendar;
    }
    // Loads and waits for `done`.
    bool load(bool userInitiated)
    {
        bool finished = false;
        calendar->loadTodayEvents(userInitiated, [&finished] { finished = true; });
        // The result is false when the callback has not come within 20 seconds, so tests wrap this
        // in ASSERT_TRUE.
        return spinUntil([&finished] { return finished; }, 20s);
    }
    QStringList titles() const
    {
        QStringList titles;
        for (const CalendarEvent& event : calendar->todayEvents()) {
            titles << event.title;
        }
        return titles;
    }
};

} // namespace

TEST(MeetingRootViewCalendar, CountdownTextRoundsDownToWholeMinutesAndHours)
{
    const QDateTime now = at(10, 0);
    // Seconds are dropped, never rounded up: 3,599 seconds is still "in 59m". Whole hours leave
    // out the minutes, so 3,659 seconds gives "in 1h" and one second more "in 1h 1m". Less than
    // one full second, zero and the past give no text at all.
    const struct {
        qint64 milliseconds;
        std::optional<QString> text;
    } cases[] = {
        { 59'000, QStringLiteral("in <1m") },
        { 59'999, QStringLiteral("in <1m") },
        { 1'000, QStringLiteral("in <1m") },
        { 60'000, QStringLiteral("in 1m") },
        { 3'599'000, QStringLiteral("in 59m") },
        { 3'600'000, QStringLiteral("in 1h") },
        { 3'659'000, QStringLiteral("in 1h") },
        { 3'660'000, QStringLiteral("in 1h 1m") },
        { 3'600'000 * 2 + 5 * 60'000, QStringLiteral("in 2h 5m") },
        { 999, std::nullopt },
        { 0, std::nullopt },
        { -120'000, std::nullopt },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            MeetingRootViewCalendar::countdownText(QStringLiteral("in"), now.addMSecs(c.milliseconds), now), c.text)
            << c.milliseconds << " ms";
    }
    // The wording in front belongs to the caller, so the same arithmetic serves both the start and
    // the end of a meeting.
    EXPECT_EQ(MeetingRootViewCalendar::countdownText(QStringLiteral("ends in"), now.addSecs(1800), now),
        QStringLiteral("ends in 30m"));
    // An event without an end reaches this function as an empty time and gets no countdown.
    EXPECT_EQ(MeetingRootViewCalendar::countdownText(QStringLiteral("in"), std::nullopt, now), std::nullopt);
}

TEST(MeetingRootViewCalendar, TheRunningMeetingCountsDownToItsEndAndTheLineStandsAboveTheNextOne)
{
    // At 10:30 the middle meeting runs until 11:00, which gives its 30 minutes. The next one gets
    // no badge while another has one, and the meeting that is over stays in the list.
    const QList<CalendarEvent> events = {
        timed(QStringLiteral("9:00"), at(9, 0), at(9, 30)),
        timed(QStringLiteral("10:00"), at(10, 0), at(11, 0)),
        timed(QStringLiteral("11:00"), at(11, 0), at(11, 30)),
    };
    EXPECT_THAT(
        describe(events, at(10, 30)), ElementsAre("9:00", "—", "10:00 [ends in 30m]", "—", "now", "—", "11:00"));
}

TEST(MeetingRootViewCalendar, WithNothingRunningTheNextMeetingCountsDownToItsStart)
{
    const QList<CalendarEvent> events = {
        timed(QStringLiteral("early"), at(9, 0), at(9, 30)),
        timed(QStringLiteral("next"), at(10, 42), at(11, 0)),
        timed(QStringLiteral("later"), at(12, 0), at(13, 0)),
    };
    // From 10:30 to 10:42 is 12 minutes. Half a minute before the start the text changes to "<1m"
    // instead of reading zero.
    EXPECT_THAT(describe(events, at(10, 30)), ElementsAre("early", "—", "now", "—", "next [in 12m]", "—", "later"));
    EXPECT_THAT(describe(events, at(10, 41, 30)), ElementsAre("early", "—", "now", "—", "next [in <1m]", "—", "later"));
    // from its start on it is the running one; the line stays above it while it starts this very
    // moment, and moves below it after
    EXPECT_THAT(
        describe(events, at(10, 42)), ElementsAre("early", "—", "now", "—", "next [ends in 18m]", "—", "later"));
    // From 10:42:30 to 11:00 is 17 and a half minutes, shown as 17.
    EXPECT_THAT(
        describe(events, at(10, 42, 30)), ElementsAre("early", "—", "next [ends in 17m]", "—", "now", "—", "later"));
}

TEST(MeetingRootViewCalendar, ARunningMeetingWithoutEndNeitherCountsNorHidesTheNextOne)
{
    // With no end there is nothing to count down to, so the badge goes to the next meeting, 30
    // minutes away, as if nothing were running.
    const QList<CalendarEvent> events = {
        timed(QStringLiteral("open-ended"), at(10, 0), std::nullopt),
        timed(QStringLiteral("next"), at(11, 0), at(11, 30)),
    };
    EXPECT_THAT(describe(events, at(10, 30)), ElementsAre("open-ended", "—", "now", "—", "next [in 30m]"));
}

TEST(MeetingRootViewCalendar, WhenEveryMeetingHasStartedTheLineIsLastAfterADivider)
{
    const QList<CalendarEvent> events = {
        timed(QStringLiteral("a"), at(9, 0), at(9, 30)),
        timed(QStringLiteral("b"), at(10, 0), at(10, 30)),
    };
    // No meeting is left to stand below the line, so it closes the list, and no countdown is
    // shown.
    EXPECT_THAT(describe(events, at(12, 0)), ElementsAre("a", "—", "b", "—", "now"));
}

TEST(MeetingRootViewCalendar, AllDayEventsComeFirstEachWithADividerAndEventsWithoutStartAreLeftOut)
{
    CalendarEvent untimed;
    untimed.id = untimed.title = QStringLiteral("untimed");
    // The timed event is given first and still comes out after the all-day ones, which keep the
    // order they had among themselves.
    const QList<CalendarEvent> events = {
        timed(QStringLiteral("standup"), at(9, 0), at(9, 15)),
        allDay(QStringLiteral("holiday")),
        untimed,
        allDay(QStringLiteral("birthday")),
    };
    // all-day events are never current nor next, though "now" lies within their day
    EXPECT_THAT(
        describe(events, at(8, 0)), ElementsAre("holiday", "—", "birthday", "—", "now", "—", "standup [in 1h]"));
    // Without a timed event there is no line for now, but the divider after the all-day event
    // remains. The untimed event does not count as a timed one here.
    EXPECT_THAT(describe({ allDay(QStringLiteral("holiday")), untimed }, at(8, 0)), ElementsAre("holiday", "—"));
    // An empty day gives an empty list, not a lone line for now.
    EXPECT_TRUE(describe({}, at(8, 0)).isEmpty());
}

TEST(MeetingRootViewCalendar, OnlyTheFirstOfOverlappingMeetingsIsRunning)
{
    // At 10:30 both are running. The earlier one takes the badge though the other ends sooner, and
    // the line comes last because both have started.
    const QList<CalendarEvent> events = {
        timed(QStringLiteral("first"), at(10, 0), at(11, 0)),
        timed(QStringLiteral("second"), at(10, 15), at(10, 45)),
    };
    EXPECT_THAT(describe(events, at(10, 30)), ElementsAre("first [ends in 30m]", "—", "second", "—", "now"));
}

TEST(MeetingRootViewCalendar, SignedOutLoadsNothingAndReadsNoStoredToken)
{
    CalendarRig rig;
    // The connected flag decides, not the token: a leftover token alone must not cause a read of
    // the keyring or a request.
    rig.putToken(Keys::accessToken, "tok"); // stored, but the connected flag is off
    MeetingRootViewCalendar& calendar = rig.build();
    bool changed = false;
    QObject::connect(&calendar, &MeetingRootViewCalendar::changed, [&changed] { changed = true; });
    bool done = false;
    calendar.loadTodayEvents(false, [&done] { done = true; });
    // The callback runs before loadTodayEvents returns when signed out, so a caller must be ready
    // for it to come that early.
    EXPECT_TRUE(done) << "at once";
    EXPECT_TRUE(changed);
    EXPECT_EQ(calendar.content(), MeetingRootViewCalendar::Content::signedOut);
    EXPECT_FALSE(calendar.todayEventsLoaded());
    EXPECT_TRUE(calendar.todayEvents().isEmpty());
    EXPECT_EQ(calendar.todayEventsError(), std::nullopt);
    // Gives queued work a chance to run first, so the two checks below would also catch a late
    // read or request.
    drainEvents();
    EXPECT_TRUE(rig.store->callsSnapshot().empty());
    EXPECT_TRUE(rig.server.requests().isEmpty());
}

TEST(MeetingRootViewCalendar, UnreadableStoredTokensAskToReconnect)
{
    CalendarRig rig;
    rig.connectAccount();
    rig.store->locked = true; // an automatic load never lets the keyring ask
    MeetingRootViewCalendar& calendar = rig.build();
    EXPECT_EQ(calendar.content(), MeetingRootViewCalendar::Content::loading) << "connected, as the flag says";
    ASSERT_TRUE(rig.load(false));
    EXPECT_EQ(calendar.todayEventsError(), MeetingRootViewCalendar::storedConnectionError);
    EXPECT_EQ(calendar.todayEventsError(),
        QStringLiteral("Vornt Saffel couldn't access the stored Calendar connection. Reconnect Google Calendar."));
    // The load counts as done although it failed, so the view does not stay in its loading state.
    EXPECT_TRUE(calendar.todayEventsLoaded());
    EXPECT_TRUE(calendar.todayEvents().isEmpty());
    // The content falls back to signed out because of the stored-connection error, even though the
    // connected flag was set when the calendar was built.
    EXPECT_EQ(calendar.content(), MeetingRootViewCalendar::Content::signedOut) << "the sign-in panel shows";
    EXPECT_EQ(rig.store->unlockPrompts, 0);
    EXPECT_TRUE(rig.server.requests().isEmpty());
}

TEST(MeetingRootViewCalendar, AUserInitiatedLoadLetsTheKeyringAskAndThenLists)
{
    CalendarRig rig;
    rig.connectAccount();
    // The same locked keyring as in the test above; the one difference is that the user asked for
    // this load, which permits the prompt.
    rig.store->locked = true;
    MeetingRootViewCalendar& calendar = rig.build();
    ASSERT_TRUE(rig.load(true));
    // The check asks for at least one prompt, leaving open how many times the keyring is opened
    // during a load.
    EXPECT_GE(rig.store->unlockPrompts, 1);
    EXPECT_EQ(calendar.todayEventsError(), std::nullopt);
    EXPECT_EQ(calendar.content(), MeetingRootViewCalendar::Content::events);
    EXPECT_EQ(rig.titles().size(), 4);
}

TEST(MeetingRootViewCalendar, ListsTheFixtureDayInTheCalendarsOrder)
{
    CalendarRig rig;
    rig.connectAccount();
    MeetingRootViewCalendar& calendar = rig.build();
    ASSERT_TRUE(rig.load(false));
    // Each listed calendar answers with the same recorded list, yet a title comes out once.
    EXPECT_THAT(
        rig.titles(), ElementsAre("Tennis with Beth", "Test Event 3", "Test Event 1", "Weekly sync (synthetic)"));
    EXPECT_EQ(calendar.todayEventsError(), std::nullopt);
    EXPECT_TRUE(calendar.todayEventsLoaded());
    EXPECT_EQ(calendar.content(), MeetingRootViewCalendar::Content::events);
}

TEST(MeetingRootViewCalendar, AnUnreadableCalendarListShowsThePrimaryCalendarWithTheReason)
{
    CalendarRig rig;
    rig.connectAccount();
    // Replaces the list route set up by the rig, so the service cannot learn which calendars
    // exist.
    rig.server.setRoute(listPath, CalendarTestHarness::reply(500, "{}"));
    // The fallback asks for the calendar with the id "primary", so that path has to answer with
    // events.
    rig.server.setRoute(eventsPath(QStringLiteral("primary")),
        CalendarTestHarness::reply(200, CalendarTestHarness::fixture("gcal-events-list.json")));
    MeetingRootViewCalendar& calendar = rig.build();
    ASSERT_TRUE(rig.load(false));
    ASSERT_TRUE(calendar.todayEventsError().has_value());
    // Only the opening words are compared, because the text in the brackets comes from the failed
    // request.
    EXPECT_THAT(calendar.todayEventsError()->toStdString(), StartsWith("Couldn't list calendars ("));
    EXPECT_EQ(rig.titles().size(), 4);
    // An error and events can stand together: the events win the view, and the error remains as
    // the reason why the day may be incomplete.
    EXPECT_EQ(calendar.content(), MeetingRootViewCalendar::Content::events);
}

TEST(MeetingRootViewCalendar, NoReadableCalendarGivesNoEventsWithTheError)
{
    CalendarRig rig;
    rig.connectAccount();
    // The list of calendars can still be read here; it is the events of each one that fail.
    rig.serveEveryCalendar(CalendarTestHarness::reply(500, "{}"));
    MeetingRootViewCalendar& calendar = rig.build();
    ASSERT_TRUE(rig.load(false));
    EXPECT_TRUE(calendar.todayEvents().isEmpty());
    ASSERT_TRUE(calendar.todayEventsError().has_value());
    EXPECT_FALSE(calendar.todayEventsError()->isEmpty());
    // A failed fetch shows an empty day with its error, unlike an unreadable connection, which
    // leads to the sign-in panel.
    EXPECT_EQ(calendar.content(), MeetingRootViewCalendar::Content::noEvents);
}

TEST(MeetingRootViewCalendar, RefreshFetchesAgainWithinTheMinuteAnAutomaticLoadDoesNot)
{
    CalendarRig rig;
    rig.connectAccount();
    MeetingRootViewCalendar& calendar = rig.build();
    ASSERT_TRUE(rig.load(false));
    const qsizetype first = rig.eventRequests();
    // Guards the comparison with twice this number further down, which would hold trivially if no
    // request had been made.
    ASSERT_GT(first, 0);
    ASSERT_TRUE(rig.load(false));
    EXPECT_EQ(rig.eventRequests(), first) << "the service's cache answered";

    // the calendars are empty now: the refreshed list follows them
    rig.serveEveryCalendar(CalendarTestHarness::reply(200, R"({"items": []})"));
    bool done = false;
    // Skips the cached answer that the second load was given and asks each calendar again, so the
    // number of requests doubles.
    calendar.refresh([&done] { done = true; });
    ASSERT_TRUE(spinUntil([&done] { return done; }, 20s));
    EXPECT_EQ(rig.eventRequests(), first * 2);
    // The old events are replaced, not merged, so a day that has become empty is shown as empty.
    EXPECT_TRUE(calendar.todayEvents().isEmpty());
    EXPECT_EQ(calendar.content(), MeetingRootViewCalendar::Content::noEvents);
}

TEST(MeetingRootViewCalendar, DisconnectSignsOutAndForgetsTheDayAtOnce)
{
    CalendarRig rig;
    rig.connectAccount();
    MeetingRootViewCalendar& calendar = rig.build();
    ASSERT_TRUE(rig.load(false));
    // Makes sure there is something to forget, as the checks below would also pass on a calendar
    // that never loaded.
    ASSERT_EQ(calendar.content(), MeetingRootViewCalendar::Content::events);
    calendar.disconnectCalendar();
    // Checked without spinning the event loop: the state is cleared before disconnectCalendar
    // returns, and the view never shows old events for a signed-out account.
    EXPECT_EQ(calendar.content(), MeetingRootViewCalendar::Content::signedOut);
    EXPECT_FALSE(rig.service->isSignedIn());
    EXPECT_FALSE(calendar.todayEventsLoaded());
    EXPECT_TRUE(calendar.todayEvents().isEmpty());
    EXPECT_EQ(calendar.todayEventsError(), std::nullopt);
}
