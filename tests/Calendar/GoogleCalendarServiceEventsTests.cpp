/*
 * Checks how the service turns calendar answers into today's events, the current meeting, a
 * meeting link and an error text for the user. The fetching tests share one path: a harness sets
 * tokens, clock and canned routes on a local server, make() creates the service, and the test
 * waits for the result and may then look at the requests the server recorded. today() needs make()
 * first, because the service pointer is empty until then. The tests for parsing, links and error
 * texts call static methods and need no service object.
 */
#include "Calendar/GoogleCalendarService.h"

#include "CalendarTestHarness.h"
#include "support/QtPrinters.h"
#include "support/ScopedTimeZone.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QThread>

#include <atomic>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using Keys = GoogleCalendarService::Keys;
using ::testing::ElementsAre;

using calendarfixture::eventsPath;
using calendarfixture::listedCalendars;
using calendarfixture::listPath;

// The day of 2015-05-07 in Los Angeles, in UTC.
const QString dayQuery = QStringLiteral(
    "?timeMin=2015-05-07T07:00:00Z&timeMax=2015-05-08T07:00:00Z&singleEvents=true&orderBy=startTime&maxResults=50");

// Connected with a fresh token, the recorded calendar list and the events list behind every
// calendar, the clock at 15:58 UTC (08:58 in Los Angeles) on 2015-05-07.
struct EventsHarness : CalendarTestHarness {
    // Set up before the constructor body and kept as long as the harness, so day limits and
    // all-day dates are worked out in Los Angeles time whatever zone the machine uses.
    ScopedTimeZone zone { "America/Los_Angeles" };

    // Leaves the connected flag unset: the fetches below work from the stored tokens and their
    // expiry alone.
    EventsHarness()
    {
        putToken(Keys::accessToken, "tok");
        putToken(Keys::refreshToken, "1/refresh");
        defaults->set(Keys::tokenExpiry, now.addDays(1));
        serveFixtureDay();
    }

    GoogleCalendarService::TodayResult today() { return awaitResult(service->eventsForToday()); }
    QStringList eventTitles(const GoogleCalendarService::TodayResult& result)
    {
        QStringList titles;
        for (const CalendarEvent& event : result.events) {
            titles.append(event.title);
        }
        return titles;
    }
    // Parsed afresh on each call, so a test may change the returned items without changing what
    // the server sends. Item 3 is the weekly sync, 16:00 to 16:30 UTC.
    QList<QJsonObject> fixtureItems()
    {
        QList<QJsonObject> items;
        for (const QJsonValue& item :
            QJsonDocument::fromJson(fixture("gcal-events-list.json")).object().value("items").toArray()) {
            items.append(item.toObject());
        }
        return items;
    }
};

QDateTime utc(int year, int month, int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
}

QByteArray itemsBody(const QList<QJsonObject>& items)
{
    QJsonArray array;
    for (const QJsonObject& item : items) {
        array.append(item);
    }
    return QJsonDocument(QJsonObject { { "items", array } }).toJson();
}

} // namespace

// All six calendars serve the same recorded list, so an event reaches the service six times and
// must come out once.
TEST(GoogleCalendarServiceEvents, MergesTheEventsOfEveryListedCalendarInOrder)
{
    EventsHarness h;
    h.make();
    const auto result = h.today();
    EXPECT_EQ(result.errorMessage, std::nullopt);

    // One request for the list, then one per listed calendar in list order, each with the token.
    QStringList targets;
    for (const auto& request : h.server.requests()) {
        targets.append(request.target);
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer tok")) << request.target.toStdString();
    }
    // Comparing the whole list of 1 + 6 = 7 targets checks the order and also rules out any extra
    // request.
    QStringList expected = { listPath };
    for (const QString& id : listedCalendars) {
        expected.append(eventsPath(id) + dayQuery);
    }
    EXPECT_EQ(targets, expected);

    // One copy per event id, earliest first; the all-day event at local midnight.
    EXPECT_THAT(h.eventTitles(result),
        ElementsAre("Tennis with Beth", "Test Event 3", "Test Event 1", "Weekly sync (synthetic)"));
    // Stops the test on a wrong count, since the lines below use indexes up to 3.
    ASSERT_EQ(result.events.size(), 4);
    const CalendarEvent& allDay = result.events[1];
    EXPECT_TRUE(allDay.isAllDay);
    EXPECT_EQ(allDay.startTime, "2014-12-20");
    // December is standard time, UTC-8, so local midnight is 08:00 UTC, while the May day in
    // dayQuery starts at 07:00 UTC under daylight time. The end is the next local midnight.
    EXPECT_EQ(allDay.startDate, utc(2014, 12, 20, 8, 0));
    EXPECT_EQ(allDay.endDate, utc(2014, 12, 21, 8, 0));

    const CalendarEvent& tennis = result.events[0];
    EXPECT_EQ(tennis.attendees, (QList<MeetingAttendee> { { QStringLiteral("John Smith‽"), false } }));
    EXPECT_EQ(tennis.attendeeCount, 1);
    EXPECT_EQ(tennis.meetLink, std::nullopt);

    const CalendarEvent& sync = result.events[3];
    EXPECT_EQ(sync.id, "synthetic0meeting0event0id");
    EXPECT_FALSE(sync.isAllDay);
    EXPECT_EQ(sync.startTime, "2015-05-07T09:00:00-07:00");
    EXPECT_EQ(sync.startDate, utc(2015, 5, 7, 16, 0));
    EXPECT_EQ(sync.endDate, utc(2015, 5, 7, 16, 30));
    // jane.doe has declined and the event is still listed: a refusal by another guest only marks
    // that guest.
    EXPECT_EQ(sync.attendees,
        (QList<MeetingAttendee> { { QStringLiteral("GData Test"), false }, { QStringLiteral("John Smith"), false },
            { QStringLiteral("jane.doe"), true }, { QStringLiteral("someone"), false } }));
    EXPECT_EQ(sync.attendeeCount, 4);
    EXPECT_EQ(sync.organizer, QStringLiteral("GData Test"));
    EXPECT_EQ(sync.meetLink, QStringLiteral("https://meet.google.com/wix-pvpt-njj"));
}

// The stored tokens are read where they wait on the keyring: never on the main thread, not even
// for the first request of a run.
TEST(GoogleCalendarServiceEvents, TheFirstRequestReadsTheStoredTokensOffTheMainThread)
{
    // Passes each call on to the harness's store and counts the reads, noting those made on the
    // main thread. The counters are atomic because copy() may run on a worker while the test
    // thread looks at them.
    struct ThreadNotingStore : SecretStore {
        std::shared_ptr<SecretStore> inner;
        std::atomic<int> readsOnMainThread { 0 };
        std::atomic<int> reads { 0 };
        Status update(const QString& s, const QString& a, const QByteArray& v, bool i) override
        {
            return inner->update(s, a, v, i);
        }
        Status add(const QString& s, const QString& a, const QByteArray& v, bool i) override
        {
            return inner->add(s, a, v, i);
        }
        Status remove(const QString& s, const QString& a, bool i) override { return inner->remove(s, a, i); }
        CopyResult copy(const QString& s, const QString& a, bool i) override
        {
            ++reads;
            // The application object belongs to the main thread, so its thread() serves as the
            // reference.
            if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
                ++readsOnMainThread;
            }
            return inner->copy(s, a, i);
        }
    };
    EventsHarness h;
    auto noting = std::make_shared<ThreadNotingStore>();
    noting->inner = h.store;
    // Takes the place of the global store set by the harness. It has to happen before make() so
    // that the very first read is counted; the harness destructor clears the global store again.
    KeychainHelper::setStore(noting);
    const auto meeting = awaitResult(h.make().currentMeeting());
    EXPECT_EQ(meeting.transform([](const CalendarEvent& event) { return event.title; }),
        QStringLiteral("Weekly sync (synthetic)"))
        << "the stored token was used";
    // Without this check, the zero below could also mean that the store was never asked.
    EXPECT_GE(noting->reads.load(), 2);
    EXPECT_EQ(noting->readsOnMainThread.load(), 0);
}

// Tries both sides of each limit for a meeting from 16:00 to 16:30. 15:58:00 counts and 15:57:59
// does not; 16:30:00 still counts and 16:30:01 does not. Both limits are therefore inclusive.
TEST(GoogleCalendarServiceEvents, TheMeetingAboutToStartIsCurrentFromTwoMinutesBefore)
{
    const std::vector<std::pair<QDateTime, std::optional<QString>>> cases = {
        { utc(2015, 5, 7, 15, 58, 0), "Weekly sync (synthetic)" },
        { utc(2015, 5, 7, 15, 57, 59), std::nullopt },
        { utc(2015, 5, 7, 16, 30, 0), "Weekly sync (synthetic)" },
        { utc(2015, 5, 7, 16, 30, 1), std::nullopt },
    };
    for (const auto& [now, title] : cases) {
        SCOPED_TRACE(now.toString(Qt::ISODate).toStdString());
        // A new harness for each case means a new service, so no list cached under an earlier
        // clock is reused.
        EventsHarness h;
        h.now = now;
        const auto meeting = awaitResult(h.make().currentMeeting());
        EXPECT_EQ(meeting.transform([](const CalendarEvent& event) { return event.title; }), title);
    }
}

// At 16:10 three events are under way: the copy that began at 15:00, the weekly sync from 16:00
// and the all-day event. The sync has to win, as the latest start among the timed ones.
TEST(GoogleCalendarServiceEvents, OfTwoMeetingsInProgressTheLaterStartWinsAndAllDayNeverCounts)
{
    EventsHarness h;
    auto items = h.fixtureItems();
    QJsonObject earlier = items[3];
    // The copy needs its own id, as events that share one are merged.
    earlier["id"] = "earlier";
    earlier["summary"] = "Earlier";
    // Only the start changes, so the copy keeps its 16:30 end and is still running at 16:10.
    earlier["start"] = QJsonObject { { "dateTime", "2015-05-07T15:00:00Z" } };
    QJsonObject allDay = items[1];
    allDay["start"] = QJsonObject { { "date", "2015-05-07" } };
    allDay["end"] = QJsonObject { { "date", "2015-05-08" } };
    h.server.setRoute(listPath, h.reply(200, R"({"items":[{"id":"primary","primary":true}]})"));
    // The expected winner sits in the middle, so simply taking the first or the last item of the
    // answer would fail.
    h.server.setRoute(eventsPath("primary"), h.reply(200, itemsBody({ allDay, items[3], earlier })));
    h.now = utc(2015, 5, 7, 16, 10);
    const auto meeting = awaitResult(h.make().currentMeeting());
    EXPECT_EQ(meeting.transform([](const CalendarEvent& event) { return event.title; }), "Weekly sync (synthetic)");
}

TEST(GoogleCalendarServiceEvents, RefreshesAnExpiredTokenBeforeTheFirstRequest)
{
    EventsHarness h;
    // One second in the past is enough to count as expired.
    h.defaults->set(Keys::tokenExpiry, h.now.addSecs(-1));
    h.server.setRoute(QStringLiteral("/token"), h.reply(200, h.fixture("google-token-refresh.json")));
    h.make();
    EXPECT_EQ(h.today().events.size(), 4);
    ASSERT_GE(h.server.requests().size(), 3);
    EXPECT_EQ(h.server.requests()[0].target, "/token");
    EXPECT_EQ(h.server.requests()[1].target, listPath);
    // The list request must already carry the new token, so the refresh has to finish before
    // anything else is sent.
    EXPECT_EQ(h.server.requests()[1].header("Authorization"), QByteArray("Bearer 1/fFAGRNJru1FTz70BzhT3Zg"));
    // One refresh, one list and six calendars make 8 requests: the refresh is not repeated for
    // each calendar.
    EXPECT_EQ(h.server.requests().size(), 1 + 1 + listedCalendars.size());
}

TEST(GoogleCalendarServiceEvents, EventsTheUserDeclinedAreLeftOut)
{
    EventsHarness h;
    QJsonObject item = h.fixtureItems()[3];
    // The unchanged item parses, which pins the refusal below on the one field that is changed.
    ASSERT_TRUE(GoogleCalendarService::parseEventItem(item).has_value());
    QJsonArray attendees = item["attendees"].toArray();
    // The first attendee of this item is the user's own entry. Only that answer hides the event;
    // the declined jane.doe in the same item does not.
    QJsonObject self = attendees[0].toObject();
    self["responseStatus"] = "declined";
    attendees[0] = self;
    item["attendees"] = attendees;
    EXPECT_EQ(GoogleCalendarService::parseEventItem(item), std::nullopt);

    // An event without a title is dropped, while a missing id or start is tolerated further down.
    QJsonObject untitled = h.fixtureItems()[0];
    untitled.remove("summary");
    EXPECT_EQ(GoogleCalendarService::parseEventItem(untitled), std::nullopt);

    QJsonObject anonymous = h.fixtureItems()[0];
    anonymous.remove("id");
    anonymous.remove("start");
    const auto parsed = GoogleCalendarService::parseEventItem(anonymous);
    ASSERT_TRUE(parsed.has_value());
    // Without an id the parser supplies one of 36 characters. A missing start leaves an empty text
    // and no date, but the event is kept.
    EXPECT_EQ(parsed->id.size(), 36);
    EXPECT_EQ(parsed->startTime, "");
    EXPECT_EQ(parsed->startDate, std::nullopt);
}

TEST(GoogleCalendarServiceEvents, FailuresBecomeTextsTheUserCanActOn)
{
    // arrange changes the harness before the service exists; events and message are what today()
    // must then give. The two do not exclude each other: a partial result can carry events and a
    // message at once.
    struct Case {
        const char* name;
        std::function<void(EventsHarness&)> arrange;
        qsizetype events;
        std::optional<QString> message;
    };
    const QString expired = QStringLiteral("Google Calendar connection expired. Disconnect and reconnect to continue.");
    const std::vector<Case> cases = {
        { "every calendar 401",
            [](EventsHarness& h) {
                // The list itself still answers, so the refusals come from the calendars alone.
                for (const QString& id : listedCalendars) {
                    h.server.setRoute(eventsPath(id), h.reply(401, R"({"error":{"code":401}})"));
                }
            },
            0, expired },
        { "an empty success beside a 500",
            [](EventsHarness& h) {
                // One calendar answered, even if with nothing, so this is not a total failure, and
                // the bare "HTTP 500" is passed through instead of a longer user text.
                h.server.setRoute(
                    listPath, h.reply(200, R"({"items":[{"id":"a","selected":true},{"id":"b","selected":true}]})"));
                h.server.setRoute(eventsPath("a"), h.reply(200, R"({"items":[]})"));
                h.server.setRoute(eventsPath("b"), h.reply(500, "oops"));
            },
            0, QStringLiteral("HTTP 500") },
        { "a failing list: primary only",
            [](EventsHarness& h) {
                h.server.setRoute(listPath, h.reply(500, "oops"));
                // "primary" is not among listedCalendars, so the harness has given it no route
                // yet.
                h.server.setRoute(eventsPath("primary"), h.reply(200, h.fixture("gcal-events-list.json")));
            },
            4,
            QStringLiteral("Couldn't list calendars (HTTP 500). Showing primary only — try Disconnect & Reconnect.") },
        { "a failing list and a failing primary",
            [](EventsHarness& h) { h.server.setRoute(listPath, h.reply(500, "oops")); }, 0,
            QStringLiteral("Couldn't load Google Calendar. Try Refresh, or Disconnect and reconnect.") },
        { "a list that is not JSON",
            [](EventsHarness& h) {
                // The body parses as JSON, but items is an object where an array is needed. That
                // is handled like a failing list: primary is asked next, and its 403 decides the
                // message.
                h.server.setRoute(listPath, h.reply(200, R"({"items":{}})"));
                h.server.setRoute(eventsPath("primary"), h.reply(403, "no"));
            },
            0, QStringLiteral("Google Calendar needs updated permissions. Disconnect and reconnect to continue.") },
        { "nothing selected: primary",
            [](EventsHarness& h) {
                // A calendar with selected set to false and one without the key are both passed
                // over. Primary is then used without a message, because an empty selection is not
                // a failure.
                h.server.setRoute(listPath, h.reply(200, R"({"items":[{"id":"a","selected":false},{"id":"b"}]})"));
                h.server.setRoute(eventsPath("primary"), h.reply(200, h.fixture("gcal-events-list.json")));
            },
            4, std::nullopt },
        { "no token",
            [](EventsHarness& h) {
                // Having no token at all leads to the same text as a token that the server
                // refuses.
                h.store->items.clear();
                h.defaults->remove(Keys::tokenExpiry);
            },
            0, expired },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventsHarness h;
        c.arrange(h);
        h.defaults->set(Keys::legacyEventsCache, QStringLiteral("[]"));
        h.make();
        // Creating the service removes this key, so it is written again here. From now on only the
        // fetch can take it away.
        h.defaults->set(Keys::legacyEventsCache, QStringLiteral("[]"));
        const auto result = h.today();
        EXPECT_EQ(result.events.size(), c.events);
        EXPECT_EQ(result.errorMessage, c.message);
        // Only a fetch in which no calendar answered falls back, which drops the old stored list.
        const bool fellBack = result.events.isEmpty() && c.message != QStringLiteral("HTTP 500");
        // With every calendar answering 401 the key goes; with four events from primary it stays.
        EXPECT_EQ(h.defaults->contains(Keys::legacyEventsCache), !fellBack);
    }
}

TEST(GoogleCalendarServiceEvents, KeepsTheListForSixtySecondsUnlessInvalidated)
{
    EventsHarness h;
    GoogleCalendarService& service = h.make();
    // A full fetch costs 1 + 6 = 7 requests, so the request count tells a cached answer from a new
    // one: 7, 7, 14 and 21 over the steps below.
    const qsizetype perFetch = 1 + listedCalendars.size();
    EXPECT_EQ(h.today().events.size(), 4);
    EXPECT_EQ(h.server.requests().size(), perFetch);

    h.now = h.now.addSecs(59);
    EXPECT_EQ(h.today().events.size(), 4);
    EXPECT_EQ(h.server.requests().size(), perFetch);

    // At exactly sixty seconds the list is already too old.
    h.now = h.now.addSecs(1);
    EXPECT_EQ(h.today().events.size(), 4);
    EXPECT_EQ(h.server.requests().size(), 2 * perFetch);

    // The clock stands still here, so only the invalidation can cause the new fetch.
    service.invalidateTodayCache();
    EXPECT_EQ(h.today().events.size(), 4);
    EXPECT_EQ(h.server.requests().size(), 3 * perFetch);

    // A failed fetch leaves the cache as it was.
    service.invalidateTodayCache();
    // When the list fails the service asks primary instead of the six calendars, so these two
    // routes are enough to make the whole fetch fail.
    h.server.setRoute(listPath, h.reply(500, ""));
    h.server.setRoute(eventsPath("primary"), h.reply(500, ""));
    EXPECT_TRUE(h.today().events.isEmpty());
    // Asked twice, so that the four events from before the invalidation would show up if a failure
    // brought them back.
    EXPECT_TRUE(h.today().events.isEmpty());
}

TEST(GoogleCalendarServiceEvents, FindsTheMeetingLinkOfAnEvent)
{
    // The phone entry comes first, so the search has to go by type and cannot just take the first
    // entry point.
    const QJsonObject video { { "entryPoints",
        QJsonArray { QJsonObject { { "entryPointType", "phone" }, { "uri", "tel:+1" } },
            QJsonObject { { "entryPointType", "video" }, { "uri", "https://x.webex.com/m/1" } } } } };
    const std::vector<std::pair<QJsonObject, std::optional<QString>>> cases = {
        { { { "hangoutLink", "https://meet.google.com/a" }, { "conferenceData", video } },
            "https://meet.google.com/a" },
        { { { "hangoutLink", "" }, { "conferenceData", video }, { "location", "https://zoom.us/j/1" } },
            "https://x.webex.com/m/1" },
        { { { "location", "Room 4 / https://acme.zoom.us/j/123?pwd=x." }, { "description", "https://whereby.com/r" } },
            "https://acme.zoom.us/j/123?pwd=x" },
        { { { "location", "https://example.com/call" },
              { "description", "Dial in: teams.microsoft.com/l/meetup-join/19" } },
            "http://teams.microsoft.com/l/meetup-join/19" },
        { { { "location", "Rolling Lawn Courts" }, { "description", "Meet for a quick lesson." } }, std::nullopt },
    };
    for (const auto& [item, link] : cases) {
        EXPECT_EQ(GoogleCalendarService::extractMeetingLink(item), link)
            << QJsonDocument(item).toJson(QJsonDocument::Compact).toStdString();
    }
}

TEST(GoogleCalendarServiceEvents, CountsOnlyLinksToKnownMeetingHosts)
{
    // The host must be a known name or end in a dot and that name: us02web.zoom.us passes,
    // evilzoom.us and zoom.us.example.com do not. A known name inside a path or after an @ does
    // not count either. Letter case is ignored in the comparison but kept in the result, and the
    // brackets or comma around a link are dropped.
    const std::vector<std::pair<QString, std::optional<QString>>> cases = {
        { "Join https://us02web.zoom.us/j/85?pwd=Z, thanks", "https://us02web.zoom.us/j/85?pwd=Z" },
        { "meet.google.com/wix-pvpt-njj", "http://meet.google.com/wix-pvpt-njj" },
        { "(https://teams.live.com/meet/93)", "https://teams.live.com/meet/93" },
        { "WEBEX.COM/meet/anna", "http://WEBEX.COM/meet/anna" },
        { "first https://example.com/zoom.us then https://whereby.com/room", "https://whereby.com/room" },
        { "https://evilzoom.us/j/1", std::nullopt },
        { "https://zoom.us.example.com/j/1", std::nullopt },
        { "write to anna@zoom.us", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& [text, link] : cases) {
        EXPECT_EQ(GoogleCalendarService::firstConferencingURL(text), link) << text.toStdString();
    }
}

TEST(GoogleCalendarServiceEvents, MapsRawFailuresToUserTexts)
{
    const QString expired = QStringLiteral("Google Calendar connection expired. Disconnect and reconnect to continue.");
    const QString permissions
        = QStringLiteral("Google Calendar needs updated permissions. Disconnect and reconnect to continue.");
    const QString offline = QStringLiteral("Couldn't reach Google Calendar. Check your connection and try Refresh.");
    const QString other = QStringLiteral("Couldn't load Google Calendar. Try Refresh, or Disconnect and reconnect.");
    // The texts are searched for telling parts without regard to case, and an earlier group wins
    // over a later one. "HTTP 4011" contains 401 and so counts as expired. "Unauthorized network"
    // has signs of both expired and offline, and expired wins. Whatever fits no group gets the
    // general text.
    const std::vector<std::pair<QString, QString>> cases = {
        { "Calendar fetch failed: HTTP 401", expired },
        { "Calendar fetch failed: no access token", expired },
        { "Request had invalid authentication credentials", expired },
        { "Unauthorized network", expired },
        { "Calendar fetch failed: HTTP 403", permissions },
        { "Insufficient Permission", permissions },
        { "Operation timed out", offline },
        { "Network unreachable", offline },
        { "The device is OFFLINE", offline },
        { "Calendar fetch failed: HTTP 500", other },
        { "Calendar fetch failed: HTTP 4011", expired },
    };
    for (const auto& [message, text] : cases) {
        EXPECT_EQ(GoogleCalendarService::userFacingCalendarError(message), text) << message.toStdString();
    }
}
