#pragma once
#include "Meeting/DetectedMeeting.h"
#include "Meeting/MeetingTimerSource.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class FocusedElementReader;
class RunningApplicationsService;
class WindowListService;

// The call detector. While running it looks every 5 s at the application in front: a known
// meeting application, a meeting in a web browser, or a video site in a browser is reported once
// through onMeetingDetected. What was offered (an application's identifier, "browser-meeting"
// for every browser meeting, "video-<site>" per video site) is never offered again while the
// detector lives, across stops and starts.
//
// The frontmost application is the active window's, its WM_CLASS class mapped through
// MeetingAppIdentity; its window titles come from the running-applications service. Both wait on
// the X server, so a poll reads them on the thread pool and decides on the main thread. A
// browser's address is read through the accessibility reader on its own thread. Services left
// empty in the environment are the installed desktop's, looked up at each poll. Main thread.
class MeetingDetector : public QObject {
    Q_OBJECT

public:
    struct Environment {
        std::shared_ptr<WindowListService> windows;
        std::shared_ptr<RunningApplicationsService> runningApplications;
        std::shared_ptr<FocusedElementReader> focusReader;
        std::function<QDateTime()> clock;
        // The locale's short time (no date). Default: the system locale's short time style.
        std::function<QString(const QDateTime&)> shortTime;
        // Default: the main thread's timers.
        std::shared_ptr<MeetingTimerSource> timers;
    };

    static constexpr std::chrono::seconds pollInterval { 5 };
    // Children searched per element of the browser window for its address field.
    static constexpr int addressFieldChildLimit = 20;

    explicit MeetingDetector(Environment environment = {}, QObject* parent = nullptr);
    ~MeetingDetector() override;

    // Called on the main thread with each new detection.
    std::function<void(const DetectedMeeting&)> onMeetingDetected;

    // Polls every 5 s from now on, with one poll at once (does nothing while running).
    void start();
    // Stops polling; a poll whose reads are still out reports nothing.
    void stop();
    bool isRunning() const { return isRunning_; }

    // What an address field must hold to count as the page's address: an http or https URL, or a
    // host name with a dot and no spaces, optionally followed by a path. None for anything else
    // (a search box, a chat input).
    static std::optional<QString> acceptedAddress(const QString& fieldValue);

private:
    // One look at the frontmost application, as read off the main thread.
    struct Sighting {
        qint64 processID = 0;
        QString bundleIdentifier;
        QStringList titles;
    };

    void checkForMeetingApps();
    void decide(const Sighting& sighting);
    static std::optional<QString> matchMeetingPattern(const QStringList& titles);
    static std::optional<std::pair<QString, std::optional<QString>>> matchVideoSite(const QStringList& titles);
    QString suggestedMeetingName(const QString& appName) const;
    // Answers the address-field text of the process's focused window (or none) on the main thread.
    void browserURL(qint64 processID, std::function<void(std::optional<QString>)> answer) const;
    void report(const DetectedMeeting& meeting);

    Environment environment_;
    std::shared_ptr<MeetingTimerSource::Timer> pollTimer_;
    bool isRunning_ = false;
    bool pollInFlight_ = false;
    QSet<QString> dismissedBundleIDs_;
};
