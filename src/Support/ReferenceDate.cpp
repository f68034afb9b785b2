/*
 * Converts between QDateTime and seconds in whole milliseconds; the 2001-based pair shifts the
 * 1970-based pair by a constant.
 */
#include "Support/ReferenceDate.h"

#include <cmath>

double ReferenceDate::secondsSince1970(const QDateTime& date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0;
}

QDateTime ReferenceDate::fromSecondsSince1970(double seconds)
{
    // Rounding absorbs binary fraction error: a product just under 1001 still becomes 1001.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), Qt::UTC);
}

double ReferenceDate::secondsSinceReference(const QDateTime& date)
{
    return secondsSince1970(date) - double(referenceEpochOffset);
}

QDateTime ReferenceDate::fromSecondsSinceReference(double seconds)
{
    return fromSecondsSince1970(seconds + double(referenceEpochOffset));
}
