/*
 * Connects the app to a Google account through OAuth in the browser and hands out access tokens.
 * signIn opens a loopback listener and the consent page; the listener's callback reaches
 * handleCallback, which trades the code for tokens that storeTokens saves. Later,
 * withValidAccessToken serves the cached token or refreshes it first. Tokens live in the secret
 * store with a copy in memory, while their expiry and a connected flag live in the defaults. Work
 * on the secret queue does not touch the members; its results are posted back to the main thread.
 */
#include "Calendar/GoogleCalendarService.h"

#include "Calendar/LoopbackOAuthServer.h"
#include "Platform/KeychainHelper.h"
#include "Support/MainThread.h"
#include "Support/SerialQueue.h"
#include "Support/UserDefaults.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPromise>
#include <QStringDecoder>
#include <QTimer>
#include <QUrlQuery>

#include <sys/random.h>

#include <cerrno>
#include <cstdio>

#ifndef VS_GOOGLE_CLIENT_ID
// A build without these two definitions still compiles, but isConfigured then returns false and
// signIn stops with an error.
#define VS_GOOGLE_CLIENT_ID "YOUR_CLIENT_ID"
#endif
#ifndef VS_GOOGLE_CLIENT_SECRET
#define VS_GOOGLE_CLIENT_SECRET "YOUR_CLIENT_SECRET"
#endif

Q_LOGGING_CATEGORY(calendarLog, "calendar")

namespace {

constexpr int requestTimeoutMilliseconds = 60000;
const QString calendarScope = QStringLiteral("https://www.googleapis.com/auth/calendar.readonly");

// One line of the token requests' trace on standard output.
void printLine(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    // Flushed at once, because standard output is fully buffered when it goes to a pipe or file,
    // and the trace would otherwise appear late.
    std::fflush(stdout);
}

std::optional<QByteArray> systemRandomBytes(qsizetype count)
{
    QByteArray bytes(count, '\0');
    qsizetype filled = 0;
    while (filled < count) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal. The loop
        // continues from what is already filled, so the caller gets either all count bytes or
        // nothing.
        const ssize_t got = ::getrandom(bytes.data() + filled, size_t(count - filled), 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        filled += got;
    }
    return bytes;
}

// The URL alphabet has "-" and "_" in place of "+" and "/", and no "=" padding, so the text can
// stand in a query unescaped. 32 bytes give 43 characters.
QString urlSafeBase64(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The sign-in page and the token request must name the same redirect address, character for
// character, so both build it here.
QString redirectAddress(std::uint16_t port)
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(port);
}

QString utf8OrEmpty(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // Decoding happens on the conversion to QString, so hasError means something only after this
    // line. In stateless mode a sequence cut off at the end counts as an error too.
    QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

} // namespace

// Gathers what the service needs from outside: client, hosts, defaults, clock, browser and random
// source. The methods reach these through env_, so another Environment can replace any of them.
GoogleCalendarService::Environment GoogleCalendarService::standardEnvironment()
{
    Environment environment;
    environment.clientID = QStringLiteral(VS_GOOGLE_CLIENT_ID);
    environment.clientSecret = QStringLiteral(VS_GOOGLE_CLIENT_SECRET);
    environment.authorizationHost = QUrl(QStringLiteral("https://accounts.google.com"));
    environment.tokenHost = QUrl(QStringLiteral("https://oauth2.googleapis.com"));
    environment.calendarHost = QUrl(QStringLiteral("https://www.googleapis.com"));
    environment.defaults = UserDefaults::standard();
    environment.now = [] { return QDateTime::currentDateTimeUtc(); };
    environment.openUrl = [](const QUrl& address) { return QDesktopServices::openUrl(address); };
    environment.randomBytes = systemRandomBytes;
    return environment;
}

// Main thread only. The instance is made on the first call and not made again after the post
// routine has deleted it, so nothing may call this once the application object is being destroyed.
GoogleCalendarService& GoogleCalendarService::shared()
{
    MainThread::assertCurrent();
    // Gone before the application object takes its event loop away: the secret queue's thread
    // must still be able to finish then.
    static GoogleCalendarService* instance = [] {
        auto* made = new GoogleCalendarService(standardEnvironment());
        qAddPostRoutine([] {
            delete instance;
            instance = nullptr;
        });
        return made;
    }();
    return *instance;
}

GoogleCalendarService::GoogleCalendarService(Environment environment, QObject* parent)
    : QObject(parent)
    , env_(std::move(environment))
    , network_(new QNetworkAccessManager(this))
    , signInTimer_(new QTimer(this))
    , secretQueue_(std::make_unique<SerialQueue>(QStringLiteral("VorntSaffel.calendarSecrets")))
{
    signInTimer_->setSingleShot(true);
    // Ends an attempt whose browser page did not come back: the listener closes and loading stops,
    // without an error being set.
    connect(signInTimer_, &QTimer::timeout, this, [this] {
        if (exchanging_) {
            return;
        }
        abandonPendingAttempt();
        setLoading(false);
    });
    env_.defaults->remove(Keys::legacyEventsCache);
    // The flag from the last run lets the signed-in state show at once, without reading the secret
    // store; publishConnection corrects it when the tokens are loaded.
    isSignedIn_ = env_.defaults->boolValue(Keys::connected);
}

GoogleCalendarService::~GoogleCalendarService() = default;

bool GoogleCalendarService::isConfigured(const QString& clientID, const QString& clientSecret)
{
    // The ID must be non-empty, while an empty secret passes.
    return !clientID.isEmpty() && !clientID.contains(QLatin1String("YOUR_CLIENT_ID"))
        && !clientSecret.contains(QLatin1String("YOUR_CLIENT_SECRET"));
}

bool GoogleCalendarService::isConfigured() const
{
    return isConfigured(env_.clientID, env_.clientSecret);
}

void GoogleCalendarService::setSignedIn(bool value)
{
    // std::exchange stores the new value and returns the old one, so the signal is sent only on a
    // real change and its receivers already read the new value. The other setters work the same
    // way.
    if (std::exchange(isSignedIn_, value) != value) {
        Q_EMIT isSignedInChanged();
    }
}

void GoogleCalendarService::setLoading(bool value)
{
    if (std::exchange(isLoading_, value) != value) {
        Q_EMIT isLoadingChanged();
    }
}

void GoogleCalendarService::setUserName(std::optional<QString> value)
{
    if (std::exchange(userName_, value) != value) {
        Q_EMIT userNameChanged();
    }
}

void GoogleCalendarService::setAuthError(std::optional<QString> value)
{
    if (std::exchange(authError_, value) != value) {
        Q_EMIT authErrorChanged();
    }
}

// ---- stored tokens

void GoogleCalendarService::loadStoredConnectionSilently()
{
    loadStoredTokensIfNeeded();
}

void GoogleCalendarService::loadStoredConnectionInBackground(std::function<void()> done)
{
    whenStoredTokensLoaded(std::move(done));
}

// Reads the secret store on the calling thread, at most once; later calls see the flag and return.
// Callers that must not wait for the store go through whenStoredTokensLoaded instead.
void GoogleCalendarService::loadStoredTokensIfNeeded()
{
    if (didLoadStoredTokens_) {
        return;
    }
    didLoadStoredTokens_ = true;
    UserDefaults& defaults = *env_.defaults;
    cachedAccessToken_
        = KeychainHelper::migrateUserDefaultsString(Keys::accessToken, Keys::accessToken, defaults, false);
    cachedRefreshToken_
        = KeychainHelper::migrateUserDefaultsString(Keys::refreshToken, Keys::refreshToken, defaults, false);
    publishConnection();
}

// Runs next at once when the tokens are in memory, otherwise later on the main thread, after a
// read on the secret queue. Callers must cope with both orders.
void GoogleCalendarService::whenStoredTokensLoaded(std::function<void()> next)
{
    if (didLoadStoredTokens_) {
        next();
        return;
    }
    storedTokenWaiters_.push_back(std::move(next));
    // Only the first waiter starts a read. If three callers arrive before it ends, there is one
    // read and then three calls, in the order of arrival.
    if (storedTokenWaiters_.size() > 1) {
        return; // a read is on its way
    }
    // The closure has its own handle on the defaults and only a QPointer to the service, because
    // it runs on another thread and the service may be destroyed meanwhile.
    secretQueue_->async([self = QPointer(this), defaults = env_.defaults] {
        auto access = KeychainHelper::migrateUserDefaultsString(Keys::accessToken, Keys::accessToken, *defaults, false);
        auto refresh
            = KeychainHelper::migrateUserDefaultsString(Keys::refreshToken, Keys::refreshToken, *defaults, false);
        MainThread::post(self, [access, refresh](GoogleCalendarService& service) {
            // A token written meanwhile loaded the stored ones first; what was read here is older.
            if (!service.didLoadStoredTokens_) {
                service.didLoadStoredTokens_ = true;
                service.cachedAccessToken_ = access;
                service.cachedRefreshToken_ = refresh;
                service.publishConnection();
            }
            // The list is emptied before the first call, so a waiter does not run twice. The
            // waiters run even when the values read here were passed over, since the tokens count
            // as loaded either way.
            for (auto& waiting : std::exchange(service.storedTokenWaiters_, {})) {
                waiting();
            }
        });
    });
}

// Reads the tokens with the last argument true, where the other loads pass false. If the tokens
// are already loaded it returns without a read and without storedConnectionLoaded.
void GoogleCalendarService::loadStoredConnectionForUserAction()
{
    if (didLoadStoredTokens_) {
        return;
    }
    // Set before the read, so that no other load starts one meanwhile. Until the result arrives,
    // accessToken and refreshToken return what is cached, which may be nothing.
    didLoadStoredTokens_ = true;
    // Compared again when the result arrives. If it was 4 here and a sign-out has made it 5, the
    // values read are dropped, so the old tokens do not return; the signal is still sent.
    const quint64 writesBefore = tokenWrites_;
    secretQueue_->async([self = QPointer(this), defaults = env_.defaults, writesBefore] {
        auto access = KeychainHelper::migrateUserDefaultsString(Keys::accessToken, Keys::accessToken, *defaults, true);
        auto refresh
            = KeychainHelper::migrateUserDefaultsString(Keys::refreshToken, Keys::refreshToken, *defaults, true);
        MainThread::post(self, [access, refresh, writesBefore](GoogleCalendarService& service) {
            // A token stored or cleared meanwhile is newer than what was read.
            if (service.tokenWrites_ == writesBefore) {
                service.cachedAccessToken_ = access;
                service.cachedRefreshToken_ = refresh;
                service.publishConnection();
            }
            Q_EMIT service.storedConnectionLoaded();
        });
    });
}

void GoogleCalendarService::publishConnection()
{
    // A refresh token alone counts as connected, because a new access token can be fetched with
    // it.
    const bool connected = cachedAccessToken_.has_value() || cachedRefreshToken_.has_value();
    setSignedIn(connected);
    env_.defaults->set(Keys::connected, connected);
}

std::optional<QString> GoogleCalendarService::accessToken()
{
    loadStoredTokensIfNeeded();
    return cachedAccessToken_;
}

std::optional<QString> GoogleCalendarService::refreshToken()
{
    loadStoredTokensIfNeeded();
    return cachedRefreshToken_;
}

void GoogleCalendarService::setAccessToken(std::optional<QString> value)
{
    // Load first, so that a later read does not replace the new token with the stored one.
    loadStoredTokensIfNeeded();
    // Makes a loadStoredConnectionForUserAction read still on its way discard its result.
    ++tokenWrites_;
    cachedAccessToken_ = value;
    KeychainHelper::set(value.value_or(QString()), Keys::accessToken, false);
}

void GoogleCalendarService::setRefreshToken(std::optional<QString> value)
{
    loadStoredTokensIfNeeded();
    ++tokenWrites_;
    cachedRefreshToken_ = value;
    KeychainHelper::set(value.value_or(QString()), Keys::refreshToken, false);
}

std::optional<QDateTime> GoogleCalendarService::tokenExpiry() const
{
    return env_.defaults->date(Keys::tokenExpiry);
}

// An absent value removes the key. withValidAccessToken then treats a cached token as not
// expiring.
void GoogleCalendarService::setTokenExpiry(std::optional<QDateTime> value)
{
    if (value) {
        env_.defaults->set(Keys::tokenExpiry, *value);
    } else {
        env_.defaults->remove(Keys::tokenExpiry);
    }
}

// ---- sign-in

std::optional<QString> GoogleCalendarService::generateCodeVerifier(const RandomSource& randomBytes)
{
    // Used for both the verifier and the state. 32 bytes give 43 characters, the shortest verifier
    // that PKCE allows. A missing source or a wrong length gives an absent result, so signIn fails
    // instead of using a weaker value.
    const auto bytes = randomBytes ? randomBytes(32) : std::nullopt;
    if (!bytes || bytes->size() != 32) {
        return std::nullopt;
    }
    return urlSafeBase64(*bytes);
}

QString GoogleCalendarService::generateCodeChallenge(const QString& verifier)
{
    // Hashes the verifier's text, not the 32 bytes behind it, because the token server repeats
    // this over the text it receives.
    return urlSafeBase64(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

// Leaves the verifier, the state and the loading flag alone. Callers clear the first two where
// they are set, and call finish afterwards, which needs the listener to be gone already.
void GoogleCalendarService::failSignIn(const QString& message, const char* logLine)
{
    setAuthError(message);
    qCWarning(calendarLog, "%s", logLine);
    activeServer_.reset();
}

void GoogleCalendarService::abandonPendingAttempt()
{
    signInTimer_->stop();
    codeVerifier_.reset();
    oauthState_.reset();
    // Destroying the listener closes its port.
    activeServer_.reset();
}

void GoogleCalendarService::signIn()
{
    setAuthError(std::nullopt);
    setLoading(true);
    // Loading stays on while a listener waits for the browser or a code is being exchanged. Each
    // exit below calls this last, so the flag follows from the state reached and not from the path
    // taken.
    const auto finish = [this] { setLoading(activeServer_ != nullptr || exchanging_); };

    if (!isConfigured()) {
        setAuthError(QStringLiteral("Google Calendar OAuth is not configured in this build."));
        qCWarning(calendarLog, "OAuth client is not configured");
        finish();
        return;
    }
    // A new attempt replaces a pending one; the old listener closes.
    abandonPendingAttempt();

    // Two separate draws: the state travels openly in the browser's address, while the verifier
    // stays here until the token request.
    const auto verifier = generateCodeVerifier(env_.randomBytes);
    const auto state = generateCodeVerifier(env_.randomBytes);
    if (!verifier || !state) {
        failSignIn(QStringLiteral("Could not create the Google sign-in URL."), "Failed to create Google OAuth URL");
        finish();
        return;
    }
    codeVerifier_ = verifier;
    oauthState_ = state;
    const QString challenge = generateCodeChallenge(*verifier);

    auto server = std::make_shared<LoopbackOAuthServer>(
        [self = QPointer(this)](LoopbackOAuthServer::Callback callback) {
            // Moves to the main thread, where the sign-in state is kept. handleCallback also
            // destroys the listener, which should not happen from within the listener's own
            // callback.
            MainThread::post(self, [callback = std::move(callback)](GoogleCalendarService& service) {
                service.handleCallback(callback.code, callback.state);
            });
        },
        env_.listenerReadTimeout);
    activeServer_ = server;
    const auto port = server->start();
    if (!port) {
        codeVerifier_.reset();
        oauthState_.reset();
        failSignIn(QStringLiteral("Could not start the local Google sign-in callback. Check that the app may listen on "
                                  "127.0.0.1."),
            "Failed to start loopback OAuth server");
        finish();
        return;
    }
    // Kept after the listener closes, since the token request has to repeat the redirect address
    // with this port.
    loopbackPort_ = *port;

    QUrl address = env_.authorizationHost;
    address.setPath(QStringLiteral("/o/oauth2/v2/auth"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("client_id"), env_.clientID);
    query.addQueryItem(QStringLiteral("redirect_uri"), redirectAddress(loopbackPort_));
    query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
    query.addQueryItem(QStringLiteral("scope"), calendarScope);
    query.addQueryItem(QStringLiteral("code_challenge"), challenge);
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    query.addQueryItem(QStringLiteral("state"), *oauthState_);
    // Google issues a refresh token only for offline access, and the forced consent makes it issue
    // one again for an account that has already agreed. Without these two, the connection could
    // end with the first access token.
    query.addQueryItem(QStringLiteral("access_type"), QStringLiteral("offline"));
    query.addQueryItem(QStringLiteral("prompt"), QStringLiteral("consent"));
    address.setQuery(query);
    if (!address.isValid() || address.scheme().isEmpty() || address.host().isEmpty()) {
        codeVerifier_.reset();
        oauthState_.reset();
        failSignIn(QStringLiteral("Could not create the Google sign-in URL."), "Failed to create Google OAuth URL");
        finish();
        return;
    }
    if (!env_.openUrl || !env_.openUrl(address)) {
        codeVerifier_.reset();
        oauthState_.reset();
        failSignIn(QStringLiteral("Could not open the Google sign-in page."), "Failed to open Google OAuth URL");
        finish();
        return;
    }
    // Started only once the page is open; the failing exits above leave no timer behind, as
    // abandonPendingAttempt stopped the previous one.
    signInTimer_->start(env_.signInTimeout);
    finish();
}

void GoogleCalendarService::handleCallback(const QString& code, const std::optional<QString>& state)
{
    // Copied before the reset below. The verifier must also be present because two absent
    // optionals compare equal: a late callback without a state would otherwise match an attempt
    // that is already over.
    const std::optional<QString> verifier = codeVerifier_;
    const bool matches = verifier.has_value() && state == oauthState_;
    // An attempt is good for one callback. Verifier, state and listener go whether or not the
    // state matches, so a second callback finds nothing to match.
    codeVerifier_.reset();
    oauthState_.reset();
    activeServer_.reset();
    if (!matches) {
        // Dropped; a pending time-out still ends the loading.
        return;
    }
    signInTimer_->stop();
    // The listener is gone by now, so this flag is what keeps loading on until the token request
    // ends. If a new attempt has opened a listener by then, loading stays on for that one.
    exchanging_ = true;
    setLoading(true);
    exchangeCodeForToken(code, *verifier, [self = QPointer(this)] {
        if (self) {
            self->exchanging_ = false;
            self->setLoading(self->activeServer_ != nullptr);
        }
    });
}

void GoogleCalendarService::exchangeCodeForToken(
    const QString& code, const QString& verifier, std::function<void()> done)
{
    // Sends the verifier itself; the server hashes it and compares the result with the challenge
    // from the sign-in address. done runs whether or not tokens came back.
    postTokenRequest(
        { { QStringLiteral("code"), code }, { QStringLiteral("client_id"), env_.clientID },
            { QStringLiteral("redirect_uri"), redirectAddress(loopbackPort_) },
            { QStringLiteral("grant_type"), QStringLiteral("authorization_code") },
            { QStringLiteral("code_verifier"), verifier }, { QStringLiteral("client_secret"), env_.clientSecret } },
        [this, done = std::move(done)](std::optional<QJsonObject> response) {
            if (response) {
                storeTokens(*response);
            }
            done();
        });
}

// Reports false without a request when there is no refresh token. An answer that brings no new
// refresh token leaves the stored one in place, because storeTokens changes only what it finds.
void GoogleCalendarService::refreshAccessToken(std::function<void(bool)> done)
{
    const auto token = refreshToken();
    if (!token) {
        done(false);
        return;
    }
    postTokenRequest({ { QStringLiteral("refresh_token"), *token }, { QStringLiteral("client_id"), env_.clientID },
                         { QStringLiteral("grant_type"), QStringLiteral("refresh_token") },
                         { QStringLiteral("client_secret"), env_.clientSecret } },
        [this, done = std::move(done)](std::optional<QJsonObject> response) {
            if (response) {
                storeTokens(*response);
            }
            done(response.has_value());
        });
}

// Posts a form to the token endpoint and passes on the JSON object, or nothing on a failed
// transport, unreadable JSON or an "error" text. With an unusable host, done runs before this
// method returns.
void GoogleCalendarService::postTokenRequest(
    const FormFields& fields, std::function<void(std::optional<QJsonObject>)> done)
{
    QUrl address = env_.tokenHost;
    address.setPath(QStringLiteral("/token"));
    if (!address.isValid() || address.host().isEmpty()) {
        done(std::nullopt);
        return;
    }
    QNetworkRequest request(address);
    request.setTransferTimeout(requestTimeoutMilliseconds);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    QList<QByteArray> pieces;
    for (const auto& [name, value] : fields) {
        // Only ALPHA, DIGIT and "-._~" stay as they are.
        pieces.append(name.toUtf8().toPercentEncoding() + '=' + value.toUtf8().toPercentEncoding());
    }
    QNetworkReply* reply = network_->post(request, pieces.join('&'));
    connect(reply, &QNetworkReply::finished, this, [reply, done = std::move(done)] {
        reply->deleteLater();
        const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Only a reply without an HTTP status counts as a transport failure. Qt also reports an
        // error for a status such as 400, but there the body holds the OAuth error that is read
        // below.
        if (!statusAttribute.isValid() && reply->error() != QNetworkReply::NoError) {
            printLine(QStringLiteral("GoogleCalendar: token request network error: ") + reply->errorString());
            done(std::nullopt);
            return;
        }
        const int status = statusAttribute.isValid() ? statusAttribute.toInt() : -1;
        const QByteArray body = reply->readAll();
        printLine(QStringLiteral("GoogleCalendar: token response HTTP %1, %2 bytes").arg(status).arg(body.size()));
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
        if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
            printLine(QStringLiteral("GoogleCalendar: failed to parse token response: ") + utf8OrEmpty(body));
            done(std::nullopt);
            return;
        }
        const QJsonObject object = document.object();
        if (const QJsonValue error = object.value(QStringLiteral("error")); error.isString()) {
            const QJsonValue description = object.value(QStringLiteral("error_description"));
            const QString descriptionText
                = description.isString() ? description.toString() : description.toVariant().toString();
            printLine(QStringLiteral("GoogleCalendar: token error: ") + error.toString() + QStringLiteral(" — ")
                + descriptionText);
            done(std::nullopt);
            return;
        }
        done(object);
    });
}

// Takes over each field that is present with the expected type and leaves the others as they were,
// so it serves both the first exchange and a refresh.
void GoogleCalendarService::storeTokens(const QJsonObject& response)
{
    if (const QJsonValue access = response.value(QStringLiteral("access_token")); access.isString()) {
        setAccessToken(access.toString());
    }
    if (const QJsonValue refresh = response.value(QStringLiteral("refresh_token")); refresh.isString()) {
        setRefreshToken(refresh.toString());
    }
    if (const QJsonValue expiresIn = response.value(QStringLiteral("expires_in")); expiresIn.isDouble()) {
        // Sixty seconds early, so that a token is not handed out just before it ends: 3600
        // received at 12:00:00 gives an expiry of 12:59:00.
        setTokenExpiry(env_.now().addMSecs(qint64((expiresIn.toDouble() - 60) * 1000)));
    }
    const bool connected = accessToken().has_value();
    setSignedIn(connected);
    env_.defaults->set(Keys::connected, connected);
    printLine(QStringLiteral("GoogleCalendar: signed in successfully"));
}

void GoogleCalendarService::withValidAccessToken(std::function<void(std::optional<QString>)> done)
{
    if (!didLoadStoredTokens_) {
        // Waits for the secret queue instead of reading the store on this thread. The flag is set
        // before waiters run, so the second call goes on past this check.
        whenStoredTokensLoaded([this, done = std::move(done)]() mutable { withValidAccessToken(std::move(done)); });
        return;
    }
    const auto token = accessToken();
    const auto expiry = tokenExpiry();
    // Without an access token, a refresh is tried if there is a refresh token. With one, only a
    // known expiry that has been reached causes a refresh, so a token without an expiry is used as
    // it is. With neither token, done receives an absent value.
    const bool needsRefresh = !token ? refreshToken().has_value() : expiry && env_.now() >= *expiry;
    if (!needsRefresh) {
        done(token);
        return;
    }
    refreshAccessToken(
        [this, done = std::move(done)](bool refreshed) { done(refreshed ? accessToken() : std::nullopt); });
}

QFuture<std::optional<QString>> GoogleCalendarService::validAccessToken()
{
    // Shared because std::function needs a copyable closure and QPromise can only be moved. The
    // token may already be at hand, in which case the returned future is finished.
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    QFuture<std::optional<QString>> future = promise->future();
    withValidAccessToken([promise](std::optional<QString> token) {
        promise->addResult(std::move(token));
        promise->finish();
    });
    return future;
}

void GoogleCalendarService::signOut()
{
    // The stored tokens are about to be deleted: nothing may load them back into memory.
    didLoadStoredTokens_ = true;
    // Makes a user-action read that is still on its way drop its result.
    ++tokenWrites_;
    cachedAccessToken_.reset();
    cachedRefreshToken_.reset();
    // Deleting may need the keyring unlocked, so it may prompt; a token left behind would connect
    // the account again at the next start.
    secretQueue_->async([] {
        for (const QString& key : { Keys::accessToken, Keys::refreshToken }) {
            if (!KeychainHelper::set(QString(), key, true)) {
                qCWarning(calendarLog, "Sign-out could not delete %s from the secret store", qUtf8Printable(key));
            }
        }
    });
    setTokenExpiry(std::nullopt);
    // Written now, without waiting for the deletion, so the next start shows the account as signed
    // out from the beginning.
    env_.defaults->set(Keys::connected, false);
    env_.defaults->remove(Keys::legacyEventsCache);
    setSignedIn(false);
    setUserName(std::nullopt);
}
