// The now line in today's list: its time in the rows' short time style and in their column.
#include "UI/MainWindow/NowLineView.h"

#include "TodayCalendarSectionRig.h"
#include "support/QtPrinters.h"

#include <QLabel>

#include <gtest/gtest.h>

TEST(NowLineView, ItsTimeStandsInTheRowsTimeColumnInTheSameStyle)
{
    calendarsection::Rig rig;
    rig.connectAccount();
    rig.show(QStringLiteral("de_DE"));
    ASSERT_TRUE(rig.load());
    auto* line = rig.find<NowLineView>(QStringLiteral("calendarNowLine"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->time(), rig.clock);
    QLabel* lineTime = line->timeLabel();
    EXPECT_EQ(lineTime->text(), QStringLiteral("08:58"));

    QLabel* rowTime
        = rig.row(QStringLiteral("Weekly sync (synthetic)"))->findChild<QLabel*>(QStringLiteral("calendarEventTime"));
    EXPECT_EQ(rowTime->text(), QStringLiteral("09:00"));
    EXPECT_EQ(lineTime->mapToGlobal(QPoint()).x(), rowTime->mapToGlobal(QPoint()).x());
    EXPECT_EQ(lineTime->width(), 70);
    EXPECT_EQ(rowTime->width(), 70);

    // the rule runs to the line's right margin
    QWidget* rule = line->findChild<QWidget*>(QStringLiteral("calendarNowLineRule"));
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->height(), 1);
    EXPECT_EQ(rule->geometry().right(), line->width() - 12 - 1);
}
