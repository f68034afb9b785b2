/*
 * Checks the conversions between QDateTime and seconds counted from the start of 2001 or of 1970
 * in UTC.
 */
#include "Support/ReferenceDate.h"

#include <gtest/gtest.h>

TEST(ReferenceDate, CountsFromTheTwoOrigins)
{
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    EXPECT_DOUBLE_EQ(ReferenceDate::secondsSinceReference(reference), 0.0);
    // From 1970 to 2001 there are 31 years with 8 leap days: 11323 days of 86400 seconds.
    EXPECT_DOUBLE_EQ(ReferenceDate::secondsSince1970(reference), 978307200.0);
    const QDateTime later(QDate(2026, 12, 16), QTime(10, 30, 15, 250), Qt::UTC);
    EXPECT_DOUBLE_EQ(ReferenceDate::secondsSinceReference(later), ReferenceDate::secondsSince1970(later) - 978307200.0);
    EXPECT_EQ(ReferenceDate::fromSecondsSinceReference(ReferenceDate::secondsSinceReference(later)), later);
    EXPECT_EQ(ReferenceDate::fromSecondsSince1970(1.5).toMSecsSinceEpoch(), 1500);
}
