// One generation run as the console sees it: engine events applied to the call records and
// counters, the progress fractions, the terminal text and the run's end.
#include "MainWindow/WikiGenerationRun.h"

#include "WikiGenerationRunTestSupport.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace runtest;

namespace {

QString characters(int count)
{
    return QString(count, QLatin1Char('x'));
}

// A single-meeting run of one planned call on a clock that moves a second per reading.
struct SingleRunRig {
    // The note lies inside the archive folder, and the last argument is the one planned call that
    // progress is measured against.
    WikiGenerationRun run { QStringLiteral("/archive/2025-03-04/standup.md"), QStringLiteral("/archive"), 1 };
    SteppingClock clock;
    // Set before the first event, so that event reads at(1) and the expected times below can be
    // found by counting the events that read the clock.
    SingleRunRig() { run.setClock(clock.clock()); }
};

} // namespace

// The title comes from the path: the folders and the .md ending are dropped, so
// /archive/2025-03-04/standup.md shows as standup.
TEST(WikiGenerationRun, StartsWithTheNoteAsItsTitle)
{
    SingleRunRig rig;
    auto& run = rig.run;
    EXPECT_EQ(run.meetingTitle(), QStringLiteral("standup"));
    EXPECT_EQ(run.currentSourceTitle(), QStringLiteral("standup"));
    EXPECT_EQ(run.status(), QStringLiteral("Adding to 2vo Vorez..."));
    EXPECT_TRUE(run.isRunning());
    EXPECT_FALSE(run.isBatch());
    EXPECT_EQ(run.totalSourceCount(), 1);
}

// The fraction climbs in steps: a small start value, a little more once the prompt is sent, then
// growth with the output, and a full bar only after finish().
TEST(WikiGenerationRun, ProgressFollowsItsOneCallToTheEnd)
{
    SingleRunRig rig;
    auto& run = rig.run;
    EXPECT_DOUBLE_EQ(run.progressFraction(), 0.08);
    run.handle(Progress::functionStarted(QStringLiteral("extract"), QStringLiteral("system"), QStringLiteral("user")));
    EXPECT_DOUBLE_EQ(run.progressFraction(), 0.12);
    // At four characters a token this is an estimated 600 output tokens. The call is still open,
    // so the rise from 0.12 to 0.68 comes from the streamed text alone.
    run.handle(Progress::token(characters(2400)));
    EXPECT_DOUBLE_EQ(run.progressFraction(), 0.68);
    run.handle(Progress::functionFinished(QStringLiteral("extract"), QStringLiteral("{}"), 900, 600));
    // The finished call stops at 0.98, as the last step to 1.0 is left to finish().
    EXPECT_DOUBLE_EQ(run.progressFraction(), 0.98);
    run.finish(GeneratedWikiResult {});
    EXPECT_DOUBLE_EQ(run.progressFraction(), 1.0);
}

// With zero planned calls there is nothing to measure against, so the fraction rests at 0.1 even
// after a call has started.
TEST(WikiGenerationRun, ProgressOfRunsWithoutPlannedCallsAndFailedRuns)
{
    WikiGenerationRun noCalls(QStringLiteral("/archive/a/note.md"), QStringLiteral("/archive"), 0);
    EXPECT_DOUBLE_EQ(noCalls.progressFraction(), 0.1);
    noCalls.handle(Progress::functionStarted(QStringLiteral("extract"), QString(), QString()));
    EXPECT_DOUBLE_EQ(noCalls.progressFraction(), 0.1);

    WikiGenerationRun failed(QStringLiteral("/archive/a/note.md"), QStringLiteral("/archive"), 1);
    failed.handle(Progress::functionStarted(QStringLiteral("extract"), QString(), QString()));
    failed.handle(Progress::functionFinished(QStringLiteral("extract"), QString(), 1, 1));
    // Failing resets the overall fraction to 0, but the fraction of the current source keeps what
    // its calls reached: one of one finished, so 1.0.
    failed.fail(QStringLiteral("Cancelled"));
    EXPECT_DOUBLE_EQ(failed.progressFraction(), 0.0);
    EXPECT_DOUBLE_EQ(failed.currentSourceProgressFraction(), 1.0);
}

TEST(WikiGenerationRun, BatchProgressCountsSourcesAndStaysBelowTheEnd)
{
    struct Case {
        int sources;
        int completed;
        bool callFinished;
        double progress;
    };
    // Each finished source is worth 1 / sources, and the current source adds its own fraction of
    // one such share: 0.12 once the prompt is sent, 0.95 once its call is finished. With two of
    // four done that is 0.5 + 0.2375. The sum is capped at 0.98 while the run goes on.
    const Case cases[] = {
        { 4, 2, true, 2.0 / 4 + 0.95 / 4 }, // 0.7375
        { 4, 0, false, 0.12 / 4 }, // prompt sent, no output yet
        { 4, 3, true, 0.98 }, // 0.75 + 0.2375 would pass the cap
        { 4, 4, true, 0.98 }, { 0, 0, false, 0.12 }, // no sources still counts one
    };
    for (const auto& c : cases) {
        // The fourth argument makes this a batch; the first is then a title and not the path of a
        // note.
        WikiGenerationRun run(QStringLiteral("Next 4 sources"), QStringLiteral("/archive"), c.sources, c.sources + 1);
        for (int i = 0; i < c.completed; ++i) {
            run.sourceFinished();
        }
        // The call starts after the loop of finished sources, so it belongs to the source that
        // follows them.
        run.handle(Progress::functionStarted(QStringLiteral("extract"), QString(), QString()));
        if (c.callFinished) {
            run.handle(Progress::functionFinished(QStringLiteral("extract"), QStringLiteral("{}"), 10, 10));
        }
        EXPECT_DOUBLE_EQ(run.progressFraction(), c.progress) << c.sources << " sources, " << c.completed << " done";
    }
}

// A source count of zero is raised to one, which keeps the share per source defined. The batch
// title is shown unchanged, and the archive folder stands in for the path of a note.
TEST(WikiGenerationRun, BatchOfNoSourcesCountsOne)
{
    WikiGenerationRun run(QStringLiteral("2vo Vorez is up to date"), QStringLiteral("/archive"), 0, 1);
    EXPECT_TRUE(run.isBatch());
    EXPECT_EQ(run.totalSourceCount(), 1);
    EXPECT_EQ(run.meetingURL(), QStringLiteral("/archive"));
    EXPECT_EQ(run.currentSourceTitle(), QStringLiteral("2vo Vorez is up to date"));
}

// One event fills the record, the selection, the status and the input estimate. System and user
// prompt are added before the division: 7 + 10 = 17 characters give 4 tokens.
TEST(WikiGenerationRun, StartedCallIsRecordedAndSelected)
{
    SingleRunRig rig;
    auto& run = rig.run;
    auto& clock = rig.clock;
    run.handle(Progress::functionStarted(
        QStringLiteral("extract"), QString(7, QLatin1Char('s')), QString(10, QLatin1Char('u'))));
    // Stops the test here if no call was recorded, since first() must not be used on an empty
    // list.
    ASSERT_EQ(run.functions().size(), 1);
    const auto& call = run.functions().first();
    EXPECT_EQ(run.status(), QStringLiteral("extract"));
    EXPECT_EQ(call.inputTokens, 4); // 17 characters ÷ 4, rounded down
    EXPECT_EQ(run.estimatedInputTokens(), 4);
    EXPECT_EQ(call.modelStatus, QStringLiteral("Preparing local model"));
    // Both times equal the first reading, so the event reads the clock once and uses that value
    // twice.
    EXPECT_EQ(call.startedAt, clock.at(1));
    EXPECT_EQ(call.modelStatusStartedAt, clock.at(1));
    EXPECT_EQ(run.selectedFunctionID(), call.id);
    EXPECT_FALSE(call.isFinished);
}

// The start takes reading 1 and the first token reading 2. Later tokens add to the output but
// leave firstTokenAt and the model status alone.
TEST(WikiGenerationRun, FirstTokenMarksTheStreamOnce)
{
    SingleRunRig rig;
    auto& run = rig.run;
    auto& clock = rig.clock;
    run.handle(Progress::functionStarted(QStringLiteral("extract"), QString(), QString()));
    run.handle(Progress::token(QStringLiteral("{")));
    EXPECT_EQ(run.functions().last().firstTokenAt, clock.at(2));
    EXPECT_EQ(run.functions().last().modelStatus, QStringLiteral("Streaming local model output"));
    // Changes the model status between two tokens, so the next check would notice if the second
    // token put the streaming text back.
    run.handle(Progress::modelStatus(QStringLiteral("Generating")));
    run.handle(Progress::token(QStringLiteral("\"a\"")));
    EXPECT_EQ(run.functions().last().firstTokenAt, clock.at(2));
    EXPECT_EQ(run.functions().last().modelStatus, QStringLiteral("Generating"));
    EXPECT_EQ(run.functions().last().output, QStringLiteral("{\"a\""));
}

// The estimate is the total of the finished calls plus a recount of the open call's whole output.
// Output is rounded up to full tokens, with a minimum of one, while the input estimate rounds
// down.
TEST(WikiGenerationRun, OutputEstimateIsRecountedOverUserPerceivedCharacters)
{
    SingleRunRig rig;
    auto& run = rig.run;
    run.handle(Progress::functionStarted(QStringLiteral("first"), QString(), QString()));
    run.handle(Progress::functionFinished(QStringLiteral("first"), QStringLiteral("done"), 20, 10));
    run.handle(Progress::functionStarted(QStringLiteral("second"), QString(), QString()));
    EXPECT_EQ(run.estimatedOutputTokens(), 10);
    // The first call reported 10 tokens, and the empty output of the second adds the minimum of 1.
    run.handle(Progress::token(QString()));
    EXPECT_EQ(run.estimatedOutputTokens(), 11); // an empty output still counts one token
    // "abcdé fg": the accent arrives on its own and joins the "e" before it
    for (const QString& piece :
        { QStringLiteral("abcd"), QStringLiteral("e"), QStringLiteral("\u0301"), QStringLiteral(" fg") }) {
        // Rounding each piece by itself would add four tokens, one per piece, and reach 14.
        // Recounting the joined text gives 8 / 4 = 2, so 10 + 2 = 12.
        run.handle(Progress::token(piece));
    }
    EXPECT_EQ(run.estimatedOutputTokens(), 12); // 8 characters (9 UTF-16 units would give 3)
    // The ninth character starts a new token: 9 / 4 is rounded up to 3, so 10 + 3 = 13.
    run.handle(Progress::token(QStringLiteral("h")));
    EXPECT_EQ(run.estimatedOutputTokens(), 13); // 9 characters
}

// A token carries no call name and needs a record to be added to. With no call started the text is
// lost and the estimate stays at 0.
TEST(WikiGenerationRun, TokensWithoutACallAreDropped)
{
    SingleRunRig rig;
    auto& run = rig.run;
    run.handle(Progress::token(QStringLiteral("lost")));
    EXPECT_TRUE(run.functions().isEmpty());
    EXPECT_EQ(run.estimatedOutputTokens(), 0);
}

// Tokens are added to the last record without a look at isFinished. The finished event had set the
// output to its own text, so the late piece lands behind that.
TEST(WikiGenerationRun, TokensGoToTheLastCallEvenWhenItFinished)
{
    SingleRunRig rig;
    auto& run = rig.run;
    run.handle(Progress::functionStarted(QStringLiteral("extract"), QString(), QString()));
    run.handle(Progress::functionFinished(QStringLiteral("extract"), QStringLiteral("final"), 1, 1));
    run.handle(Progress::token(QStringLiteral(" late")));
    EXPECT_EQ(run.functions().last().output, QStringLiteral("final late"));
}

// Calls are matched by name, from the newest back, and finished ones are passed over. Two open
// calls of one name are therefore closed in reverse order of their start, and the later lint call
// is left open.
TEST(WikiGenerationRun, FinishedEventClosesTheNewestOpenCallOfItsName)
{
    SingleRunRig rig;
    auto& run = rig.run;
    auto& clock = rig.clock;
    run.handle(Progress::functionStarted(QStringLiteral("extract"), QString(), QString()));
    run.handle(Progress::functionStarted(QStringLiteral("extract"), QString(), QString()));
    run.handle(Progress::functionStarted(QStringLiteral("lint"), QString(), QString()));
    const QUuid older = run.functions().at(0).id;
    const QUuid newer = run.functions().at(1).id;

    // The three starts took readings 1 to 3, so this event finishes its call at reading 4.
    run.handle(Progress::functionFinished(QStringLiteral("extract"), QStringLiteral("second"), 30, 5));
    EXPECT_FALSE(run.functions().at(0).isFinished);
    EXPECT_TRUE(run.functions().at(1).isFinished);
    EXPECT_EQ(run.functions().at(1).output, QStringLiteral("second"));
    EXPECT_EQ(run.functions().at(1).inputTokens, 30);
    EXPECT_EQ(run.functions().at(1).outputTokens, 5);
    EXPECT_EQ(run.functions().at(1).finishedAt, clock.at(4));
    EXPECT_EQ(run.selectedFunctionID(), newer);
    EXPECT_EQ(run.status(), QStringLiteral("extract complete"));

    // The newer extract call is already finished, so the search goes on to the older one, and the
    // selection moves with it. The totals are then 30 + 20 input and 5 + 4 output tokens.
    run.handle(Progress::functionFinished(QStringLiteral("extract"), QStringLiteral("first"), 20, 4));
    EXPECT_TRUE(run.functions().at(0).isFinished);
    EXPECT_EQ(run.selectedFunctionID(), older);
    EXPECT_FALSE(run.functions().at(2).isFinished);
    EXPECT_EQ(run.modelCallsCompleted(), 2);
    EXPECT_EQ(run.estimatedInputTokens(), 50);
    EXPECT_EQ(run.estimatedOutputTokens(), 9);
}

// When no open call has the name, the event falls back to the last call, which takes over the
// output although it was started as extract.
TEST(WikiGenerationRun, FinishedEventOfAnotherNameClosesTheLastCall)
{
    SingleRunRig rig;
    auto& run = rig.run;
    run.handle(Progress::functionStarted(QStringLiteral("extract"), QString(), QString()));
    run.handle(Progress::functionFinished(QStringLiteral("retry"), QStringLiteral("out"), 3, 2));
    EXPECT_TRUE(run.functions().last().isFinished);
    EXPECT_EQ(run.functions().last().output, QStringLiteral("out"));
}

// With no record to close, the event still raises the counters and sets the status, but it creates
// no record and selects nothing.
TEST(WikiGenerationRun, FinishedEventWithoutACallStillCounts)
{
    SingleRunRig rig;
    auto& run = rig.run;
    run.handle(Progress::functionFinished(QStringLiteral("extract"), QStringLiteral("out"), 120, 40));
    EXPECT_TRUE(run.functions().isEmpty());
    EXPECT_FALSE(run.selectedFunctionID());
    EXPECT_EQ(run.modelCallsCompleted(), 1);
    EXPECT_EQ(run.estimatedInputTokens(), 120);
    EXPECT_EQ(run.estimatedOutputTokens(), 40);
    EXPECT_EQ(run.status(), QStringLiteral("extract complete"));
}

// The list of saved files drops the duplicate, but the status is set and announced again although
// its text is the same. A listener hears of both saves.
TEST(WikiGenerationRun, SavedFileIsListedOnceAndAnnouncedEachTime)
{
    SingleRunRig rig;
    auto& run = rig.run;
    const auto statusSignals = countSignals(run, &WikiGenerationRun::statusChanged);
    run.handle(Progress::saved(QStringLiteral("/archive/wikis/people/bram.md")));
    run.handle(Progress::saved(QStringLiteral("/archive/wikis/people/bram.md")));
    EXPECT_EQ(run.savedRelativePaths(), QStringList { QStringLiteral("wikis/people/bram.md") });
    EXPECT_EQ(run.status(), QStringLiteral("Saved wikis/people/bram.md"));
    EXPECT_EQ(*statusSignals, 2);
}

// The folder is removed only at the start of the path and only as a whole folder name. Removing
// /a/ wherever it occurs would turn /a/b/a/c.md into bc.md, and comparing without the closing
// slash would also match /ab. Paths outside the archive are listed in full.
TEST(WikiGenerationRun, SavedPathLosesOnlyTheLeadingArchiveFolder)
{
    struct Case {
        const char* url;
        const char* shown;
    };
    const Case cases[] = {
        { "/a/b/a/c.md", "b/a/c.md" }, // the archive's name again further down stays
        { "/a/wikis/index.md", "wikis/index.md" }, { "/elsewhere/c.md", "/elsewhere/c.md" },
        { "/ab/c.md", "/ab/c.md" }, // a sibling folder whose name starts the same
    };
    for (const auto& c : cases) {
        WikiGenerationRun run(QStringLiteral("/a/2025-03-04/n.md"), QStringLiteral("/a"), 1);
        run.handle(Progress::saved(QString::fromUtf8(c.url)));
        EXPECT_EQ(run.savedRelativePaths(), QStringList { QString::fromUtf8(c.shown) }) << c.url;
    }
}

// The prompt size of a call is kept as a maximum: 12,345 is not lowered by a later 900, nor
// cleared by a line without a size. The run's own status follows each line regardless.
TEST(WikiGenerationRun, ModelStatusRaisesTheAnnouncedPromptSizeOnly)
{
    SingleRunRig rig;
    auto& run = rig.run;
    run.handle(Progress::modelStatus(QStringLiteral("Loading local model")));
    EXPECT_EQ(run.status(), QStringLiteral("Loading local model")); // no call yet: only the status
    run.handle(Progress::functionStarted(QStringLiteral("extract"), QString(), QString()));
    run.handle(Progress::modelStatus(QStringLiteral("Prefilling ~12,345 input tokens")));
    EXPECT_EQ(run.functions().last().modelStatusInputTokens, 12345);
    EXPECT_EQ(run.functions().last().modelStatus, QStringLiteral("Prefilling ~12,345 input tokens"));
    run.handle(Progress::modelStatus(QStringLiteral("Prefilling ~900 input tokens")));
    EXPECT_EQ(run.functions().last().modelStatusInputTokens, 12345);
    run.handle(Progress::modelStatus(QStringLiteral("Thinking")));
    EXPECT_EQ(run.functions().last().modelStatusInputTokens, 12345);
    EXPECT_EQ(run.status(), QStringLiteral("Thinking"));

    // Closes the call first, so the next line reaches only the status of the run and not the
    // record.
    run.handle(Progress::functionFinished(QStringLiteral("extract"), QString(), 1, 1));
    run.handle(Progress::modelStatus(QStringLiteral("After ~99,999 input tokens")));
    EXPECT_EQ(run.functions().last().modelStatus, QStringLiteral("Thinking")); // a finished call keeps its line
    EXPECT_EQ(run.status(), QStringLiteral("After ~99,999 input tokens"));
}

// A size counts only between a tilde and the words "input tokens". Thousands separators are
// dropped before the number is read, and the first match wins.
TEST(WikiGenerationRun, InputTokenCountReadsTheFirstAnnouncedSize)
{
    struct Case {
        const char* line;
        std::optional<qint64> count;
    };
    // Besides plain sizes, the cases cover a comma without digits, a missing tilde, the largest
    // value of qint64 and a number too long for it. The ones that give no number yield an empty
    // optional, not 0.
    const Case cases[] = {
        { "Prefilling ~12,345 input tokens", 12345 },
        { "~7 input tokens", 7 },
        { "~, input tokens", std::nullopt },
        { "Prefilling 12,345 input tokens", std::nullopt },
        { "Loading local model", std::nullopt },
        { "~1,000 input tokens, then ~2,000 input tokens", 1000 },
        { "~9,223,372,036,854,775,807 input tokens", 9223372036854775807LL },
        { "~1234567890123456789012345 input tokens", std::nullopt },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WikiGenerationRun::inputTokenCount(QString::fromUtf8(c.line)), c.count) << c.line;
    }
}

// Without a call there is no source, step or input line, and the status line has its own text
// instead of the run's status.
TEST(WikiGenerationRun, TerminalTextBeforeAnyCall)
{
    SingleRunRig rig;
    auto& run = rig.run;
    EXPECT_EQ(run.terminalText(),
        QStringLiteral("[status] Preparing 2vo Vorez run\n[sources] 0/1 complete\n"
                       "[model] Waiting for the local model..."));
}

// Until there is visible output, the terminal text is a summary of the run; after that it is the
// output itself.
TEST(WikiGenerationRun, TerminalTextWhileThePromptIsPrefilled)
{
    SingleRunRig rig;
    auto& run = rig.run;
    run.handle(Progress::functionStarted(QStringLiteral("extract"), QString(40, QLatin1Char('s')), QString()));
    run.handle(Progress::modelStatus(QStringLiteral("Prefilling ~25 input tokens")));
    // White space does not count as visible output, so the summary stays. It is still the first
    // token, which changes the model line to streaming while the status line keeps the prefill
    // text. The input line takes the announced 25, not the 10 estimated from 40 characters.
    run.handle(Progress::token(QStringLiteral("  \n")));
    EXPECT_EQ(run.terminalText(),
        QStringLiteral("[status] Prefilling ~25 input tokens\n[source] standup\n[sources] 0/1 complete\n"
                       "[step] extract\n[input] ~25 input tokens prepared\n"
                       "[model] Streaming local model output"));
    // An empty model status leaves the model line without text of its own, so a fixed sentence
    // about waiting takes its place.
    run.handle(Progress::modelStatus(QString()));
    EXPECT_TRUE(
        run.terminalText().endsWith(QStringLiteral("\n[model] Prompt sent; waiting for the first output token...")))
        << run.terminalText().toStdString();
    // The output now holds the earlier blanks as well; the text is trimmed at both ends before it
    // is shown.
    run.handle(Progress::token(QStringLiteral("{\"entities\": []}\n")));
    EXPECT_EQ(run.terminalText(), QStringLiteral("{\"entities\": []}"));
}

// Both endings stop the run and set a status, but finish() keeps the result and fail() the error
// message.
TEST(WikiGenerationRun, FinishAndFailEndTheRun)
{
    SingleRunRig rig;
    auto& run = rig.run;
    GeneratedWikiResult result;
    // The usage in the result replaces the estimates: the open call had an empty prompt and no
    // output, yet the totals become 1500 and 300.
    result.usage = QAUsage::local(QStringLiteral("Qwen"), 1500, 300);
    run.handle(Progress::functionStarted(QStringLiteral("extract"), QString(), QString()));
    run.finish(result);
    EXPECT_EQ(run.status(), QStringLiteral("Added to 2vo Vorez"));
    EXPECT_FALSE(run.isRunning());
    EXPECT_EQ(run.result(), result);
    EXPECT_EQ(run.estimatedInputTokens(), 1500);
    EXPECT_EQ(run.estimatedOutputTokens(), 300);

    WikiGenerationRun failing(QStringLiteral("/archive/a/note.md"), QStringLiteral("/archive"), 1);
    failing.fail(QStringLiteral("Cancelled"));
    EXPECT_EQ(failing.status(), QStringLiteral("Add to 2vo Vorez failed"));
    EXPECT_EQ(failing.errorMessage(), QStringLiteral("Cancelled"));
    EXPECT_FALSE(failing.isRunning());
    // events after the end are still recorded
    failing.handle(Progress::functionFinished(QStringLiteral("extract"), QString(), 5, 5));
    EXPECT_EQ(failing.modelCallsCompleted(), 1);
}

// The closing status has three forms, chosen by the number of added sources: several, exactly one,
// or none. The part in brackets appears only when sources failed.
TEST(WikiGenerationRun, FinishedBatchNamesItsSourcesAndFailures)
{
    WikiGenerationRun run(QStringLiteral("Next 5 sources"), QStringLiteral("/archive"), 5, 6);
    for (int i = 0; i < 3; ++i) {
        run.sourceFinished();
    }
    // Each summary joins the file name, with its ending, to the reason. Equal reasons are not
    // merged, so two failures give two lines.
    run.sourceFailed(QStringLiteral("/archive/a/one.md"), QStringLiteral("Model failed"));
    run.sourceFailed(QStringLiteral("/archive/a/two.md"), QStringLiteral("Model failed"));
    run.finish(GeneratedWikiResult {});
    // only the sources that were added count as added
    EXPECT_EQ(run.status(), QStringLiteral("Added 3 sources to 2vo Vorez (2 failed)"));
    EXPECT_EQ(run.failedSourceSummaries(),
        (QStringList { QStringLiteral("one.md: Model failed"), QStringLiteral("two.md: Model failed") }));

    // The singular follows the count of added sources, here one, and not the batch title, which
    // says "sources".
    WikiGenerationRun clean(QStringLiteral("Next 1 sources"), QStringLiteral("/archive"), 1, 2);
    clean.sourceFinished();
    clean.finish(GeneratedWikiResult {});
    EXPECT_EQ(clean.status(), QStringLiteral("Added 1 source to 2vo Vorez"));

    // With nothing added, the status says so in place of a count of zero.
    WikiGenerationRun none(QStringLiteral("Next 2 sources"), QStringLiteral("/archive"), 2, 3);
    none.sourceFailed(QStringLiteral("/archive/a/one.md"), QStringLiteral("The model file is missing."));
    none.sourceFailed(QStringLiteral("/archive/a/two.md"), QStringLiteral("The model file is missing."));
    none.finish(GeneratedWikiResult {});
    EXPECT_EQ(none.status(), QStringLiteral("No sources added to 2vo Vorez (2 failed)"));
}
