// The voice chat's keys on the application object: the Trello boards fetch, whether Trello is
// set up, and the chord bindings that follow the chat switch.
#include "App/SaffelChatRoad.h"
#include "App/SaffelChatTestRig.h"

#include "SaffelChat/ZoBackend.h"

namespace appstatetest {
namespace {

using Keys = AppSettings::Keys;
using Route = LocalHttpServer::Route;

using SaffelChatCredentials = SaffelChatRig;

} // namespace

// The round trip runs through the loopback server: the stored keys are loaded by the fetch itself,
// sent in one request, and the reply replaces the empty board list before the change signal goes
// out.
TEST_F(SaffelChatCredentials, FetchedBoardsAreKeptAndCounted)
{
    storeTrelloKeys();
    server.setRoute(QStringLiteral("/1/members/me/boards"),
        Route::reply(200, interopFixture(QStringLiteral("trello-members-me-boards-legacy.json"))));
    auto& app = buildWithServer();
    int announcements = 0;
    // Connected before the fetch, so the count covers the whole of it. It must end at 1, which
    // means a reply with two boards is announced as one change and not board by board.
    QObject::connect(&app.saffelChat(), &SaffelChatRoad::trelloBoardsChanged, [&] { ++announcements; });
    EXPECT_FALSE(app.saffelChat().isTrelloConfigured()) << "nothing loads the keys before their first use";

    await(app.saffelChat().fetchTrelloBoards());

    EXPECT_TRUE(app.saffelChat().isTrelloConfigured());
    // An ASSERT, because at(0) and at(1) below need two entries; with a shorter list they would
    // abort the test program instead of failing this test.
    ASSERT_EQ(app.saffelChat().trelloBoards().size(), 2);
    EXPECT_EQ(app.saffelChat().trelloBoards().at(0).name.toStdString(), "Example Board");
    EXPECT_EQ(app.saffelChat().trelloBoards().at(1).lists.size(), 1);
    EXPECT_EQ(announcements, 1);
    // The log adds up the lists over the boards: the second board has 1, so a total of 1 means the
    // first board came with none and is still kept.
    EXPECT_EQ(trelloLines().join(QLatin1Char('\n')).toStdString(), "Trello: fetched 2 boards with 1 lists");
    ASSERT_EQ(server.requests().size(), 1);
    // A missing header turns into an empty string through value_or, so the comparison fails with a
    // readable difference instead of reading an empty optional.
    EXPECT_EQ(server.requests().first().header("Authorization").value_or(QByteArray()).toStdString(),
        R"(OAuth oauth_consumer_key="k", oauth_token="t")");
}

// Half a set of credentials must behave like none. One round stores just the API key, the other
// just the token.
TEST_F(SaffelChatCredentials, WithoutTrelloCredentialsTheFetchSendsAndLogsNothing)
{
    for (const auto& account : { Keys::trelloApiKey, Keys::trelloToken }) {
        SCOPED_TRACE(account.toStdString());
        // Without this the second round would find the first round's secret next to its own, which
        // makes a complete pair, and the fetch would go out.
        secrets->items.clear();
        storeSecret(account, "only this one");
        auto& app = buildWithServer();

        await(app.saffelChat().fetchTrelloBoards());

        EXPECT_FALSE(app.saffelChat().isTrelloConfigured());
        EXPECT_TRUE(app.saffelChat().trelloBoards().isEmpty());
        EXPECT_TRUE(trelloLines().isEmpty());
        // Ends this round's application before the next one changes the store. The reference taken
        // above is dead from here on, so nothing may use it after this line.
        appState.reset();
    }
    // Checked after the loop, so a request from either round would show up.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(SaffelChatCredentials, FailedFetchKeepsTheEarlierBoards)
{
    storeTrelloKeys();
    // The replies are handed out in order: the first fetch gets the boards with 200, the second
    // gets the 401.
    server.setReplies(QStringLiteral("/1/members/me/boards"),
        { Route::reply(200, interopFixture(QStringLiteral("trello-members-me-boards-legacy.json"))),
            Route::reply(401, interopFixture(QStringLiteral("trello-error-unauthorized.txt"))) });
    auto& app = buildWithServer();
    await(app.saffelChat().fetchTrelloBoards());
    // A copy, not a reference: the comparison at the end has to be with the list as it stood
    // before the second fetch.
    const QList<TrelloBoard> before = app.saffelChat().trelloBoards();
    // Makes sure there is something to lose. If the first fetch had failed, two empty lists would
    // compare equal and the test would prove nothing.
    ASSERT_EQ(before.size(), 2);

    await(app.saffelChat().fetchTrelloBoards());

    EXPECT_TRUE(app.saffelChat().trelloBoards() == before);
    EXPECT_EQ(trelloLines().join(QLatin1Char('\n')).toStdString(),
        "Trello: fetched 2 boards with 1 lists\nTrello fetch failed: Trello API error: unauthorized permission "
        "requested");
}

TEST_F(SaffelChatCredentials, EveryChangeOfTheChatSwitchRebindsTheMonitor)
{
    auto& app = build();
    // Building the application may already have sent bindings, so the checks count from here: one
    // more update for switching on, two for switching on and off again.
    const auto before = hotkeyMonitor->bindingUpdates.size();

    app.settings().setSaffelChatEnabled(true);
    // Also guards back() in the next check, which is undefined on an empty container.
    ASSERT_EQ(hotkeyMonitor->bindingUpdates.size(), before + 1);
    // The chat's chord makes the difference: three bindings while the chat is on, two once it is
    // off.
    EXPECT_EQ(hotkeyMonitor->bindingUpdates.back().size(), 3u);

    app.settings().setSaffelChatEnabled(false);
    ASSERT_EQ(hotkeyMonitor->bindingUpdates.size(), before + 2);
    EXPECT_EQ(hotkeyMonitor->bindingUpdates.back().size(), 2u);
}

TEST_F(SaffelChatCredentials, NoChatKeyGivesNoBackend)
{
    // A host is set so that the absent key is the one reason left for getting no backend.
    standard->set(Keys::saffelChatHost, QStringLiteral("https://zo.example"));
    auto& app = build();

    EXPECT_EQ(app.saffelChat().makeSaffelChatBackend(), nullptr);
    EXPECT_TRUE(app.settings().didLoadStoredIntegrationKeys()) << "the keys are loaded before the answer";
}

TEST_F(SaffelChatCredentials, BackendUsesTheHostSettingOrTheHostedServiceWhenItIsEmpty)
{
    storeSecret(Keys::saffelChatApiKey, "zo-key");
    struct Case {
        const char* name;
        // Never stored and stored empty are different states of the settings: nullopt leaves the
        // entry removed, while an empty string is written. Both must lead to the same default
        // host.
        std::optional<QString> stored;
        QString expectedHost;
    };
    // The third row keeps its trailing slash in the expectation, so host() is the setting as
    // typed, without normalising.
    for (const Case& c : { Case { "never stored", std::nullopt, QStringLiteral("https://api.zo.computer") },
             Case { "stored empty", QString(), QStringLiteral("https://api.zo.computer") },
             Case { "stored", QStringLiteral("https://zo.example/"), QStringLiteral("https://zo.example/") } }) {
        SCOPED_TRACE(c.name);
        // The settings live longer than one round; removing the entry keeps a value of the round
        // before from reaching this one.
        standard->remove(Keys::saffelChatHost);
        if (c.stored) {
            standard->set(Keys::saffelChatHost, *c.stored);
        }
        auto& app = build();

        // The factory returns the general backend type, while host() and apiKey() are read on
        // ZoBackend. The cast gives null for no backend as well as for one of another class, and
        // the ASSERT below stops in both cases.
        const auto backend = std::dynamic_pointer_cast<ZoBackend>(app.saffelChat().makeSaffelChatBackend());

        ASSERT_NE(backend, nullptr);
        EXPECT_EQ(backend->host().toStdString(), c.expectedHost.toStdString());
        EXPECT_EQ(backend->apiKey().toStdString(), "zo-key");
        appState.reset();
    }
}

TEST_F(SaffelChatCredentials, KeyChangedBetweenTwoCallsIsUsedByTheSecond)
{
    storeSecret(Keys::saffelChatApiKey, "first-key");
    // Points both backends at the loopback server, where the key that travelled can be read from
    // the recorded requests.
    standard->set(Keys::saffelChatHost, server.baseAddress());
    server.setRoute(
        QStringLiteral("/zo/ask"), Route::reply(200, QByteArray(R"({"output": "hello"})"))); // synthetic reply
    auto& app = build();
    // The callback appends the pieces to a local string by reference, so the lambda waits for the
    // send to finish before it returns that string.
    const auto ask = [&](const std::shared_ptr<SaffelChatBackend>& backend) {
        QString answer;
        QFuture<void> done
            = backend->send(QStringLiteral("Say hello."), std::nullopt, [&](const QString& piece) { answer += piece; });
        EXPECT_TRUE(spinUntil([&] { return done.isFinished(); }, std::chrono::seconds(20)));
        return answer;
    };

    const auto first = app.saffelChat().makeSaffelChatBackend();
    ASSERT_NE(first, nullptr);
    // The change falls between the two factory calls, with the first backend already made and
    // still unused.
    app.settings().setSaffelChatApiKey(QStringLiteral("second-key"));
    const auto second = app.saffelChat().makeSaffelChatBackend();
    ASSERT_NE(second, nullptr);
    // The newer backend is asked first on purpose. Request 0 then carries the second key and
    // request 1 the first, which a key looked up at sending time could not produce.
    EXPECT_EQ(ask(second).toStdString(), "hello");
    EXPECT_EQ(ask(first).toStdString(), "hello");

    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(
        server.requests().at(0).header("Authorization").value_or(QByteArray()).toStdString(), "Bearer second-key");
    EXPECT_EQ(server.requests().at(1).header("Authorization").value_or(QByteArray()).toStdString(), "Bearer first-key")
        << "a backend already made keeps the key it was made with";
    const FakeSecretStore::Key stored { AppIdentity::bundleIdentifier(), Keys::saffelChatApiKey };
    // Secrets are written in the background, so the store is read once no write is pending;
    // earlier it could still hold the first key.
    ASSERT_TRUE(spinUntil([&] { return !app.settings().hasPendingSecretWrites(); }));
    EXPECT_EQ(secrets->items[stored].toStdString(), "second-key") << "the new key is written through";
}

} // namespace appstatetest
