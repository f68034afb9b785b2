#pragma once
#include "Calendar/CalendarEvent.h"

#include <QFuture>

#include <functional>
#include <optional>

// The calendar a meeting takes its title and attendees from: whether it is connected, and the
// event in progress (none when there is none or it could not be read). Main thread.
struct MeetingCalendarSource {
    std::function<bool()> isSignedIn;
    std::function<QFuture<std::optional<CalendarEvent>>()> currentMeeting;

    // The application's Google calendar (GoogleCalendarService::shared(), reached at each call).
    static MeetingCalendarSource googleCalendar();
};
