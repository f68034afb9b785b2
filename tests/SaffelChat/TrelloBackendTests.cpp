// The Trello client against a loopback server that answers with the real payloads of Trello's
// API (and small synthetic replies where a rule needs one).
#include "SaffelChat/TrelloBackend.h"

#include "SaffelChat/TrelloError.h"

#include "support/EventLoop.h"
#include "support/LocalHttpServer.h"
#include "support/QtPrinters.h"
#include "support/ScriptedLLMProvider.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <expected>

namespace {

using Route = LocalHttpServer::Route;

// Routes are registered by path alone: the boards request carries a query and is still answered by
// the route for this path.
const QString boardsPath = QStringLiteral("/1/members/me/boards");
const QString cardsPath = QStringLiteral("/1/cards");
// The card of trello-card-create.json.
const QString fixtureCardID = QStringLiteral("560bf4dd7139286471dc009c");

TrelloBackend backendFor(
    const LocalHttpServer& server, const QString& key = QStringLiteral("k"), const QString& token = QStringLiteral("t"))
{
    // The base address leads the requests to the loopback server instead of the real service. The
    // default key and token are the "k" and "t" that the tests expect in the Authorization header.
    return TrelloBackend(key, token, QUrl(server.baseAddress()));
}

// What the future gave: its result or the TrelloError it failed with.
template <class T> std::expected<T, TrelloError> settle(QFuture<T> future)
{
    // EXPECT is used because ASSERT works only in functions that return nothing. The time limit is
    // there for a request that would otherwise keep the test spinning.
    EXPECT_TRUE(spinUntil([&] { return future.isFinished(); }, std::chrono::seconds(20)))
        << "the request did not finish";
    try {
        // A failed future throws its error here. Only TrelloError is turned into a value. Another
        // exception type leaves this function and fails the test, so the tests also hold the
        // client to its own error type.
        return future.result();
    } catch (const TrelloError& error) {
        return std::unexpected(error);
    }
}

// The description of the error the future failed with, or "<success>".
template <class T> std::string failure(QFuture<T> future)
{
    const auto outcome = settle(std::move(future));
    // The marker takes the place of a description when the request unexpectedly succeeds, so a
    // comparison with the expected text fails and shows why.
    return outcome ? std::string("<success>") : outcome.error().description().toStdString();
}

// A redirect to another path that answers with an empty board list.
LocalHttpServer::Route redirect(QByteArray body)
{
    // The body is part of the check: a client that does not follow the redirect reports this text
    // as its error.
    LocalHttpServer::Route route = Route::reply(302, std::move(body));
    route.headers = { { "Location", "/elsewhere" } };
    return route;
}

std::string header(const LocalHttpServer::Request& request, const QByteArray& name)
{
    // A missing header becomes a visible marker, so that the failed comparison tells "not sent"
    // from "sent empty".
    return request.header(name).value_or(QByteArray("<none>")).toStdString();
}

QString writeFile(const QTemporaryDir& folder, const QString& name, const QByteArray& bytes)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    // Some tests pass names with quotes, backslashes or line breaks. A file system that refuses
    // such names makes the open fail, and this check reports it along with the path.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    // The file is closed when the function returns, which writes out buffered bytes before the
    // client reads the file by its path. The folder must outlive the path, since it deletes its
    // contents when it goes.
    file.write(bytes);
    return path;
}

// A scripted answer and the description of the error it must give.
struct FailureCase {
    const char* name;
    LocalHttpServer::Route answer;
    std::string expected;
};

// Pins the multipart boundary for one test.
class PinnedBoundary {
public:
    // The pinned value belongs to the class, not to one backend, so it affects each upload until
    // the destructor clears it. The object has to live until the upload has finished.
    explicit PinnedBoundary(const QString& boundary) { TrelloBackend::Testing::pinMultipartBoundary(boundary); }
    ~PinnedBoundary() { TrelloBackend::Testing::pinMultipartBoundary(std::nullopt); }
};

TrelloBoard board(const QString& id, const QString& name, QList<TrelloList> lists)
{
    return TrelloBoard { id, name, std::move(lists) };
}

} // namespace

TEST(TrelloBackend, LegacyBoardsReplyGivesBothBoardsInOrderWithTheirLists)
{
    LocalHttpServer server;
    server.setRoute(
        boardsPath, Route::reply(200, interopFixture(QStringLiteral("trello-members-me-boards-legacy.json"))));

    const auto boards = settle(backendFor(server).fetchBoardsAndLists());

    ASSERT_TRUE(boards.has_value()) << boards.error().description().toStdString();
    // The order of the reply is kept, and a board without lists stays in the result with an empty
    // list.
    EXPECT_EQ(*boards,
        (QList<TrelloBoard> { board(QStringLiteral("4eea4ffc91e31d1746000046"), QStringLiteral("Example Board"), {}),
            board(QStringLiteral("4ee7e707e582acdec800051a"), QStringLiteral("Public Board"),
                { { QStringLiteral("4een4ffc91r31q174fsldk46"), QStringLiteral("Some list") } }) }));
    ASSERT_EQ(server.requests().size(), 1);
    const auto& request = server.requests().first();
    EXPECT_EQ(request.method, QByteArray("GET"));
    // The raw target is compared, so the order of the query items counts too. The reply is
    // narrowed to names and open lists, which is what the boards are built from.
    EXPECT_EQ(request.target, QStringLiteral("/1/members/me/boards?fields=name&lists=open&list_fields=name"));
    EXPECT_EQ(header(request, "Authorization"), R"(OAuth oauth_consumer_key="k", oauth_token="t")");
}

TEST(TrelloBackend, OfficialBoardObjectHasNoListsBecauseItsListsMemberIsNotAnArray)
{
    LocalHttpServer server;
    server.setRoute(boardsPath, Route::reply(200, interopFixture(QStringLiteral("trello-members-me-boards.json"))));

    const auto boards = settle(backendFor(server).fetchBoardsAndLists());

    ASSERT_TRUE(boards.has_value()) << boards.error().description().toStdString();
    // A "lists" member of the wrong type costs the board its lists but not its place in the
    // result.
    EXPECT_EQ(*boards,
        (QList<TrelloBoard> {
            board(QStringLiteral("5612e4f91b25c15e873722b8"), QStringLiteral("Employee Manual"), {}) }));
}

TEST(TrelloBackend, BoardsAndListsWithoutStringIdAndNameAreSkipped)
{
    LocalHttpServer server;
    // Eight entries go in and five boards come out. The first board keeps l1 and l3, because the
    // others lack an id or a name or have a numeric id, while an extra member such as "pos" does
    // no harm. In b4 the single 7 empties the whole list, and the valid l4 goes with it.
    server.setRoute(boardsPath, Route::reply(200, R"([
        {"id": "b1", "name": "One", "lists": [{"id": "l1", "name": "A"}, {"name": "no id"}, {"id": 2, "name": "numeric id"},
                                              {"id": "l2"}, {"id": "l3", "name": "C", "pos": 1.5}]},
        {"name": "board without id"},
        {"id": 5, "name": "numeric id"},
        {"id": "b2"},
        {"id": "b3", "name": "Lists is text", "lists": "open"},
        {"id": "b4", "name": "Lists not all objects", "lists": [{"id": "l4", "name": "X"}, 7]},
        {"id": "b5", "name": "No lists member", "closed": false},
        {"id": "b1", "name": "One"}
    ])"));

    const auto boards = settle(backendFor(server).fetchBoardsAndLists());

    ASSERT_TRUE(boards.has_value()) << boards.error().description().toStdString();
    // The second "b1" stays as a board of its own, without the lists of the first. Code that looks
    // boards up by id must expect duplicates.
    EXPECT_EQ(*boards,
        (QList<TrelloBoard> {
            board(QStringLiteral("b1"), QStringLiteral("One"),
                { { QStringLiteral("l1"), QStringLiteral("A") }, { QStringLiteral("l3"), QStringLiteral("C") } }),
            board(QStringLiteral("b3"), QStringLiteral("Lists is text"), {}),
            board(QStringLiteral("b4"), QStringLiteral("Lists not all objects"), {}),
            board(QStringLiteral("b5"), QStringLiteral("No lists member"), {}),
            board(QStringLiteral("b1"), QStringLiteral("One"), {}) }))
        << "nothing is merged or de-duplicated";
}

TEST(TrelloBackend, BoardsRequestFailuresHaveTheirDescriptions)
{
    // Only status 200 counts as success: a 201 with a perfectly usable "[]" is reported as an
    // error with that body as its text. An empty body is valid UTF-8 and leaves nothing after the
    // colon, while bytes that cannot be decoded are replaced by a fixed sentence.
    const QList<FailureCase> cases {
        { "401 with the real plain-text body",
            Route::reply(401, interopFixture(QStringLiteral("trello-error-unauthorized.txt"))),
            "Trello API error: unauthorized permission requested" },
        { "401 with an empty body", Route::reply(401, QByteArray()), "Trello API error: " },
        { "error body that is not UTF-8", Route::reply(500, QByteArray("\xff\xfe\x80 bad")),
            "Trello API error: Failed to fetch boards" },
        { "201 is not success", Route::reply(201, QByteArray("[]")), "Trello API error: []" },
        { "a redirect is not followed", redirect(QByteArray("moved")), "Trello API error: moved" },
        { "an object instead of an array", Route::reply(200, interopFixture(QStringLiteral("trello-card-create.json"))),
            "Invalid response from Trello API." },
        { "an array holding a non-object", Route::reply(200, QByteArray(R"([{"id": "b", "name": "B"}, "x"])")),
            "Invalid response from Trello API." },
        { "not JSON", Route::reply(200, QByteArray("<html>busy</html>")), "Invalid response from Trello API." },
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        LocalHttpServer server;
        server.setRoute(boardsPath, c.answer);
        // One non-object in the outer array makes the whole reply invalid. That is stricter than
        // for the lists inside a board, where it only empties the lists of that board.
        EXPECT_EQ(failure(backendFor(server).fetchBoardsAndLists()), c.expected);
    }
}

TEST(TrelloBackend, MissingKeyOrTokenFailsWithoutARequest)
{
    LocalHttpServer server;
    // The server would answer the boards request with success, so that failure can come only from
    // the check made before sending.
    server.setRoute(boardsPath, Route::reply(200, QByteArray("[]")));
    const std::string expected
        = "Trello is not configured. Add your API key, token, and list ID in Settings > Zazovor Orevuzo.";
    // One of the two is missing at a time, which shows that each alone is enough to stop both
    // kinds of request.
    for (const auto& [key, token] :
        { std::pair(QString(), QStringLiteral("t")), std::pair(QStringLiteral("k"), QString()) }) {
        const TrelloBackend backend = backendFor(server, key, token);
        EXPECT_FALSE(backend.isConfigured());
        EXPECT_EQ(failure(backend.fetchBoardsAndLists()), expected);
        EXPECT_EQ(failure(backend.createCard(QStringLiteral("Card"), QString(), QStringLiteral("list"))), expected);
    }
    // A key and a token are enough to count as configured. The list that the message also mentions
    // is not part of this check, as it is passed with each card.
    EXPECT_TRUE(backendFor(server).isConfigured());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(TrelloBackend, CreateCardReturnsTheShortLinkOfTheRealCardReplies)
{
    // Two shapes of the card reply must both give their short link, which is the result of
    // creating a card.
    for (const auto& [fixture, shortUrl] : { std::pair("trello-card-create.json", "https://trello.com/c/nqPiDKmw"),
             std::pair("trello-card-create-modern.json", "https://trello.com/c/mw7EodHa") }) {
        SCOPED_TRACE(fixture);
        LocalHttpServer server;
        server.setRoute(cardsPath, Route::reply(200, interopFixture(QString::fromLatin1(fixture))));

        const auto created = settle(backendFor(server).createCard(
            QStringLiteral("Fix login"), QStringLiteral("From chat"), QStringLiteral("560bf44ea68b16bd0fc2a9a9")));

        ASSERT_TRUE(created.has_value()) << created.error().description().toStdString();
        EXPECT_EQ(*created, QString::fromLatin1(shortUrl));
        // Without a file there is no second request. The upload is made only when a path is passed
        // as the fourth argument.
        ASSERT_EQ(server.requests().size(), 1);
        const auto& request = server.requests().first();
        EXPECT_EQ(request.method, QByteArray("POST"));
        EXPECT_EQ(request.path(), cardsPath);
        // The values are compared after decoding and in their order. The card's data travels in
        // the query alone, which is why the body is expected to be empty.
        EXPECT_EQ(request.queryItems(),
            (QList<std::pair<QString, QString>> {
                { QStringLiteral("idList"), QStringLiteral("560bf44ea68b16bd0fc2a9a9") },
                { QStringLiteral("name"), QStringLiteral("Fix login") },
                { QStringLiteral("desc"), QStringLiteral("From chat") } }));
        EXPECT_TRUE(request.body.isEmpty());
        EXPECT_EQ(header(request, "Authorization"), R"(OAuth oauth_consumer_key="k", oauth_token="t")");
    }
}

TEST(TrelloBackend, QueryValuesArriveAsTyped)
{
    LocalHttpServer server;
    server.setRoute(cardsPath, Route::reply(200, interopFixture(QStringLiteral("trello-card-create.json"))));
    // Each special character here would change the request if it were sent as it is: "&" starts a
    // new item, "#" cuts off the rest as a fragment, and "+" is read as a space by many servers.
    const QString name = QStringLiteral("C++ & tests #1");
    // The text also covers a line break, a percent sign that is not an escape, and letters outside
    // ASCII, which have to be sent as encoded UTF-8 bytes.
    const QString description = QStringLiteral("a=b; 50% + Überprüfung ✓\nnext line");
    const QString listID = QStringLiteral("list/with?odd&chars");

    ASSERT_TRUE(settle(backendFor(server).createCard(name, description, listID)).has_value());

    ASSERT_EQ(server.requests().size(), 1);
    // The raw target is kept beside the decoded items because decoding alone cannot show whether a
    // "+" was sent encoded.
    const QString target = server.requests().first().target;
    EXPECT_EQ(server.requests().first().queryItems(),
        (QList<std::pair<QString, QString>> { { QStringLiteral("idList"), listID }, { QStringLiteral("name"), name },
            { QStringLiteral("desc"), description } }));
    // "+" stays a plus and "#" no fragment: both travel encoded.
    EXPECT_FALSE(target.contains(QLatin1Char('+'))) << target.toStdString();
    EXPECT_FALSE(target.contains(QLatin1Char('#'))) << target.toStdString();
}

TEST(TrelloBackend, CardRequestFailuresHaveTheirDescriptions)
{
    // The error body is passed on as it came, even when it is a piece of JSON cut after 20 bytes.
    // Both "id" and "shortUrl" are required although no file is attached here, and a "url" member
    // does not stand in for the short link. The sentence for undecodable bytes differs from the
    // one for boards.
    const QList<FailureCase> cases {
        { "201 gives the body", Route::reply(201, interopFixture(QStringLiteral("trello-card-create.json")).left(20)),
            "Trello API error: " + interopFixture(QStringLiteral("trello-card-create.json")).left(20).toStdString() },
        { "401 invalid token", Route::reply(401, QByteArray("invalid token")), "Trello API error: invalid token" },
        { "error body that is not UTF-8", Route::reply(400, QByteArray("\xc3\x28")),
            "Trello API error: Unknown error" },
        { "no shortUrl", Route::reply(200, QByteArray(R"({"id": "c1", "url": "https://trello.com/c/x/1-card"})")),
            "Invalid response from Trello API." },
        { "no id", Route::reply(200, QByteArray(R"({"shortUrl": "https://trello.com/c/x"})")),
            "Invalid response from Trello API." },
        { "not JSON", Route::reply(200, QByteArray("ok")), "Invalid response from Trello API." },
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        LocalHttpServer server;
        server.setRoute(cardsPath, c.answer);
        EXPECT_EQ(failure(backendFor(server).createCard(QStringLiteral("Card"), QString(), QStringLiteral("l1"))),
            c.expected);
    }
}

TEST(TrelloBackend, CredentialsAreEscapedInTheHeaderAndNeverInAnAddress)
{
    LocalHttpServer server;
    server.setRoute(boardsPath, Route::reply(200, QByteArray("[]")));
    server.setRoute(cardsPath, Route::reply(200, interopFixture(QStringLiteral("trello-card-create.json"))));
    // The upload path contains the id from the card reply, so this route fits only together with
    // the card fixture above.
    server.setRoute(cardsPath + QLatin1Char('/') + fixtureCardID + QStringLiteral("/attachments"),
        Route::reply(200, QByteArray("{}")));
    QTemporaryDir folder;
    const QString file = writeFile(folder, QStringLiteral("notes.txt"), "notes");
    // A quote and a backslash, the two characters that need escaping inside a quoted header value.
    // The five characters of the key become seven in the header, since each of the two gets a
    // backslash before it.
    const QString key = QStringLiteral(R"(a"b\c)");
    // It must be a text that cannot occur in a path by chance. The default "t" would be found in
    // "attachments" and make the search below fail for no reason.
    const QString token = QStringLiteral("tok-9f3e1c77");
    const TrelloBackend backend = backendFor(server, key, token);

    ASSERT_TRUE(settle(backend.fetchBoardsAndLists()).has_value());
    ASSERT_TRUE(settle(backend.createCard(QStringLiteral("Card"), QString(), QStringLiteral("l1"), file)).has_value());

    // The boards, the card and the upload make three requests, so the checks in the loop cover
    // each kind of request once.
    ASSERT_EQ(server.requests().size(), 3);
    for (const auto& request : server.requests()) {
        SCOPED_TRACE(request.target.toStdString());
        EXPECT_EQ(
            header(request, "Authorization"), R"(OAuth oauth_consumer_key="a\"b\\c", oauth_token="tok-9f3e1c77")");
        // Decoded first, because the quote and the backslash of the key would be percent-encoded
        // in an address and a search in the raw target would miss them.
        const QString decoded = QUrl::fromPercentEncoding(request.target.toLatin1());
        EXPECT_FALSE(decoded.contains(token));
        EXPECT_FALSE(decoded.contains(key));
        EXPECT_FALSE(decoded.contains(QStringLiteral("oauth")));
    }
}

TEST(TrelloBackend, AttachmentIsSentAsExactMultipartBytes)
{
    // Without the pin the expected header and body could not be written down in advance. It comes
    // before the request and stays in place until the end of the test.
    const PinnedBoundary boundary(QStringLiteral("1B4E28BA-2FA1-11D2-883F-0016D3CCA427"));
    LocalHttpServer server;
    server.setRoute(cardsPath, Route::reply(200, interopFixture(QStringLiteral("trello-card-create.json"))));
    const QString attachmentsPath = cardsPath + QLatin1Char('/') + fixtureCardID + QStringLiteral("/attachments");
    server.setRoute(attachmentsPath, Route::reply(200, QByteArray(R"({"id": "att1"})")));
    QTemporaryDir folder;
    // The length is given because the text contains a zero byte, at which a plain conversion would
    // stop. The visible part is 19 bytes, and the twentieth is the zero that ends the literal, so
    // the upload must carry a zero in the middle and one at the end.
    const QByteArray contents("line one\r\n\x00\xff binary", 20);
    const QString file = writeFile(folder, QStringLiteral(R"(a"b.txt)"), contents);

    const auto created
        = settle(backendFor(server).createCard(QStringLiteral("Card"), QString(), QStringLiteral("l1"), file));

    ASSERT_TRUE(created.has_value()) << created.error().description().toStdString();
    // The result is still the short link of the card. The reply to the upload adds nothing to it.
    EXPECT_EQ(*created, QStringLiteral("https://trello.com/c/nqPiDKmw"));
    ASSERT_EQ(server.requests().size(), 2);
    const auto& upload = server.requests().at(1);
    EXPECT_EQ(upload.method, QByteArray("POST"));
    EXPECT_EQ(upload.target, attachmentsPath);
    EXPECT_EQ(header(upload, "Content-Type"), "multipart/form-data; boundary=1B4E28BA-2FA1-11D2-883F-0016D3CCA427");
    EXPECT_EQ(header(upload, "Authorization"), R"(OAuth oauth_consumer_key="k", oauth_token="t")");
    // The file's bytes stand between the blank line and the line break before the closing
    // boundary, unchanged. The name is escaped inside its quotes, and the type is the general one
    // for bytes, not one derived from ".txt".
    const QByteArray expected = "--1B4E28BA-2FA1-11D2-883F-0016D3CCA427\r\n"
                                "Content-Disposition: form-data; name=\"file\"; filename=\"a\\\"b.txt\"\r\n"
                                "Content-Type: application/octet-stream\r\n\r\n"
        + contents + "\r\n--1B4E28BA-2FA1-11D2-883F-0016D3CCA427--\r\n";
    // The conversion keeps zero bytes, so the comparison covers the full length of the body.
    EXPECT_EQ(upload.body.toStdString(), expected.toStdString());
}

TEST(TrelloBackend, FileNameAndCardIdentifierCannotBreakOutOfTheirPlaces)
{
    LocalHttpServer server;
    server.setRoute(
        cardsPath, Route::reply(200, QByteArray(R"({"id": "c/1?x#y", "shortUrl": "https://trello.com/c/odd"})")));
    // The route is written in encoded form: "/" becomes %2F, "?" becomes %3F and "#" becomes %23.
    // Sent as it is, the id "c/1?x#y" would add a path segment, begin a query and lose its last
    // part.
    server.setRoute(QStringLiteral("/1/cards/c%2F1%3Fx%23y/attachments"), Route::reply(200, QByteArray("{}")));
    QTemporaryDir folder;
    // A line break in the name would end the header line and let the rest of the name pass as a
    // header of its own. It is therefore dropped, while the backslash and the quote are kept and
    // escaped.
    const QString file = writeFile(folder, QStringLiteral("we\\ird\r\nname\".txt"), "x");

    const auto created
        = settle(backendFor(server).createCard(QStringLiteral("Card"), QString(), QStringLiteral("l1"), file));

    ASSERT_TRUE(created.has_value()) << created.error().description().toStdString();
    ASSERT_EQ(server.requests().size(), 2);
    const auto& upload = server.requests().at(1);
    EXPECT_EQ(upload.target, QStringLiteral("/1/cards/c%2F1%3Fx%23y/attachments"));
    // The expected piece ends with the closing quote and the line break, which shows that the name
    // did not spill over into the next header.
    EXPECT_TRUE(upload.body.contains("; filename=\"we\\\\irdname\\\".txt\"\r\n")) << upload.body.toStdString();
}

TEST(TrelloBackend, RefusedUploadFailsAfterTheCardWasCreated)
{
    // The upload is held to the same rule as the card: only 200 is success, so even a 201 fails
    // the whole call, with the body as its text or the fixed sentence if it cannot be decoded.
    for (const FailureCase& c : { FailureCase { "500 with a body", Route::reply(500, QByteArray("upload refused")),
                                      "Trello API error: upload refused" },
             FailureCase { "201", Route::reply(201, QByteArray("{}")), "Trello API error: {}" },
             FailureCase { "body that is not UTF-8", Route::reply(413, QByteArray("\xff")),
                 "Trello API error: Unknown error" } }) {
        SCOPED_TRACE(c.name);
        LocalHttpServer server;
        server.setRoute(cardsPath, Route::reply(200, interopFixture(QStringLiteral("trello-card-create.json"))));
        server.setRoute(cardsPath + QLatin1Char('/') + fixtureCardID + QStringLiteral("/attachments"), c.answer);
        QTemporaryDir folder;
        const QString file = writeFile(folder, QStringLiteral("shot.png"), "png");

        EXPECT_EQ(failure(backendFor(server).createCard(QStringLiteral("Card"), QString(), QStringLiteral("l1"), file)),
            c.expected);
        // The error does not mean that no card exists. By the time the upload is refused the card
        // has been made, so a caller that repeats the call creates a second one.
        EXPECT_EQ(server.requests().size(), 2) << "the card was created first";
    }
}

TEST(TrelloBackend, UnreadableAttachmentFailsWithTheReadErrorAfterTheCardWasCreated)
{
    LocalHttpServer server;
    server.setRoute(cardsPath, Route::reply(200, interopFixture(QStringLiteral("trello-card-create.json"))));
    QTemporaryDir folder;

    // The folder exists but the file was not written, so reading it is what fails. The file is not
    // checked before the card request goes out.
    const auto created = settle(backendFor(server).createCard(
        QStringLiteral("Card"), QString(), QStringLiteral("l1"), folder.filePath(QStringLiteral("missing.png"))));

    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error().kind(), TrelloError::Case::fileUnreadable);
    // The message names the file without its folder, followed by the reason given by the system.
    EXPECT_EQ(
        created.error().description(), QStringLiteral("Could not read \"missing.png\": No such file or directory"));
    // Comparing with a list of one target also fixes the count: an upload with an empty body would
    // show up as a second path.
    EXPECT_EQ(server.requestedPaths(), QStringList { server.requests().first().target })
        << "only the card request was sent";
    EXPECT_EQ(server.requests().first().path(), cardsPath);
}

TEST(TrelloBackend, TransportFailureAndPlainHttpToAnotherHost)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    // Listening and closing again yields a port that was free a moment ago and where nobody
    // answers, so the connection is refused at once and the test need not wait for a timeout.
    closed.close();
    const TrelloBackend unreachable(
        QStringLiteral("k"), QStringLiteral("t"), QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
    const auto refused = settle(unreachable.fetchBoardsAndLists());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), TrelloError::Case::requestFailed);
    // Only the one word is looked for, regardless of letter case, because the full sentence comes
    // from the network library.
    EXPECT_TRUE(refused.error().description().contains(QStringLiteral("refused"), Qt::CaseInsensitive))
        << refused.error().description().toStdString();

    // Plain HTTP is accepted for the loopback server in the other tests, yet must fail for another
    // host. The ".example" ending is reserved and belongs to no real site.
    const TrelloBackend plain(QStringLiteral("k"), QStringLiteral("t"), QUrl(QStringLiteral("http://trello.example")));
    for (const auto& outcome : { settle(plain.fetchBoardsAndLists()).error(),
             settle(plain.createCard(QStringLiteral("Card"), QString(), QStringLiteral("l1"))).error() }) {
        EXPECT_EQ(outcome.kind(), TrelloError::Case::requestFailed);
    }
    EXPECT_EQ(TrelloBackend::defaultBaseAddress(), QUrl(QStringLiteral("https://api.trello.com")));
}

TEST(TrelloBackend, FindListFollowsTheFixedOrder)
{
    const QList<TrelloBoard> engineering { board(QStringLiteral("b-eng"), QStringLiteral("Engineering"),
        { { QStringLiteral("l-backlog"), QStringLiteral("Backlog") },
            { QStringLiteral("l-todo"), QStringLiteral("To Do") } }) };
    // Two boards whose lists do not overlap, so the id in the result tells which board won.
    const QList<TrelloBoard> twoBoards { board(QStringLiteral("b-a"), QStringLiteral("Alpha"),
                                             { { QStringLiteral("l-doing"), QStringLiteral("Doing") } }),
        board(QStringLiteral("b-b"), QStringLiteral("Beta"),
            { { QStringLiteral("l-done"), QStringLiteral("Done") },
                { QStringLiteral("l-review"), QStringLiteral("Review") } }) };
    // The board without lists comes first on purpose: it can be matched by its name, and it is
    // also the one that the last fallback looks at.
    const QList<TrelloBoard> emptyBoardFirst { board(QStringLiteral("b-empty"), QStringLiteral("Someday"), {}),
        board(QStringLiteral("b-w"), QStringLiteral("Work"), { { QStringLiteral("l-w"), QStringLiteral("Inbox") } }) };
    // An empty name is contained in every text, so a plain search would match this board and its
    // list for each hint. They have to be passed over.
    const QList<TrelloBoard> emptyNames { board(QStringLiteral("b-0"), QString(),
                                              { { QStringLiteral("l-0"), QString() } }),
        board(QStringLiteral("b-w"), QStringLiteral("Work"), { { QStringLiteral("l-w"), QStringLiteral("Inbox") } }) };
    struct Case {
        const char* name;
        QString hint;
        QList<TrelloBoard> boards;
        // Returned as it is when nothing matches, spaces included and without a look at whether
        // such a list exists. An empty string counts as no default.
        std::optional<QString> defaultListId;
        std::optional<QString> expected;
    };
    // Boards are taken in order, each with its lists first and then its own name, and the first
    // name found inside the hint wins. For "alpha review", Alpha has no matching list but its name
    // matches, so its first list l-doing is chosen before Beta's Review is looked at. The place of
    // a word in the hint does not matter: "done or doing" gives l-doing too.
    const QList<Case> cases {
        { "list and board named: the list wins", QStringLiteral("Engineering To Do"), engineering, std::nullopt,
            QStringLiteral("l-todo") },
        { "letter case does not matter", QStringLiteral("ENGINEERING to do"), engineering, std::nullopt,
            QStringLiteral("l-todo") },
        { "board named alone: its first list", QStringLiteral("engineering board"), engineering,
            QStringLiteral("l-default"), QStringLiteral("l-backlog") },
        { "a list name longer than the hint never matches", QStringLiteral("do"), engineering,
            QStringLiteral("l-default"), QStringLiteral("l-default") },
        { "substring without word boundaries", QStringLiteral("mytodolist to doable"), engineering, std::nullopt,
            QStringLiteral("l-todo") },
        { "a list of an earlier board beats later boards", QStringLiteral("done or doing"), twoBoards, std::nullopt,
            QStringLiteral("l-doing") },
        { "an earlier board's name beats later lists", QStringLiteral("alpha review"), twoBoards, std::nullopt,
            QStringLiteral("l-doing") },
        { "board without lists ends the search", QStringLiteral("someday work"), emptyBoardFirst,
            QStringLiteral("l-default"), std::nullopt },
        { "nothing matched: the default unchanged", QStringLiteral("groceries"), twoBoards,
            QStringLiteral(" Odd Default "), QStringLiteral(" Odd Default ") },
        { "nothing matched, empty default: first list of first board", QStringLiteral("groceries"), twoBoards,
            QString(), QStringLiteral("l-doing") },
        { "nothing matched, no default: first list of first board", QStringLiteral("groceries"), twoBoards,
            std::nullopt, QStringLiteral("l-doing") },
        { "first board without lists: none", QStringLiteral("groceries"), emptyBoardFirst, std::nullopt, std::nullopt },
        { "no boards, no default", QStringLiteral("to do"), {}, std::nullopt, std::nullopt },
        { "no boards, empty default", QStringLiteral("to do"), {}, QString(), std::nullopt },
        { "no boards, a default", QStringLiteral("to do"), {}, QStringLiteral("l-default"),
            QStringLiteral("l-default") },
        { "empty list and board names never match", QStringLiteral("work"), emptyNames, std::nullopt,
            QStringLiteral("l-w") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The search needs no backend object and sends nothing. If a matched board has no lists
        // the answer is none, even when a default was given. The default and then the first list
        // of the first board are used only when nothing matched.
        EXPECT_EQ(TrelloBackend::findList(c.hint, c.boards, c.defaultListId), c.expected);
    }
}

TEST(TrelloBackend, BoardsAndListsRoundTripThroughTheirJsonForm)
{
    // The second list has an empty name, which has to survive the round trip: an empty string is a
    // value, unlike a missing member.
    const TrelloBoard original = board(QStringLiteral("b1"), QStringLiteral("Board \"1\""),
        { { QStringLiteral("l1"), QStringLiteral("To Do") }, { QStringLiteral("l2"), QString() } });
    const QJsonObject json = original.toJson();
    // QJsonObject returns its keys in alphabetical order, so this order says nothing about the
    // order in which they were written.
    EXPECT_EQ(json.keys(), (QStringList { QStringLiteral("id"), QStringLiteral("lists"), QStringLiteral("name") }));
    EXPECT_EQ(TrelloBoard::fromJson(json), original);

    // This form is stricter than the reply of the service. A board without "lists" is accepted
    // from the network with an empty list, but here it cannot be read back.
    QJsonObject withoutLists = json;
    withoutLists.remove(QStringLiteral("lists"));
    EXPECT_EQ(TrelloBoard::fromJson(withoutLists), std::nullopt) << "every member is required when read";
    EXPECT_EQ(TrelloList::fromJson(QJsonObject { { QStringLiteral("id"), QStringLiteral("l1") } }), std::nullopt);
}
