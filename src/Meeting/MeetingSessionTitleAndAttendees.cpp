// A recording's title and attendees: from the calendar event in progress, from the meeting
// application's window titles, from the names in its window text, and from an event the user
// chose. What the user typed as the name is never overwritten: automatic titles apply only while
// the name is still the one the session was created with.
#include "Meeting/MeetingSession.h"

#include "Context/FrontmostWindowOCRService.h"
#include "Meeting/AccessibilityWindowTitles.h"
#include "Meeting/MeetingTranscript.h"
#include "Meeting/MeetingWindowHeuristics.h"
#include "Platform/DesktopPlatform.h"
#include "Support/BackgroundWork.h"
#include "Support/FutureCallback.h"
#include "Support/GraphemeClusters.h"
#include "Support/MainThread.h"
#include "Support/Regex.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>

// Order counts: both searches try these from the top, before any browser, and detectTarget takes
// the first one running.
const QStringList MeetingSession::nativeMeetingAppBundleIDs {
    QStringLiteral("us.zoom.xos"),
    QStringLiteral("com.microsoft.teams2"),
    QStringLiteral("com.apple.FaceTime"),
    QStringLiteral("com.cisco.webexmeetingsapp"),
};

const QStringList MeetingSession::browserBundleIDs {
    QStringLiteral("com.brave.Browser"),
    QStringLiteral("com.google.Chrome"),
    QStringLiteral("company.thebrowser.Browser"),
    QStringLiteral("com.apple.Safari"),
    QStringLiteral("org.mozilla.firefox"),
};

// Entries must be lower case, since they are looked for in a lower-cased line. They match anywhere
// in it, inside longer words too, so adding a short entry turns away more lines than the word
// alone.
const QStringList MeetingSession::attendeeStopWords {
    QStringLiteral("mute"),
    QStringLiteral("unmute"),
    QStringLiteral("share"),
    QStringLiteral("screen"),
    QStringLiteral("chat"),
    QStringLiteral("record"),
    QStringLiteral("recording"),
    QStringLiteral("participants"),
    QStringLiteral("leave"),
    QStringLiteral("end"),
    QStringLiteral("meeting"),
    QStringLiteral("settings"),
    QStringLiteral("audio"),
    QStringLiteral("video"),
    QStringLiteral("gallery"),
    QStringLiteral("speaker"),
    QStringLiteral("view"),
    QStringLiteral("reactions"),
    QStringLiteral("more"),
    QStringLiteral("invite"),
    QStringLiteral("security"),
    QStringLiteral("breakout"),
    QStringLiteral("rooms"),
    QStringLiteral("host"),
    QStringLiteral("co-host"),
    QStringLiteral("waiting"),
    QStringLiteral("room"),
    QStringLiteral("zoom"),
    QStringLiteral("teams"),
    QStringLiteral("join"),
    QStringLiteral("start"),
    QStringLiteral("stop"),
    QStringLiteral("raise"),
    QStringLiteral("hand"),
    QStringLiteral("rename"),
    QStringLiteral("remove"),
    QStringLiteral("admit"),
    QStringLiteral("close"),
    QStringLiteral("minimize"),
};

// Each delay counts from the call to scheduleTitleRefreshes, not from the refresh before it: the
// tries come 3, 15, 30 and 60 seconds after that call.
const std::array<std::chrono::seconds, 4> MeetingSession::titleRefreshDelays { std::chrono::seconds(3),
    std::chrono::seconds(15), std::chrono::seconds(30), std::chrono::seconds(60) };

// Without a sensitive logger the line is dropped. It must not fall back to the console, because
// callers pass window text and attendee names here.
void MeetingSession::writeSensitiveLine(const QString& line) const
{
    if (sensitiveLogger_) {
        sensitiveLogger_(DebugLogCategory::ocr, QStringLiteral("MeetingSession: ") + line);
    }
}

// A service given to the session wins over the desktop's own. The result can still be null, which
// callers check before using it.
std::shared_ptr<RunningApplicationsService> MeetingSession::runningApplicationsService() const
{
    return runningApplications_ ? runningApplications_ : DesktopPlatform::services().runningApplications;
}

void MeetingSession::scheduleTitleRefreshes()
{
    QPointer<MeetingSession> weak(this);
    for (const auto delay : titleRefreshDelays) {
        timers_->schedule(delay, false, this, [weak] {
            // The timers are not cancelled here when a recording ends, so each one checks that the
            // session still exists and is active.
            if (weak && weak->isActive_) {
                weak->autoUpdateTitleFromDetectedMeetingApp();
                weak->captureAttendees();
            }
        });
    }
}

// ---- Calendar -------------------------------------------------------------------------------

void MeetingSession::populateFromCalendar()
{
    // applyCalendarEvent sets this flag, so the event in progress does not replace one the user
    // picked.
    if (skipCalendarAutoMatch_) {
        writeConsoleLine(QStringLiteral("skipping calendar auto-match (user picked event explicitly)"));
        return;
    }
    // Both callbacks are tested for presence before isSignedIn is called, so a session set up
    // without a calendar just returns.
    if (!calendar_.isSignedIn || !calendar_.currentMeeting || !calendar_.isSignedIn()) {
        return;
    }
    FutureCallback::whenFinished(
        calendar_.currentMeeting(), this, [this](QFuture<std::optional<CalendarEvent>> finished) {
            const auto event = FutureCallback::resultOf(finished);
            applyCurrentCalendarEvent(event ? *event : std::nullopt);
        });
}

// Title and attendees are decided separately: a meeting the user has renamed can still receive the
// event's attendees, and a list that already has entries is left alone even when the title is
// taken.
void MeetingSession::applyCurrentCalendarEvent(const std::optional<CalendarEvent>& event)
{
    if (!event) {
        writeConsoleLine(QStringLiteral("no current calendar event found"));
        return;
    }
    if (transcript_->meetingName() == originalName_) {
        transcript_->setMeetingName(event->title);
        hasAutoUpdatedTitle_ = true;
        writeConsoleLine(QStringLiteral("title set from calendar: '") + event->title + QStringLiteral("'"));
    }
    if (transcript_->attendees().isEmpty() && !event->attendees.isEmpty()) {
        transcript_->setAttendees(event->attendees);
        QStringList names;
        for (const auto& attendee : event->attendees) {
            names << attendee.name;
        }
        writeConsoleLine(QStringLiteral("attendees set from calendar: ") + names.join(QStringLiteral(", ")));
    }
    autoSave();
}

// Takes over the event the user chose. Both flags are set so that neither the calendar match nor a
// window title is applied afterwards. Unlike the automatic match, this replaces attendees already
// present, though an event without attendees leaves them. The meeting's name is not set here.
void MeetingSession::applyCalendarEvent(const CalendarEvent& event)
{
    skipCalendarAutoMatch_ = true;
    hasAutoUpdatedTitle_ = true;
    if (!event.attendees.isEmpty()) {
        transcript_->setAttendees(event.attendees);
    }
    // an event chosen before the capture started is written with the first save: a meeting
    // that never started leaves no note
    if (captureHasStarted_) {
        autoSave();
    }
    // The count serves only the console line; attendees who declined stay in the transcript's
    // list.
    const auto declined = std::count_if(event.attendees.cbegin(), event.attendees.cend(),
        [](const MeetingAttendee& attendee) { return attendee.declined; });
    writeConsoleLine(QStringLiteral("applied user-chosen calendar event '%1' (%2 attendees, %3 declined)")
                         .arg(event.title)
                         .arg(event.attendees.size())
                         .arg(declined));
}

// ---- Window titles --------------------------------------------------------------------------

std::optional<RunningApplicationsService::RunningApplication> MeetingSession::firstRunning(
    RunningApplicationsService& service, const QString& bundleIdentifier)
{
    const auto running = service.runningApplications(bundleIdentifier);
    if (!running || running->isEmpty()) {
        return std::nullopt; // what cannot be read counts as not running
    }
    return running->first();
}

// A detected application that is still running is the sole candidate, under its detected name. If
// either detected value is missing, or the application is gone, all running applications from the
// two lists become candidates, meeting applications first.
QList<MeetingSession::TitleCandidate> MeetingSession::titleCandidates(RunningApplicationsService& service,
    const std::optional<QString>& detectedName, const std::optional<QString>& detectedBundleIdentifier)
{
    if (detectedName && detectedBundleIdentifier) {
        if (const auto detected = firstRunning(service, *detectedBundleIdentifier)) {
            return { TitleCandidate { *detected, *detectedName } };
        }
    }
    QList<TitleCandidate> candidates;
    for (const QStringList* list : { &nativeMeetingAppBundleIDs, &browserBundleIDs }) {
        for (const QString& bundleIdentifier : *list) {
            if (const auto running = firstRunning(service, bundleIdentifier)) {
                // the desktop's name for an application is its window class
                const QString name = running->windowClass.isEmpty() ? QStringLiteral("Meeting") : running->windowClass;
                candidates.append(TitleCandidate { *running, name });
            }
        }
    }
    return candidates;
}

// Looks for a better title on a worker thread and hands the result to applyWindowTitle through the
// main thread. It does nothing once a title was set automatically or the name differs from the
// original.
void MeetingSession::autoUpdateTitleFromDetectedMeetingApp()
{
    if (hasAutoUpdatedTitle_ || !isActive_ || transcript_->meetingName() != originalName_) {
        return;
    }
    const auto service = runningApplicationsService();
    if (service == nullptr) {
        return;
    }
    // every read waits on the display server: never on the main thread
    QPointer<MeetingSession> weak(this);
    // The worker gets copies of the detected name and identifier, so it never reads the session's
    // members, and its shared pointer keeps the service alive. The weak pointer is only handed on
    // to the main thread.
    BackgroundWork::pool()->start(
        [weak, service, name = detectedMeetingAppName_, bundleIdentifier = detectedMeetingBundleIdentifier_] {
            std::optional<std::pair<QString, QString>> found;
            for (const auto& candidate : titleCandidates(*service, name, bundleIdentifier)) {
                const QStringList titles = AccessibilityWindowTitles::all(candidate.application, service.get());
                const auto& identifier = candidate.application.bundleIdentifier;
                // A candidate whose windows give no usable title is passed over, and the search
                // ends at the first that has one.
                if (auto title
                    = MeetingWindowHeuristics::bestAutoUpdateTitle(titles, candidate.name, identifier, identifier)) {
                    found = std::pair { *title, candidate.name };
                    break;
                }
            }
            MainThread::post(weak, [found](MeetingSession& session) { session.applyWindowTitle(found); });
        });
}

void MeetingSession::applyWindowTitle(const std::optional<std::pair<QString, QString>>& titleAndSource)
{
    // another source may have named the meeting while the titles were read
    if (!titleAndSource || hasAutoUpdatedTitle_ || !isActive_ || transcript_->meetingName() != originalName_) {
        return;
    }
    // Scheduled refreshes still to come stop at this flag until refreshTitleAndAttendees clears
    // it.
    hasAutoUpdatedTitle_ = true;
    transcript_->setMeetingName(titleAndSource->first);
    writeConsoleLine(QStringLiteral("auto-updated title to '") + titleAndSource->first + QStringLiteral("' from ")
        + titleAndSource->second);
    autoSave();
}

// ---- Window text ----------------------------------------------------------------------------

void MeetingSession::captureAttendees(std::function<void()> done)
{
    // Each way out calls this, even when nothing was read: Detect waits for it to bring this
    // application back to the front.
    const auto finish = [done] {
        if (done) {
            done();
        }
    };
    if (!isActive_) {
        finish();
        return;
    }
    if (windowTextService_ == nullptr) {
        applyWindowText(std::nullopt);
        finish();
        return;
    }
    FutureCallback::whenFinished(
        windowTextService_->captureContext({}), this, [this, finish](QFuture<std::optional<OCRContext>> finished) {
            const auto context = FutureCallback::resultOf(finished);
            // There are two layers of optional: the outer is empty when the call gave no result,
            // the inner when the service found no context. Both become a null text.
            applyWindowText(context && *context ? std::optional((*context)->windowContents) : std::nullopt);
            finish();
        });
}

// Adds names found in the window to the attendees already there. Existing entries are neither
// removed nor changed, so repeated captures only extend the list, and a capture that brings no new
// name saves nothing.
void MeetingSession::applyWindowText(const std::optional<QString>& text)
{
    if (!text) {
        writeConsoleLine(QStringLiteral("attendee OCR returned no context"));
        return;
    }
    // the window's text and the names in it are the user's private matter: only their counts
    // go to standard output
    writeConsoleLine(QStringLiteral("attendee OCR captured %1 chars from window").arg(GraphemeClusters::count(*text)));
    writeSensitiveLine(QStringLiteral("OCR text preview: ") + GraphemeClusters::prefix(*text, 300));
    const QStringList names = extractAttendeeNames(*text);
    writeConsoleLine(QStringLiteral("extracted %1 names").arg(names.size()));
    QStringList quoted;
    for (const QString& name : names) {
        quoted << QLatin1Char('"') + name + QLatin1Char('"');
    }
    writeSensitiveLine(QStringLiteral("extracted %1 names: [").arg(names.size()) + quoted.join(QStringLiteral(", "))
        + QLatin1Char(']'));

    QList<MeetingAttendee> attendees = transcript_->attendees();
    bool added = false;
    for (const QString& name : names) {
        // Names are compared exactly, case included. The list grows inside the loop, so a name
        // just added counts as known too.
        const bool known = std::any_of(attendees.cbegin(), attendees.cend(),
            [&](const MeetingAttendee& attendee) { return attendee.name == name; });
        if (!known) {
            attendees.append(MeetingAttendee { name, false });
            added = true;
        }
    }
    if (!added) {
        return;
    }
    transcript_->setAttendees(attendees);
    QStringList allNames;
    for (const auto& attendee : attendees) {
        allNames << attendee.name;
    }
    writeSensitiveLine(QStringLiteral("captured attendees: ") + allNames.join(QStringLiteral(", ")));
    autoSave();
}

// Keeps the lines that look like a person's full name, each once and in order of appearance. "Jane
// Doe (Host)" loses its remark and passes as "Jane Doe", while "Share Screen" has the right shape
// but is dropped for its stop words.
QStringList MeetingSession::extractAttendeeNames(const QString& text)
{
    static const QRegularExpression remark = Regex::make(QStringLiteral(R"(\s*\([^)]*\))"));
    static const QRegularExpression personName
        = Regex::make(QStringLiteral(R"(^[A-Z][a-zA-Z'-]+(?:\s[A-Z][a-zA-Z'-]+){0,3}$)"));
    QStringList names;
    for (const QString& rawLine : text.split(QRegularExpression(QStringLiteral("\\R")))) {
        QString line = rawLine.trimmed();
        if (line.isEmpty()) {
            continue;
        }
        // Remarks must go before the stop words are checked, or "(Host)" after a name would drop
        // the whole line.
        while (line.contains(remark)) {
            line.remove(remark);
        }
        line = line.trimmed();
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // The pattern further down would accept a single word, so it is this count that turns away
        // a line such as "Jane".
        if (words.size() < 2 || words.size() > 4) {
            continue;
        }
        const QString lower = line.toLower();
        if (std::any_of(attendeeStopWords.cbegin(), attendeeStopWords.cend(),
                [&](const QString& word) { return lower.contains(word); })) {
            continue;
        }
        if (std::any_of(line.cbegin(), line.cend(), [](QChar c) { return c.isNumber(); })) {
            continue;
        }
        if (line.contains(QLatin1Char('@')) || line.contains(QLatin1String("http"))
            || line.contains(QLatin1String("://"))) {
            continue;
        }
        // Each word needs a capital from A to Z and at least one more letter, apostrophe or
        // hyphen, with a single space between words. "Mary-Ann O'Neil" passes; "J. Doe" and names
        // with accented letters do not.
        if (!personName.match(line).hasMatch()) {
            continue;
        }
        if (!names.contains(line)) {
            names.append(line);
        }
    }
    return names;
}

// ---- Detect ---------------------------------------------------------------------------------

std::optional<RunningApplicationsService::RunningApplication> MeetingSession::detectTarget(
    RunningApplicationsService& service, const std::optional<QString>& detectedBundleIdentifier)
{
    // Unlike titleCandidates, this does not fall back to the lists: a detected application that is
    // not running gives no target, and no other one is brought to the front.
    if (detectedBundleIdentifier) {
        return firstRunning(service, *detectedBundleIdentifier);
    }
    for (const QStringList* list : { &nativeMeetingAppBundleIDs, &browserBundleIDs }) {
        for (const QString& bundleIdentifier : *list) {
            if (auto running = firstRunning(service, bundleIdentifier)) {
                return running;
            }
        }
    }
    return std::nullopt;
}

// Runs the user's Detect: a title search on its own, and beside it a chain that activates the
// meeting application, waits, reads the window text and returns to this application. Clearing the
// flag permits a new automatic title, but only while the name is still the original one.
void MeetingSession::refreshTitleAndAttendees()
{
    hasAutoUpdatedTitle_ = false;
    autoUpdateTitleFromDetectedMeetingApp();
    const auto service = runningApplicationsService();
    QPointer<MeetingSession> weak(this);
    if (service == nullptr) {
        continueDetect(std::nullopt);
        return;
    }
    // Finding and activating the application happen on the worker; the chain resumes on the main
    // thread, where the timers and the transcript are used.
    BackgroundWork::pool()->start([weak, service, bundleIdentifier = detectedMeetingBundleIdentifier_] {
        auto target = detectTarget(*service, bundleIdentifier);
        if (target) {
            service->activate(*target); // a refusal leaves the window text to whatever is in front
        }
        MainThread::post(weak, [target](MeetingSession& session) { session.continueDetect(target); });
    });
}

// With or without a target the chain goes on to captureAttendees and then finishDetect. Without
// one there is nothing to wait for, so the window text is read at once.
void MeetingSession::continueDetect(const std::optional<RunningApplicationsService::RunningApplication>& application)
{
    QPointer<MeetingSession> weak(this);
    const auto readWindowText = [weak] {
        if (weak) {
            weak->captureAttendees([weak] {
                if (weak) {
                    weak->finishDetect();
                }
            });
        }
    };
    if (!application) {
        writeConsoleLine(QStringLiteral("Detect found no meeting app to activate"));
        readWindowText();
        return;
    }
    const QString name = application->windowClass.isEmpty() ? QStringLiteral("app") : application->windowClass;
    // The read is put off after the activation, since the application needs a moment to come to
    // the front and an earlier capture could show the window before it.
    timers_->schedule(detectActivationWait, false, this, [weak, name, readWindowText] {
        if (weak) {
            weak->writeConsoleLine(QStringLiteral("Detect activated ") + name + QStringLiteral(" for OCR"));
            readWindowText();
        }
    });
}

// Brings this application back to the front after a delay. The timer holds the service itself, so
// the worker needs nothing from the session.
void MeetingSession::finishDetect()
{
    const auto service = runningApplicationsService();
    timers_->schedule(detectReturnWait, false, this, [service] {
        if (service == nullptr) {
            return;
        }
        BackgroundWork::pool()->start([service] {
            // Only the process ID is filled in, so the service has to find this application by
            // that alone.
            RunningApplicationsService::RunningApplication ownApplication;
            ownApplication.processID = QCoreApplication::applicationPid();
            service->activate(ownApplication);
        });
    });
}
