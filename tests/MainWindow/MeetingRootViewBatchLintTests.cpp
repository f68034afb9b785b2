// The lint pass at the end of a batch: one lint-only question through the window's question
// closure, its stream written into the batch's run as the call "Lint generated pages".
#include "GenerationFlowsTestSupport.h"

#include "App/QuestionRoad.h"
#include "Support/GraphemeClusters.h"

#include <gtest/gtest.h>

using namespace flowtest;

namespace {

// Calls the lint directly on a run made by hand, so no sources, reviews or batch are involved. The
// run collects statuses and the console output, the stop source plays the user's Stop, and the
// producer feeds events when a test wants to time them itself.
class MeetingRootViewBatchLint : public FlowsFixture {
protected:
    std::shared_ptr<WikiGenerationRun> run
        = std::make_shared<WikiGenerationRun>(QStringLiteral("Next 1 sources"), archive(), 1, 2);
    std::stop_source stop;
    EventStream<QAEvent>::Continuation producer;

    // Uses EXPECT because gtest's ASSERT macros return without a value and cannot stand in a
    // function that returns one.
    WikiGenerationFlows::LintOutcome lint()
    {
        QFuture<WikiGenerationFlows::LintOutcome> outcome = flows.runSecondBrainLintForBatch(run, stop.get_token());
        EXPECT_TRUE(spinUntil([&] { return outcome.isFinished(); }));
        return outcome.result();
    }
    // The lint over a question stream the test feeds through `producer`.
    QFuture<WikiGenerationFlows::LintOutcome> lintFedByHand()
    {
        // The continuation is stored when the lint asks its question. Tests yield as soon as this
        // method returns, so they depend on the question being asked during the call below, before
        // control comes back.
        state.onAskQuestion = [this](const QString&, const QList<QAHistoryTurn>&) {
            return EventStream<QAEvent>::make(
                [this](EventStream<QAEvent>&, EventStream<QAEvent>::Continuation c) { producer = c; });
        };
        return flows.runSecondBrainLintForBatch(run, stop.get_token());
    }
    std::shared_ptr<QStringList> recordStatuses() const
    {
        auto statuses = std::make_shared<QStringList>();
        // The lambda holds a plain pointer. A shared one would be kept by the run's own connection
        // and the run would never be freed, while the plain one cannot outlive the run, which is
        // also the connection's context.
        QObject::connect(run.get(), &WikiGenerationRun::statusChanged, run.get(),
            [statuses, r = run.get()] { *statuses << r->status(); });
        return statuses;
    }
};

TEST_F(MeetingRootViewBatchLint, WithoutTheQuestionClosureTheLintIsSkippedWithZeroLocalUsage)
{
    const auto statuses = recordStatuses();
    const auto outcome = lint();
    ASSERT_TRUE(outcome.has_value());
    // A skipped lint is a success with zero tokens, not an error, so a batch can add its usage
    // without a special case.
    EXPECT_EQ(*outcome, QAUsage::local(QStringLiteral("Local 2vo Vorez lint"), 0, 0));
    EXPECT_TRUE(outcome->isLocal);
    EXPECT_EQ(*statuses, QStringList { QStringLiteral("Skipping lint: local Q&A is not wired up") });
    EXPECT_TRUE(run->functions().isEmpty()) << "no model call";
}

TEST_F(MeetingRootViewBatchLint, TheQuestionIsTheLintOnlyPromptAndTheCallIsNamedForIt)
{
    auto asked = std::make_shared<QStringList>();
    state.onAskQuestion = scriptedQuestion({}, std::nullopt, asked);
    const auto statuses = recordStatuses();
    ASSERT_TRUE(lint().has_value());
    ASSERT_EQ(asked->size(), 1);
    const QString prompt = asked->first();
    // The length is pinned because the input estimate is derived from it: 227 characters at four
    // to a token, rounded down, give the 56 expected below.
    EXPECT_EQ(GraphemeClusters::count(prompt), 227);
    EXPECT_TRUE(prompt.startsWith(QuestionRoad::lintOnlyMarker));
    EXPECT_TRUE(prompt.endsWith(QStringLiteral("Use generated `wikis/...` pages only.")));
    EXPECT_EQ(run->currentSourceTitle(), QStringLiteral("Generated 2vo Vorez pages"));
    // value(0) gives an empty string when nothing was announced, so the check fails cleanly
    // instead of reading past the end.
    EXPECT_EQ(statuses->value(0), QStringLiteral("Linting generated 2vo Vorez pages"));
    ASSERT_EQ(run->functions().size(), 1);
    const WikiGenerationFunctionRun& call = run->functions().first();
    EXPECT_EQ(call.name, QStringLiteral("Lint generated pages"));
    EXPECT_EQ(call.system, QStringLiteral("Generated-pages-only lint pass after a 2vo Vorez batch."));
    EXPECT_EQ(call.user, prompt);
    // an empty stream: no report, the estimates 56 in and at least 1 out
    EXPECT_TRUE(call.isFinished);
    EXPECT_EQ(call.output, QString());
    EXPECT_EQ(call.inputTokens, 56);
    // The report is empty and a quarter of its length would be 0, but the output estimate does not
    // go below 1.
    EXPECT_EQ(call.outputTokens, 1);
}

TEST_F(MeetingRootViewBatchLint, EachEventReachesTheRunAndTheReportAsItsKindSays)
{
    struct Case {
        const char* what;
        QList<QAEvent> events;
        QStringList statuses; // besides the lint's own
        // The report as it stands on the finished call, with blanks trimmed from both ends.
        QString output;
        QAUsage usage;
    };
    // Two different usages, so the case that sends both shows which one is kept.
    const QAUsage first = QAUsage::local(QStringLiteral("Lint"), 100, 20);
    const QAUsage last = QAUsage::local(QStringLiteral("Lint"), 120, 30);
    const QString longReport(40, u'x');
    // A case without a usage event falls back to estimates, one token for four characters: "[lint
    // error] timeout" has 20 and gives 5, the 40-letter report gives 10, and an empty report gives
    // 1. Statuses and tool calls reach the status line but not the report, a tool error enters the
    // report, and a successful tool result leaves no trace in either.
    const Case cases[] = {
        { "status", { QAEvent::status(QStringLiteral("Reading pages")) }, { QStringLiteral("Linting: Reading pages") },
            QString(), QAUsage::local(QStringLiteral("Local 2vo Vorez lint"), 56, 1) },
        { "tool call",
            { QAEvent::toolCall(
                QStringLiteral("1"), QStringLiteral("search_pages"), QStringLiteral("duplicates"), {}) },
            { QStringLiteral("Linting: search_pages duplicates") }, QString(),
            QAUsage::local(QStringLiteral("Local 2vo Vorez lint"), 56, 1) },
        { "tool error",
            { QAEvent::toolResult(QStringLiteral("1"), QStringLiteral("bad path"), QStringLiteral("trace"), true),
                QAEvent::usage(first) },
            {}, QStringLiteral("[lint tool error] bad path"), first },
        { "tool result",
            { QAEvent::toolResult(QStringLiteral("1"), QStringLiteral("3 pages"), QStringLiteral("…"), false) }, {},
            QString(), QAUsage::local(QStringLiteral("Local 2vo Vorez lint"), 56, 1) },
        { "text and usage, the last wins",
            { QAEvent::usage(first), QAEvent::text(QStringLiteral("  Two duplicates.")), QAEvent::usage(last) }, {},
            QStringLiteral("Two duplicates."), last },
        { "error event", { QAEvent::error(QStringLiteral("timeout")) }, {}, QStringLiteral("[lint error] timeout"),
            QAUsage::local(QStringLiteral("Local 2vo Vorez lint"), 56, 5) },
        { "estimate of a report", { QAEvent::text(longReport) }, {}, longReport,
            QAUsage::local(QStringLiteral("Local 2vo Vorez lint"), 56, 10) },
    };
    for (const Case& c : cases) {
        // Calls and output pile up on a run, so each case gets a fresh one. It has to be in place
        // before recordStatuses, which connects to the run held at that moment.
        run = std::make_shared<WikiGenerationRun>(QStringLiteral("Next 1 sources"), archive(), 1, 2);
        state.onAskQuestion = scriptedQuestion(c.events);
        const auto statuses = recordStatuses();
        const auto outcome = lint();
        ASSERT_TRUE(outcome.has_value()) << c.what;
        EXPECT_EQ(*outcome, c.usage) << c.what;
        // The case's own statuses stand between the two that open the call and the one that
        // completes it.
        QStringList expectedStatuses { QStringLiteral("Linting generated 2vo Vorez pages"),
            QStringLiteral("Lint generated pages") };
        expectedStatuses << c.statuses << QStringLiteral("Lint generated pages complete");
        EXPECT_EQ(*statuses, expectedStatuses) << c.what;
        ASSERT_EQ(run->functions().size(), 1) << c.what;
        EXPECT_EQ(run->functions().first().output, c.output) << c.what;
        // The call must carry the same numbers as the returned usage, whether they were reported
        // or estimated.
        EXPECT_EQ(run->functions().first().inputTokens, c.usage.inputTokens) << c.what;
        EXPECT_EQ(run->functions().first().outputTokens, c.usage.outputTokens) << c.what;
    }
}

TEST_F(MeetingRootViewBatchLint, AToolErrorShowsInTheConsoleAsItArrives)
{
    auto outcome = lintFedByHand();
    producer.yield(QAEvent::toolResult(QStringLiteral("1"), QStringLiteral("bad path"), QString(), true));
    // Read without spinning, so the text has to arrive during yield. While streaming, the message
    // is set off by line breaks on both sides; the table above shows the trimmed form that
    // replaces it when the call finishes.
    EXPECT_EQ(run->functions().first().output, QStringLiteral("\n[lint tool error] bad path\n"));
    EXPECT_FALSE(outcome.isFinished());
    producer.finish();
    ASSERT_TRUE(spinUntil([&] { return outcome.isFinished(); }));
    EXPECT_TRUE(outcome.result().has_value());
}

TEST_F(MeetingRootViewBatchLint, AStopIsNoticedBeforeTheNextEventAndLeavesTheCallOpen)
{
    auto outcome = lintFedByHand();
    producer.yield(QAEvent::text(QStringLiteral("Found ")));
    // Nothing wakes the lint at this moment; it sees the stop when the next event comes, and drops
    // that event.
    stop.request_stop();
    producer.yield(QAEvent::text(QStringLiteral("more")));
    ASSERT_TRUE(spinUntil([&] { return outcome.isFinished(); }));
    ASSERT_FALSE(outcome.result().has_value());
    // The flag separates a stop by the user from a failure, which carries a description instead.
    EXPECT_TRUE(outcome.result().error().cancelled);
    EXPECT_EQ(run->functions().first().output, QStringLiteral("Found ")) << "nothing after the stop";
    EXPECT_FALSE(run->functions().first().isFinished);
    EXPECT_TRUE(producer.isTerminated()) << "the question stops too";
}

TEST_F(MeetingRootViewBatchLint, AStreamThatEndsWithAnErrorGivesItWithoutFinishingTheCall)
{
    state.onAskQuestion
        = scriptedQuestion({ QAEvent::text(QStringLiteral("partial")) }, QStringLiteral("Model unavailable"));
    const auto outcome = lint();
    ASSERT_FALSE(outcome.has_value());
    EXPECT_FALSE(outcome.error().cancelled);
    // The stream's error is passed on as it is, so the batch can report it and decide for itself
    // whether to go on.
    EXPECT_EQ(outcome.error().description, QStringLiteral("Model unavailable"));
    EXPECT_FALSE(run->functions().first().isFinished);
}

} // namespace
