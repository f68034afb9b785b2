// The texts of a calendar row without a display: the start time in a locale's short time style,
// the attendee count, whether the event has ended, and the Start button's title.
#include "UI/MainWindow/CalendarEventRow.h"
#include "UI/MainWindow/NowLineView.h"

#include "Meeting/NoteDateFormatter.h"
#include "support/QtPrinters.h"
#include "support/ScopedTimeZone.h"

#include <gtest/gtest.h>

namespace {

// Every moment lies on the same day in UTC, so two results differ by hour and minute alone. In
// early March Berlin is one hour ahead, before summer time starts.
QDateTime utcAt(int hour, int minute)
{
    return QDateTime(QDate(2026, 3, 4), QTime(hour, minute), Qt::UTC);
}

// Start and end are optional so that a test can leave either out. No meeting link is set here,
// which the Start button test relies on for its first check.
CalendarEvent eventFrom(
    const std::optional<QDateTime>& start, const std::optional<QDateTime>& end, bool isAllDay = false)
{
    CalendarEvent event;
    event.id = event.title = QStringLiteral("Planning");
    event.startDate = start;
    event.endDate = end;
    event.isAllDay = isAllDay;
    return event;
}

} // namespace

TEST(CalendarEventRow, AttendeeTextCountsPeopleFromOne)
{
    // Zero and negative counts expect no text at all. An empty optional is not equal to one
    // holding an empty string, so returning "" for 0 would fail.
    const struct {
        int count;
        std::optional<QString> text;
    } cases[] = {
        { -1, std::nullopt },
        { 0, std::nullopt },
        { 1, QStringLiteral("1 person") },
        { 2, QStringLiteral("2 people") },
        { 12, QStringLiteral("12 people") },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CalendarEventRow::attendeeText(c.count), c.text) << c.count;
    }
}

TEST(CalendarEventRow, TimeTextIsTheLocalesShortTimeOrAllDay)
{
    // The events are in UTC and the texts in local time, so the expected hour depends on this
    // zone. The object is named so that it lasts until the end of the test.
    ScopedTimeZone zone("Europe/Berlin");
    const auto german = NoteDateFormatter::forLocale(QStringLiteral("de_DE")).endText;
    const auto american = NoteDateFormatter::forLocale(QStringLiteral("en_US")).endText;
    const CalendarEvent afternoon = eventFrom(utcAt(13, 5), utcAt(14, 0)); // 14:05 in Berlin
    EXPECT_EQ(CalendarEventRow::timeText(afternoon, german), QStringLiteral("14:05"));
    const QString us = CalendarEventRow::timeText(afternoon, american);
    // Only the two ends are compared, because the space before "PM" can be an ordinary or a narrow
    // no-break one, depending on the locale data.
    EXPECT_TRUE(us.startsWith(QStringLiteral("2:05")) && us.endsWith(QStringLiteral("PM"))) << us.toStdString();
    // the now line writes its moment the same way
    EXPECT_EQ(NowLineView::timeLabelText(utcAt(13, 5), german), QStringLiteral("14:05"));

    // The all-day flag wins over the times: this event has both, the next one has neither, and
    // both read "All day".
    EXPECT_EQ(
        CalendarEventRow::timeText(eventFrom(utcAt(13, 5), utcAt(14, 0), true), german), QStringLiteral("All day"));
    EXPECT_EQ(
        CalendarEventRow::timeText(eventFrom(std::nullopt, std::nullopt, true), german), QStringLiteral("All day"));
    // Without a start the text is empty; the end at 14:00 does not take its place.
    EXPECT_EQ(CalendarEventRow::timeText(eventFrom(std::nullopt, utcAt(14, 0)), german), QString());
}

TEST(CalendarEventRow, OnlyAnEventWhoseEndHasPassedIsPast)
{
    const QDateTime now = utcAt(10, 0);
    EXPECT_TRUE(CalendarEventRow::isPast(eventFrom(utcAt(9, 0), utcAt(9, 59)), now));
    // The comparison is strict: an end at 10:00 is not past at 10:00, while 9:59 above is.
    EXPECT_FALSE(CalendarEventRow::isPast(eventFrom(utcAt(9, 0), now), now)) << "ends this very moment";
    EXPECT_FALSE(CalendarEventRow::isPast(eventFrom(utcAt(9, 30), utcAt(10, 30)), now)) << "running";
    // A missing end keeps the event from being past, even two hours after its start.
    EXPECT_FALSE(CalendarEventRow::isPast(eventFrom(utcAt(8, 0), std::nullopt), now)) << "no end";
}

TEST(CalendarEventRow, StartButtonJoinsOnlyWithAMeetingLink)
{
    CalendarEvent event = eventFrom(utcAt(9, 0), utcAt(9, 30));
    EXPECT_EQ(CalendarEventRow::startButtonText(event), QStringLiteral("Start"));
    // The same event gains nothing but a link, so the link alone changes the button's title.
    event.meetLink = QStringLiteral("https://meet.google.com/wix-pvpt-njj");
    EXPECT_EQ(CalendarEventRow::startButtonText(event), QStringLiteral("Start & Join"));
}
