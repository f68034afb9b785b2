// The end of a detected Zoom call: the session watches Zoom and stops its recording once Zoom is
// gone or its windows stop looking like a meeting.
#include "Meeting/MeetingSession.h"

#include "Meeting/AccessibilityWindowTitles.h"
#include "Meeting/MeetingWindowHeuristics.h"
#include "Platform/DesktopPlatform.h"
#include "Support/MainThread.h"

#include <QPointer>

bool MeetingSession::supportsAutomaticEndDetection() const
{
    return detectedMeetingAppName_ == QLatin1String("Zoom") && detectedMeetingBundleIdentifier_
           && detectedMeetingBundleIdentifier_->startsWith(QLatin1String("us.zoom."));
}

void MeetingSession::startMeetingEndMonitorIfNeeded()
{
    if (!supportsAutomaticEndDetection()) {
        return;
    }
    if (meetingEndCheckTimer_) {
        meetingEndCheckTimer_->invalidate();
    }
    QPointer<MeetingSession> weak(this);
    meetingEndCheckTimer_ = timers_->schedule(meetingEndCheckInterval, true, this, [weak] {
        MainThread::post(weak, [](MeetingSession& session) { session.checkForMeetingEnd(); });
    });
}

void MeetingSession::checkForMeetingEnd()
{
    if (!isActive_ || !detectedMeetingAppName_ || !detectedMeetingBundleIdentifier_) {
        return;
    }
    RunningApplicationsService* service =
        runningApplications_ ? runningApplications_.get() : DesktopPlatform::services().runningApplications.get();
    if (service == nullptr) {
        return;  // nothing can be seen: no stop on a guess
    }
    const auto running = service->runningApplications(*detectedMeetingBundleIdentifier_);
    if (!running) {
        return;
    }
    if (running->isEmpty()) {
        requestAutomaticStop(QStringLiteral("Zoom is no longer running"));
        return;
    }
    const auto titles = AccessibilityWindowTitles::read(running->first(), service);
    if (!titles) {
        return;
    }
    if (MeetingWindowHeuristics::indicatesActiveMeeting(*titles, *detectedMeetingAppName_)) {
        inactiveMeetingPollCount_ = 0;
        return;
    }
    ++inactiveMeetingPollCount_;
    if (inactiveMeetingPollCount_ >= 2) {
        requestAutomaticStop(QStringLiteral("meeting windows no longer look active"));
    }
}

void MeetingSession::requestAutomaticStop(const QString& reason)
{
    if (!isActive_) {
        return;
    }
    if (meetingEndCheckTimer_) {
        meetingEndCheckTimer_->invalidate();
        meetingEndCheckTimer_.reset();
    }
    inactiveMeetingPollCount_ = 0;
    writeConsoleLine(QStringLiteral("automatic stop requested \u2014 ") + reason);
    if (onAutoStopRequested) {
        onAutoStopRequested(*this);
        return;
    }
    MainThread::post(QPointer<MeetingSession>(this), [](MeetingSession& session) { session.stop(); });
}
