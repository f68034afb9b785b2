// The end of a detected Zoom call: the session watches Zoom and stops its recording once Zoom is
// gone or its windows stop looking like a meeting.
#include "Meeting/MeetingSession.h"

#include "Meeting/AccessibilityWindowTitles.h"
#include "Meeting/MeetingWindowHeuristics.h"
#include "Platform/DesktopPlatform.h"
#include "Support/BackgroundWork.h"
#include "Support/MainThread.h"

#include <QPointer>
#include <QThreadPool>

bool MeetingSession::supportsAutomaticEndDetection() const
{
    // An empty optional never equals a string, so a session without a detected application answers
    // false here. The identifier is tested for presence before it is dereferenced, and both
    // comparisons are case-sensitive.
    return detectedMeetingAppName_ == QLatin1String("Zoom") && detectedMeetingBundleIdentifier_
        && detectedMeetingBundleIdentifier_->startsWith(QLatin1String("us.zoom."));
}

void MeetingSession::startMeetingEndMonitorIfNeeded()
{
    if (!supportsAutomaticEndDetection()) {
        return;
    }
    // The old timer is repeating, so it is invalidated before its handle is replaced; two live
    // timers would check twice per interval.
    if (meetingEndCheckTimer_) {
        meetingEndCheckTimer_->invalidate();
    }
    QPointer<MeetingSession> weak(this);
    meetingEndCheckTimer_ = timers_->schedule(meetingEndCheckInterval, true, this, [weak] {
        if (weak) {
            weak->checkForMeetingEnd();
        }
    });
}

void MeetingSession::checkForMeetingEnd()
{
    // A tick that arrives while a read is still out is dropped, not queued: a read lasting 12 s
    // swallows the ticks at 5 s and 10 s and yields one reading.
    if (!isActive_ || !detectedMeetingAppName_ || !detectedMeetingBundleIdentifier_ || meetingEndReadRunning_) {
        return;
    }
    std::shared_ptr<RunningApplicationsService> service
        = runningApplications_ ? runningApplications_ : DesktopPlatform::services().runningApplications;
    if (service == nullptr) {
        return; // nothing can be seen: no stop on a guess
    }
    // The desktop answers in round trips per window: never on the main thread.
    meetingEndReadRunning_ = true;
    QPointer<MeetingSession> weak(this);
    // The job owns copies of the strings and a share of the service, because the session may be
    // destroyed while the pool thread is still reading.
    BackgroundWork::pool()->start(
        [weak, service, bundleIdentifier = *detectedMeetingBundleIdentifier_, appName = *detectedMeetingAppName_] {
            const MeetingEndReading reading = readMeetingEnd(*service, bundleIdentifier, appName);
            MainThread::post(weak, [reading](MeetingSession& session) {
                // Cleared on the main thread, where it was set, and before the reading is applied,
                // so that even a reading that is then ignored lets the next check run.
                session.meetingEndReadRunning_ = false;
                session.applyMeetingEndReading(reading);
            });
        });
}

MeetingSession::MeetingEndReading MeetingSession::readMeetingEnd(
    RunningApplicationsService& service, const QString& bundleIdentifier, const QString& appName)
{
    // No list means the query failed; an empty list means it worked and found no such process.
    // Only the second counts as gone.
    const auto running = service.runningApplications(bundleIdentifier);
    if (!running) {
        return MeetingEndReading::unreadable;
    }
    if (running->isEmpty()) {
        return MeetingEndReading::gone;
    }
    const auto titles = AccessibilityWindowTitles::read(running->first(), &service);
    if (!titles) {
        return MeetingEndReading::unreadable;
    }
    return MeetingWindowHeuristics::indicatesActiveMeeting(*titles, appName) ? MeetingEndReading::active
                                                                             : MeetingEndReading::inactive;
}

void MeetingSession::applyMeetingEndReading(MeetingEndReading reading)
{
    // The recording may have ended while the read was out.
    if (!isActive_) {
        return;
    }
    switch (reading) {
    // The count stays as it was, so inactive, unreadable, inactive reaches 2 and stops, whereas
    // inactive, active, inactive ends at 1 and goes on.
    case MeetingEndReading::unreadable:
        return;
    case MeetingEndReading::gone:
        requestAutomaticStop(QStringLiteral("Zoom is no longer running"));
        return;
    case MeetingEndReading::active:
        inactiveMeetingPollCount_ = 0;
        return;
    case MeetingEndReading::inactive:
        ++inactiveMeetingPollCount_;
        if (inactiveMeetingPollCount_ >= 2) {
            requestAutomaticStop(QStringLiteral("meeting windows no longer look active"));
        }
        return;
    }
}

void MeetingSession::requestAutomaticStop(const QString& reason)
{
    if (!isActive_) {
        return;
    }
    // The monitor ends before the stop is asked for, so no later tick can ask again.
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
