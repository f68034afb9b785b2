// The voice chat's keys on the application object: the Trello boards fetch, whether Trello is
// set up, and the chord bindings that follow the chat switch.
#include "App/AppStateTestRig.h"

#include "Support/AppIdentity.h"
#include "support/LocalHttpServer.h"
#include "support/ScriptedLLMProvider.h"

namespace appstatetest {
namespace {

using Keys = AppSettings::Keys;
using Route = LocalHttpServer::Route;

// A scripted answer with a status and a body.
LocalHttpServer::Route reply(int status, QByteArray body)
{
    LocalHttpServer::Route route;
    route.status = status;
    route.body = std::move(body);
    return route;
}


class SaffelChatCredentialsRig : public AppStateRig {
protected:
    void storeSecret(const QString& account, const QByteArray& value)
    {
        secrets->items[{AppIdentity::bundleIdentifier(), account}] = value;
    }

    AppState& buildWithServer()
    {
        auto deps = dependencies();
        deps.trelloBaseAddress = QUrl(server.baseAddress());
        return build(std::move(deps));
    }

    void fetch(AppState& app)
    {
        QFuture<void> done = app.fetchTrelloBoards();
        ASSERT_TRUE(spinUntil([&] { return done.isFinished(); }, std::chrono::seconds(20)));
    }

    QStringList trelloLines() const { return logMessages().filter(QStringLiteral("Trello")); }

    LocalHttpServer server;
};

using SaffelChatCredentials = SaffelChatCredentialsRig;

}  // namespace

TEST_F(SaffelChatCredentials, FetchedBoardsAreKeptAndCounted)
{
    storeSecret(Keys::trelloApiKey, "k");
    storeSecret(Keys::trelloToken, "t");
    server.setRoute(QStringLiteral("/1/members/me/boards"), reply(200, interopFixture(QStringLiteral("trello-members-me-boards-legacy.json"))));
    auto& app = buildWithServer();
    int announcements = 0;
    QObject::connect(&app, &AppState::trelloBoardsChanged, [&] { ++announcements; });
    EXPECT_FALSE(app.isTrelloConfigured()) << "nothing loads the keys before their first use";

    fetch(app);

    EXPECT_TRUE(app.isTrelloConfigured());
    ASSERT_EQ(app.trelloBoards().size(), 2);
    EXPECT_EQ(app.trelloBoards().at(0).name.toStdString(), "Example Board");
    EXPECT_EQ(app.trelloBoards().at(1).lists.size(), 1);
    EXPECT_EQ(announcements, 1);
    EXPECT_EQ(trelloLines().join(QLatin1Char('\n')).toStdString(), "Trello: fetched 2 boards with 1 lists");
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().header("Authorization").value_or(QByteArray()).toStdString(),
              R"(OAuth oauth_consumer_key="k", oauth_token="t")");
}

TEST_F(SaffelChatCredentials, WithoutTrelloCredentialsTheFetchSendsAndLogsNothing)
{
    for (const auto& account : {Keys::trelloApiKey, Keys::trelloToken}) {
        SCOPED_TRACE(account.toStdString());
        secrets->items.clear();
        storeSecret(account, "only this one");
        auto& app = buildWithServer();

        fetch(app);

        EXPECT_FALSE(app.isTrelloConfigured());
        EXPECT_TRUE(app.trelloBoards().isEmpty());
        EXPECT_TRUE(trelloLines().isEmpty());
        appState.reset();
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(SaffelChatCredentials, FailedFetchKeepsTheEarlierBoards)
{
    storeSecret(Keys::trelloApiKey, "k");
    storeSecret(Keys::trelloToken, "t");
    server.setReplies(QStringLiteral("/1/members/me/boards"),
                      {reply(200, interopFixture(QStringLiteral("trello-members-me-boards-legacy.json"))),
                       reply(401, interopFixture(QStringLiteral("trello-error-unauthorized.txt")))});
    auto& app = buildWithServer();
    fetch(app);
    const QList<TrelloBoard> before = app.trelloBoards();
    ASSERT_EQ(before.size(), 2);

    fetch(app);

    EXPECT_TRUE(app.trelloBoards() == before);
    EXPECT_EQ(trelloLines().join(QLatin1Char('\n')).toStdString(),
              "Trello: fetched 2 boards with 1 lists\nTrello fetch failed: Trello API error: unauthorized permission requested");
}

TEST_F(SaffelChatCredentials, EveryChangeOfTheChatSwitchRebindsTheMonitor)
{
    auto& app = build();
    const auto before = hotkeyMonitor->bindingUpdates.size();

    app.settings().setSaffelChatEnabled(true);
    ASSERT_EQ(hotkeyMonitor->bindingUpdates.size(), before + 1);
    EXPECT_EQ(hotkeyMonitor->bindingUpdates.back().size(), 3u);

    app.settings().setSaffelChatEnabled(false);
    ASSERT_EQ(hotkeyMonitor->bindingUpdates.size(), before + 2);
    EXPECT_EQ(hotkeyMonitor->bindingUpdates.back().size(), 2u);
}

}  // namespace appstatetest
