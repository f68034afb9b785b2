#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include "Platform/AlertPresenter.h"

#include <chrono>
#include <compare>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// Tells whether a newer release exists. The desktop has no self-update framework, so this holds
// the part of the update road the app can do itself: once per process, 15 s after creation, it
// reads the release feed (an XML list of releases) and compares the first release's short version
// with the running version; "Check for Updates" opens the release page in the browser.
//
// The app has no built-in feed or release page: until the preferences set "updateFeedURL",
// nothing is requested and "Check for Updates" only says that updates are not configured (so
// does it while no "releasePageURL" is set).
//
// Every failure of the feed read is silent and leaves updateAvailable() false. The feed is read
// over HTTPS only (plain HTTP only on the loopback interface, for tests); anything else is not
// requested. Main thread.
class UpdaterController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY updateAvailableChanged)

public:
    using Scheduler = std::function<void(std::chrono::milliseconds delay, std::function<void()> work)>;
    using UrlOpener = std::function<bool(const QUrl&)>;
    using AlertShower = std::function<void(const AlertContent&)>;

    // Preference keys of the release feed and page.
    struct Keys {
        static inline const QString updateFeedURL = QStringLiteral("updateFeedURL");
        static inline const QString releasePageURL = QStringLiteral("releasePageURL");
    };

    struct Environment {
        // The release feed; none: no probe and no request.
        std::optional<QUrl> feedAddress;
        // What "Check for Updates" opens; empty: none.
        QUrl releasePage;
        // The running version; empty: the probe ends without an answer.
        QString runningVersion;
        std::chrono::milliseconds probeDelay { 15000 };
        // Runs `work` once after `delay` on the main thread (default: a Qt timer).
        Scheduler schedule;
        // Opens an address in the user's browser (default: the desktop's URL handler).
        UrlOpener openUrl;
        // Tells the user something (default: the desktop's alerts).
        AlertShower showAlert;
        // A feed that sends nothing for this long is given up.
        int transferTimeoutMilliseconds = 30000;
        // A larger feed is given up.
        qint64 maxFeedBytes = 4 * 1024 * 1024;
    };
    // The addresses from the standard preferences ("updateFeedURL", "releasePageURL"; absent or
    // empty: none); the running version is AppIdentity::version().
    static Environment standardEnvironment();

    explicit UpdaterController(Environment environment = standardEnvironment(), QObject* parent = nullptr);
    ~UpdaterController() override;

    // False until the feed names a newer version than the running one; set only by the probe.
    bool updateAvailable() const { return updateAvailable_; }
    const Environment& environment() const { return environment_; }

    // The user's check, which returns at once: with a feed and a release page set it opens the
    // page; otherwise it requests nothing and says that updates are not configured.
    void checkForUpdates();
    // What the user's check says without a feed or a release page.
    static AlertContent notConfiguredAlert(bool hasFeed, bool hasReleasePage);

    // The short version of the first release in a feed, that is the text directly after the
    // first "<vorntsaffel:shortVersionString>"; none when there is no such element.
    static std::optional<QString> feedVersion(const QString& feed);
    // Compares two versions as strings in which each run of digits counts by its value (1.10
    // orders after 1.9); no locale.
    static std::strong_ordering compareVersions(const QString& a, const QString& b);
    // Whether the probe may request this address: https, or http to a loopback host.
    static bool isAllowedFeedAddress(const QUrl& address);

Q_SIGNALS:
    void updateAvailableChanged();
    // The probe has ended, with or without an answer (for tests and logs).
    void probeFinished();

private:
    void checkAppcastForUpdate();
    void finishProbe(QNetworkReply* reply);
    void setUpdateAvailable(bool value);

    Environment environment_;
    bool updateAvailable_ = false;
    QNetworkAccessManager* network_ = nullptr;
    QPointer<QNetworkReply> reply_;
};
