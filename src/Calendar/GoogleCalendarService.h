#pragma once
#include "Calendar/CalendarEvent.h"
#include "Calendar/CalendarFetchError.h"

#include <QDateTime>
#include <QFuture>
#include <QJsonObject>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class LoopbackOAuthServer;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class SerialQueue;
class UserDefaults;

Q_DECLARE_LOGGING_CATEGORY(calendarLog)

// The connection to the user's Google calendar and today's events from it.
//
// Connecting runs OAuth 2.0 with PKCE (S256) in the user's browser: signIn() opens Google's
// consent page with a redirect to a LoopbackOAuthServer on 127.0.0.1, the code that comes back is
// exchanged for tokens at the token endpoint, and the tokens are kept in the secret store
// ("googleCalendarAccessToken", "googleCalendarRefreshToken"), the expiry and the connected flag
// in the preferences. An access token counts as expired 60 s before Google's lifetime and is
// refreshed before the next request.
//
// eventsForToday() reads the selected calendars one after another, merges, sorts and
// de-duplicates their events and keeps the list for 60 s; currentMeeting() picks the event in
// progress. Failures become short texts the user can act on.
//
// Main thread only. Secret-store calls that may prompt the user (the loading for a user action,
// the deletes of sign-out) run on a serial queue and report back through the main thread; the
// ones without interaction run where they are called. Error lines go to the "calendar" logging
// category (never a response body); token-request lines go to standard output.
class GoogleCalendarService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY isSignedInChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString userName READ userNameText NOTIFY userNameChanged)
    Q_PROPERTY(QString authError READ authErrorText NOTIFY authErrorChanged)

public:
    using UrlOpener = std::function<bool(const QUrl&)>;
    using RandomSource = std::function<std::optional<QByteArray>(qsizetype count)>;
    using Clock = std::function<QDateTime()>;

    struct Keys {
        static inline const QString accessToken = QStringLiteral("googleCalendarAccessToken");
        static inline const QString refreshToken = QStringLiteral("googleCalendarRefreshToken");
        static inline const QString connected = QStringLiteral("googleCalendarConnected");
        static inline const QString tokenExpiry = QStringLiteral("googleCalendarTokenExpiry");
        static inline const QString legacyEventsCache = QStringLiteral("calendarEventsTodayCache");
    };

    struct Environment {
        // The desktop OAuth client of the build (CMake settings VS_GOOGLE_CLIENT_ID and
        // VS_GOOGLE_CLIENT_SECRET; "YOUR_CLIENT_ID" and "YOUR_CLIENT_SECRET" when unset).
        QString clientID;
        QString clientSecret;
        // Scheme and host of the consent page ("/o/oauth2/v2/auth"), the token endpoint
        // ("/token") and the Calendar API ("/calendar/v3/…").
        QUrl authorizationHost;
        QUrl tokenHost;
        QUrl calendarHost;
        std::shared_ptr<UserDefaults> defaults;
        Clock now;
        // Opens the consent page in the user's browser; false when it could not.
        UrlOpener openUrl;
        // Bytes from the system's secure random source, or absent when it failed.
        RandomSource randomBytes;
        // A sign-in whose browser never comes back is given up after this long.
        std::chrono::milliseconds signInTimeout { std::chrono::minutes(10) };
        // How long the listener waits for a connection's request.
        std::chrono::milliseconds listenerReadTimeout { std::chrono::seconds(5) };
    };
    // The build's credentials, Google's hosts, the standard preferences, the system clock, the
    // desktop's URL handler and getrandom().
    static Environment standardEnvironment();

    struct TodayResult {
        QList<CalendarEvent> events;
        std::optional<QString> errorMessage;
    };

    // The app's instance, made on first use with the standard environment.
    static GoogleCalendarService& shared();

    explicit GoogleCalendarService(Environment environment, QObject* parent = nullptr);
    ~GoogleCalendarService() override;

    // False when the client identifier is empty or a placeholder, or the secret is a placeholder.
    static bool isConfigured(const QString& clientID, const QString& clientSecret);
    bool isConfigured() const;

    bool isSignedIn() const { return isSignedIn_; }
    bool isLoading() const { return isLoading_; }
    const std::optional<QString>& userName() const { return userName_; }
    const std::optional<QString>& authError() const { return authError_; }
    QString userNameText() const { return userName_.value_or(QString()); }
    QString authErrorText() const { return authError_.value_or(QString()); }

    bool hasLoadedStoredTokens() const { return didLoadStoredTokens_; }
    // Loads the stored tokens once per run without ever prompting.
    void loadStoredConnectionSilently();
    // The same without waiting on the keyring: the tokens are read on the secret queue unless
    // they are in memory already; `done` runs on the main thread once they are.
    void loadStoredConnectionInBackground(std::function<void()> done);
    // Loads them once per run, letting the secret store ask the user to unlock; returns at once,
    // storedConnectionLoaded() follows.
    void loadStoredConnectionForUserAction();

    // Starts a sign-in in the browser; the outcome arrives later (isLoading, isSignedIn,
    // authError).
    void signIn();
    // Forgets the connection: the tokens are deleted from the secret store (which may prompt),
    // the expiry and the connected flag from the preferences.
    void signOut();

    // The access token, refreshed first when it has expired (or when only a refresh token is
    // held); absent when there is none or the refresh failed.
    QFuture<std::optional<QString>> validAccessToken();

    QFuture<TodayResult> eventsForToday();
    QFuture<std::optional<CalendarEvent>> currentMeeting();
    void invalidateTodayCache();

    // PKCE: 32 random bytes in URL-safe Base64 without "=" (43 characters); absent when the
    // random source failed.
    static std::optional<QString> generateCodeVerifier(const RandomSource& randomBytes);
    // SHA-256 of the verifier's UTF-8 bytes in URL-safe Base64 without "=".
    static QString generateCodeChallenge(const QString& verifier);

    static std::optional<CalendarEvent> parseEventItem(const QJsonObject& item);
    static std::optional<QString> extractMeetingLink(const QJsonObject& item);
    static std::optional<QString> firstConferencingURL(const QString& text);
    static QString userFacingCalendarError(const QString& message);

Q_SIGNALS:
    void isSignedInChanged();
    void isLoadingChanged();
    void userNameChanged();
    void authErrorChanged();
    // The loading of loadStoredConnectionForUserAction() has ended.
    void storedConnectionLoaded();

private:
    template <class T> using Result = std::expected<T, CalendarFetchError>;
    using FormFields = QList<std::pair<QString, QString>>;

    void setSignedIn(bool value);
    void setLoading(bool value);
    void setUserName(std::optional<QString> value);
    void setAuthError(std::optional<QString> value);
    void failSignIn(const QString& message, const char* logLine);

    void loadStoredTokensIfNeeded();
    // Reads the stored tokens on the secret queue without asking the user, then runs `next` on
    // the main thread (at once when they are in memory already).
    void whenStoredTokensLoaded(std::function<void()> next);
    std::optional<QString> accessToken();
    std::optional<QString> refreshToken();
    void setAccessToken(std::optional<QString> value);
    void setRefreshToken(std::optional<QString> value);
    std::optional<QDateTime> tokenExpiry() const;
    void setTokenExpiry(std::optional<QDateTime> value);
    void publishConnection();

    void handleCallback(const QString& code, const std::optional<QString>& state);
    void abandonPendingAttempt();
    void exchangeCodeForToken(const QString& code, const QString& verifier, std::function<void()> done);
    void refreshAccessToken(std::function<void(bool)> done);
    void postTokenRequest(const FormFields& fields, std::function<void(std::optional<QJsonObject>)> done);
    void storeTokens(const QJsonObject& response);
    void withValidAccessToken(std::function<void(std::optional<QString>)> done);

    void fetchToday(std::function<void(TodayResult)> done);
    void fetchCalendarIDs(std::function<void(Result<QStringList>)> done);
    void fetchEvents(const QString& calendarID, const QDateTime& timeMin, const QDateTime& timeMax,
        std::function<void(Result<QList<CalendarEvent>>)> done);
    // GET with the token; the "items" list of objects of a 200 response.
    void getItems(const QUrl& address, const QString& token, const char* name,
        std::function<void(Result<QList<QJsonObject>>)> done);
    void rememberTodayCache(const QList<CalendarEvent>& events);
    TodayResult fallbackToDiskCache(const QString& reason);

    Environment env_;
    QNetworkAccessManager* network_;
    QTimer* signInTimer_;

    bool isSignedIn_ = false;
    bool isLoading_ = false;
    std::optional<QString> userName_;
    std::optional<QString> authError_;

    bool didLoadStoredTokens_ = false;
    // Counts token writes, so that a loading that finishes later does not undo them.
    quint64 tokenWrites_ = 0;
    std::optional<QString> cachedAccessToken_;
    std::optional<QString> cachedRefreshToken_;
    // Requests waiting for the stored tokens' read on the secret queue.
    std::vector<std::function<void()>> storedTokenWaiters_;
    std::optional<QString> codeVerifier_;
    std::optional<QString> oauthState_;
    std::uint16_t loopbackPort_ = 0;
    bool exchanging_ = false;
    std::shared_ptr<LoopbackOAuthServer> activeServer_;
    std::optional<std::pair<QList<CalendarEvent>, QDateTime>> todayCache_;

    // Last member: drained before the rest goes.
    std::unique_ptr<SerialQueue> secretQueue_;
};
