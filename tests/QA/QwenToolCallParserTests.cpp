// The local model's output split into answer text and tool calls, whatever the chunking.
#include "QA/QwenToolCallParser.h"

#include "support/QtPrinters.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

using Output = QwenToolCallParser::Output;

// Outputs as readable lines, neighbouring texts joined: "text:…" or "call:name {input}".
QStringList rendered(const QList<Output>& outputs)
{
    // Joining hides where the parser cut its text, so results for different chunkings can be
    // compared. Text on either side of a call stays apart, which keeps the order visible.
    QStringList lines;
    for (const Output& output : outputs) {
        if (const auto* text = output.as<Output::Text>()) {
            if (!lines.isEmpty() && lines.last().startsWith(u"text:")) {
                lines.last() += text->text;
            } else {
                lines << u"text:" + text->text;
            }
        } else {
            // Whatever is not text is taken for a call without a check, so a third kind of output
            // would need its own branch here.
            const auto* call = output.as<Output::ToolCall>();
            lines << u"call:" + call->name + u' '
                    + QString::fromUtf8(QJsonDocument(call->input).toJson(QJsonDocument::Compact));
        }
    }
    return lines;
}

// Feeds the chunks to one parser and adds what finish() still gives out, such as a partial tag
// held back at the end. The state check is an EXPECT because the ASSERT macros cannot be used in a
// function that returns a value.
QList<Output> parse(const QStringList& chunks)
{
    QwenToolCallParser parser;
    QList<Output> outputs;
    for (const QString& chunk : chunks) {
        outputs += parser.consume(chunk);
    }
    outputs += parser.finish();
    EXPECT_EQ(parser.state(), QwenToolCallParser::State::text);
    return outputs;
}

// Text, a reasoning block, two calls (the second spread over lines) and a broken call.
const QString mixedOutput = QStringLiteral(
    "Let me check. <think>the user wants <b>grep</b></think>Searching now."
    "<tool_call>{\"name\": \"grep\", \"arguments\": {\"pattern\": \"budget <2024\"}}</tool_call>"
    " and <tool_call>\n{\"name\":\"read_file\",\"arguments\":{\"path\":\"2024-05-01/a.md\"}}\n</tool_call>"
    "<tool_call>{\"name\": grep}</tool_call> 3 < 4 \u00e9\u0301 done");

// The reasoning block disappears, its inner tags included, and the texts around it join. The
// broken call comes back as written and joins the text after it, while the "<" in "budget <2024"
// stays part of the argument.
const QStringList mixedExpected {
    QStringLiteral("text:Let me check. Searching now."),
    QStringLiteral("call:grep {\"pattern\":\"budget <2024\"}"),
    QStringLiteral("text: and "),
    QStringLiteral("call:read_file {\"path\":\"2024-05-01/a.md\"}"),
    QStringLiteral("text:<tool_call>{\"name\": grep}</tool_call> 3 < 4 \u00e9\u0301 done"),
};

} // namespace

TEST(QwenToolCallParser, TheSameOutputWholeSplitAnywhereOrOneCharacterAtATime)
{
    EXPECT_EQ(rendered(parse({ mixedOutput })), mixedExpected);
    // The cuts run from 1 to size - 1, so both chunks hold something and each tag is split at each
    // of its inner positions.
    for (qsizetype cut = 1; cut < mixedOutput.size(); ++cut) {
        EXPECT_EQ(rendered(parse({ mixedOutput.left(cut), mixedOutput.mid(cut) })), mixedExpected) << "cut at " << cut;
    }
    QStringList characters;
    // A QChar is one UTF-16 unit, so the accented letter and the combining accent after it arrive
    // in separate chunks.
    for (const QChar c : mixedOutput) {
        characters << QString(c);
    }
    EXPECT_EQ(rendered(parse(characters)), mixedExpected);
}

TEST(QwenToolCallParser, EdgeCases)
{
    struct Case {
        const char* what;
        QStringList chunks;
        QStringList expected;
    };
    // An unfinished call or tag is given back as text, but an unfinished reasoning block is
    // dropped. Arguments that are missing or not an object become {}, while a name that is not a
    // string turns the whole call back into text. In "<<tool_call>x" the second "<" ends the
    // partial tag without starting another, so no call is opened.
    const QList<Case> cases {
        { "a < that starts no tag splits the text there", { QStringLiteral("a < b") },
            { QStringLiteral("text:a "), QStringLiteral("text:< b") } },
        { "a < breaking a partial tag opens none", { QStringLiteral("<<tool_call>x") },
            { QStringLiteral("text:<<tool_call>x") } },
        { "an opening tag split between chunks",
            { QStringLiteral("<tool_"), QStringLiteral("call>{\"name\":\"grep\",\"arguments\":{}}</tool_call>") },
            { QStringLiteral("call:grep {}") } },
        { "arguments given as a list",
            { QStringLiteral("<tool_call>{\"name\":\"grep\",\"arguments\":[1,2]}</tool_call>") },
            { QStringLiteral("call:grep {}") } },
        { "no arguments", { QStringLiteral("<tool_call>{\"name\":\"grep\"}</tool_call>") },
            { QStringLiteral("call:grep {}") } },
        { "a body that is not JSON comes out as written", { QStringLiteral("<tool_call> oops </tool_call>") },
            { QStringLiteral("text:<tool_call> oops </tool_call>") } },
        { "a name that is not text", { QStringLiteral("<tool_call>{\"name\":3}</tool_call>") },
            { QStringLiteral("text:<tool_call>{\"name\":3}</tool_call>") } },
        { "an unterminated opening tag", { QStringLiteral("see <tool_ca") },
            { QStringLiteral("text:see "), QStringLiteral("text:<tool_ca") } },
        { "an unterminated call", { QStringLiteral("<tool_call>{\"name\"") },
            { QStringLiteral("text:<tool_call>{\"name\"") } },
        { "an unterminated closing tag", { QStringLiteral("<tool_call>{}</tool") },
            { QStringLiteral("text:<tool_call>{}</tool") } },
        { "a reasoning block then the answer",
            { QStringLiteral("<think>plan"), QStringLiteral("</thi"), QStringLiteral("nk>Answer") },
            { QStringLiteral("text:Answer") } },
        { "a stream ending inside a reasoning block", { QStringLiteral("Hi <think>still thinking </thi") },
            { QStringLiteral("text:Hi ") } },
        { "a < inside a call body that is no closing tag",
            { QStringLiteral("<tool_call>{\"name\":\"a<b\"}</tool_call>") }, { QStringLiteral("call:a<b {}") } },
    };
    for (const Case& c : cases) {
        QStringList lines;
        QwenToolCallParser parser;
        for (const QString& chunk : c.chunks) {
            for (const Output& output : parser.consume(chunk)) {
                // Outputs are rendered one at a time so that neighbouring texts are not joined: "a
                // < b" must show up as two lines, "a " and "< b".
                lines << rendered({ output });
            }
        }
        for (const Output& output : parser.finish()) {
            lines << rendered({ output });
        }
        EXPECT_EQ(lines, c.expected) << c.what;
    }
}

TEST(QwenToolCallParser, OutputsCompareByTextOrNameOnly)
{
    // Calls with different input count as equal, so comparing outputs directly says nothing about
    // the arguments. The tests above compare rendered lines, which include them.
    EXPECT_EQ(Output::toolCall(QStringLiteral("grep"), { { QStringLiteral("a"), 1 } }),
        Output::toolCall(QStringLiteral("grep"), {}));
    EXPECT_FALSE(Output::toolCall(QStringLiteral("grep"), {}) == Output::toolCall(QStringLiteral("read"), {}));
    EXPECT_FALSE(Output::text(QStringLiteral("grep")) == Output::toolCall(QStringLiteral("grep"), {}));
    EXPECT_EQ(Output::text(QStringLiteral("x")), Output::text(QStringLiteral("x")));
}

TEST(QwenToolCallParser, FinishLeavesTheParserAsNew)
{
    QwenToolCallParser parser;
    parser.consume(QStringLiteral("<tool_call>{\"name\""));
    EXPECT_EQ(parser.state(), QwenToolCallParser::State::toolCall);
    // The leftover output is ignored here; what matters is the reset. Without it "plain" would be
    // added to the open call's body and not come out as text.
    parser.finish();
    EXPECT_EQ(rendered(parser.consume(QStringLiteral("plain"))), QStringList { QStringLiteral("text:plain") });
}
