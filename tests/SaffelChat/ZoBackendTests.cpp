// The Zo backend against a loopback server. The Zo service publishes no sample payloads: every
// reply here is synthetic, shaped as the service's one documented member, "output".
#include "SaffelChat/ZoBackend.h"

#include "SaffelChat/SaffelChatBackendError.h"
#include "Support/MainThread.h"

#include "support/EventLoop.h"
#include "support/LocalHttpServer.h"
#include "support/QtPrinters.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QTcpServer>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

namespace {

// Log lines and error descriptions are searched for this exact text.
const QString key = QStringLiteral("zo-test-key-5f2c9a");
const QString refused = QStringLiteral("Zo error: Zo host must use HTTPS unless it is localhost.");

// What one send produced. The chunks are kept as a list because a single empty chunk is a valid
// answer and must stay distinct from no chunk at all.
struct Outcome {
    QStringList chunks;
    std::optional<SaffelChatBackendError> error;

    // Gives an empty string when there was no error, so comparing it with an expected message also
    // fails if the send succeeded.
    QString errorText() const { return error ? error->description() : QString(); }
};

// Every Qt log line of a test, to show that the key never reaches one.
QStringList& qtLogLines()
{
    // A Qt message handler is a plain function pointer and cannot capture anything, so the lines
    // are held in a static that both the handler and the rig can reach.
    static QStringList lines;
    return lines;
}

void keepQtLogLine(QtMsgType, const QMessageLogContext&, const QString& message)
{
    qtLogLines().append(message);
}

// A loopback Zo service, and every Qt log line meanwhile: none may carry the key.
class Rig {
public:
    Rig()
    {
        // The list outlives each test, so lines kept by an earlier rig are dropped before the
        // handler goes in.
        qtLogLines().clear();
        previousHandler_ = qInstallMessageHandler(keepQtLogLine);
    }

    ~Rig()
    {
        // The old handler goes back first, so the list no longer grows while the loop walks it.
        qInstallMessageHandler(previousHandler_);
        for (const QString& line : qtLogLines()) {
            EXPECT_FALSE(line.contains(key)) << line.toStdString();
        }
    }

    // Sends "Hello" and turns the event loop until the future finishes, then folds the chunks or
    // the thrown error into one value. Every call also checks the thread of the callback and that
    // a failure neither shows the key nor follows a chunk.
    Outcome run(const ZoBackend& backend, const std::optional<QString>& screenContext = std::nullopt)
    {
        Outcome outcome;
        ZoBackend copy = backend;
        // The callback writes to the local outcome by reference, so the send has to be over before
        // this function returns.
        QFuture<void> future = copy.send(QStringLiteral("Hello"), screenContext, [&](const QString& chunk) {
            EXPECT_TRUE(MainThread::isCurrent());
            outcome.chunks.append(chunk);
        });
        EXPECT_TRUE(spinUntil([&] { return future.isFinished(); }, std::chrono::seconds(20)));
        try {
            // The future is already finished here; the call is made because it rethrows the
            // exception stored in it.
            future.waitForFinished();
        } catch (const SaffelChatBackendError& error) {
            outcome.error = error;
            EXPECT_FALSE(error.description().contains(key));
            EXPECT_TRUE(outcome.chunks.isEmpty());
        }
        return outcome;
    }

    ZoBackend local() const { return ZoBackend(server.baseAddress(), key); }

    QString port() const { return server.baseAddress().section(QLatin1Char(':'), -1); }

    LocalHttpServer server;

private:
    QtMessageHandler previousHandler_ = nullptr;
};

// A loopback port where nothing listens.
quint16 closedPort()
{
    // Listening without a port number lets the system pick a free one. The server closes when it
    // goes out of scope, which leaves the returned number with no listener.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

LocalHttpServer::Route reply(int status, QByteArray body)
{
    return LocalHttpServer::Route { status, std::move(body), { { "Content-Type", "application/json" } } };
}

} // namespace

TEST(ZoBackend, RequestIsOneAuthorizedJsonPost)
{
    Rig rig;
    rig.server.setRoute(QStringLiteral("/zo/ask"), reply(200, R"({"output":"hi"})"));

    const Outcome outcome = rig.run(rig.local());

    EXPECT_EQ(outcome.chunks, QStringList { QStringLiteral("hi") });
    EXPECT_FALSE(outcome.error.has_value());
    // Stops the test here on a wrong count, since taking the first element of an empty list is
    // invalid.
    ASSERT_EQ(rig.server.requests().size(), 1);
    const LocalHttpServer::Request& request = rig.server.requests().first();
    EXPECT_EQ(request.method, QByteArray("POST"));
    EXPECT_EQ(request.target, QStringLiteral("/zo/ask"));
    EXPECT_EQ(request.header("Authorization"), std::optional<QByteArray>(QByteArrayLiteral("Bearer ") + key.toUtf8()));
    EXPECT_EQ(request.header("Content-Type"), std::optional<QByteArray>("application/json"));
    // Indented JSON from Qt contains line breaks, so this holds only for the compact form.
    EXPECT_FALSE(request.body.contains('\n'));
    QJsonParseError parseError;
    const QJsonObject body = QJsonDocument::fromJson(request.body, &parseError).object();
    ASSERT_EQ(parseError.error, QJsonParseError::NoError);
    // The whole object is compared, so an additional member fails as well as a missing one.
    EXPECT_EQ(body,
        (QJsonObject { { QStringLiteral("input"), QStringLiteral("Hello") },
            { QStringLiteral("model_name"), QStringLiteral("vercel:moonshotai/kimi-k2.5") } }));
}

TEST(ZoBackend, ScreenContextFollowsThePrompt)
{
    Rig rig;
    struct Case {
        std::optional<QString> context;
        QString input;
    };
    // Context is joined to the prompt by a blank line and a heading line. A context that is
    // present but empty counts as none, so no bare heading is sent.
    const QList<Case> cases {
        { QStringLiteral("ctx"), QStringLiteral("Hello\n\n[Screen context from frontmost window]\nctx") },
        { QString(), QStringLiteral("Hello") },
        { std::nullopt, QStringLiteral("Hello") },
    };
    rig.server.setRoute(QStringLiteral("/zo/ask"), reply(200, R"({"output":"ok"})"));
    for (const Case& c : cases) {
        rig.run(rig.local(), c.context);
        // Guards the access to the last request, which needs a non-empty list.
        ASSERT_FALSE(rig.server.requests().isEmpty());
        const QJsonObject body = QJsonDocument::fromJson(rig.server.requests().last().body).object();
        EXPECT_EQ(body.value(QStringLiteral("input")).toString(), c.input);
    }
}

TEST(ZoBackend, AnswersBecomeOneChunkOrAnError)
{
    Rig rig;
    QJsonParseError notJson;
    // Parsing the same text here yields Qt's own message, so the expected wording follows the Qt
    // in use.
    QJsonDocument::fromJson("not json", &notJson);
    const QString invalid = QStringLiteral("Received an invalid response from Zo.");
    // A set chunk means success is expected. When it is absent, the error text is what gets
    // compared.
    struct Case {
        int status;
        QByteArray body;
        std::optional<QString> chunk;
        QString error;
    };
    // Only status 200 is a success: 201 with a perfectly good body is still an error that quotes
    // the body. Under 200, an empty "output" is delivered as one empty chunk, while a missing or
    // non-string one is an invalid response. The 500 body is not valid UTF-8, so the message falls
    // back to "Unknown error".
    const QList<Case> cases {
        { 200, R"({"output":"hi"})", QStringLiteral("hi"), {} },
        { 200, R"({"output":"","id":"r-1"})", QString(), {} },
        { 200, "[]", std::nullopt, invalid },
        { 200, "{}", std::nullopt, invalid },
        { 200, R"({"output":1})", std::nullopt, invalid },
        { 200, "not json", std::nullopt, notJson.errorString() },
        { 201, R"({"output":"hi"})", std::nullopt, QStringLiteral(R"(Zo error: HTTP 201: {"output":"hi"})") },
        { 401, R"({"error":"invalid api key"})", std::nullopt,
            QStringLiteral(R"(Zo error: HTTP 401: {"error":"invalid api key"})") },
        { 500, "\xff\xfe\x80", std::nullopt, QStringLiteral("Zo error: HTTP 500: Unknown error") },
        { 302, "moved", std::nullopt, QStringLiteral("Zo error: HTTP 302: moved") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        SCOPED_TRACE(c.body.toStdString());
        LocalHttpServer::Route route = reply(c.status, c.body);
        // With a Location header the redirect could be followed. The expected error quotes the 302
        // reply itself, so the backend has to stop there.
        if (c.status == 302) {
            route.headers.append(std::pair<QByteArray, QByteArray>("Location", "/elsewhere"));
        }
        rig.server.setRoute(QStringLiteral("/zo/ask"), route);
        // The server keeps its requests across the cases, so the count is taken relative to this
        // point. Exactly one more means neither a retry nor a second hop.
        const qsizetype before = rig.server.requests().size();

        const Outcome outcome = rig.run(rig.local());

        EXPECT_EQ(rig.server.requests().size(), before + 1);
        if (c.chunk) {
            EXPECT_EQ(outcome.chunks, QStringList { *c.chunk });
            EXPECT_FALSE(outcome.error.has_value()) << outcome.errorText().toStdString();
        } else {
            EXPECT_TRUE(outcome.chunks.isEmpty());
            EXPECT_EQ(outcome.errorText().toStdString(), c.error.toStdString());
        }
    }
}

TEST(ZoBackend, ParseFailureIsThePlatformsError)
{
    Rig rig;
    rig.server.setRoute(QStringLiteral("/zo/ask"), reply(200, "not json"));

    const Outcome outcome = rig.run(rig.local());

    ASSERT_TRUE(outcome.error.has_value());
    // The table of answers compares only the text; this pins the kind, which sets a parse failure
    // apart from a reply that parses but has the wrong shape.
    EXPECT_EQ(outcome.error->kind(), SaffelChatBackendError::Case::platformFailure);
}

TEST(ZoBackend, KeyNeverLeavesForARemotePlainHttpHost)
{
    Rig rig;
    rig.server.setRoute(QStringLiteral("/zo/ask"), reply(200, R"({"output":"hi"})"));
    const QStringList hosts {
        QStringLiteral("http://example.com"),
        QStringLiteral("HTTP://localhost:") + rig.port(),
        QStringLiteral("Http://127.0.0.1:") + rig.port(),
        QStringLiteral("HTTPS://127.0.0.1:") + rig.port(),
        QStringLiteral("ftp://127.0.0.1:") + rig.port(),
        QStringLiteral("127.0.0.1:") + rig.port(),
        QStringLiteral("http://127.0.0.2:") + rig.port(),
        QStringLiteral("http://localhost.example.com:") + rig.port(),
    };
    for (const QString& host : hosts) {
        SCOPED_TRACE(host.toStdString());
        ZoBackend backend(host, key);
        // This first send is made without turning the event loop, to show that the refusal is
        // complete when send returns. The error text is then read from a second send through the
        // rig.
        QFuture<void> future
            = backend.send(QStringLiteral("Hello"), std::nullopt, [](const QString&) { ADD_FAILURE(); });
        EXPECT_TRUE(future.isFinished());
        const Outcome outcome = rig.run(backend);
        EXPECT_EQ(outcome.errorText(), refused);
    }
    // Lets pending events run first, so that a request started late would still show up in the
    // check below.
    drainEvents();
    EXPECT_TRUE(rig.server.requests().isEmpty());
}

TEST(ZoBackend, LoopbackHostsInAnyCaseAreAccepted)
{
    Rig rig;
    rig.server.setRoute(QStringLiteral("/zo/ask"), reply(200, R"({"output":"hi"})"));

    EXPECT_EQ(rig.run(ZoBackend(QStringLiteral("http://LOCALHOST:") + rig.port(), key)).chunks,
        QStringList { QStringLiteral("hi") });
    EXPECT_EQ(rig.run(ZoBackend(QStringLiteral("http://LocalHost:") + rig.port(), key)).chunks,
        QStringList { QStringLiteral("hi") });
    // A trailing slash makes the address end in "//zo/ask"; Qt's HTTP stack writes the request
    // line with normalized path segments, so the service sees "/zo/ask".
    EXPECT_EQ(rig.run(ZoBackend(rig.server.baseAddress() + QStringLiteral("/"), key)).chunks,
        QStringList { QStringLiteral("hi") });
    // Three sends came before this, and index 2 is the one with the trailing slash.
    ASSERT_EQ(rig.server.requests().size(), 3);
    EXPECT_EQ(rig.server.requests().at(2).target, QStringLiteral("/zo/ask"));

    // Allowed, so the request is tried: these fail on the way (nothing listens there), not at the
    // host check.
    const QString closed = QString::number(closedPort());
    for (const QString& host :
        QStringList { QStringLiteral("http://[::1]:") + closed, QStringLiteral("https://127.0.0.1:") + closed }) {
        SCOPED_TRACE(host.toStdString());
        const Outcome outcome = rig.run(ZoBackend(host, key));
        ASSERT_TRUE(outcome.error.has_value());
        // A refused host gives a "Zo error" text instead; this kind shows that the address passed
        // the host check and failed in the connection.
        EXPECT_EQ(outcome.error->kind(), SaffelChatBackendError::Case::platformFailure)
            << outcome.errorText().toStdString();
    }
}

TEST(ZoBackend, MissingHostOrKeySendsNothing)
{
    Rig rig;
    rig.server.setRoute(QStringLiteral("/zo/ask"), reply(200, R"({"output":"hi"})"));
    const QString notConfigured
        = QStringLiteral("Zazovor Orevuzo requires a Zo API key. Add one in Settings > Zazovor Orevuzo.");

    // A missing host gets the configuration message rather than the HTTPS one, so this check has
    // to come before the look at the scheme.
    EXPECT_EQ(rig.run(ZoBackend(QString(), key)).errorText(), notConfigured);
    EXPECT_EQ(rig.run(ZoBackend(rig.server.baseAddress(), QString())).errorText(), notConfigured);
    drainEvents();
    EXPECT_TRUE(rig.server.requests().isEmpty());
}

TEST(ZoBackend, TransportFailureCarriesQtsDescription)
{
    Rig rig;
    const Outcome outcome
        = rig.run(ZoBackend(QStringLiteral("http://127.0.0.1:") + QString::number(closedPort()), key));

    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_EQ(outcome.error->kind(), SaffelChatBackendError::Case::platformFailure);
    // Qt's text is passed on as it is, without the "Zo error: " prefix that HTTP failures carry.
    EXPECT_EQ(outcome.errorText(), QStringLiteral("Connection refused"));
}

TEST(ZoBackend, SendFromAWorkerAnswersOnTheMainThread)
{
    Rig rig;
    rig.server.setRoute(QStringLiteral("/zo/ask"), reply(200, R"({"output":"from a worker"})"));
    const ZoBackend backend = rig.local();
    QStringList chunks;
    // Starts as false, so a callback that never ran fails the final check too.
    bool onMainThread = false;

    // The worker only starts the send, and its result is the future of that send, hence the nested
    // type. The copied backend is destroyed when the worker function returns, possibly before the
    // reply arrives, so the request must not depend on that object staying alive.
    QFuture<QFuture<void>> started = QtConcurrent::run([&] {
        ZoBackend copy = backend;
        return copy.send(QStringLiteral("Hello"), std::nullopt, [&](const QString& chunk) {
            onMainThread = MainThread::isCurrent();
            chunks.append(chunk);
        });
    });
    const QFuture<void> sent = awaitResult(started);
    // The second wait is for the reply itself. It must keep the event loop turning, because the
    // chunk is delivered on this thread and plain blocking would hold it up.
    ASSERT_TRUE(spinUntil([&] { return sent.isFinished(); }));

    EXPECT_EQ(chunks, QStringList { QStringLiteral("from a worker") });
    EXPECT_TRUE(onMainThread);
}
