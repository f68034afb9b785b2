// The agent tool loop over a scripted provider.
#include "QA/MeetingQAAgent.h"

#include "support/EventLoop.h"
#include "support/QtPrinters.h"
#include "support/ScriptedLLMProvider.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <stop_token>

namespace {

using Turn = ScriptedLLMProvider::Turn;

// The id doubles as the tool's input, so the echo tool's output tells which call it belongs to: id
// "2" comes back as "echo 2".
ProviderEvent use(const QString& id, const QString& name = QStringLiteral("echo"))
{
    return ProviderEvent::toolUse(id, name, QJsonObject { { QStringLiteral("value"), id } });
}

ProviderEvent stop(const StopReason& reason, qint64 input = 0, qint64 output = 0)
{
    return ProviderEvent::stop(reason, ProviderUsage { input, output, 0, 0 });
}

// The echo handler captures this, so a rig must outlive the agents it makes. The tests declare the
// rig first, and locals are destroyed in reverse order.
struct Rig {
    std::shared_ptr<ScriptedLLMProvider> provider = std::make_shared<ScriptedLLMProvider>();
    QStringList toolRuns;

    // Builds an agent with two working tools, "echo" and "fail". The list of tool definitions
    // stays empty because the scripted provider decides which calls come; the agent finds handlers
    // by name.
    std::shared_ptr<MeetingQAAgent> agent(int maxIterations = 200)
    {
        QHash<QString, MeetingQAAgent::ToolHandler> handlers;
        // done is called before the handler returns, so the agent has to cope with a result that
        // arrives while it is still starting the tool.
        handlers.insert(QStringLiteral("echo"), [this](const QJsonObject& input, auto done) {
            toolRuns.append(input.value(QStringLiteral("value")).toString());
            done(QStringLiteral("echo ") + input.value(QStringLiteral("value")).toString());
        });
        // A handler reports failure by passing std::unexpected to the same callback that takes a
        // result.
        handlers.insert(QStringLiteral("fail"),
            [](const QJsonObject&, auto done) { done(std::unexpected(QStringLiteral("it broke"))); });
        // The two summary functions return fixed patterns, "in:" with the name and "out:" with the
        // name and error flag. A trace thus shows which summary was used and whether the agent
        // took the result for an error.
        return std::make_shared<MeetingQAAgent>(
            provider, AgentBackend::claude(ClaudeAPIModel::sonnet), QStringLiteral("system"), handlers,
            QList<LLMTool> {},
            [](const QString& name, const QJsonObject&) -> QString { return QStringLiteral("in:") + name; },
            [](const QString& name, const QString&, bool isError) {
                return QStringLiteral("out:%1:%2")
                    .arg(name, isError ? QStringLiteral("true") : QStringLiteral("false"));
            },
            maxIterations);
    }
};

struct Trace {
    QList<QAEvent> events;
    int finishes = 0;

    // Flattens the events into one text each, so that a test compares kind, content and order in a
    // single list. A usage line holds just the token counts; cost and model name have to be
    // checked on the event itself.
    QStringList lines() const
    {
        QStringList out;
        for (const auto& event : events) {
            if (const auto* e = event.as<QAEvent::Status>()) {
                out.append(QStringLiteral("status ") + e->text);
            } else if (const auto* e = event.as<QAEvent::ToolCall>()) {
                out.append(QStringLiteral("call %1 %2 %3").arg(e->id, e->name, e->inputSummary));
            } else if (const auto* e = event.as<QAEvent::ToolResult>()) {
                out.append(QStringLiteral("result %1 %2 %3").arg(e->id, e->summary, e->fullOutput));
            } else if (const auto* e = event.as<QAEvent::Text>()) {
                out.append(QStringLiteral("text ") + e->text);
            } else if (const auto* e = event.as<QAEvent::Usage>()) {
                out.append(QStringLiteral("usage %1/%2").arg(e->usage.inputTokens).arg(e->usage.outputTokens));
            } else if (const auto* e = event.as<QAEvent::Error>()) {
                out.append(QStringLiteral("error ") + e->message);
            }
        }
        return out;
    }
};

// Asks one fixed question and collects the run. The agent comes by reference, so the caller keeps
// it alive: in runToEnd(rig.agent()) the temporary lasts until the call returns. That matters
// because a run whose agent is gone ends without events.
Trace runToEnd(const std::shared_ptr<MeetingQAAgent>& agent, std::stop_token stop = {})
{
    Trace trace;
    auto stream = agent->ask(QStringLiteral("Who is Dana?"), stop);
    stream->setHandlers([&](const QAEvent& event) { trace.events.append(event); },
        [&](const std::optional<QString>& error) {
            // Problems in a run are reported as error events, so the stream itself must finish
            // without an error, even for a failed model call.
            EXPECT_EQ(error, std::nullopt);
            ++trace.finishes;
        });
    EXPECT_TRUE(spinUntil([&] { return trace.finishes > 0; }));
    // The first finish ends the wait; draining the loop afterwards lets a second one show up in
    // the count.
    drainEvents();
    EXPECT_EQ(trace.finishes, 1);
    return trace;
}

} // namespace

// With no tool call there is nothing to send back, so one model call is enough. The provider gets
// the system text apart from the messages, which hold just the question.
TEST(MeetingQAAgent, DirectAnswerEndsAfterOneTurn)
{
    Rig rig;
    rig.provider->turns = { ScriptedLLMProvider::textTurn(QStringLiteral("Dana leads platform."), 40, 7) };
    const Trace trace = runToEnd(rig.agent());
    EXPECT_EQ(
        trace.lines(), (QStringList { QStringLiteral("text Dana leads platform."), QStringLiteral("usage 40/7") }));
    ASSERT_EQ(rig.provider->calls.size(), 1);
    EXPECT_EQ(rig.provider->calls[0].system, QStringLiteral("system"));
    EXPECT_EQ(
        rig.provider->calls[0].messages, QList<LLMMessage> { LLMMessage::userText(QStringLiteral("Who is Dana?")) });
}

// Covers both sides of a tool round: what the listener sees and what the model is sent next.
TEST(MeetingQAAgent, ToolCallsRunInOrderAndGoBackAsOneMessage)
{
    Rig rig;
    rig.provider->turns = {
        Turn { { ProviderEvent::textDelta(QStringLiteral("Looking.")), use(QStringLiteral("1")),
            use(QStringLiteral("2")), stop(StopReason::toolUse(), 100, 10) } },
        Turn { { ProviderEvent::textDelta(QStringLiteral("Done.")), stop(StopReason::endTurn(), 50, 5) } },
    };
    const Trace trace = runToEnd(rig.agent());
    // Usage is reported when a model turn ends, ahead of its tools, and each call is followed by
    // its result before the next call starts. The counts are running totals: 100 + 50 input and 10
    // + 5 output tokens give 150/15.
    EXPECT_EQ(trace.lines(),
        (QStringList {
            QStringLiteral("text Looking."),
            QStringLiteral("usage 100/10"),
            QStringLiteral("call 1 echo in:echo"),
            QStringLiteral("result 1 out:echo:false echo 1"),
            QStringLiteral("call 2 echo in:echo"),
            QStringLiteral("result 2 out:echo:false echo 2"),
            QStringLiteral("text Done."),
            QStringLiteral("usage 150/15"),
        }));
    ASSERT_EQ(rig.provider->calls.size(), 2);
    const QList<LLMMessage>& sent = rig.provider->calls[1].messages;
    // The second request repeats the whole conversation: the question, the assistant's turn and
    // the tool results.
    ASSERT_EQ(sent.size(), 3);
    // The assistant's turn is rebuilt from the streamed events, with its text first and then both
    // calls in the order they came.
    EXPECT_EQ(sent[1],
        (LLMMessage { LLMMessage::Role::assistant,
            { LLMContentBlock::text(QStringLiteral("Looking.")),
                LLMContentBlock::toolUse(QStringLiteral("1"), QStringLiteral("echo"),
                    QJsonObject { { QStringLiteral("value"), QStringLiteral("1") } }),
                LLMContentBlock::toolUse(QStringLiteral("2"), QStringLiteral("echo"),
                    QJsonObject { { QStringLiteral("value"), QStringLiteral("2") } }) } }));
    // Both results travel in one user message, in call order, each tied to its call by id. They
    // carry the full output, "echo 1", and not the "out:" summary made for display.
    EXPECT_EQ(sent[2],
        (LLMMessage { LLMMessage::Role::user,
            { LLMContentBlock::toolResult(QStringLiteral("1"), QStringLiteral("echo 1"), false),
                LLMContentBlock::toolResult(QStringLiteral("2"), QStringLiteral("echo 2"), false) } }));
    // The second usage is priced on the totals.
    const auto* last = trace.events.last().as<QAEvent::Usage>();
    // as gives null when the event is of another kind, so this has to stop the test before the
    // pointer is used.
    ASSERT_NE(last, nullptr);
    // The expected price comes from the same backend applied to the totals, so a change of prices
    // does not break the test, but pricing just the last turn (50 and 5) would.
    EXPECT_DOUBLE_EQ(last->usage.estimatedCostUSD,
        AgentBackend::claude(ClaudeAPIModel::sonnet).estimatedCostUSD(ProviderUsage { 150, 15, 0, 0 }));
    EXPECT_EQ(last->usage.modelDisplayName, QStringLiteral("Sonnet 4.6"));
    EXPECT_FALSE(last->usage.isLocal);
}

// A tool that fails and a tool without a handler are treated alike: the model gets the message as
// an error result and may react to it, so the run makes a second call and does not stop.
TEST(MeetingQAAgent, FailedAndUnknownToolsAreErrorResultsAndTheLoopGoesOn)
{
    Rig rig;
    rig.provider->turns = {
        Turn { { use(QStringLiteral("a"), QStringLiteral("fail")),
            use(QStringLiteral("b"), QStringLiteral("get_weather")), stop(StopReason::toolUse()) } },
        ScriptedLLMProvider::textTurn(QStringLiteral("ok")),
    };
    const Trace trace = runToEnd(rig.agent());
    EXPECT_TRUE(trace.lines().contains(QStringLiteral("result a out:fail:true it broke")));
    EXPECT_TRUE(trace.lines().contains(QStringLiteral("result b out:get_weather:true Unknown tool: get_weather")));
    ASSERT_EQ(rig.provider->calls.size(), 2);
    // Results keep the order of the calls, so the unknown tool, called second, is at index 1. The
    // error flag must reach the model too, not just the display.
    EXPECT_EQ(rig.provider->calls[1].messages.last().content[1],
        LLMContentBlock::toolResult(QStringLiteral("b"), QStringLiteral("Unknown tool: get_weather"), true));
}

// The second turn ends without any text after a tool has run, so the agent asks once more for an
// answer. The third call gets the silent turn again, and the run must then end and not ask
// forever.
TEST(MeetingQAAgent, SilentEndAfterToolsGetsOneSynthesisTurn)
{
    Rig rig;
    rig.provider->turns = {
        Turn { { use(QStringLiteral("1")), stop(StopReason::toolUse()) } },
        Turn { { stop(StopReason::endTurn()) } },
    };
    const Trace trace = runToEnd(rig.agent());
    EXPECT_EQ(rig.provider->calls.size(), 3) << "one synthesis turn, and no second one";
    EXPECT_EQ(trace.lines().count(QStringLiteral("status Synthesizing answer from tool results…")), 1);
    // The request for an answer goes in as a user message at the end, after the tool results it
    // refers to.
    EXPECT_EQ(rig.provider->calls[2].messages.last(), LLMMessage::userText(MeetingQAAgent::synthesisRequest()));
}

TEST(MeetingQAAgent, EndingsOfARun)
{
    // Each case gives the script, the iteration cap, the number of model calls expected and the
    // last event. Where a run makes more calls than there are turns, the last turn is given again:
    // one tool turn under a cap of 3 yields 3 calls.
    const struct {
        const char* name;
        // The extra request for an answer counts against the cap as well. With a cap of 2, a tool
        // turn and a silent turn use it up, so the run ends with the cap status after 2 calls.
        int cap;
        QList<Turn> turns;
        int calls;
        // Only the last event is compared, since text or usage may come before it. A turn that
        // stops for tools but names none ends normally with its usage, because there is nothing to
        // run and nothing to send back.
        QString last;
    } cases[] = {
        { "cap with a tool call every turn", 3, { Turn { { use(QStringLiteral("x")), stop(StopReason::toolUse()) } } },
            3, QStringLiteral("status Hit iteration cap of 3") },
        { "synthesis past the cap", 2,
            { Turn { { use(QStringLiteral("x")), stop(StopReason::toolUse()) } },
                Turn { { stop(StopReason::endTurn()) } } },
            2, QStringLiteral("status Hit iteration cap of 2") },
        { "no stop event", 200, { Turn { { ProviderEvent::textDelta(QStringLiteral("partial")) } } }, 1,
            QStringLiteral("error Unexpected stop reason: missing") },
        { "cut at the token limit", 200,
            { Turn { { ProviderEvent::textDelta(QStringLiteral("par")), stop(StopReason::maxTokens()) } } }, 1,
            QStringLiteral("error Model hit max_tokens before finishing.") },
        { "other reason", 200, { Turn { { stop(StopReason::other(QStringLiteral("refusal"))) } } }, 1,
            QStringLiteral("error Unexpected stop reason: refusal") },
        { "failed model call", 200,
            { Turn { { ProviderEvent::textDelta(QStringLiteral("a")) }, QStringLiteral("Stream error: Overloaded") } },
            1, QStringLiteral("error Stream error: Overloaded") },
        { "tool_use without tools", 200, { Turn { { stop(StopReason::toolUse()) } } }, 1, QStringLiteral("usage 0/0") },
    };
    for (const auto& c : cases) {
        // A new rig for each case, because the provider's list of calls would otherwise carry over
        // into the next count.
        Rig rig;
        rig.provider->turns = c.turns;
        const Trace trace = runToEnd(rig.agent(c.cap));
        EXPECT_EQ(rig.provider->calls.size(), c.calls) << c.name;
        // last() needs a non-empty list. A failure here leaves the whole test, so the remaining
        // cases are not run.
        ASSERT_FALSE(trace.events.isEmpty()) << c.name;
        EXPECT_EQ(trace.lines().last(), c.last) << c.name;
    }
}

// The stop is requested from within the handler for the first text, while the second is still to
// come. "two" must not be delivered and no usage follows; the run closes with the Stopped status.
TEST(MeetingQAAgent, StopWhileStreamingEndsWithStopped)
{
    Rig rig;
    rig.provider->turns = { Turn { { ProviderEvent::textDelta(QStringLiteral("one")),
        ProviderEvent::textDelta(QStringLiteral("two")), stop(StopReason::endTurn()) } } };
    // Held in a variable because the run lasts beyond the ask call; with the agent released, the
    // stream would finish without the Stopped status.
    const auto agent = rig.agent();
    std::stop_source stopper;
    Trace trace;
    auto stream = agent->ask(QStringLiteral("q"), stopper.get_token());
    stream->setHandlers(
        [&](const QAEvent& event) {
            trace.events.append(event);
            if (event.as<QAEvent::Text>()) {
                // request_stop runs the registered stop callbacks on this thread before it
                // returns, so the agent must bear being stopped in the middle of delivering an
                // event.
                stopper.request_stop();
            }
        },
        [&](const std::optional<QString>&) { ++trace.finishes; });
    ASSERT_TRUE(spinUntil([&] { return trace.finishes > 0; }));
    drainEvents();
    EXPECT_EQ(trace.lines(), (QStringList { QStringLiteral("text one"), QStringLiteral("status Stopped") }));
    EXPECT_EQ(trace.finishes, 1);
}

// Here the model has been called but has sent nothing yet, so the agent can't notice the stop at
// the next event; it has to end the run by itself.
TEST(MeetingQAAgent, StopWhileWaitingForTheModelCancelsItsReply)
{
    Rig rig;
    // The last value holds the reply back until release() is called. The middle one is the error
    // to finish with, here none.
    rig.provider->turns = { Turn { { ProviderEvent::textDelta(QStringLiteral("late")) }, std::nullopt, true } };
    const auto agent = rig.agent();
    std::stop_source stopper;
    Trace trace;
    auto stream = agent->ask(QStringLiteral("q"), stopper.get_token());
    stream->setHandlers([&](const QAEvent& event) { trace.events.append(event); },
        [&](const std::optional<QString>&) { ++trace.finishes; });
    // Waits until the model has been called; a stop before that would test a run that had not
    // reached the provider.
    ASSERT_TRUE(spinUntil([&] { return rig.provider->calls.size() == 1; }));
    stopper.request_stop();
    ASSERT_TRUE(spinUntil([&] { return trace.finishes > 0; }));
    // Released after the run has finished, so the "late" text gets its chance to arrive and must
    // not show up in the trace.
    rig.provider->release();
    drainEvents();
    EXPECT_EQ(trace.lines(), QStringList { QStringLiteral("status Stopped") });
    // Ending the run is not enough: the provider's stream has to be cancelled too, or the model
    // would go on working for nobody.
    EXPECT_EQ(rig.provider->cancelledStreams, 1);
}

// The agent is released before the event loop runs. The stream must still finish, or its listener
// would wait forever, and the provider must not be called.
TEST(MeetingQAAgent, ReleasedAgentEndsWithoutEvents)
{
    Rig rig;
    rig.provider->turns = { ScriptedLLMProvider::textTurn(QStringLiteral("never")) };
    auto agent = rig.agent();
    auto stream = agent->ask(QStringLiteral("q"));
    // Drops the last reference. This works as a test because ask puts off its first model call to
    // the event loop and the pending run does not keep the agent alive.
    agent.reset();
    QList<QAEvent> events;
    int finishes = 0;
    stream->setHandlers(
        [&](const QAEvent& event) { events.append(event); }, [&](const std::optional<QString>&) { ++finishes; });
    ASSERT_TRUE(spinUntil([&] { return finishes > 0; }));
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(rig.provider->calls.isEmpty());
}

// The argument adds the search tool, which goes in front of the others. The order is compared as
// well, since the definitions are listed for the model as they stand.
TEST(MeetingQAAgent, ToolDefinitionsAndSummaries)
{
    QStringList names;
    for (const auto& tool : MeetingQAAgent::qaToolDefinitions(false)) {
        names.append(tool.name);
    }
    EXPECT_EQ(names, (QStringList { QStringLiteral("grep"), QStringLiteral("read_file"), QStringLiteral("list_dir") }));
    const auto withSearch = MeetingQAAgent::qaToolDefinitions(true);
    ASSERT_EQ(withSearch.size(), 4);
    EXPECT_EQ(withSearch[0].name, QStringLiteral("search"));
    // Index 0 is grep just because search is left out here.
    const QJsonObject grep = MeetingQAAgent::qaToolDefinitions(false)[0].inputSchema;
    EXPECT_EQ(grep.value(QStringLiteral("required")).toArray(), QJsonArray { QStringLiteral("pattern") });
    // The schema states 50 as the default and 200 as the maximum. The tool itself has to hold to
    // these limits as well, since a model may ask for more.
    const QJsonObject maxResults
        = grep.value(QStringLiteral("properties")).toObject().value(QStringLiteral("max_results")).toObject();
    EXPECT_EQ(maxResults.value(QStringLiteral("default")).toInt(), 50);
    EXPECT_EQ(maxResults.value(QStringLiteral("maximum")).toInt(), 200);
    // A property without a description must leave the key out and not carry an empty one.
    EXPECT_FALSE(maxResults.contains(QStringLiteral("description")));
    // The doubled backslash is C++ escaping; the model reads \b with a single one.
    EXPECT_TRUE(grep.value(QStringLiteral("properties"))
                    .toObject()
                    .value(QStringLiteral("pattern"))
                    .toObject()
                    .value(QStringLiteral("description"))
                    .toString()
                    .contains(QStringLiteral("\\b for word")));

    // Summaries show the values that will apply, so read_file without offset and limit reads
    // "offset=1 limit=200". A missing path becomes "?" there, an empty one is dropped for grep and
    // becomes "(root)" for list_dir. A name without a summary, such as write_file, gives empty
    // text.
    const struct {
        QString name;
        QJsonObject input;
        QString summary;
    } cases[] = {
        { QStringLiteral("grep"), { { QStringLiteral("pattern"), QStringLiteral("budget") } },
            QStringLiteral("pattern=\"budget\"") },
        { QStringLiteral("grep"),
            { { QStringLiteral("pattern"), QStringLiteral("budget") },
                { QStringLiteral("path"), QStringLiteral("2024-05-02") } },
            QStringLiteral("pattern=\"budget\", path=\"2024-05-02\"") },
        { QStringLiteral("grep"),
            { { QStringLiteral("pattern"), QStringLiteral("b") }, { QStringLiteral("path"), QString() } },
            QStringLiteral("pattern=\"b\"") },
        { QStringLiteral("read_file"), { { QStringLiteral("path"), QStringLiteral("a.md") } },
            QStringLiteral("a.md offset=1 limit=200") },
        { QStringLiteral("read_file"), { { QStringLiteral("offset"), 5 }, { QStringLiteral("limit"), 9 } },
            QStringLiteral("? offset=5 limit=9") },
        { QStringLiteral("list_dir"), { { QStringLiteral("path"), QString() } }, QStringLiteral("(root)") },
        { QStringLiteral("list_dir"), { { QStringLiteral("path"), QStringLiteral("2024-05-02") } },
            QStringLiteral("2024-05-02") },
        { QStringLiteral("search"), { { QStringLiteral("query"), QStringLiteral("robots") } },
            QStringLiteral("query=\"robots\"") },
        { QStringLiteral("write_file"), { { QStringLiteral("path"), QStringLiteral("x.md") } }, QString() },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MeetingQAAgent::summarizeQAInput(c.name, c.input), c.summary);
    }
}
