#pragma once
#include <QDateTime>

// Dates as seconds since a fixed origin, the encodings the stored files use.
struct ReferenceDate {
    // 2001-01-01 00:00:00 UTC in seconds since 1970.
    static constexpr qint64 referenceEpochOffset = 978307200;

    static double secondsSince1970(const QDateTime& date);
    static QDateTime fromSecondsSince1970(double seconds);

    // Seconds since 2001-01-01 00:00:00 UTC, with fraction.
    static double secondsSinceReference(const QDateTime& date);
    static QDateTime fromSecondsSinceReference(double seconds);
};
