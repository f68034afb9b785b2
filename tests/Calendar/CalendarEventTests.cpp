/*
 * Checks that a CalendarEvent survives the trip to JSON and back, and that decoding refuses input
 * from which no event can be rebuilt. One filled sample event feeds the tests, which drop a field
 * or a key from a copy and decode again.
 */
#include "Calendar/CalendarEvent.h"

#include "support/QtPrinters.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

CalendarEvent weeklySync()
{
    CalendarEvent event;
    event.id = QStringLiteral("synthetic0meeting0event0id");
    event.title = QStringLiteral("Weekly sync");
    event.startTime = QStringLiteral("2015-05-07T09:00:00-07:00");
    event.startDate = QDateTime(QDate(2015, 5, 7), QTime(16, 0), Qt::UTC);
    event.endDate = QDateTime(QDate(2015, 5, 7), QTime(16, 30, 0, 250), Qt::UTC);
    event.attendees = { { QStringLiteral("GData Test"), false }, { QStringLiteral("jane.doe"), true } };
    // Differs from the list, which holds two, so a decoder that counted the attendees itself would
    // fail the round trip.
    event.attendeeCount = 3;
    event.organizer = QStringLiteral("GData Test");
    event.meetLink = QStringLiteral("https://meet.google.com/wix-pvpt-njj");
    return event;
}

} // namespace

TEST(CalendarEvent, EncodesEveryFieldUnderItsNameWithDatesSince2001)
{
    const QJsonObject json = weeklySync().toJson();
    EXPECT_EQ(json.keys(),
        (QStringList { "attendeeCount", "attendees", "endDate", "id", "isAllDay", "meetLink", "organizer", "startDate",
            "startTime", "title" }));
    // Seconds since 2001-01-01 UTC, not 1970: Unix time 1431014400 minus 978307200 gives
    // 452707200. The end is 1800.25 s later, so the quarter second must survive.
    EXPECT_EQ(json["startDate"].toDouble(), 452707200.0);
    EXPECT_EQ(json["endDate"].toDouble(), 452709000.25);
    EXPECT_EQ(
        json["attendees"].toArray().at(1).toObject(), (QJsonObject { { "name", "jane.doe" }, { "declined", true } }));
    EXPECT_EQ(json["attendeeCount"].toInt(), 3);
    EXPECT_EQ(CalendarEvent::fromJson(json), weeklySync());
}

TEST(CalendarEvent, LeavesOutAbsentOptionalsAndReadsThemBackAbsent)
{
    CalendarEvent event = weeklySync();
    event.startDate.reset();
    event.endDate.reset();
    event.organizer.reset();
    event.meetLink.reset();
    const QJsonObject json = event.toJson();
    // An absent optional leaves no key at all, not a null value.
    for (const char* key : { "startDate", "endDate", "organizer", "meetLink" }) {
        EXPECT_FALSE(json.contains(QLatin1String(key))) << key;
    }
    EXPECT_EQ(CalendarEvent::fromJson(json), event);
}

TEST(CalendarEvent, RefusesAnEncodingWithoutARequiredKey)
{
    for (const char* key : { "id", "title", "startTime", "isAllDay", "attendees", "attendeeCount" }) {
        QJsonObject json = weeklySync().toJson();
        json.remove(QLatin1String(key));
        const auto decoded = CalendarEvent::fromJson(json);
        ASSERT_FALSE(decoded.has_value()) << key;
        // The error has to name the missing key.
        EXPECT_TRUE(decoded.error().contains(QLatin1String(key))) << decoded.error().toStdString();
    }
    QJsonObject badAttendee = weeklySync().toJson();
    // One attendee without "declined" spoils the whole event; it is not skipped.
    badAttendee["attendees"] = QJsonArray { QJsonObject { { "name", "x" } } };
    EXPECT_FALSE(CalendarEvent::fromJson(badAttendee).has_value());
    EXPECT_FALSE(CalendarEvent::fromJson(QJsonValue(QStringLiteral("event"))).has_value());
}
