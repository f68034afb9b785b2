// The chat panel's Trello action on the application object, against a loopback Trello.
#include "App/SaffelChatRoad.h"
#include "App/SaffelChatTestRig.h"

namespace appstatetest {
namespace {

using Keys = AppSettings::Keys;
using Route = LocalHttpServer::Route;

const QByteArray boardsReply = R"([
    {"id": "b-personal", "name": "Personal", "lists": [{"id": "l-errands", "name": "Errands"}]},
    {"id": "b-eng", "name": "Engineering Board", "lists": [{"id": "l-backlog", "name": "Backlog"}, {"id": "l-todo", "name": "To Do"}]}
])";

class TrelloCardHookRig : public SaffelChatRig {
protected:
    // Waits for the command's future, so a test can read the requests and the log right after the
    // call. Without a description the card is still sent with an empty desc.
    void send(AppState& app, const QString& command, const std::optional<QString>& description = std::nullopt)
    {
        await(app.saffelChat().sendToTrello(command, description));
    }
};

using TrelloCardHook = TrelloCardHookRig;

} // namespace

TEST_F(TrelloCardHook, SpokenCommandBecomesACardInTheNamedBoardsList)
{
    storeTrelloKeys();
    server.setRoute(QStringLiteral("/1/members/me/boards"), Route::reply(200, boardsReply));
    server.setRoute(
        QStringLiteral("/1/cards"), Route::reply(200, interopFixture(QStringLiteral("trello-card-create.json"))));
    auto& app = buildWithServer();
    await(app.saffelChat().fetchTrelloBoards());

    send(app,
        QStringLiteral("Can you please add a Trello card called fix login page in my engineering board under to do"),
        QStringLiteral("Seen in the login window"));

    // Request 0 is the board fetch and request 1 the card. The assertion ends the test before
    // at(1) could run past the list.
    ASSERT_EQ(server.requests().size(), 2);
    const auto& card = server.requests().at(1);
    EXPECT_EQ(card.method, QByteArray("POST"));
    EXPECT_EQ(card.path(), QStringLiteral("/1/cards"));
    // The whole list is compared, so a further item or another order fails too. The title is the
    // text between "called" and "in my", with its first letter raised.
    EXPECT_EQ(card.queryItems(),
        (QList<std::pair<QString, QString>> { { QStringLiteral("idList"), QStringLiteral("l-todo") },
            { QStringLiteral("name"), QStringLiteral("Fix login page") },
            { QStringLiteral("desc"), QStringLiteral("Seen in the login window") } }));
    // mid(1) leaves out the line logged before the command was parsed, which belongs to the board
    // fetch.
    EXPECT_EQ(trelloLines().mid(1).join(QLatin1Char('\n')).toStdString(),
        QStringLiteral("Trello parsed: title=\"Fix login page\" board=\"Engineering Board\" list=\"To Do\"\n"
                       "Trello card created: \"Fix login page\" \u2192 https://trello.com/c/nqPiDKmw")
            .toStdString());
    for (const auto& entry : app.debugLogStore().entries()) {
        if (entry.message.contains(QStringLiteral("Trello"))) {
            EXPECT_EQ(entry.category, DebugLogCategory::model) << entry.message.toStdString();
        }
    }
}

// No boards are fetched here, so the default list id goes out without a lookup and the card is the
// only request.
TEST_F(TrelloCardHook, AbsentHintsAreLoggedAsAutoAndTheDefaultListTakesTheCard)
{
    storeTrelloKeys();
    standard->set(Keys::trelloDefaultListId, QStringLiteral("l-default"));
    server.setRoute(QStringLiteral("/1/cards"),
        Route::reply(200, interopFixture(QStringLiteral("trello-card-create-modern.json"))));
    auto& app = buildWithServer();

    send(app, QStringLiteral("remind me to call the bank"));

    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().queryItems(),
        (QList<std::pair<QString, QString>> { { QStringLiteral("idList"), QStringLiteral("l-default") },
            { QStringLiteral("name"), QStringLiteral("Remind me to call the bank") },
            { QStringLiteral("desc"), QString() } }));
    EXPECT_EQ(trelloLines().join(QLatin1Char('\n')).toStdString(),
        QStringLiteral("Trello parsed: title=\"Remind me to call the bank\" board=\"auto\" list=\"auto\"\n"
                       "Trello card created: \"Remind me to call the bank\" \u2192 https://trello.com/c/mw7EodHa")
            .toStdString());
}

// "under done" is still parsed and logged as the list "Done", but with no boards to look it up in
// and no default list the command ends before a request.
TEST_F(TrelloCardHook, WithoutBoardsOrDefaultListNoCardIsCreated)
{
    storeTrelloKeys();
    auto& app = buildWithServer();

    send(app, QStringLiteral("add a card called ship it under done"));

    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(trelloLines().join(QLatin1Char('\n')).toStdString(),
        QStringLiteral("Trello parsed: title=\"Ship it\" board=\"auto\" list=\"Done\"\n"
                       "Trello: no list found. Fetch boards in Settings first.")
            .toStdString());
}

TEST_F(TrelloCardHook, RefusedTokenIsLogged)
{
    storeTrelloKeys();
    standard->set(Keys::trelloDefaultListId, QStringLiteral("l-default"));
    server.setRoute(QStringLiteral("/1/cards"), Route::reply(401, QByteArray("invalid token")));
    auto& app = buildWithServer();

    send(app, QStringLiteral("add call the plumber"));

    EXPECT_EQ(server.requests().size(), 1);
    ASSERT_EQ(trelloLines().size(), 2);
    EXPECT_EQ(trelloLines().at(1).toStdString(), "Trello error: Trello API error: invalid token");
}

// Only the key is stored, the token is not. The default list is set so that a lacking list cannot
// be the reason that nothing is sent.
TEST_F(TrelloCardHook, WithoutKeyAndTokenNothingHappens)
{
    storeSecret(Keys::trelloApiKey, "k");
    standard->set(Keys::trelloDefaultListId, QStringLiteral("l-default"));
    auto& app = buildWithServer();

    send(app, QStringLiteral("add call the plumber"));

    EXPECT_TRUE(app.settings().didLoadStoredIntegrationKeys()) << "the keys were loaded first";
    EXPECT_FALSE(app.saffelChat().isTrelloConfigured());
    EXPECT_TRUE(server.requests().isEmpty());
    // The command stops before parsing, so not even the "Trello parsed" line appears.
    EXPECT_TRUE(trelloLines().isEmpty());
}

} // namespace appstatetest
