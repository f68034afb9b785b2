// Folding server-sent events into provider events.
#include "QA/AnthropicSSEAccumulator.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// The result of folding a list of payloads: the events emitted and, if a payload was refused, the
// error that ended the folding.
struct Folded {
    QList<ProviderEvent> events;
    std::optional<QString> error;
};

// Feeds the payloads one by one to a fresh accumulator, so no state carries over between calls. It
// stops at the first error, and the events emitted before it are kept.
Folded fold(const QStringList& lines)
{
    Folded folded;
    AnthropicSSEAccumulator accumulator([&](const ProviderEvent& event) { folded.events.append(event); });
    for (const QString& line : lines) {
        // handle() returns either success or an error text. Events do not come back through it but
        // through the callback given to the constructor.
        if (const auto handled = accumulator.handle(line); !handled) {
            folded.error = handled.error();
            break;
        }
    }
    return folded;
}

} // namespace

TEST(AnthropicSSEAccumulator, TextTurnWithCumulativeUsage)
{
    // Each line is the bare JSON of one event. Output usage is cumulative, so the later 5 replaces
    // the earlier 1 and does not make 6, while the input count of 10 stays from the start. The
    // empty delta in the middle gives no event.
    const Folded folded = fold({
        R"({"type":"message_start","message":{"usage":{"input_tokens":10,"output_tokens":1}}})",
        R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})",
        R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Hel"}})",
        R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":""}})",
        R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"lo"}})",
        R"({"type":"content_block_stop","index":0})",
        R"({"type":"message_delta","delta":{"stop_reason":"end_turn"},"usage":{"output_tokens":5}})",
        R"({"type":"message_stop"})",
    });
    EXPECT_EQ(folded.error, std::nullopt);
    EXPECT_EQ(folded.events,
        (QList<ProviderEvent> { ProviderEvent::textDelta(QStringLiteral("Hel")),
            ProviderEvent::textDelta(QStringLiteral("lo")),
            ProviderEvent::stop(StopReason::endTurn(), ProviderUsage { 10, 5, 0, 0 }) }));
}

TEST(AnthropicSSEAccumulator, ToolInputGatheredAcrossPieces)
{
    // Pieces are gathered per block and parsed only at the block's stop: {"patt and ern": "Dana"}
    // are no valid JSON alone but form an object together. The second tool gets no pieces and the
    // third only the broken text [1, 2; both still give a call, with an empty object as input.
    const Folded folded = fold({
        R"({"type":"content_block_start","index":2,"content_block":{"type":"tool_use","id":"t1","name":"grep","input":{}}})",
        R"({"type":"content_block_delta","index":2,"delta":{"type":"input_json_delta","partial_json":"{\"patt"}})",
        R"({"type":"content_block_delta","index":2,"delta":{"type":"input_json_delta","partial_json":"ern\": \"Dana\"}"}})",
        R"({"type":"content_block_stop","index":2})",
        R"({"type":"content_block_start","index":3,"content_block":{"type":"tool_use","id":"t2","name":"list_dir","input":{}}})",
        R"({"type":"content_block_stop","index":3})",
        R"({"type":"content_block_start","index":4,"content_block":{"type":"tool_use","id":"t3","name":"read_file","input":{}}})",
        R"({"type":"content_block_delta","index":4,"delta":{"type":"input_json_delta","partial_json":"[1, 2"}})",
        R"({"type":"content_block_stop","index":4})",
        R"({"type":"message_stop"})",
    });
    EXPECT_EQ(folded.error, std::nullopt);
    // No message_delta was sent, so there is no stop reason to report. The stop event is still
    // emitted at message_stop, with a reason that says so and zero usage.
    EXPECT_EQ(folded.events,
        (QList<ProviderEvent> {
            ProviderEvent::toolUse(QStringLiteral("t1"), QStringLiteral("grep"),
                QJsonObject { { QStringLiteral("pattern"), QStringLiteral("Dana") } }),
            ProviderEvent::toolUse(QStringLiteral("t2"), QStringLiteral("list_dir"), QJsonObject()),
            ProviderEvent::toolUse(QStringLiteral("t3"), QStringLiteral("read_file"), QJsonObject()),
            ProviderEvent::stop(StopReason::other(QStringLiteral("missing_stop_reason")), ProviderUsage {}),
        }));
}

TEST(AnthropicSSEAccumulator, MalformedAndErrorPayloads)
{
    // The payload is 202 characters long and is an array, not an object. The error quotes only its
    // first 120 characters, the bracket and 119 digits, so a huge payload cannot blow up the
    // message.
    const QString array = QStringLiteral("[") + QString(200, QLatin1Char('1')) + QStringLiteral("]");
    // There are two kinds of failure. A payload that is no object or has no type is malformed and
    // gets quoted; a well-formed error event passes on its own message, or a fixed text when
    // "error" is not an object holding one.
    const struct {
        QString data;
        QString expected;
    } cases[] = {
        { array, QStringLiteral("Stream error: malformed SSE payload: ") + array.left(120) },
        { QStringLiteral(R"({"kind":"x"})"), QStringLiteral("Stream error: malformed SSE payload: {\"kind\":\"x\"}") },
        { QStringLiteral(R"({"type":"error","error":{"message":"Overloaded"}})"),
            QStringLiteral("Stream error: Overloaded") },
        { QStringLiteral(R"({"type":"error","error":"boom"})"), QStringLiteral("Stream error: unknown stream error") },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fold({ c.data }).error, c.expected) << c.data.toStdString();
    }
    // Only the presence of an error is checked for text that is not JSON, not its wording.
    EXPECT_TRUE(fold({ QStringLiteral("{not json") }).error.has_value());
    // Pings, unknown event types and the stop of a block that never started are skipped without an
    // error, so new kinds of events on the wire do not break a running stream.
    const Folded ignored
        = fold({ QStringLiteral(R"({"type":"ping"})"), QStringLiteral(R"({"type":"future_event","x":1})"),
            QStringLiteral(R"({"type":"content_block_stop","index":0})") });
    EXPECT_EQ(ignored.error, std::nullopt);
    EXPECT_TRUE(ignored.events.isEmpty());
}

TEST(AnthropicSSEAccumulator, StopReasonsFromTheWire)
{
    EXPECT_EQ(AnthropicSSEAccumulator::parseStopReason(QStringLiteral("end_turn")), StopReason::endTurn());
    EXPECT_EQ(AnthropicSSEAccumulator::parseStopReason(QStringLiteral("tool_use")), StopReason::toolUse());
    EXPECT_EQ(AnthropicSSEAccumulator::parseStopReason(QStringLiteral("max_tokens")), StopReason::maxTokens());
    // A text that matches no known reason is kept word for word in other(), so the caller can
    // still see what was sent.
    EXPECT_EQ(AnthropicSSEAccumulator::parseStopReason(QStringLiteral("missing_stop_reason")),
        StopReason::other(QStringLiteral("missing_stop_reason")));
    // Two other() reasons are equal only if their texts are. The check below shows that the kind
    // counts as well: an empty other() is not the same as a normal end of turn.
    EXPECT_NE(StopReason::other(QStringLiteral("a")), StopReason::other(QStringLiteral("b")));
    EXPECT_NE(StopReason::other(QString()), StopReason::endTurn());
}
