/*
 * Turns a request to record into either an open meeting tab or a parked request with an error
 * text. The controller's start hook makes the session; a missing hook, a start error and a null
 * session all end the same way, with the request kept for another try. The setters signal only
 * real changes, so observers are not woken for a value they already have.
 */
#include "App/MeetingWindowState.h"

#include "App/MeetingRecordingStartError.h"
#include "App/MeetingTranscriptWindowController.h"
#include "Meeting/MeetingSession.h"
#include "Meeting/MeetingTranscript.h"

MeetingWindowState::MeetingWindowState(MeetingTranscriptWindowController& controller, QObject* parent)
    : QObject(parent), controller_(controller)
{
}

void MeetingWindowState::setRecordingStartError(const std::optional<QString>& message)
{
    // A second failure with the same text as the first therefore emits nothing.
    if (recordingStartError_ != message) {
        recordingStartError_ = message;
        Q_EMIT recordingStartErrorChanged();
    }
}

void MeetingWindowState::setShowConsentDialog(bool value)
{
    if (showConsentDialog_ != value) {
        showConsentDialog_ = value;
        Q_EMIT showConsentDialogChanged(value);
    }
}

void MeetingWindowState::clearPendingRecording()
{
    pendingRecordingName.reset();
    pendingSourceURL.reset();
    pendingDetectedMeeting.reset();
    pendingCalendarEvent.reset();
}

void MeetingWindowState::startRecording(const QString& name, const std::optional<QString>& sourceURL,
                                        const std::optional<DetectedMeeting>& detectedMeeting,
                                        const std::optional<CalendarEvent>& calendarEvent)
{
    // Shared by the three ways of failing, so each keeps the whole request along with its message.
    const auto keepRequest = [&](const QString& message) {
        pendingRecordingName = name;
        pendingSourceURL = sourceURL;
        pendingDetectedMeeting = detectedMeeting;
        pendingCalendarEvent = calendarEvent;
        setRecordingStartError(message);
    };
    if (!controller_.onStartRecording) {
        keepRequest(MeetingTranscriptWindowController::notReadyMessage());
        return;
    }
    std::shared_ptr<MeetingSession> session;
    try {
        // Only MeetingRecordingStartError is caught; any other exception goes on to the caller.
        session = controller_.onStartRecording(name, detectedMeeting);
    } catch (const MeetingRecordingStartError& error) {
        keepRequest(error.localizedDescription());
        return;
    }
    if (!session) {
        keepRequest(MeetingTranscriptWindowController::notReadyMessage());
        return;
    }
    clearPendingRecording();
    setRecordingStartError(std::nullopt);
    applyPendingContext(*session, sourceURL, calendarEvent);
    openSessionTab(session);
}

void MeetingWindowState::applyPendingContext(MeetingSession& session, const std::optional<QString>& sourceURL,
                                             const std::optional<CalendarEvent>& calendarEvent)
{
    // Both parts are optional and independent. An absent or empty address leaves the notes
    // untouched.
    if (calendarEvent) {
        session.applyCalendarEvent(*calendarEvent);
    }
    if (sourceURL && !sourceURL->isEmpty()) {
        session.transcript().setNotes(*sourceURL);
    }
}

void MeetingWindowState::openSessionTab(const std::shared_ptr<MeetingSession>& session)
{
    // Sessions are compared by pointer, so opening the same one twice leaves one tab and emits one
    // signal.
    if (!sessionTabs_.contains(session)) {
        sessionTabs_.append(session);
        Q_EMIT sessionTabsChanged();
    }
}
