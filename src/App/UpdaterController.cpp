/*
 * Fetches a release feed once after a delay, compares the version it names with the running one
 * and publishes whether a newer one is offered. The probe runs from the constructor's timer
 * through checkAppcastForUpdate() to finishProbe(), with `reply_` marking a request in flight. A
 * probe that fails on the way ends with probeFinished() and leaves the earlier answer standing.
 * The user's menu action is separate: it starts no probe, but opens the release page or explains
 * which preferences are not set.
 */
#include "App/UpdaterController.h"

#include "Platform/DesktopPlatform.h"
#include "Support/AppIdentity.h"
#include "Support/Regex.h"
#include "Support/UserDefaults.h"

#include <QDebug>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>

namespace {

std::optional<QUrl> preferredAddress(const UserDefaults& defaults, const QString& key)
{
    const QString text = defaults.string(key).value_or(QString()).trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // Strict parsing rejects a malformed address instead of repairing it, so a mistyped preference
    // counts as not set.
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() ? std::optional<QUrl>(url) : std::nullopt;
}

// A run of ASCII digits starting at `i`.
qsizetype digitRunEnd(const QString& s, qsizetype i)
{
    while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') {
        ++i;
    }
    return i;
}

} // namespace

UpdaterController::Environment UpdaterController::standardEnvironment()
{
    Environment environment;
    const auto defaults = UserDefaults::standard();
    environment.feedAddress = preferredAddress(*defaults, Keys::updateFeedURL);
    // An unset page becomes an empty QUrl, whose isValid() is false; checkForUpdates() relies on
    // that.
    environment.releasePage = preferredAddress(*defaults, Keys::releasePageURL).value_or(QUrl());
    environment.runningVersion = AppIdentity::version();
    return environment;
}

UpdaterController::UpdaterController(Environment environment, QObject* parent)
    : QObject(parent)
    , environment_(std::move(environment))
    , network_(new QNetworkAccessManager(this))
{
    network_->setTransferTimeout(environment_.transferTimeoutMilliseconds);
    // A supplied scheduler knows nothing of this object's lifetime, so the probe checks a QPointer
    // before it calls back.
    QPointer<UpdaterController> weak(this);
    auto probe = [weak] {
        if (weak) {
            weak->checkAppcastForUpdate();
        }
    };
    if (environment_.schedule) {
        environment_.schedule(environment_.probeDelay, std::move(probe));
    } else {
        QTimer::singleShot(environment_.probeDelay, this, std::move(probe));
    }
}

UpdaterController::~UpdaterController()
{
    // abort() emits finished(), so finishProbe() can still run from here, while the members exist.
    if (reply_) {
        reply_->abort();
    }
}

void UpdaterController::checkForUpdates()
{
    const bool hasFeed = environment_.feedAddress.has_value();
    const bool hasReleasePage = environment_.releasePage.isValid();
    if (!hasFeed || !hasReleasePage) {
        const AlertContent alert = notConfiguredAlert(hasFeed, hasReleasePage);
        if (environment_.showAlert) {
            environment_.showAlert(alert);
        } else if (AlertPresenter* alerts = DesktopPlatform::services().alerts.get()) {
            alerts->present(alert, {});
        } else {
            qWarning().noquote() << alert.messageText << alert.informativeText;
        }
        return;
    }
    if (environment_.openUrl) {
        // Only the page is opened; the feed was merely required to be set, and its last answer is
        // not consulted.
        environment_.openUrl(environment_.releasePage);
    } else if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QDesktopServices::openUrl(environment_.releasePage);
    }
}

// A missing feed is reported first and names both keys, even when the page is already set. With
// both present the detail stays empty, a case checkForUpdates() does not ask for.
AlertContent UpdaterController::notConfiguredAlert(bool hasFeed, bool hasReleasePage)
{
    const QString where = QStringLiteral(" in the preferences (~/.config/VorntSaffel/defaults.json).");
    QString detail;
    if (!hasFeed) {
        detail = QStringLiteral("No update feed is set, so the app never checks for updates. To have it check, set \"")
            + Keys::updateFeedURL + QStringLiteral("\" (the release feed) and \"") + Keys::releasePageURL
            + QStringLiteral("\" (the page this entry opens)") + where;
    } else if (!hasReleasePage) {
        detail = QStringLiteral("No release page is set. Set \"") + Keys::releasePageURL + QStringLiteral("\"") + where;
    }
    return AlertContent { QStringLiteral("Updates are not configured."), detail, QStringLiteral("AppIcon"),
        { QStringLiteral("OK") } };
}

void UpdaterController::checkAppcastForUpdate()
{
    // With a request still in flight no second one starts, and this call's probeFinished() comes
    // at once, before the pending reply has ended.
    if (!environment_.feedAddress || !isAllowedFeedAddress(*environment_.feedAddress) || reply_) {
        Q_EMIT probeFinished();
        return;
    }
    QNetworkRequest request(*environment_.feedAddress);
    // Redirects are followed, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = network_->get(request);
    reply_ = reply;
    const qint64 limit = environment_.maxFeedBytes;
    connect(reply, &QNetworkReply::downloadProgress, this, [reply, limit](qint64 received, qint64) {
        // A body of exactly `limit` bytes passes. One byte more aborts, which ends in
        // finishProbe() with an error, so the partial feed is not parsed.
        if (received > limit) {
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finishProbe(reply); });
}

void UpdaterController::finishProbe(QNetworkReply* reply)
{
    // The reply is still emitting its signal, so its deletion waits for the event loop. `reply_`
    // is cleared before any signal goes out, so a listener of probeFinished() can start the next
    // probe.
    reply->deleteLater();
    reply_.clear();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A reply that carries no HTTP status reads as 0 and is judged by its error alone.
    if (reply->error() != QNetworkReply::NoError || (status != 0 && (status < 200 || status > 299))) {
        Q_EMIT probeFinished();
        return;
    }
    const QByteArray body = reply->readAll();
    // Stateless makes a sequence cut off at the end count as an error. Decoding happens on the
    // conversion to QString, so hasError() has to be read after it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    if (decoder.hasError()) {
        Q_EMIT probeFinished();
        return;
    }
    const std::optional<QString> offered = feedVersion(text);
    if (!offered || environment_.runningVersion.isEmpty()) {
        Q_EMIT probeFinished();
        return;
    }
    // Strictly greater: an equal or older offer takes an earlier notice back.
    setUpdateAvailable(compareVersions(*offered, environment_.runningVersion) == std::strong_ordering::greater);
    Q_EMIT probeFinished();
}

void UpdaterController::setUpdateAvailable(bool value)
{
    if (updateAvailable_ != value) {
        updateAvailable_ = value;
        Q_EMIT updateAvailableChanged();
    }
}

std::optional<QString> UpdaterController::feedVersion(const QString& feed)
{
    // The lookbehind keeps the tag out of the match, so captured(0) is the bare version. The first
    // match in the text counts, not the highest version.
    static const QRegularExpression pattern = Regex::make(QStringLiteral("(?<=<vorntsaffel:shortVersionString>)[^<]+"));
    const QRegularExpressionMatch match = pattern.match(feed);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return match.captured(0);
}

// Walks both strings together, digit runs by value and other characters by code unit. "1.10" is
// greater than "1.9" because the run "10" is longer than "9"; "1.02" equals "1.2". Runs are never
// converted to integers, so their length cannot overflow anything.
std::strong_ordering UpdaterController::compareVersions(const QString& a, const QString& b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const qsizetype aEnd = digitRunEnd(a, i);
        const qsizetype bEnd = digitRunEnd(b, j);
        if (aEnd > i && bEnd > j) {
            // both at a number: compare by value (leading zeros aside, a longer run is larger)
            QStringView x = QStringView(a).mid(i, aEnd - i);
            QStringView y = QStringView(b).mid(j, bEnd - j);
            while (x.size() > 1 && x.front() == u'0') {
                x = x.mid(1);
            }
            while (y.size() > 1 && y.front() == u'0') {
                y = y.mid(1);
            }
            if (x.size() != y.size()) {
                return x.size() <=> y.size();
            }
            // At equal length the text order of digits is their numeric order.
            if (const int c = x.compare(y); c != 0) {
                return c <=> 0;
            }
            i = aEnd;
            j = bEnd;
            continue;
        }
        if (a[i] != b[j]) {
            return a[i].unicode() <=> b[j].unicode();
        }
        ++i;
        ++j;
    }
    // At least one string is used up here, so the one with characters left is greater: "1.2" sorts
    // before "1.2.0".
    return (a.size() - i) <=> (b.size() - j);
}

// Accepts https for any host, and plain http only for this machine.
bool UpdaterController::isAllowedFeedAddress(const QUrl& address)
{
    if (!address.isValid() || address.host().isEmpty()) {
        return false;
    }
    const QString scheme = address.scheme().toLower();
    if (scheme == QLatin1String("https")) {
        return true;
    }
    if (scheme != QLatin1String("http")) {
        return false;
    }
    if (address.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    const QHostAddress host(address.host());
    return !host.isNull() && host.isLoopback();
}
