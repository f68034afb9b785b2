/*
 * Turns repeated looks at the window in front into detections, marking each as offered before it
 * is reported. A timer starts a look, the thread pool reads the active application and its window
 * titles, and the result is posted back to the main thread, where the identifier and titles are
 * matched against the tables below. Video sites take one more hop, to the accessibility reader's
 * thread for the page's address, before they are reported. The set of offered keys and the
 * in-flight flag are changed on the main thread alone; the pool works on a copy of the set.
 */
#include "Meeting/MeetingDetector.h"

#include "Meeting/AccessibilityWindowTitles.h"
#include "Meeting/MeetingWindowHeuristics.h"
#include "Meeting/NoteDateFormatter.h"
#include "Platform/DesktopPlatform.h"
#include "Platform/FocusedElementReader.h"
#include "Platform/MeetingAppIdentity.h"
#include "Platform/RunningApplicationsService.h"
#include "Platform/WindowListService.h"
#include "Support/BackgroundWork.h"
#include "Support/LineBreaks.h"
#include "Support/MainThread.h"
#include "Support/UnicodeText.h"

#include <QPointer>
#include <QRegularExpression>
#include <QThreadPool>
#include <QUrl>

#include <algorithm>
#include <array>

namespace {

// Kept in the same set as the application identifiers. It names no service, so after a Google Meet
// call was offered, a Whereby call in another browser is not.
constexpr QLatin1String detectorBrowserMeetingKey("browser-meeting");
// The site's name follows directly, as in "video-YouTube", so each site is offered on its own.
constexpr QLatin1String detectorVideoKeyPrefix("video-");
// blank, em dash, blank
QString detectorNameSeparator()
{
    return QStringLiteral(" \u2014 ");
}

struct DetectorTableRow {
    QLatin1String key;
    QLatin1String name;
};

// Compared exactly, case included, with the identifier that MeetingAppIdentity returned. Rows may
// share a name, but offers are remembered by identifier, so the two Zoom rows count separately.
constexpr std::array<DetectorTableRow, 11> detectorKnownMeetingApps { {
    { QLatin1String("us.zoom.xos"), QLatin1String("Zoom") },
    { QLatin1String("us.zoom.videomeeting"), QLatin1String("Zoom") },
    { QLatin1String("com.microsoft.teams2"), QLatin1String("Microsoft Teams") },
    { QLatin1String("com.microsoft.teams"), QLatin1String("Microsoft Teams") },
    { QLatin1String("com.apple.FaceTime"), QLatin1String("FaceTime") },
    { QLatin1String("com.cisco.webexmeetingsapp"), QLatin1String("Webex") },
    { QLatin1String("com.cisco.webex.meetings"), QLatin1String("Webex") },
    { QLatin1String("com.google.hangouts"), QLatin1String("Google Meet") },
    { QLatin1String("com.slack.Slack"), QLatin1String("Slack") },
    { QLatin1String("discord"), QLatin1String("Discord") },
    { QLatin1String("com.hnc.Discord"), QLatin1String("Discord") },
} };

constexpr std::array<QLatin1String, 7> detectorBrowserBundleIDs {
    QLatin1String("com.apple.Safari"),
    QLatin1String("com.google.Chrome"),
    QLatin1String("org.mozilla.firefox"),
    QLatin1String("com.microsoft.edgemac"),
    QLatin1String("company.thebrowser.Browser"),
    QLatin1String("com.brave.Browser"),
    QLatin1String("com.operasoftware.Opera"),
};

constexpr QLatin1String detectorGoogleMeetHost("meet.google.com");
constexpr QLatin1String detectorZoomWebHost("zoom.us");
constexpr QLatin1String detectorTeamsBusinessHost("teams.microsoft.com");
constexpr QLatin1String detectorTeamsConsumerHost("teams.live.com");
constexpr QLatin1String detectorWherebyHost("whereby.com");

// Looked for in lowercased titles, so an entry with a capital letter would never match. An entry
// that matchMeetingPattern does not map to a service is reported as "Video Call".
constexpr std::array<QLatin1String, 8> detectorBrowserMeetingPatterns {
    detectorGoogleMeetHost,
    QLatin1String("google meet"),
    QLatin1String("meet -"),
    QLatin1String("zoom.us/j/"),
    QLatin1String("zoom.us/wc/"),
    detectorTeamsBusinessHost,
    detectorTeamsConsumerHost,
    detectorWherebyHost,
};

// pattern → site name, in the order they are tried
constexpr std::array<DetectorTableRow, 9> detectorVideoSiteRules { {
    { QLatin1String("- youtube"), QLatin1String("YouTube") },
    { QLatin1String("youtube.com"), QLatin1String("YouTube") },
    { QLatin1String("loom.com"), QLatin1String("Loom") },
    { QLatin1String("- vimeo"), QLatin1String("Vimeo") },
    { QLatin1String("vimeo.com"), QLatin1String("Vimeo") },
    { QLatin1String("twitch.tv"), QLatin1String("Twitch") },
    { QLatin1String("- twitch"), QLatin1String("Twitch") },
    { QLatin1String("netflix.com"), QLatin1String("Netflix") },
    { QLatin1String("dailymotion.com"), QLatin1String("Dailymotion") },
} };

// A browser's title carries the page's title, not its address: the site endings the cleaning
// strips mark their sites too (exact case, as the cleaning removes them).
constexpr std::array<DetectorTableRow, 3> detectorVideoTitleEndings { {
    { QLatin1String(" | Loom"), QLatin1String("Loom") },
    { QLatin1String(" - Loom"), QLatin1String("Loom") },
    { QLatin1String(" - Netflix"), QLatin1String("Netflix") },
} };

// Cut out of a title to leave the name of the video. An ending added here changes which titles
// yield a name, not which sites are recognised.
constexpr std::array<QLatin1String, 4> detectorRemovedSiteEndings {
    QLatin1String(" | Loom"),
    QLatin1String(" - Loom"),
    QLatin1String(" - Twitch"),
    QLatin1String(" - Netflix"),
};

// An empty result means "not a meeting application"; callers use it as the test as well as for the
// name.
QString detectorKnownAppName(const QString& bundleIdentifier)
{
    for (const auto& row : detectorKnownMeetingApps) {
        if (bundleIdentifier == row.key) {
            return row.name;
        }
    }
    return {};
}

bool detectorIsBrowser(const QString& bundleIdentifier)
{
    return std::any_of(detectorBrowserBundleIDs.cbegin(), detectorBrowserBundleIDs.cend(),
        [&](QLatin1String browser) { return bundleIdentifier == browser; });
}

// Depth first: the first text field whose value is an address; at most the first 20 children of
// each element. On the reader's thread.
std::optional<QString> detectorFindAddressField(const AccessibleElementRef& element)
{
    // The reader may have no focused window to give; a missing element simply ends this branch.
    if (!element) {
        return std::nullopt;
    }
    // A text field with a rejected value does not end the search: its children and the elements
    // after it are still tried.
    if (element->role() == QLatin1String("AXTextField")) {
        if (const auto value = element->value()) {
            if (auto address = MeetingDetector::acceptedAddress(*value)) {
                return address;
            }
        }
    }
    const auto children = element->children();
    // The limit applies afresh at each element: of 50 children the first 20 are searched, and of
    // each of those again up to 20.
    const qsizetype searched = std::min<qsizetype>(children.size(), MeetingDetector::addressFieldChildLimit);
    for (qsizetype i = 0; i < searched; ++i) {
        if (auto found = detectorFindAddressField(children.at(i))) {
            return found;
        }
    }
    return std::nullopt;
}

} // namespace

// Clock, time format and timers get their defaults here, so the rest of the class calls them
// without checking. The three desktop services may stay empty, since they are resolved at each
// use.
MeetingDetector::MeetingDetector(Environment environment, QObject* parent)
    : QObject(parent)
    , environment_(std::move(environment))
{
    if (!environment_.clock) {
        environment_.clock = [] { return QDateTime::currentDateTime(); };
    }
    if (!environment_.shortTime) {
        environment_.shortTime = NoteDateFormatter::system().endText;
    }
    if (!environment_.timers) {
        environment_.timers = MeetingTimerSource::mainRunLoop();
    }
}

MeetingDetector::~MeetingDetector()
{
    // Work still out holds the detector through a QPointer, so stopping the timer is all that has
    // to be done here.
    if (pollTimer_) {
        pollTimer_->invalidate();
    }
}

void MeetingDetector::start()
{
    if (isRunning_) {
        return;
    }
    // Set before the first look, because a result that arrives while this is false is dropped.
    isRunning_ = true;
    QPointer<MeetingDetector> weak(this);
    pollTimer_ = environment_.timers->schedule(pollInterval, true, this, [weak] {
        if (weak) {
            weak->checkForMeetingApps();
        }
    });
    checkForMeetingApps();
}

// Leaves pollInFlight_ alone: the look still out clears it when its result arrives, and a start()
// before then begins no second one. The offered keys are kept as well.
void MeetingDetector::stop()
{
    isRunning_ = false;
    if (pollTimer_) {
        pollTimer_->invalidate();
        pollTimer_.reset();
    }
}

void MeetingDetector::checkForMeetingApps()
{
    if (pollInFlight_) {
        return; // the last look has not come back yet
    }
    // Resolved here on the main thread and handed to the pool as shared pointers, which keep the
    // services alive until the reads are done.
    const auto& installed = DesktopPlatform::services();
    std::shared_ptr<WindowListService> windows = environment_.windows ? environment_.windows : installed.windows;
    std::shared_ptr<RunningApplicationsService> running
        = environment_.runningApplications ? environment_.runningApplications : installed.runningApplications;
    // Must come before the flag is set: nothing would be posted to clear it, and every later poll
    // would return early. A missing running-applications service is tolerated, and titles then
    // stay empty.
    if (!windows) {
        return;
    }
    pollInFlight_ = true;
    QPointer<MeetingDetector> weak(this);
    // The active window and the titles are X round trips: never on the main thread.
    BackgroundWork::pool()->start([weak, windows, running, offered = dismissedBundleIDs_] {
        // Stays empty when there is no active application or it has no identifier. The result is
        // posted even then, since the post is what clears pollInFlight_.
        std::optional<Sighting> sighting;
        if (const auto active = windows->activeApplication(); active && !active->bundleIdentifier.isEmpty()) {
            sighting
                = Sighting { active->processID, MeetingAppIdentity::bundleIdentifier(active->bundleIdentifier), {} };
            // Titles are read just where decide() can use them. An application already offered
            // needs none, while a browser is read at each poll because its page may have changed.
            // The check uses the copied set, so the pool never touches the detector's own.
            const bool newMeetingApp = !detectorKnownAppName(sighting->bundleIdentifier).isEmpty()
                && !offered.contains(sighting->bundleIdentifier);
            if (running && (newMeetingApp || detectorIsBrowser(sighting->bundleIdentifier))) {
                sighting->titles = AccessibilityWindowTitles::all(
                    { sighting->processID, sighting->bundleIdentifier, active->bundleIdentifier }, running.get());
            }
        }
        MainThread::post(weak, [sighting = std::move(sighting)](MeetingDetector& detector) {
            // Cleared before the isRunning_ test, so that a look which ends after stop() does not
            // block polling after the next start().
            detector.pollInFlight_ = false;
            if (sighting && detector.isRunning_) {
                detector.decide(*sighting);
            }
        });
    });
}

// Tries a meeting application first, then a browser meeting, then a video site, and reports at
// most one of them per look. What it reads from dismissedBundleIDs_ is current, unlike the copy
// the pool worked with.
void MeetingDetector::decide(const Sighting& sighting)
{
    const QString& identifier = sighting.bundleIdentifier;
    if (const QString appName = detectorKnownAppName(identifier); !appName.isEmpty()) {
        if (dismissedBundleIDs_.contains(identifier)) {
            return; // offered before; a meeting application is no browser
        }
        dismissedBundleIDs_.insert(identifier);
        // The window's own title wins when the heuristics find one; otherwise the name is built
        // from the application and the time.
        const QString name = MeetingWindowHeuristics::bestMeetingTitle(sighting.titles, appName)
                                 .value_or(suggestedMeetingName(appName));
        report(DetectedMeeting { appName, identifier, name, false, std::nullopt });
        return;
    }
    if (!detectorIsBrowser(identifier)) {
        return;
    }
    // Once a browser meeting was offered, this step is skipped rather than ending the look, so a
    // video site in a browser can still be found.
    if (!dismissedBundleIDs_.contains(detectorBrowserMeetingKey)) {
        if (const auto service = matchMeetingPattern(sighting.titles)) {
            dismissedBundleIDs_.insert(detectorBrowserMeetingKey);
            report(DetectedMeeting { *service, identifier, suggestedMeetingName(*service), false, std::nullopt });
            return;
        }
    }
    const auto site = matchVideoSite(sighting.titles);
    if (!site) {
        return;
    }
    // With "video-YouTube" in the set, a Loom page is still offered under "video-Loom".
    const QString key = QString(detectorVideoKeyPrefix) + site->first;
    if (dismissedBundleIDs_.contains(key)) {
        return;
    }
    // Marked before the address is asked for: that read may outlast the poll interval, and the
    // next look would otherwise offer the same site again.
    dismissedBundleIDs_.insert(key);
    // A title "Demo | Loom" gives "Loom — Demo"; a title the cleaning left as it was gives the
    // site and the time.
    const QString name
        = site->second ? site->first + detectorNameSeparator() + *site->second : suggestedMeetingName(site->first);
    QPointer<MeetingDetector> weak(this);
    browserURL(sighting.processID, [weak, siteName = site->first, identifier, name](std::optional<QString> address) {
        if (weak) {
            weak->report(DetectedMeeting { siteName, identifier, name, true, std::move(address) });
        }
    });
}

// Callers have marked the key by now, so a detection made while no listener is set is not repeated
// for one set later.
void MeetingDetector::report(const DetectedMeeting& meeting)
{
    if (onMeetingDetected) {
        onMeetingDetected(meeting);
    }
}

// The first title that holds any pattern decides the service; later titles are not looked at, even
// if they would name a more specific one.
std::optional<QString> MeetingDetector::matchMeetingPattern(const QStringList& titles)
{
    for (const QString& title : titles) {
        const QString lower = title.toLower();
        const bool matches = std::any_of(detectorBrowserMeetingPatterns.cbegin(), detectorBrowserMeetingPatterns.cend(),
            [&](QLatin1String pattern) { return lower.contains(pattern); });
        if (!matches) {
            continue;
        }
        if (lower.contains(detectorGoogleMeetHost) || lower.contains(QLatin1String("google meet"))
            || lower.startsWith(QLatin1String("meet -"))) {
            return QStringLiteral("Google Meet");
        }
        // Wider than the two Zoom patterns, but reached only after some pattern matched:
        // "zoom.us/j/123" gets here, while a title with just "zoom.us/pricing" was passed over
        // above.
        if (lower.contains(detectorZoomWebHost)) {
            return QStringLiteral("Zoom");
        }
        if (lower.contains(detectorTeamsBusinessHost) || lower.contains(detectorTeamsConsumerHost)) {
            return QStringLiteral("Microsoft Teams");
        }
        if (lower.contains(detectorWherebyHost)) {
            return QStringLiteral("Whereby");
        }
        // Reached by "Let's meet - Monday", for example: it contains "meet -" but does not start
        // with it, so no service is claimed.
        return QStringLiteral("Video Call");
    }
    return std::nullopt;
}

// Goes title by title, trying the address and name rules before the endings, and returns the site
// with the cleaned title. The second part is none when cleaning changed nothing, which tells
// decide() to use a name with the time.
std::optional<std::pair<QString, std::optional<QString>>> MeetingDetector::matchVideoSite(const QStringList& titles)
{
    const auto decided
        = [](const QString& title, const QString& siteName) -> std::pair<QString, std::optional<QString>> {
        QString cleaned = title;
        for (QLatin1String ending : detectorRemovedSiteEndings) {
            cleaned.remove(ending);
        }
        // white space other than line breaks
        cleaned = UnicodeText::trimmed(cleaned, [](QChar c) { return c.isSpace() && !LineBreaks::isLineBreak(c); });
        return { siteName, cleaned != title ? std::optional<QString>(cleaned) : std::nullopt };
    };
    for (const QString& title : titles) {
        const QString lower = title.toLower();
        for (const auto& rule : detectorVideoSiteRules) {
            if (lower.contains(rule.key) || title.contains(rule.key)) {
                return decided(title, rule.name);
            }
        }
        for (const auto& rule : detectorVideoTitleEndings) {
            if (title.contains(rule.key)) {
                return decided(title, rule.name);
            }
        }
    }
    return std::nullopt;
}

// With a short time of "14:05", "Zoom" becomes "Zoom — 14:05".
QString MeetingDetector::suggestedMeetingName(const QString& appName) const
{
    return appName + detectorNameSeparator() + environment_.shortTime(environment_.clock());
}

std::optional<QString> MeetingDetector::acceptedAddress(const QString& fieldValue)
{
    const QString value = fieldValue.trimmed();
    // White space left inside after trimming marks typed words, such as "weather today", rather
    // than an address.
    if (value.isEmpty() || std::any_of(value.cbegin(), value.cend(), [](QChar c) { return c.isSpace(); })) {
        return std::nullopt;
    }
    const qsizetype schemeEnd = value.indexOf(QLatin1String("://"));
    if (schemeEnd >= 0) {
        const QString scheme = value.left(schemeEnd).toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
            return std::nullopt;
        }
        const QUrl url(value, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty()) {
            return std::nullopt;
        }
        return value;
    }
    // a host name with a dot, optionally with a port, optionally followed by a path
    static const QRegularExpression addressPattern(
        QStringLiteral("^(?:[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?\\.)+[A-Za-z]{2,}(?::[0-9]{1,5})?(?:/.*)?$"));
    if (!addressPattern.match(value).hasMatch()) {
        return std::nullopt;
    }
    // Returned as the field shows it, with no scheme added, so receivers must cope with
    // "example.com/a" as well as full URLs.
    return value;
}

void MeetingDetector::browserURL(qint64 processID, std::function<void(std::optional<QString>)> answer) const
{
    std::shared_ptr<FocusedElementReader> reader
        = environment_.focusReader ? environment_.focusReader : DesktopPlatform::services().focusReader;
    // Here the answer comes at once, before browserURL returns; with a reader it comes later.
    // Callers must be ready for both.
    if (!reader || processID <= 0) {
        answer(std::nullopt);
        return;
    }
    // Every element read waits on the browser: on the reader's own thread, bounded by its time-outs.
    reader->perform([reader, processID, answer = std::move(answer)]() mutable {
        // Runs on the reader's thread. The captured shared pointer keeps the reader alive through
        // the whole search.
        std::optional<QString> found = detectorFindAddressField(reader->focusedWindow(processID));
        // The post is not tied to the detector, so the answer runs even after the detector is
        // gone; decide() guards against that with its own weak pointer.
        MainThread::post(
            [answer = std::move(answer), found = std::move(found)]() mutable { answer(std::move(found)); });
    });
}
