// Asking for a meeting recording from the main window: the generated names of a quick note and
// an ad-hoc meeting, a calendar event's recording, the request parked behind the consent dialog
// (unless the user turned that step off) and the dialog's two buttons.
#include "App/MainWindow/MeetingWindowState.h"

#include "App/AppSettings.h"
#include "Meeting/NoteDateFormatter.h"
#include "Support/UserDefaults.h"

void MeetingWindowState::startNewNote()
{
    startWithGeneratedName(QStringLiteral("Quick Note"));
}

void MeetingWindowState::startAdHocCall()
{
    startWithGeneratedName(QStringLiteral("Ad Hoc Meeting"));
}

void MeetingWindowState::startWithGeneratedName(const QString& prefix)
{
    const QDateTime now = recordingNameClock ? recordingNameClock() : QDateTime::currentDateTimeUtc();
    requestRecording(prefix + QStringLiteral(" \u2014 ") + NoteDateFormatter::system().endText(now), false,
        std::nullopt, std::nullopt, std::nullopt);
}

void MeetingWindowState::startCalendarMeeting(const CalendarEvent& event)
{
    requestRecording(event.title, false, std::nullopt, std::nullopt, event);
}

void MeetingWindowState::requestRecording(const QString& name, bool skipConsent,
    const std::optional<QString>& sourceURL, const std::optional<DetectedMeeting>& detectedMeeting,
    const std::optional<CalendarEvent>& calendarEvent)
{
    clearPendingRecording();
    setRecordingStartError(std::nullopt);
    if (skipConsent || UserDefaults::standard()->boolValue(AppSettings::Keys::skipConsentDialog)) {
        startRecording(name, sourceURL, detectedMeeting, calendarEvent);
        return;
    }
    pendingRecordingName = name;
    pendingSourceURL = sourceURL;
    pendingDetectedMeeting = detectedMeeting;
    pendingCalendarEvent = calendarEvent;
    setShowConsentDialog(true);
}

void MeetingWindowState::confirmRecording()
{
    if (!pendingRecordingName) {
        return;
    }
    // startRecording clears the request on success, so it gets copies.
    const QString name = *pendingRecordingName;
    const std::optional<QString> sourceURL = pendingSourceURL;
    const std::optional<DetectedMeeting> detectedMeeting = pendingDetectedMeeting;
    const std::optional<CalendarEvent> calendarEvent = pendingCalendarEvent;
    startRecording(name, sourceURL, detectedMeeting, calendarEvent);
}

void MeetingWindowState::cancelRecording()
{
    setShowConsentDialog(false);
    clearPendingRecording();
}

bool MeetingWindowState::hasActiveRecording() const
{
    return std::any_of(
        tabs().cbegin(), tabs().cend(), [](const std::shared_ptr<OpenMeetingTab>& tab) { return tab->isRecording(); });
}
