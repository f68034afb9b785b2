#pragma once
#include "Calendar/CalendarEvent.h"
#include "Meeting/DetectedMeeting.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class MeetingSession;
class MeetingTranscriptWindowController;

// What the main window shows about starting a recording: the start error, the request parked
// behind the consent dialog, and the meeting tabs opened for started sessions. Made by its
// controller when the window is first built. Main thread.
class MeetingWindowState : public QObject {
    Q_OBJECT

public:
    explicit MeetingWindowState(MeetingTranscriptWindowController& controller, QObject* parent = nullptr);

    // ---- Published ------------------------------------------------------------------------
    const std::optional<QString>& recordingStartError() const { return recordingStartError_; }
    void setRecordingStartError(const std::optional<QString>& message);
    bool showConsentDialog() const { return showConsentDialog_; }
    void setShowConsentDialog(bool value);

    // ---- The request waiting for consent, or kept after a failed start -------------------
    std::optional<QString> pendingRecordingName;
    std::optional<QString> pendingSourceURL;
    std::optional<DetectedMeeting> pendingDetectedMeeting;
    std::optional<CalendarEvent> pendingCalendarEvent;

    // Drops the pending request (name, address, detected meeting, calendar event).
    void clearPendingRecording();
    // Starts a recording through the controller's onStartRecording. On success the pending
    // request and the start error are cleared, the source address goes into the new meeting's
    // notes and the session's tab opens; on failure (or without the hook) the request is kept in
    // the pending members and the failure's text becomes the start error. A chosen calendar
    // event is applied to the new session.
    void startRecording(const QString& name, const std::optional<QString>& sourceURL,
                        const std::optional<DetectedMeeting>& detectedMeeting, const std::optional<CalendarEvent>& calendarEvent);

    // The sessions whose tabs are open, in the order they opened.
    const QList<std::shared_ptr<MeetingSession>>& sessionTabs() const { return sessionTabs_; }
    void openSessionTab(const std::shared_ptr<MeetingSession>& session);

Q_SIGNALS:
    void recordingStartErrorChanged();
    void showConsentDialogChanged(bool value);
    void sessionTabsChanged();

private:
    void applyPendingContext(MeetingSession& session, const std::optional<QString>& sourceURL,
                             const std::optional<CalendarEvent>& calendarEvent);

    MeetingTranscriptWindowController& controller_;
    std::optional<QString> recordingStartError_;
    bool showConsentDialog_ = false;
    QList<std::shared_ptr<MeetingSession>> sessionTabs_;
};
