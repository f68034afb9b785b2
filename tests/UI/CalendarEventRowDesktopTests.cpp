// One calendar row on screen: the Start capsule pressed with the real pointer, and a long title
// cut to one line beside a time column that keeps its width.
#include "UI/MainWindow/CalendarEventRow.h"

#include "LabViewTestWindow.h"
#include "Meeting/NoteDateFormatter.h"
#include "UI/Components/ElidedLabel.h"
#include "support/QtPrinters.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Both tests build on this event: local time 14:05 on 4 March 2026, so the expected time text is
// the same in whatever zone the machine runs. Only the title varies; the three attendees lead to
// "3 people" and the link to "Start & Join".
CalendarEvent planningEvent(const QString& title)
{
    CalendarEvent event;
    event.id = QStringLiteral("planning");
    event.title = title;
    event.startDate = QDateTime(QDate(2026, 3, 4), QTime(14, 5), Qt::LocalTime);
    // Reads the start set on the line above, so the order matters; 1800 seconds make the end
    // 14:35.
    event.endDate = event.startDate->addSecs(1800);
    event.attendeeCount = 3;
    event.meetLink = QStringLiteral("https://meet.google.com/abc-defg-hij");
    return event;
}

} // namespace

TEST(CalendarEventRow, EachPressOfStartRunsTheActionOnce)
{
    int starts = 0;
    const CalendarEvent event = planningEvent(QStringLiteral("Planning"));
    // The moment handed in is 14:00, 300 seconds before the start, in step with the "in 5m" text,
    // which the row receives ready-made.
    auto* row = new CalendarEventRow(
        event, QStringLiteral("in 5m"), [&starts] { ++starts; }, event.startDate->addSecs(-300),
        NoteDateFormatter::forLocale(QStringLiteral("de_DE")).endText);
    LabViewTestWindow window(row, 560);
    ASSERT_TRUE(window.isReady());
    QPushButton* start = row->startButton();
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->accessibleName(), QStringLiteral("Start & Join"));
    EXPECT_EQ(row->timeLabel()->text(), QStringLiteral("14:05"));
    EXPECT_EQ(row->countdownBadge()->text(), QStringLiteral("in 5m"));

    // a click elsewhere on the row starts nothing
    xtestpointer::pumpEvents(QApplication::styleHints()->mouseDoubleClickInterval() + 50);
    clickAt(row->titleLabel()->mapToGlobal(QPoint(4, row->titleLabel()->height() / 2)));
    // Gives a wrongly triggered action time to run before the count is checked.
    xtestpointer::pumpEvents(50);
    EXPECT_EQ(starts, 0);
    for (int press = 1; press <= 2; ++press) {
        // Waits past the double-click interval, otherwise the second press could count as the
        // second half of a double click instead of a press of its own.
        xtestpointer::pumpEvents(QApplication::styleHints()->mouseDoubleClickInterval() + 50);
        clickAt(start->mapToGlobal(start->rect().center()));
        ASSERT_TRUE(spinUntil([&] { return starts == press; })) << press;
    }
    // The loop goes on as soon as the count is reached, so a late extra run would show only after
    // this pause.
    xtestpointer::pumpEvents(100);
    EXPECT_EQ(starts, 2);
}

TEST(CalendarEventRow, ALongTitleStaysOnOneLineAndTheTimeColumnKeepsItsWidth)
{
    const QString title = QStringLiteral(
        "Quarterly planning with the whole product group, the design review and the roadmap, part two");
    const CalendarEvent event = planningEvent(title);
    auto* row = new CalendarEventRow(
        event, std::nullopt, [] {}, event.startDate->addSecs(-300),
        NoteDateFormatter::forLocale(QStringLiteral("en_US")).endText);
    LabViewTestWindow window(row, 420);
    ASSERT_TRUE(window.isReady());
    ElidedLabel* shown = row->titleLabel();
    // The label keeps the full title in text(); only what it paints is shortened.
    EXPECT_EQ(shown->text(), title);
    // One and a half line heights leave room for margins but not for a second line: with a font 16
    // high the limit is 24, and two lines would need 32.
    EXPECT_LE(shown->height(), QFontMetrics(shown->font()).height() * 3 / 2) << "one line";
    EXPECT_LT(shown->width(), QFontMetrics(shown->font()).horizontalAdvance(title)) << "cut";
    EXPECT_EQ(row->timeLabel()->width(), 70);
    // everything after the title still fits in the row
    QPushButton* start = row->startButton();
    // QRect::right() is the last column inside the button, so in a row 420 wide it may be at most
    // 408.
    EXPECT_LE(start->geometry().right(), row->width() - 12);
    EXPECT_GE(row->attendeeLabel()->geometry().left(), shown->geometry().right());
    EXPECT_EQ(row->attendeeLabel()->text(), QStringLiteral("3 people"));
}
