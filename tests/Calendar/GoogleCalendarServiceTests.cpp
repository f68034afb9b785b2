/*
 * Checks the account side of the calendar service: signing in through the browser, keeping the
 * access token fresh, loading stored tokens and signing out. A sign-in runs from signIn(), which
 * starts a local listener and hands a consent address to the recording opener, through
 * followRedirect(), which plays the browser, to a token request at the local server and on to the
 * secret store. The tests take port and state from the opened address, because each sign-in makes
 * its own. Some work ends only after the call has returned, so the tests wait for a condition
 * before they check its results.
 */
#include "Calendar/GoogleCalendarService.h"

#include "CalendarTestHarness.h"
#include "support/QtPrinters.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

namespace {

using Operation = FakeSecretStore::Operation;
using Keys = GoogleCalendarService::Keys;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;

// Waits for the token. The call may refresh over HTTP, so it can add to the requests the server
// has recorded.
std::optional<QString> awaitToken(GoogleCalendarService& service)
{
    return awaitResult(service.validAccessToken());
}

// The listener's port of the address the browser was sent to.
std::uint16_t redirectPort(const QUrl& address)
{
    // The redirect address sits percent-encoded inside the consent query, so it is fully decoded
    // before it is parsed as an address of its own.
    return std::uint16_t(
        QUrl(QUrlQuery(address).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded)).port());
}

// Lines of the "calendar" logging category while it lives (they may come from a worker).
struct CalendarLogCapture {
    // Static because qInstallMessageHandler takes a plain function, which cannot carry a pointer
    // to this object. Only one capture may therefore live at a time.
    static inline std::mutex mutex;
    static inline QStringList captured;
    QtMessageHandler previous;
    CalendarLogCapture()
    {
        std::lock_guard lock(mutex);
        // Lines left by an earlier capture would otherwise be counted for this one.
        captured.clear();
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& message) {
            // Messages of other categories are dropped while the capture lives; they are not
            // passed on to the previous handler.
            if (QLatin1String(context.category) == QLatin1String("calendar")) {
                std::lock_guard lock(mutex);
                captured.append(message);
            }
        });
    }
    ~CalendarLogCapture() { qInstallMessageHandler(previous); }
    // Gives back a copy made under the lock, since a worker may still be adding lines.
    QStringList lines()
    {
        std::lock_guard lock(mutex);
        return captured;
    }
};

} // namespace

TEST(GoogleCalendarService, CodeChallengeFollowsRfc7636AppendixB)
{
    const QByteArray octets = QByteArray::fromHex("7418dfb49799e0254ffa607dd8adbbba16d4254d69d6bff05b58055853848d79");
    const auto verifier = GoogleCalendarService::generateCodeVerifier([&](qsizetype count) {
        // 32 octets are 256 bits, which make 43 base64url characters once the padding is dropped.
        EXPECT_EQ(count, 32);
        return std::optional(octets);
    });
    EXPECT_EQ(verifier, QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"));
    // The challenge is the SHA-256 of the verifier's text, not of the octets behind it, again in
    // unpadded base64url.
    EXPECT_EQ(
        GoogleCalendarService::generateCodeChallenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
        QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    // A random source that fails gives no verifier at all, and the caller has to handle that.
    EXPECT_EQ(GoogleCalendarService::generateCodeVerifier([](qsizetype) { return std::nullopt; }), std::nullopt);
}

TEST(GoogleCalendarService, SignsInThroughTheBrowserAndStoresTheTokens)
{
    struct Case {
        const char* fixture;
        QString accessToken;
        QString refreshToken;
        // Seconds from the harness clock to the stored expiry, not the lifetime itself. With the
        // 60-second margin used in the refresh test, 3540 corresponds to a lifetime of 3600.
        qint64 expirySeconds;
    };
    const std::vector<Case> cases = {
        { "google-token-authcode.json", "1/fYVNSYXge2YPu53LfcE4Sz", "1//xEoDL4iW3cxlI7yDbSRFYNG01kVKM2C-259HOF2aQbI",
            3860 },
        { "google-token-authcode-recorded-2014.json", "ya29.hwAp50GMEAP0LIK6U9l0GzA3lrOrvpAJvhrHxqvjsorPkgEYPoxPvXfS",
            "1/nLWzECbPThSlbaxu6gzVK4uAUMlA_mxBPxLSTd8ebmQ", 3540 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        CalendarTestHarness h;
        h.server.setRoute(QStringLiteral("/token"), h.reply(200, h.fixture(c.fixture)));
        GoogleCalendarService& service = h.make();

        service.signIn();
        // signIn() returns with the listener open and the browser called, while the sign-in itself
        // is still pending.
        EXPECT_TRUE(service.isLoading());
        EXPECT_EQ(service.authError(), std::nullopt);
        ASSERT_EQ(h.opened.size(), 1);
        const QUrl consent = h.opened.front();
        EXPECT_EQ(consent.toString(QUrl::RemoveQuery), h.server.baseAddress() + "/o/oauth2/v2/auth");
        const auto items = QUrlQuery(consent).queryItems(QUrl::FullyDecoded);
        const std::uint16_t port = redirectPort(consent);
        ASSERT_NE(port, 0);
        const QString state = QUrlQuery(consent).queryItemValue(QStringLiteral("state"));
        const QString challenge = QUrlQuery(consent).queryItemValue(QStringLiteral("code_challenge"));
        // A SHA-256 digest has 32 bytes, hence 43 characters without padding.
        EXPECT_EQ(challenge.size(), 43);
        EXPECT_EQ(state.size(), 43);
        // Fixes the order of the parameters and rules out extra ones. Offline access is what lets
        // Google issue a refresh token, and the consent prompt makes it do so again for a user who
        // has agreed before.
        EXPECT_THAT(items,
            ElementsAre(Pair(QStringLiteral("client_id"), h.environment.clientID),
                Pair(QStringLiteral("redirect_uri"), QStringLiteral("http://127.0.0.1:%1").arg(port)),
                Pair(QStringLiteral("response_type"), QStringLiteral("code")),
                Pair(QStringLiteral("scope"), QStringLiteral("https://www.googleapis.com/auth/calendar.readonly")),
                Pair(QStringLiteral("code_challenge"), challenge),
                Pair(QStringLiteral("code_challenge_method"), QStringLiteral("S256")),
                Pair(QStringLiteral("state"), state), Pair(QStringLiteral("access_type"), QStringLiteral("offline")),
                Pair(QStringLiteral("prompt"), QStringLiteral("consent"))));

        // The capture starts before the redirect, because the token lines are printed while the
        // sign-in completes.
        testing::internal::CaptureStdout();
        // The code decodes to "4/P7q&x+y", whose & and + have a meaning of their own in a form
        // body. The extra scope parameter must not disturb the callback.
        EXPECT_THAT(followRedirect(port, "state=" + state.toUtf8() + "&code=4%2FP7q%26x%2By&scope=x").toStdString(),
            HasSubstr("Ready to return to Vornt Saffel"));
        EXPECT_TRUE(spinUntil([&] { return service.isSignedIn() && !service.isLoading(); }));
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_THAT(output, HasSubstr("GoogleCalendar: token response HTTP 200, "));
        EXPECT_THAT(output, HasSubstr("GoogleCalendar: signed in successfully\n"));

        ASSERT_EQ(h.server.requests().size(), 1);
        const LocalHttpServer::Request& post = h.server.requests().front();
        EXPECT_EQ(post.method, "POST");
        EXPECT_EQ(post.target, "/token");
        EXPECT_EQ(post.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        // Looks at the raw body because formFields() leaves a plain + as it is. An unescaped plus
        // would pass the decoded check below, although a form decoder reads it as a space.
        EXPECT_THAT(post.body.toStdString(), HasSubstr("code=4%2FP7q%26x%2By&"));
        const auto fields = formFields(post.body);
        ASSERT_EQ(fields.size(), 6);
        EXPECT_THAT(fields,
            ElementsAre(Pair(QStringLiteral("code"), QStringLiteral("4/P7q&x+y")),
                Pair(QStringLiteral("client_id"), h.environment.clientID),
                Pair(QStringLiteral("redirect_uri"), QStringLiteral("http://127.0.0.1:%1").arg(port)),
                Pair(QStringLiteral("grant_type"), QStringLiteral("authorization_code")),
                Pair(QStringLiteral("code_verifier"), ::testing::_),
                Pair(QStringLiteral("client_secret"), h.environment.clientSecret)));
        // Field 4 is the verifier. It has to hash to the challenge sent through the browser
        // earlier, or the token endpoint could not match the code to this sign-in.
        EXPECT_EQ(GoogleCalendarService::generateCodeChallenge(fields[4].second), challenge);

        EXPECT_EQ(h.storedToken(Keys::accessToken), c.accessToken.toUtf8());
        EXPECT_EQ(h.storedToken(Keys::refreshToken), c.refreshToken.toUtf8());
        EXPECT_EQ(h.defaults->date(Keys::tokenExpiry), h.now.addSecs(c.expirySeconds));
        EXPECT_TRUE(h.defaults->boolValue(Keys::connected));
        // The stored expiry lies ahead of the clock, so the token is handed out as it is.
        EXPECT_EQ(awaitToken(service), c.accessToken);
        // The listener serves one sign-in and must be gone once that is done.
        EXPECT_TRUE(refusesConnections(port));
    }
}

TEST(GoogleCalendarService, ATokenTheStoreRefusesStaysInMemoryForThisRun)
{
    CalendarTestHarness h;
    // The store refuses new items, so nothing is written. The sign-in still succeeds, and the
    // token is served from memory.
    h.store->scripted[Operation::add] = SecretStore::Status::failure;
    h.server.setRoute(QStringLiteral("/token"), h.reply(200, h.fixture("google-token-authcode.json")));
    GoogleCalendarService& service = h.make();
    service.signIn();
    ASSERT_EQ(h.opened.size(), 1);
    const QString state = QUrlQuery(h.opened.front()).queryItemValue(QStringLiteral("state"));
    followRedirect(redirectPort(h.opened.front()), "code=abc&state=" + state.toUtf8());
    // Waits for the end of loading only, so a sign-in that ended in failure shows up in the next
    // check and not as a timeout here.
    EXPECT_TRUE(spinUntil([&] { return !service.isLoading(); }));
    EXPECT_TRUE(service.isSignedIn());
    EXPECT_EQ(h.storedToken(Keys::accessToken), std::nullopt);
    EXPECT_EQ(awaitToken(service), QStringLiteral("1/fYVNSYXge2YPu53LfcE4Sz"));
}

TEST(GoogleCalendarService, RefreshesAnExpiredTokenAndKeepsTheRefreshToken)
{
    for (const char* fixture : { "google-token-refresh.json", "google-token-refresh-recorded-2014.json" }) {
        SCOPED_TRACE(fixture);
        CalendarTestHarness h;
        h.putToken(Keys::accessToken, "old-access");
        // Sent unescaped, the & would split the field in two and the + would be read as a space.
        h.putToken(Keys::refreshToken, "1/refresh&+");
        // An expiry equal to the current time already counts as expired.
        h.defaults->set(Keys::tokenExpiry, h.now);
        h.server.setRoute(QStringLiteral("/token"), h.reply(200, h.fixture(fixture)));
        GoogleCalendarService& service = h.make();

        const QJsonObject expected = QJsonDocument::fromJson(h.fixture(fixture)).object();
        EXPECT_EQ(awaitToken(service), expected.value(QStringLiteral("access_token")).toString());
        ASSERT_EQ(h.server.requests().size(), 1);
        EXPECT_THAT(formFields(h.server.requests().front().body),
            ElementsAre(Pair(QStringLiteral("refresh_token"), QStringLiteral("1/refresh&+")),
                Pair(QStringLiteral("client_id"), h.environment.clientID),
                Pair(QStringLiteral("grant_type"), QStringLiteral("refresh_token")),
                Pair(QStringLiteral("client_secret"), h.environment.clientSecret)));
        EXPECT_EQ(h.storedToken(Keys::refreshToken), QByteArray("1/refresh&+"));
        // The expiry is stored 60 seconds early, so a lifetime of 3600 gives now plus 3540. The
        // token is then replaced shortly before it really runs out.
        EXPECT_EQ(h.defaults->date(Keys::tokenExpiry),
            h.now.addSecs(expected.value(QStringLiteral("expires_in")).toInt() - 60));
        // Fresh now: no second request.
        EXPECT_EQ(awaitToken(service), expected.value(QStringLiteral("access_token")).toString());
        EXPECT_EQ(h.server.requests().size(), 1);
    }
}

TEST(GoogleCalendarService, ATokenResponseWithoutALifetimeKeepsTheOldExpiry)
{
    CalendarTestHarness h;
    h.putToken(Keys::accessToken, "old-access");
    h.putToken(Keys::refreshToken, "1/refresh");
    // Five seconds in the past forces the refresh. The answer below has no expires_in, so this old
    // time stays stored although the new token is handed out.
    const QDateTime expiry = h.now.addSecs(-5);
    h.defaults->set(Keys::tokenExpiry, expiry);
    h.server.setRoute(
        QStringLiteral("/token"), h.reply(200, R"({"access_token": "new-access", "token_type": "Bearer"})"));
    GoogleCalendarService& service = h.make();
    EXPECT_EQ(awaitToken(service), QStringLiteral("new-access"));
    EXPECT_EQ(h.defaults->date(Keys::tokenExpiry), expiry);
    EXPECT_EQ(h.storedToken(Keys::refreshToken), QByteArray("1/refresh"));
}

TEST(GoogleCalendarService, ARefusedRefreshGivesNoTokenAndSaysWhy)
{
    CalendarTestHarness h;
    h.putToken(Keys::accessToken, "old-access");
    h.putToken(Keys::refreshToken, "revoked");
    h.defaults->set(Keys::tokenExpiry, h.now.addSecs(-1));
    h.server.setRoute(QStringLiteral("/token"), h.reply(400, h.fixture("google-token-invalid-grant.json")));
    GoogleCalendarService& service = h.make();

    testing::internal::CaptureStdout();
    // The old access token is not handed out as a substitute when the refresh is refused.
    EXPECT_EQ(awaitToken(service), std::nullopt);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_THAT(output, HasSubstr("GoogleCalendar: token response HTTP 400, "));
    // The error code comes before the dash and a description would follow it; here there is none.
    EXPECT_THAT(output, HasSubstr("GoogleCalendar: token error: invalid_grant — \n"));
    EXPECT_THAT(output, ::testing::Not(HasSubstr("signed in successfully")));
    // A refused refresh neither changes the stored access token nor signs the user out.
    EXPECT_EQ(h.storedToken(Keys::accessToken), QByteArray("old-access"));
    EXPECT_TRUE(service.isSignedIn());
}

TEST(GoogleCalendarService, WithOnlyARefreshTokenTheAccessTokenIsRefreshed)
{
    CalendarTestHarness h;
    h.putToken(Keys::refreshToken, "1/refresh");
    h.server.setRoute(QStringLiteral("/token"), h.reply(200, h.fixture("google-token-refresh.json")));
    GoogleCalendarService& service = h.make();
    // The connected flag was never set here, so the signed-in state comes from finding the refresh
    // token alone.
    service.loadStoredConnectionSilently();
    EXPECT_TRUE(service.isSignedIn());
    EXPECT_EQ(awaitToken(service), QStringLiteral("1/fYVNSYXge2YPu53LfcE4Sz"));
    EXPECT_EQ(h.storedToken(Keys::accessToken), QByteArray("1/fYVNSYXge2YPu53LfcE4Sz"));

    // The secret store is global, and this second harness puts its own empty one in place, so the
    // service of h must not be used from here on. Without any token the answer is empty and no
    // request is sent.
    CalendarTestHarness none;
    EXPECT_EQ(awaitToken(none.make()), std::nullopt);
    EXPECT_TRUE(none.server.requests().isEmpty());
}

TEST(GoogleCalendarService, LoadsStoredTokensOnceAndMovesLegacyCopiesIntoTheSecretStore)
{
    // One starting state and its expected outcome. writeFails makes the store refuse new items;
    // the last three members must hold after the load.
    struct Case {
        const char* name;
        std::optional<QByteArray> stored; // access token item
        std::optional<QString> legacy; // access token in the preferences
        bool writeFails;
        std::optional<QByteArray> storedAfter;
        bool legacyKept;
        bool signedIn;
    };
    // In the fourth row the preferences hold the only lasting copy, so removing it after the
    // failed write would lose the token at the next start. The token still counts as signed in for
    // this run.
    const std::vector<Case> cases = {
        { "legacy copy only: moved", std::nullopt, "legacy-token", false, "legacy-token", false, true },
        { "empty item counts as missing", QByteArray(""), "legacy-token", false, "legacy-token", false, true },
        { "item wins, legacy copy removed", "stored-token", "legacy-token", false, "stored-token", false, true },
        { "failed write keeps the legacy copy", std::nullopt, "legacy-token", true, std::nullopt, true, true },
        { "nothing anywhere", std::nullopt, std::nullopt, false, std::nullopt, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CalendarTestHarness h;
        if (c.stored) {
            h.putToken(Keys::accessToken, *c.stored);
        }
        if (c.legacy) {
            h.defaults->set(Keys::accessToken, *c.legacy);
        }
        if (c.writeFails) {
            h.store->scripted[Operation::add] = SecretStore::Status::failure;
        }
        // Set in every row, even the last, where no token exists. The service believes the flag
        // until the load corrects it.
        h.defaults->set(Keys::connected, true);
        h.defaults->set(Keys::legacyEventsCache, QStringLiteral("[]"));
        GoogleCalendarService& service = h.make();
        // Creation: the stored flag, the old cache gone, no secret-store access.
        EXPECT_TRUE(service.isSignedIn());
        EXPECT_FALSE(h.defaults->contains(Keys::legacyEventsCache));
        EXPECT_TRUE(h.store->calls.empty());
        EXPECT_FALSE(service.hasLoadedStoredTokens());

        // Finishes before it returns, so its results and the recorded calls can be checked without
        // waiting.
        service.loadStoredConnectionSilently();
        EXPECT_TRUE(service.hasLoadedStoredTokens());
        EXPECT_EQ(service.isSignedIn(), c.signedIn);
        EXPECT_EQ(h.defaults->boolValue(Keys::connected), c.signedIn);
        EXPECT_EQ(h.storedToken(Keys::accessToken), c.storedAfter);
        EXPECT_EQ(h.defaults->contains(Keys::accessToken), c.legacyKept);
        // Silent means that no access to the store may bring up an unlock prompt.
        for (const auto& call : h.store->calls) {
            EXPECT_FALSE(call.allowUserInteraction);
        }
        // Once per run.
        const size_t calls = h.store->calls.size();
        service.loadStoredConnectionSilently();
        service.loadStoredConnectionForUserAction();
        drainEvents();
        // Taken as a snapshot because the load for a user action can work on another thread. An
        // unchanged count shows that neither later load touched the store.
        EXPECT_EQ(h.store->callsSnapshot().size(), calls);
    }
}

TEST(GoogleCalendarService, LoadingForAUserActionMayUnlockTheStoreOffTheMainThread)
{
    CalendarTestHarness h;
    h.putToken(Keys::refreshToken, "1/refresh");
    h.store->locked = true;
    GoogleCalendarService& service = h.make();
    bool loaded = false;
    // Connected before the load starts so that the signal cannot be missed.
    QObject::connect(&service, &GoogleCalendarService::storedConnectionLoaded, [&] { loaded = true; });

    service.loadStoredConnectionForUserAction();
    EXPECT_TRUE(spinUntil([&] { return loaded; }));
    EXPECT_TRUE(service.isSignedIn());
    EXPECT_TRUE(h.defaults->boolValue(Keys::connected));
    // One prompt has to cover the whole load; the user is not asked again for each item.
    EXPECT_EQ(h.store->unlockPrompts, 1);
}

TEST(GoogleCalendarService, AnUnconfiguredBuildOpensNoListener)
{
    // An empty client id, a placeholder id and a placeholder secret are each enough on their own
    // to make the build unconfigured.
    const std::vector<std::pair<QString, QString>> credentials = { { "", "GOCSPX-real" },
        { "YOUR_CLIENT_ID", "GOCSPX-real" }, { "123-abc.apps.googleusercontent.com", "YOUR_CLIENT_SECRET" } };
    for (const auto& [clientID, secret] : credentials) {
        SCOPED_TRACE(clientID.toStdString() + " / " + secret.toStdString());
        CalendarTestHarness h;
        // Changed before make(), which hands the environment to the service.
        h.environment.clientID = clientID;
        h.environment.clientSecret = secret;
        GoogleCalendarService& service = h.make();
        EXPECT_FALSE(service.isConfigured());
        service.signIn();
        EXPECT_FALSE(service.isLoading());
        EXPECT_EQ(service.authError(), QStringLiteral("Google Calendar OAuth is not configured in this build."));
        EXPECT_TRUE(h.opened.isEmpty());
    }
    EXPECT_FALSE(
        GoogleCalendarService::isConfigured(QStringLiteral("YOUR_CLIENT_ID"), QStringLiteral("YOUR_CLIENT_SECRET")));
    // An empty secret is accepted, unlike the placeholder text, so a client without a secret can
    // still sign in.
    EXPECT_TRUE(GoogleCalendarService::isConfigured(QStringLiteral("1-a.apps.googleusercontent.com"), QString()));
}

TEST(GoogleCalendarService, AFailedRandomSourceEndsTheSignInWithoutAListener)
{
    CalendarTestHarness h;
    // Replaces the harness's counting source. Without random bytes there is no verifier or state,
    // so the sign-in ends before the browser is called.
    h.environment.randomBytes = [](qsizetype) { return std::optional<QByteArray>(); };
    GoogleCalendarService& service = h.make();
    service.signIn();
    EXPECT_FALSE(service.isLoading());
    EXPECT_EQ(service.authError(), QStringLiteral("Could not create the Google sign-in URL."));
    EXPECT_TRUE(h.opened.isEmpty());
}

TEST(GoogleCalendarService, ABrowserThatDoesNotOpenClosesTheListener)
{
    CalendarTestHarness h;
    // The opener still records the address before it reports failure, which is how the port is
    // known for the last check.
    h.browserOpens = false;
    GoogleCalendarService& service = h.make();
    CalendarLogCapture log;
    service.signIn();
    EXPECT_FALSE(service.isLoading());
    EXPECT_EQ(service.authError(), QStringLiteral("Could not open the Google sign-in page."));
    EXPECT_THAT(log.lines(), ElementsAre(QStringLiteral("Failed to open Google OAuth URL")));
    ASSERT_EQ(h.opened.size(), 1);
    EXPECT_TRUE(refusesConnections(redirectPort(h.opened.front())));
}

TEST(GoogleCalendarService, ANewSignInReplacesThePendingOneAndClosesItsListener)
{
    CalendarTestHarness h;
    h.server.setRoute(QStringLiteral("/token"), h.reply(200, h.fixture("google-token-authcode.json")));
    GoogleCalendarService& service = h.make();
    service.signIn();
    service.signIn();
    ASSERT_EQ(h.opened.size(), 2);
    // The first consent page may still be open in a browser, and its redirect must no longer reach
    // the service.
    EXPECT_TRUE(refusesConnections(redirectPort(h.opened[0])));
    const QString state = QUrlQuery(h.opened[1]).queryItemValue(QStringLiteral("state"));
    // The harness's random bytes differ from call to call, so equal states would mean that the
    // first one was reused.
    EXPECT_NE(state, QUrlQuery(h.opened[0]).queryItemValue(QStringLiteral("state")));
    followRedirect(redirectPort(h.opened[1]), "code=abc&state=" + state.toUtf8());
    EXPECT_TRUE(spinUntil([&] { return service.isSignedIn() && !service.isLoading(); }));
}

TEST(GoogleCalendarService, AnAbandonedSignInTimesOut)
{
    CalendarTestHarness h;
    // Short enough to run out within the test, as no redirect ever comes.
    h.environment.signInTimeout = std::chrono::milliseconds(50);
    GoogleCalendarService& service = h.make();
    service.signIn();
    EXPECT_TRUE(service.isLoading());
    EXPECT_TRUE(spinUntil([&] { return !service.isLoading(); }));
    EXPECT_TRUE(refusesConnections(redirectPort(h.opened.front())));
    // Running out of time ends the loading state without an error text, unlike a browser that
    // fails to open.
    EXPECT_EQ(service.authError(), std::nullopt);
}

TEST(GoogleCalendarService, ACallbackWithAnotherStateIsDropped)
{
    // The state ties a callback to the sign-in that asked for it. A code with a foreign state, or
    // with none as in the second query, must not be exchanged, since it could belong to another
    // account.
    for (const QByteArray& query : { QByteArray("code=abc&state=forged"), QByteArray("code=abc") }) {
        SCOPED_TRACE(query.toStdString());
        CalendarTestHarness h;
        GoogleCalendarService& service = h.make();
        service.signIn();
        followRedirect(redirectPort(h.opened.front()), query);
        // No token request follows.
        EXPECT_FALSE(happensWithin([&] { return !h.server.requests().isEmpty(); }, std::chrono::milliseconds(300)));
        EXPECT_FALSE(service.isSignedIn());
        // The wrong callback does not end the sign-in, which still counts as under way.
        EXPECT_TRUE(service.isLoading());
    }
}

TEST(GoogleCalendarService, SignOutDeletesTheTokensEvenFromALockedStore)
{
    CalendarTestHarness h;
    h.putToken(Keys::accessToken, "access");
    h.putToken(Keys::refreshToken, "refresh");
    h.defaults->set(Keys::tokenExpiry, h.now);
    h.defaults->set(Keys::connected, true);
    GoogleCalendarService& service = h.make();
    // Loads while the store is still open, so the service already holds the tokens when the lock
    // comes.
    service.loadStoredConnectionSilently();
    ASSERT_TRUE(service.isSignedIn());
    h.store->locked = true;

    service.signOut();
    // The signed-out state is in place as soon as signOut() returns. Deleting the stored items can
    // take longer, hence the wait further down.
    EXPECT_FALSE(service.isSignedIn());
    EXPECT_FALSE(h.defaults->boolValue(Keys::connected));
    // The flag is written as false and stays in the preferences, whereas the expiry is removed.
    EXPECT_TRUE(h.defaults->contains(Keys::connected));
    EXPECT_FALSE(h.defaults->contains(Keys::tokenExpiry));
    EXPECT_TRUE(spinUntil([&] { return h.store->itemsSnapshot().empty(); }));
    // Both tokens are deleted under a single unlock prompt.
    EXPECT_EQ(h.store->unlockPrompts, 1);
    // Shows that the copies in memory are gone as well, not just the stored ones.
    EXPECT_EQ(awaitToken(service), std::nullopt);
}

TEST(GoogleCalendarService, SignOutLogsADeleteThatStillFails)
{
    CalendarTestHarness h;
    h.putToken(Keys::accessToken, "access");
    h.store->scripted[Operation::remove] = SecretStore::Status::failure;
    GoogleCalendarService& service = h.make();
    CalendarLogCapture log;
    service.signOut();
    // One line is logged for each token, first access and then refresh, even though only the
    // access token was stored here.
    EXPECT_TRUE(spinUntil([&] { return log.lines().size() == 2; }));
    // value() gives an empty string for a missing line, so a timeout above leads to a failed check
    // and not to an access out of range.
    EXPECT_TRUE(log.lines().value(0).contains(QStringLiteral("googleCalendarAccessToken")))
        << log.lines().join('|').toStdString();
    EXPECT_TRUE(log.lines().value(1).contains(QStringLiteral("googleCalendarRefreshToken")))
        << log.lines().join('|').toStdString();
    // Failed deletes do not undo the sign-out.
    EXPECT_FALSE(service.isSignedIn());
}
