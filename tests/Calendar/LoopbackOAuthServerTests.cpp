/*
 * Drives the loopback sign-in listener over real sockets and checks three things: the raw bytes it
 * answers with, the callbacks it delivers, and whether its port still accepts connections. Most
 * socket tests build a Listener, send one raw request to its port with httpExchange and compare
 * the whole answer with responseWith. Callbacks arrive on another thread, so they are recorded
 * under a mutex and polled for with spinUntil. A request that brings back a code or an error ends
 * the listener, while others get the error page and leave it waiting. The last test needs no
 * socket and feeds request text straight to the parser.
 */
#include "Calendar/LoopbackOAuthServer.h"

#include "CalendarTestHarness.h"
#include "support/QtPrinters.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the global namespace
// with LoopbackOAuthServer and not move into the unnamed one below. An absent state prints as
// "(absent)", which keeps it apart from an empty one in failure messages.
void PrintTo(const LoopbackOAuthServer::Callback& callback, std::ostream* out)
{
    *out << "{code " << callback.code.toStdString() << ", state "
         << (callback.state ? callback.state->toStdString() : std::string("(absent)")) << "}";
}

namespace {

using Callback = LoopbackOAuthServer::Callback;
using namespace std::chrono_literals;

// A started listener that records its callbacks (they arrive on its own thread).
struct Listener {
    // Guards received. Both are declared before server, so they are destroyed after it and a
    // callback that arrives during the server's teardown still finds them alive.
    std::mutex mutex;
    std::vector<Callback> received;
    // The lambda captures this, so a Listener has to stay at one address; the mutex member already
    // rules out copying and moving.
    LoopbackOAuthServer server { [this](Callback callback) {
                                    std::lock_guard lock(mutex);
                                    received.push_back(std::move(callback));
                                },
        200ms };
    // Stays 0 if the server did not start.
    std::uint16_t port = 0;

    Listener()
    {
        // A constructor cannot use the ASSERT macros, which return from the function, so a failed
        // start is recorded here and the test runs on with port 0.
        const auto started = server.start();
        EXPECT_TRUE(started.has_value());
        port = started.value_or(0);
    }
    // Returns a copy taken under the lock, so a test can inspect it while the server thread
    // appends. Two calls may give different snapshots.
    std::vector<Callback> callbacks()
    {
        std::lock_guard lock(mutex);
        return received;
    }
};

// Builds the exact expected answer, header order included. The status is 200 for the error page
// too, and size() on a QByteArray counts bytes, as Content-Length requires.
QByteArray responseWith(const QByteArray& page)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
        + QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
}

struct RequestCase {
    const char* name;
    QByteArray request;
    // With nullopt the error page is expected; with a value, the success page and exactly this
    // callback.
    std::optional<Callback> callback;
    // The listener is done after this request (a code or an "error" came back).
    bool ends;
};

} // namespace

TEST(LoopbackOAuthServer, AnswersEachRequestLineWithThePageItsQueryAsksFor)
{
    // Values are percent-decoded after the query is split: 4%2F0AeaYSHB arrives as 4/0AeaYSHB and
    // %E2%9C%93 as one check mark, while %zz and + stay as written. A repeated key takes its last
    // value, and a missing state is nullopt, not an empty string. An empty code, a method other
    // than GET or a byte that is not UTF-8 gives the error page and keeps the listener open.
    const std::vector<RequestCase> cases = {
        { "code with an encoded slash and a state", "GET /?state=s7x&code=4%2F0AeaYSHB HTTP/1.1\r\nHost: x\r\n\r\n",
            Callback { "4/0AeaYSHB", QStringLiteral("s7x") }, true },
        { "error without a code", "GET /?state=s7x&error=access_denied HTTP/1.1\r\n\r\n", std::nullopt, true },
        { "empty code", "GET /?code=&state=s7x HTTP/1.1\r\n\r\n", std::nullopt, false },
        { "two codes: the later one", "GET /?code=first&code=second HTTP/1.1\r\n\r\n",
            Callback { "second", std::nullopt }, true },
        { "POST", "POST /?code=abc&state=s HTTP/1.1\r\nContent-Length: 0\r\n\r\n", std::nullopt, false },
        { "HEAD", "HEAD /?code=abc&state=s HTTP/1.1\r\n\r\n", std::nullopt, false },
        { "no query", "GET / HTTP/1.1\r\n\r\n", std::nullopt, false },
        { "double spaces", "GET  /?code=abc&state=s   HTTP/1.1\r\n\r\n", Callback { "abc", QStringLiteral("s") },
            true },
        { "a bad escape stays as it was, + stays +", "GET /?code=a+b%zz&state=%E2%9C%93 HTTP/1.1\r\n\r\n",
            Callback { "a+b%zz", QStringLiteral("✓") }, true },
        { "not UTF-8", "GET /?code=abc\xff HTTP/1.1\r\n\r\n", std::nullopt, false },
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own listener, because one that has received a code or an error takes
        // no more connections.
        Listener listener;
        const QByteArray answer = httpExchange(listener.port, c.request);
        EXPECT_EQ(
            answer, responseWith(c.callback ? LoopbackOAuthServer::successPage() : LoopbackOAuthServer::errorPage()));
        if (c.callback) {
            // The answer can reach the client before the callback has been recorded, so wait for
            // it first; ElementsAre then demands exactly one.
            EXPECT_TRUE(spinUntil([&] { return !listener.callbacks().empty(); }));
            EXPECT_THAT(listener.callbacks(), ::testing::ElementsAre(*c.callback));
        }
        if (c.ends) {
            EXPECT_TRUE(refusesConnections(listener.port));
        } else {
            // Still waiting for the redirect.
            EXPECT_EQ(httpExchange(listener.port, "GET /?code=later HTTP/1.1\r\n\r\n"),
                responseWith(LoopbackOAuthServer::successPage()));
            // A size of exactly 1 also shows that the first request delivered no callback of its
            // own.
            EXPECT_TRUE(spinUntil([&] { return listener.callbacks().size() == 1; }));
            EXPECT_EQ(listener.callbacks().front().code, "later");
        }
    }
}

// Characters and bytes differ as soon as a page holds non-ASCII text: a check mark is one QChar
// but three UTF-8 bytes. A length counted in characters would make a client stop before the end of
// the page.
TEST(LoopbackOAuthServer, ContentLengthCountsTheUtf8BytesOfThePage)
{
    for (const QByteArray& page : { LoopbackOAuthServer::successPage(), LoopbackOAuthServer::errorPage() }) {
        Listener listener;
        const bool success = page == LoopbackOAuthServer::successPage();
        const QByteArray answer
            = httpExchange(listener.port, success ? "GET /?code=c HTTP/1.1\r\n\r\n" : "GET /?error=e HTTP/1.1\r\n\r\n");
        const qsizetype headEnd = answer.indexOf("\r\n\r\n");
        // indexOf gives -1 when there is no blank line, and the split below would then be
        // meaningless.
        ASSERT_GT(headEnd, 0);
        const QByteArray head = answer.left(headEnd);
        // The 4 skips the blank line's own \r\n\r\n, so body starts at the first byte of the page.
        const QByteArray body = answer.mid(headEnd + 4);
        EXPECT_EQ(body, page);
        // The line breaks on both sides pin the whole number; without the trailing one, 12 would
        // also match 123. Content-Length is not the last header, so its line break is still inside
        // head.
        EXPECT_TRUE(head.contains(QByteArray("\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n")))
            << head.toStdString();
    }
}

TEST(LoopbackOAuthServer, PagesCarryTheirTextsColoursAndReturnLink)
{
    const QString success = QString::fromUtf8(LoopbackOAuthServer::successPage());
    const QString error = QString::fromUtf8(LoopbackOAuthServer::errorPage());
    // Only these fragments are fixed, so the rest of the markup can change without touching this
    // test.
    for (const char* expected : { "<!DOCTYPE html>", "width=device-width", "<title>Vornt Saffel Connected</title>",
             "Ready to return to Vornt Saffel",
             "Google Calendar is connected. You can close this tab, or jump back to the app.",
             ">Return to Vornt Saffel</a>", "href=\"com.vorntsaffel.VorntSaffel://calendar-connected\"", ", 700)",
             "#20272b", "#f1f3f4", "#aeb6ba", "#ff8f2a", "max-width: 520px", "margin: 0 0 24px",
             "border-radius: 8px" }) {
        EXPECT_TRUE(success.contains(QString::fromUtf8(expected))) << expected;
    }
    for (const char* expected : { "<title>Vornt Saffel Calendar Error</title>", "Could not connect Calendar",
             "Please return to Vornt Saffel and try connecting Google Calendar again.", "#20272b", "#aeb6ba" }) {
        EXPECT_TRUE(error.contains(QString::fromUtf8(expected))) << expected;
    }
    // The error page only tells the user what to do; the link back to the app belongs to the
    // success page.
    EXPECT_FALSE(error.contains(QStringLiteral("<a ")));
    EXPECT_FALSE(error.contains(QStringLiteral("<script")));
}

// A browser may ask for the site icon on its own. That request has no code, so it gets the error
// page and the real redirect must still be accepted afterwards.
TEST(LoopbackOAuthServer, ASiteIconRequestFirstDoesNotUseUpTheSignIn)
{
    Listener listener;
    EXPECT_EQ(httpExchange(listener.port, "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"),
        responseWith(LoopbackOAuthServer::errorPage()));
    EXPECT_EQ(httpExchange(listener.port, "GET /?state=s&code=c HTTP/1.1\r\n\r\n"),
        responseWith(LoopbackOAuthServer::successPage()));
    EXPECT_TRUE(spinUntil([&] { return listener.callbacks().size() == 1; }));
    EXPECT_EQ(listener.callbacks().front(), (Callback { "c", QStringLiteral("s") }));
}

// The idle socket connects, sends nothing and stays open throughout, so the listener must serve a
// second connection without waiting for the first to speak.
TEST(LoopbackOAuthServer, AnIdleConnectionFirstDoesNotUseUpTheSignIn)
{
    Listener listener;
    QTcpSocket idle;
    idle.connectToHost(QHostAddress::LocalHost, listener.port);
    ASSERT_TRUE(idle.waitForConnected(3000));
    EXPECT_EQ(httpExchange(listener.port, "GET /?code=c&state=s HTTP/1.1\r\n\r\n"),
        responseWith(LoopbackOAuthServer::successPage()));
    EXPECT_TRUE(spinUntil([&] { return listener.callbacks().size() == 1; }));
    // The port closes after the code even though the idle connection was never finished.
    EXPECT_TRUE(refusesConnections(listener.port));
}

TEST(LoopbackOAuthServer, StopAndDestructionCloseThePort)
{
    Listener stopped;
    stopped.server.stop();
    EXPECT_TRUE(refusesConnections(stopped.port));
    EXPECT_TRUE(stopped.callbacks().empty());

    // Declared outside the block so that the number outlives the server and can be tried after its
    // destructor has run.
    std::uint16_t port = 0;
    {
        LoopbackOAuthServer server([](Callback) {});
        port = server.start().value_or(0);
        // With port 0 the refusal check below would pass without any listener having existed.
        ASSERT_NE(port, 0);
    }
    EXPECT_TRUE(refusesConnections(port));
}

TEST(LoopbackOAuthServer, FindsTheTargetOfAGetRequestLine)
{
    // Leading empty lines are skipped, runs of spaces count as one separator and the version may
    // be missing. The method must be upper-case GET with the target on the same line, so
    // "GET\r\n/z" gives nullopt.
    const std::vector<std::pair<QString, std::optional<QString>>> cases = {
        { "GET /?code=1 HTTP/1.1\r\nHost: a\r\n\r\n", "/?code=1" },
        { "\r\n\r\nGET /x HTTP/1.1\r\n", "/x" },
        { "GET   /y   HTTP/1.1\r\n", "/y" },
        { "GET /z", "/z" },
        { "GET\r\n/z HTTP/1.1\r\n", std::nullopt },
        { "get /z HTTP/1.1\r\n", std::nullopt },
        { "POST /z HTTP/1.1\r\n", std::nullopt },
        { "", std::nullopt },
        { "\r\n\r\n", std::nullopt },
    };
    for (const auto& [request, target] : cases) {
        EXPECT_EQ(LoopbackOAuthServer::httpRequestTarget(request), target) << request.toStdString();
    }
}
