// The cloud messages provider against a loopback server that answers with the real recorded
// streams and error bodies.
#include "QA/AnthropicProvider.h"

#include "QA/AnthropicProviderError.h"

#include "support/EventLoop.h"
#include "support/LocalHttpServer.h"
#include "support/QtPrinters.h"
#include "support/ScriptedLLMProvider.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// What one request delivered, in order of arrival. An empty error means a normal ending only once
// finished is true; before that it just means that nothing has been reported yet.
struct Collected {
    QList<ProviderEvent> events;
    bool finished = false;
    std::optional<QString> error;
};

// Sends one user message and turns the event loop until the finish handler has run, so tests can
// treat the asynchronous stream as a plain call. If the wait gives up, the expectation fails but
// the events gathered so far are still returned, with finished left false.
Collected run(
    AnthropicProvider& provider, const QList<LLMTool>& tools = {}, const QString& system = QStringLiteral("Be brief."))
{
    Collected collected;
    auto stream = provider.complete(system, { LLMMessage::userText(QStringLiteral("Hi")) }, tools);
    // The handlers capture the local result by reference, so the wait below has to happen before
    // this function returns.
    stream->setHandlers([&](const ProviderEvent& event) { collected.events.append(event); },
        [&](const std::optional<QString>& error) {
            collected.finished = true;
            collected.error = error;
        });
    EXPECT_TRUE(spinUntil([&] { return collected.finished; }));
    return collected;
}

// Wraps a recorded stream as a successful answer with the event stream content type. Tests that
// need a stall or an early close change the returned route before they install it.
LocalHttpServer::Route sse(const QByteArray& body)
{
    return LocalHttpServer::Route { 200, body, { { "Content-Type", "text/event-stream" } } };
}

// Joins the text deltas with a bar so that the boundaries between them stay visible: "Hello|
// there|!" proves three separate deltas, where a plain join would also accept a single one.
QString texts(const Collected& collected)
{
    QStringList pieces;
    for (const auto& event : collected.events) {
        if (const auto* delta = event.as<ProviderEvent::TextDelta>()) {
            pieces.append(delta->text);
        }
    }
    return pieces.join(QLatin1Char('|'));
}

// The bytes of the recorded text stream up to its three text deltas.
qint64 textStreamBeforeBlockStop(const LocalHttpServer::Route& route)
{
    // The offset of the first block stop equals the length of everything before it, so it can
    // serve directly as the number of bytes to send before stalling or closing.
    return route.body.indexOf("event: content_block_stop");
}

// Points a provider at the loopback server. The key is a recognisable literal, so that tests can
// look for it both in the request header and in error texts where it must not appear.
AnthropicProvider providerFor(const LocalHttpServer& server, ClaudeAPIModel model = ClaudeAPIModel::sonnet)
{
    return AnthropicProvider(
        model, QStringLiteral("sk-test-secret"), QUrl(server.baseAddress() + QStringLiteral("/v1/messages")));
}

} // namespace

TEST(AnthropicProvider, RealStreamsGiveTheirEvents)
{
    LocalHttpServer server;

    // Setting the route again replaces the answer for the same path, so one provider goes through
    // three streams in turn. This also shows that nothing from one request leaks into the next.
    server.setRoute(QStringLiteral("/v1/messages"), sse(interopFixture(QStringLiteral("anthropic-sse-text.txt"))));
    AnthropicProvider provider = providerFor(server);
    const Collected text = run(provider);
    EXPECT_EQ(text.error, std::nullopt);
    EXPECT_EQ(texts(text), QStringLiteral("Hello| there|!"));
    // Calling last() on an empty list is not allowed, so the test has to stop here if nothing
    // arrived.
    ASSERT_FALSE(text.events.isEmpty());
    // The stop event comes last and carries the usage of the whole turn, here 11 input and 6
    // output tokens.
    EXPECT_EQ(text.events.last(), ProviderEvent::stop(StopReason::endTurn(), ProviderUsage { 11, 6, 0, 0 }));

    server.setRoute(QStringLiteral("/v1/messages"), sse(interopFixture(QStringLiteral("anthropic-sse-tool-use.txt"))));
    const Collected tool = run(provider);
    EXPECT_EQ(tool.error, std::nullopt);
    QList<ProviderEvent> uses;
    // Only the tool calls are picked out, because the stream may also hold text deltas, which this
    // check does not pin down.
    for (const auto& event : tool.events) {
        if (event.as<ProviderEvent::ToolUse>()) {
            uses.append(event);
        }
    }
    ASSERT_EQ(uses.size(), 1);
    // The call arrives as one event with its input already parsed into an object, although the
    // wire sends that input in pieces.
    EXPECT_EQ(uses[0],
        ProviderEvent::toolUse(QStringLiteral("toolu_01NRLabsLyVHZPKxbKvkfSMn"), QStringLiteral("get_weather"),
            QJsonObject { { QStringLiteral("location"), QStringLiteral("Paris") } }));
    EXPECT_EQ(tool.events.last(), ProviderEvent::stop(StopReason::toolUse(), ProviderUsage { 377, 65, 0, 0 }));

    server.setRoute(
        QStringLiteral("/v1/messages"), sse(interopFixture(QStringLiteral("anthropic-sse-tool-use-truncated.txt"))));
    // This recording runs out of tokens in the middle of a tool call. That is a normal ending with
    // its own stop reason, not an error, and the half-received input must not reach the caller as
    // a call to carry out.
    const Collected truncated = run(provider);
    EXPECT_EQ(truncated.error, std::nullopt);
    for (const auto& event : truncated.events) {
        EXPECT_EQ(event.as<ProviderEvent::ToolUse>(), nullptr) << "the unfinished block is no tool call";
    }
    ASSERT_FALSE(truncated.events.isEmpty());
    // as() gives a null pointer when the event is of another kind, so it is checked before the
    // reason is read. Usage is left out of the comparison.
    const auto* stop = truncated.events.last().as<ProviderEvent::Stop>();
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->reason, StopReason::maxTokens());
}

TEST(AnthropicProvider, ErrorEventAfterTextEndsTheStreamWithItsMessage)
{
    LocalHttpServer server;
    server.setRoute(QStringLiteral("/v1/messages"), sse(interopFixture(QStringLiteral("anthropic-sse-error.txt"))));
    AnthropicProvider provider = providerFor(server);
    const Collected collected = run(provider);
    // Text delivered before the error stays delivered; the failure is reported through the finish
    // handler and does not take events back.
    EXPECT_EQ(texts(collected), QStringLiteral("Hello"));
    EXPECT_EQ(collected.error, QStringLiteral("Stream error: Overloaded"));
}

TEST(AnthropicProvider, StatusOtherThan200CarriesTheWholeBodyButNeverTheKey)
{
    LocalHttpServer server;
    const QByteArray body = interopFixture(QStringLiteral("anthropic-error-401.json"));
    // With an empty fixture the comparison below would still hold without showing that the body is
    // carried along, so a missing recording stops the test here.
    ASSERT_FALSE(body.isEmpty());
    AnthropicProvider provider = providerFor(server);
    // 201 is in the list because only 200 counts as success: another status from the 2xx range
    // must fail in the same way as 401 or 529.
    for (const int status : { 401, 529, 201 }) {
        server.setRoute(QStringLiteral("/v1/messages"),
            LocalHttpServer::Route { status, body, { { "Content-Type", "application/json" } } });
        const Collected collected = run(provider);
        EXPECT_TRUE(collected.events.isEmpty());
        // The status is filled in before the body is appended, so a percent sign in the body
        // cannot be taken for a placeholder. For 401 the text is "Claude API error 401: " followed
        // by the unchanged body.
        EXPECT_EQ(collected.error, QStringLiteral("Claude API error %1: ").arg(status) + QString::fromUtf8(body));
        EXPECT_FALSE(collected.error.value_or(QString()).contains(QStringLiteral("sk-test-secret")));
    }
}

TEST(AnthropicProvider, RequestCarriesModelKeyVersionCacheAndTools)
{
    LocalHttpServer server;
    server.setRoute(QStringLiteral("/v1/messages"), sse(interopFixture(QStringLiteral("anthropic-sse-text.txt"))));
    AnthropicProvider provider = providerFor(server, ClaudeAPIModel::haiku);
    const LLMTool tool { QStringLiteral("grep"), QStringLiteral("Search."),
        QJsonObject { { QStringLiteral("type"), QStringLiteral("object") } } };
    // The outcomes are ignored, since only the requests recorded by the server matter. The first
    // has a tool and the default system text, the second has no tools and an empty system text.
    run(provider, { tool });
    run(provider, {}, QString());

    // Both requests are read by index below, so the test stops if one of them is missing.
    ASSERT_EQ(server.requests().size(), 2);
    const auto& first = server.requests()[0];
    EXPECT_EQ(first.method, QByteArray("POST"));
    EXPECT_EQ(first.path(), QStringLiteral("/v1/messages"));
    EXPECT_EQ(first.header("x-api-key"), QByteArray("sk-test-secret"));
    EXPECT_EQ(first.header("anthropic-version"), QByteArray("2023-06-01"));
    EXPECT_EQ(first.header("content-type"), QByteArray("application/json"));
    const QJsonObject body = QJsonDocument::fromJson(first.body).object();
    EXPECT_EQ(body.value(QStringLiteral("model")).toString(), QStringLiteral("claude-haiku-4-5"));
    EXPECT_EQ(body.value(QStringLiteral("max_tokens")).toInt(), 4096);
    EXPECT_EQ(body.value(QStringLiteral("stream")), QJsonValue(true));
    // The system text is sent as an array with one block and not as a bare string, because the
    // cache marker is attached to a block.
    const QJsonObject system = body.value(QStringLiteral("system")).toArray().at(0).toObject();
    EXPECT_EQ(system.value(QStringLiteral("text")).toString(), QStringLiteral("Be brief."));
    EXPECT_EQ(system.value(QStringLiteral("cache_control")).toObject().value(QStringLiteral("type")).toString(),
        QStringLiteral("ephemeral"));
    const QJsonArray tools = body.value(QStringLiteral("tools")).toArray();
    ASSERT_EQ(tools.size(), 1);
    EXPECT_EQ(
        tools[0].toObject().value(QStringLiteral("input_schema")).toObject().value(QStringLiteral("type")).toString(),
        QStringLiteral("object"));

    const QJsonObject second = QJsonDocument::fromJson(server.requests()[1].body).object();
    // Without tools the key is left out altogether; an empty array would fail this check.
    EXPECT_FALSE(second.contains(QStringLiteral("tools")));
    // An empty system text still produces its block. Comparing with a QJsonValue tells an empty
    // string from a missing key, which toString() would turn into the same empty text.
    EXPECT_EQ(second.value(QStringLiteral("system")).toArray().at(0).toObject().value(QStringLiteral("text")),
        QJsonValue(QString()));
}

TEST(AnthropicProvider, MessagesEncodeEveryBlockKind)
{
    // One round of tool use: the assistant asks with id "t1" and the user turn answers with the
    // same id. That id is the only link between the call and its result.
    const LLMMessage assistant { LLMMessage::Role::assistant,
        { LLMContentBlock::text(QStringLiteral("Looking.")),
            LLMContentBlock::toolUse(QStringLiteral("t1"), QStringLiteral("grep"),
                QJsonObject { { QStringLiteral("pattern"), QStringLiteral("Dana") } }) } };
    const LLMMessage results { LLMMessage::Role::user,
        { LLMContentBlock::toolResult(QStringLiteral("t1"), QStringLiteral("found"), false) } };
    // The body is built by a static function, so its shape can be checked without a server or a
    // key.
    const QJsonObject body
        = AnthropicProvider::buildRequestBody(ClaudeAPIModel::opus, QStringLiteral("s"), { assistant, results }, {});
    const QJsonArray messages = body.value(QStringLiteral("messages")).toArray();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].toObject().value(QStringLiteral("role")).toString(), QStringLiteral("assistant"));
    const QJsonArray blocks = messages[0].toObject().value(QStringLiteral("content")).toArray();
    // The whole object is compared, so an extra key in a text block would fail too. The outer
    // parentheses keep the macro from splitting the braces at their commas.
    EXPECT_EQ(blocks[0].toObject(),
        (QJsonObject { { QStringLiteral("type"), QStringLiteral("text") },
            { QStringLiteral("text"), QStringLiteral("Looking.") } }));
    EXPECT_EQ(blocks[1].toObject().value(QStringLiteral("type")).toString(), QStringLiteral("tool_use"));
    EXPECT_EQ(
        blocks[1].toObject().value(QStringLiteral("input")).toObject().value(QStringLiteral("pattern")).toString(),
        QStringLiteral("Dana"));
    const QJsonObject result = messages[1].toObject().value(QStringLiteral("content")).toArray().at(0).toObject();
    EXPECT_EQ(result.value(QStringLiteral("tool_use_id")).toString(), QStringLiteral("t1"));
    // A missing key reads as undefined, which is not equal to false. Using toBool() here would
    // give false in both cases and hide the omission.
    EXPECT_EQ(result.value(QStringLiteral("is_error")), QJsonValue(false)) << "is_error is sent even when false";
}

TEST(AnthropicProvider, PlainHttpOnlyOnLoopback)
{
    // The host is not loopback and the scheme is plain http, so the request has to end in an
    // error. Its wording is left open; what counts is that there is one and that it does not
    // contain the key.
    AnthropicProvider remote(ClaudeAPIModel::sonnet, QStringLiteral("sk-test-secret"),
        QUrl(QStringLiteral("http://example.com/v1/messages")));
    const Collected collected = run(remote);
    ASSERT_TRUE(collected.error.has_value());
    EXPECT_FALSE(collected.error->contains(QStringLiteral("sk-test-secret")));
    EXPECT_EQ(AnthropicProvider::defaultEndpoint().scheme(), QStringLiteral("https"));
}

TEST(AnthropicProvider, CancellingTheStreamAbortsTheTransfer)
{
    LocalHttpServer server;
    LocalHttpServer::Route route = sse(interopFixture(QStringLiteral("anthropic-sse-text.txt")));
    // The stall comes after the three text deltas and before the block stop, so the transfer is
    // certainly unfinished when the test cancels it.
    route.stallAfter = textStreamBeforeBlockStop(route);
    server.setRoute(QStringLiteral("/v1/messages"), route);
    AnthropicProvider provider = providerFor(server);
    QList<ProviderEvent> events;
    // A counter and not a flag, so that a second call of the finish handler would show.
    int finishes = 0;
    auto stream = provider.complete(QStringLiteral("s"), { LLMMessage::userText(QStringLiteral("Hi")) }, {});
    stream->setHandlers(
        [&](const ProviderEvent& event) { events.append(event); }, [&](const std::optional<QString>&) { ++finishes; });
    // Cancelling before all three deltas are in would make the count after the cancel depend on
    // timing.
    ASSERT_TRUE(spinUntil([&] { return events.size() == 3; }));
    // The order matters: cancel first, then let the server send the rest, then drain the event
    // loop. A transfer that was still alive would get the chance to deliver its remaining events,
    // and the count would go past three.
    stream->cancel();
    server.releaseStalled();
    drainEvents();
    EXPECT_EQ(events.size(), 3) << "nothing after the cancel";
    EXPECT_EQ(finishes, 1);
}

TEST(AnthropicProvider, TransferCutShortFailsAfterWhatArrived)
{
    LocalHttpServer server;
    LocalHttpServer::Route route = sse(interopFixture(QStringLiteral("anthropic-sse-text.txt")));
    // The connection closes at the same point where the cancelling test stalls, so the three
    // deltas arrive but the message never reaches its end.
    route.closeAfter = textStreamBeforeBlockStop(route);
    server.setRoute(QStringLiteral("/v1/messages"), route);
    AnthropicProvider provider = providerFor(server);
    const Collected collected = run(provider);
    EXPECT_EQ(texts(collected), QStringLiteral("Hello| there|!"));
    ASSERT_TRUE(collected.error.has_value()) << "a body shorter than announced is a failure, not an ending";
    // Without a stop event a caller cannot take the cut-off text for a complete answer.
    for (const auto& event : collected.events) {
        EXPECT_EQ(event.as<ProviderEvent::Stop>(), nullptr);
    }
    EXPECT_FALSE(collected.error->contains(QStringLiteral("sk-test-secret")));
}
