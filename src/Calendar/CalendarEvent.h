#pragma once
#include "Calendar/MeetingAttendee.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <expected>
#include <optional>

// One event of the user's calendar as the app shows it and a meeting takes its title and
// attendees from. A value; any thread.
struct CalendarEvent {
    QString id;
    QString title;
    // The start as the calendar gave it: a date-time text, a date text ("2014-12-20") for an
    // all-day event, or empty.
    QString startTime;
    std::optional<QDateTime> startDate;
    // For an all-day event the calendar's exclusive end (midnight after the last day).
    std::optional<QDateTime> endDate;
    bool isAllDay = false;
    // The attendees that have a name, in the calendar's order.
    QList<MeetingAttendee> attendees;
    // Every attendee entry, named or not.
    int attendeeCount = 0;
    std::optional<QString> organizer;
    std::optional<QString> meetLink;

    // Keys named as the fields; "startDate", "endDate", "organizer" and "meetLink" left out when
    // absent. Dates are seconds since 2001-01-01 UTC. Decoding requires every other key.
    QJsonObject toJson() const;
    static std::expected<CalendarEvent, QString> fromJson(const QJsonValue& value);

    friend bool operator==(const CalendarEvent&, const CalendarEvent&) = default;
};
