/*
 * Builds a source whose two callbacks ask the shared Google calendar service, capturing nothing
 * themselves.
 */
#include "Meeting/MeetingCalendarSource.h"

#include "Calendar/GoogleCalendarService.h"

MeetingCalendarSource MeetingCalendarSource::googleCalendar()
{
    return MeetingCalendarSource {
        [] { return GoogleCalendarService::shared().isSignedIn(); },
        [] { return GoogleCalendarService::shared().currentMeeting(); },
    };
}
