// The generation console's texts, counters, throughput and next-source panel rules, read from
// real runs driven through their operations (en_US, fixed times).
#include "Support/BackgroundWork.h"
#include "UI/MainWindow/WikiGenerationConsoleSheet.h"

#include "MainWindow/WikiGenerationRun.h"
#include "MainWindow/WikiGenerationRunTestSupport.h"
#include "UI/ThemeColors.h"
#include "support/EventLoop.h"
#include "support/QtPrinters.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

using Sheet = WikiGenerationConsoleSheet;
using runtest::Progress;

namespace {

// Real runs over a temporary archive, in en_US; the preload reads are let finish at the end.
class ConsoleRunRig {
public:
    // previousLocale has already copied the default locale when this body runs, because members
    // are initialised first. Setting the locale here therefore cannot overwrite the value the
    // destructor puts back.
    ConsoleRunRig()
    {
        EXPECT_TRUE(archive.isValid());
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    // The order matters. The runs go first, then the pool finishes reads that are still going,
    // then their queued events are delivered with no run left to receive them. The temporary
    // folder is a member and is removed only after this body, so a late read still finds its file.
    ~ConsoleRunRig()
    {
        runs.clear();
        BackgroundWork::pool()->waitForDone();
        drainEvents();
        QLocale::setDefault(previousLocale);
    }

    // Writes a 400-byte file and returns its full path. At four characters per token this gives
    // the "~100 input tokens" that the next-up test expects. Using a name twice overwrites the
    // earlier file.
    QString note(const QString& name)
    {
        const QString path = archive.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(400, 'x'));
        return path;
    }
    // The reference stays valid when later runs are added: the vector may move its pointers, but
    // the runs themselves stay where they are on the heap.
    WikiGenerationRun& batch(int sources)
    {
        runs.push_back(std::make_unique<WikiGenerationRun>(
            QStringLiteral("Next %1 sources").arg(sources), archive.path(), sources, sources + 1));
        return *runs.back();
    }
    // Creates the note file first, then the run on its path. The tests expect the file name
    // without its extension as the title, so standup.md shows as "standup".
    WikiGenerationRun& single(const QString& name)
    {
        runs.push_back(std::make_unique<WikiGenerationRun>(note(name), archive.path(), 1));
        return *runs.back();
    }
    // lets a preload's size read finish and reach the run
    static void settlePreload()
    {
        // The first round delivers the results of reads already in the pool. The second catches
        // work that was started while those events were being handled.
        for (int round = 0; round < 2; ++round) {
            BackgroundWork::pool()->waitForDone();
            drainEvents();
        }
    }

    QTemporaryDir archive;
    // A default-constructed QLocale is a copy of the current default, so this needs no explicit
    // initialiser.
    QLocale previousLocale;
    std::vector<std::unique_ptr<WikiGenerationRun>> runs;
};

// A UTC time the given number of seconds after a fixed start, so differences between two calls are
// exact: at(6) and at(2) are 4 s apart.
QDateTime at(int seconds)
{
    return QDateTime(QDate(2025, 3, 4), QTime(9, 0), Qt::UTC).addSecs(seconds);
}

} // namespace

// Separates the two header lines: the processing text repeats the position given to beginSource,
// while the progress text counts finished sources and caps the active number at the total.
TEST(WikiGenerationConsoleSheet, BatchHeaderLinesFollowTheSources)
{
    ConsoleRunRig rig;
    WikiGenerationRun& run = rig.batch(10);
    // Position 0 is shown as source 1, so the header never begins with "source 0".
    run.beginSource(rig.note(QStringLiteral("standup.md")), 0, 10);
    EXPECT_EQ(Sheet::activeProcessingText(run), QStringLiteral("Processing source 1 of 10: standup"));
    EXPECT_EQ(Sheet::sourceProgressText(run), QStringLiteral("0 done \u00B7 1/10 active"));

    // A position beyond the total is passed on purpose. The progress line must stop at 10/10,
    // while the processing line shows 12 of 10 unchanged.
    run.beginSource(rig.note(QStringLiteral("retro.md")), 12, 10);
    // The done count comes from these nine calls and not from the position, which is already 12.
    for (int done = 0; done < 9; ++done) {
        run.sourceFinished();
    }
    EXPECT_EQ(Sheet::sourceProgressText(run), QStringLiteral("9 done \u00B7 10/10 active")) << "never above the total";
    EXPECT_EQ(Sheet::activeProcessingText(run), QStringLiteral("Processing source 12 of 10: retro"));

    // Ending the run drops the active part and changes "done" to "complete", but the nine finished
    // sources still count.
    run.fail(QStringLiteral("Cancelled"));
    EXPECT_EQ(Sheet::sourceProgressText(run), QStringLiteral("9 complete"));
}

TEST(WikiGenerationConsoleSheet, WaitingForThePreparedSourceFinishesAndHidesTheNextUp)
{
    ConsoleRunRig rig;
    WikiGenerationRun& run = rig.batch(3);
    run.beginSource(rig.note(QStringLiteral("standup.md")), 1, 3);
    run.prepareNextSource(rig.note(QStringLiteral("retro.md")));
    // Without this the size read could still be on its way, and the summary would not yet carry
    // the token count. The note's 400 characters make 100 tokens.
    rig.settlePreload();
    EXPECT_EQ(
        Sheet::nextSourceSummaryText(run), QStringLiteral("Next up: retro \u00B7 Source loaded: ~100 input tokens"));

    // From here the run waits for the very source that was announced as next, so the line about it
    // disappears and the current source reads "Finishing" instead of "Processing".
    run.waitForPreparedSourceReview(true);
    EXPECT_EQ(Sheet::activeProcessingText(run), QStringLiteral("Finishing source 1 of 3: standup"));
    EXPECT_EQ(Sheet::nextSourceSummaryText(run), std::nullopt);
}

// Tests the overload that takes plain values: whether the run is a batch, whether it already waits
// for the prepared source, the title and the status. A line appears only for a batch that is not
// waiting and has a title.
TEST(WikiGenerationConsoleSheet, NextUpSummaryTable)
{
    ConsoleRunRig rig;
    // Typed as an optional string so that the same name can serve as a missing argument and as the
    // expected missing result.
    const std::optional<QString> none;
    const QString title = QStringLiteral("retro");
    // A missing status does not hide the line; it falls back to "Queued".
    EXPECT_EQ(Sheet::nextSourceSummaryText(true, false, title, none), QStringLiteral("Next up: retro \u00B7 Queued"));
    EXPECT_EQ(Sheet::nextSourceSummaryText(true, false, title, QStringLiteral("Running extraction")),
        QStringLiteral("Next up: retro \u00B7 Running extraction"));
    EXPECT_EQ(Sheet::nextSourceSummaryText(false, false, title, none), none) << "a single run has no next source";
    EXPECT_EQ(Sheet::nextSourceSummaryText(true, true, title, none), none);
    EXPECT_EQ(Sheet::nextSourceSummaryText(true, false, none, none), none);
}

TEST(WikiGenerationConsoleSheet, SingleRunProcessesThenCompletes)
{
    ConsoleRunRig rig;
    WikiGenerationRun& run = rig.single(QStringLiteral("standup.md"));
    EXPECT_EQ(Sheet::activeProcessingText(run), QStringLiteral("Processing standup"));
    EXPECT_EQ(Sheet::sourceProgressText(run), QStringLiteral("processing"));
    EXPECT_EQ(Sheet::scopeText(run), QStringLiteral("meeting"));
    // No model function has started yet, so the headline shows the preloading text.
    EXPECT_EQ(Sheet::headlineText(run), QStringLiteral("Pre-loading..."));

    GeneratedWikiResult result;
    // Usage of a local model is shown with a tilde on both counts and as free of charge. The 1234
    // also shows the en_US comma that the rig's locale brings.
    result.usage = QAUsage::local(QStringLiteral("Local"), 1234, 56);
    run.finish(result);
    EXPECT_EQ(Sheet::sourceProgressText(run), QStringLiteral("complete"));
    EXPECT_EQ(Sheet::tokenCounterText(run), QStringLiteral("~1,234 in / ~56 out \u00B7 free"));
    EXPECT_EQ(Sheet::headlineText(run), QStringLiteral("Done")) << "an ended run's title ends too";
    EXPECT_EQ(Sheet::failedSourcesText(run), QString());

    // The second run is added to the same rig while the reference to the first stays in use below,
    // which works because the rig keeps each run behind its own pointer.
    WikiGenerationRun& failed = rig.single(QStringLiteral("retro.md"));
    failed.fail(QStringLiteral("disk full"));
    EXPECT_EQ(Sheet::headlineText(failed), QStringLiteral("Stopped"));
    EXPECT_EQ(Sheet::statusBarText(failed), QStringLiteral("Stopped"));
    EXPECT_EQ(Sheet::statusBarText(run), QStringLiteral("Finished"));
    // "complete" here means only that the run has ended; a failed single run reads the same as a
    // finished one. The headline and status bar tell the two apart.
    EXPECT_EQ(Sheet::sourceProgressText(failed), QStringLiteral("complete"));
    EXPECT_EQ(Sheet::errorPanelMessage(failed), QStringLiteral("disk full"));
    // The front run finished without an error, so the panel has no message to show and uses its
    // fallback text.
    EXPECT_EQ(Sheet::errorPanelMessage(*rig.runs.front()), QStringLiteral("Unknown error"));
}

// The ending headline depends on whether any source succeeded: none gives "Nothing was added",
// some gives "Done, some sources skipped". The list below it keeps the order in which the failures
// came in.
TEST(WikiGenerationConsoleSheet, AnEndedBatchNamesEachSkippedSourceWithItsReason)
{
    ConsoleRunRig rig;
    WikiGenerationRun& all = rig.batch(2);
    // These paths point at no real file. Only the last path component appears in the list, and it
    // keeps its extension, unlike the titles in the header lines.
    all.sourceFailed(QStringLiteral("/archive/a/standup.md"), QStringLiteral("The local model is not available."));
    all.sourceFailed(QStringLiteral("/archive/a/retro.md"), QStringLiteral("llama_decode failed (2)."));
    all.finish(GeneratedWikiResult {});
    EXPECT_EQ(Sheet::headlineText(all), QStringLiteral("Nothing was added"));
    EXPECT_EQ(Sheet::failedSourcesText(all),
        QStringLiteral("Skipped:\n\u2022 standup.md: The local model is not available.\n"
                       "\u2022 retro.md: llama_decode failed (2)."));

    WikiGenerationRun& some = rig.batch(2);
    // One success before the failure is what separates this batch from the one above, where both
    // sources failed.
    some.sourceFinished();
    some.sourceFailed(QStringLiteral("/archive/a/retro.md"), QStringLiteral("disk full"));
    // A failed source alone does not change the headline; the skipped wording has to wait until
    // finish is called.
    EXPECT_EQ(Sheet::headlineText(some), QStringLiteral("Pre-loading...")) << "still working";
    some.finish(GeneratedWikiResult {});
    EXPECT_EQ(Sheet::headlineText(some), QStringLiteral("Done, some sources skipped"));
}

TEST(WikiGenerationConsoleSheet, CountsFollowTheLocalesGrouping)
{
    ConsoleRunRig rig;
    WikiGenerationRun& run = rig.single(QStringLiteral("standup.md"));
    GeneratedWikiResult result;
    result.usage = QAUsage::local(QStringLiteral("Local"), 1234567, 0);
    run.finish(result);
    EXPECT_EQ(Sheet::tokenCounterText(run), QStringLiteral("~1,234,567 in / ~0 out \u00B7 free"));
    // Changed after the run has finished, to show that the text is built with the locale in force
    // at each call and is not stored with the run. The rig's destructor puts the original locale
    // back.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(Sheet::tokenCounterText(run), QStringLiteral("~1.234.567 in / ~0 out \u00B7 free"));
    EXPECT_EQ(Sheet::groupedCount(12345), QStringLiteral("12.345"));
}

// Three inputs decide the text: the run's own terminal text wins if it has a visible character,
// otherwise a placeholder is built from the title and, when known, the token count.
TEST(WikiGenerationConsoleSheet, PreloadTerminalPlaceholderUnlessTheRunHasText)
{
    ConsoleRunRig rig;
    const QString placeholder
        = QStringLiteral("[next] retro\n[load] reading source file\n[queue] waiting for current approvals");
    EXPECT_EQ(Sheet::nextPreloadTerminalText(QString(), std::nullopt, QStringLiteral("retro")), placeholder);
    // Text made only of whitespace counts as empty, so the placeholder appears.
    EXPECT_EQ(
        Sheet::nextPreloadTerminalText(QStringLiteral(" \n\t"), std::nullopt, QStringLiteral("retro")), placeholder);
    // A known count replaces the "[load]" line with an "[input]" line; the title and queue lines
    // stay as they were.
    EXPECT_EQ(Sheet::nextPreloadTerminalText(QString(), 12345, QStringLiteral("retro")),
        QStringLiteral("[next] retro\n[input] ~12,345 input tokens loaded\n[queue] waiting for current approvals"));
    EXPECT_EQ(Sheet::nextPreloadTerminalText(QStringLiteral("\n[status] x \n"), 5, QStringLiteral("retro")),
        QStringLiteral("\n[status] x \n"))
        << "any visible character: the run's own text, untrimmed";

    WikiGenerationRun& run = rig.batch(2);
    // No next source is prepared yet, so the run has no text and the title passed by the caller
    // fills the placeholder.
    EXPECT_EQ(Sheet::nextPreloadTerminalText(run, QStringLiteral("next meeting")),
        QStringLiteral("[next] next meeting\n[load] reading source file\n[queue] waiting for current approvals"));
    // Preparing a source gives the run a terminal line of its own, which then replaces the whole
    // placeholder. The rig is not settled here, so this is the text from before the size read
    // reaches the run.
    run.prepareNextSource(rig.note(QStringLiteral("retro.md")));
    EXPECT_EQ(
        Sheet::nextPreloadTerminalText(run, QStringLiteral("retro")), QStringLiteral("[queue] waiting for model slot"));
}

// Rates below 100 get one decimal and rates from 100 up are whole numbers. The choice is made
// before rounding, so 99.96 gives "100.0" while 100.0 gives "100". Anything below 0.05 would round
// to 0.0 and is shown as a plain "0". Large rates have no grouping, as in "1250".
TEST(WikiGenerationConsoleSheet, FormatTokenRateTable)
{
    const std::pair<double, const char*> cases[] = {
        { 0.0, "0" },
        { 0.04, "0" },
        { 0.05, "0.1" },
        { 99.4, "99.4" },
        { 99.96, "100.0" },
        { 100.0, "100" },
        { 100.5, "101" },
        { 150.0, "150" },
        { 1249.6, "1250" },
    };
    for (const auto& [rate, text] : cases) {
        EXPECT_EQ(Sheet::formatTokenRate(rate), QString::fromLatin1(text)) << rate;
    }
}

// The estimate is the trimmed length divided by four and rounded up: 9 characters give 3, 8 give
// 2, and a single one still gives 1. The row of four flags is 16 UTF-16 units or 8 code points, so
// only counting visible characters yields 1.
TEST(WikiGenerationConsoleSheet, LiveOutputTokenEstimateTable)
{
    const std::pair<QString, qint64> cases[] = {
        { QString(), 0 },
        { QStringLiteral(" \n\t "), 0 },
        { QStringLiteral("abc"), 1 },
        { QStringLiteral("a"), 1 },
        { QStringLiteral("abcdefghi"), 3 },
        { QStringLiteral("\n\nabcdefghi\n"), 3 },
        { QStringLiteral("abcdefgh"), 2 },
        // a flag is one character, not four UTF-16 units
        { QStringLiteral("\U0001F1E9\U0001F1EA\U0001F1E9\U0001F1EA\U0001F1E9\U0001F1EA\U0001F1E9\U0001F1EA"), 1 },
    };
    for (const auto& [text, estimate] : cases) {
        EXPECT_EQ(Sheet::liveOutputTokenEstimate(text), estimate) << text.toStdString();
    }
}

TEST(WikiGenerationConsoleSheet, ThroughputBeforeTheFirstTokenDuringAndAfterTheCall)
{
    WikiGenerationFunctionRun call;
    call.startedAt = at(0);
    // The size announced by the model status is preferred over inputTokens while the call runs:
    // 1236 / 3 s is 412, whereas 10 tokens would show about 3.
    call.modelStatusInputTokens = 1236;
    call.inputTokens = 10;
    // the prompt up to now: 1236 tokens in 3 s, nothing out yet
    EXPECT_EQ(Sheet::throughputText(call, at(3)), QStringLiteral("~412 in/s \u00B7 ~0 out/s"));
    // under a second counts as one
    EXPECT_EQ(Sheet::throughputText(call, at(0)), QStringLiteral("~1236 in/s \u00B7 ~0 out/s"));

    // The first token ends the prompt phase. The input rate is now 1236 tokens over 2 s, which is
    // 618, and it loses its tilde because it no longer changes with the clock.
    call.firstTokenAt = at(2);
    call.output = QString(80, QLatin1Char('x'));
    // 20 estimated tokens over the 4 s since the first one; the input rate is fixed at the first token
    EXPECT_EQ(Sheet::throughputText(call, at(6)), QStringLiteral("618 in/s \u00B7 ~5.0 out/s"));

    // Once the call is finished its own counts replace both the announced size and the estimate
    // from the text: 2500 tokens over 2 s is 1250, and 184 over the 10 s from first token to
    // finish is 18.4. Neither carries a tilde any more.
    call.inputTokens = 2500;
    call.outputTokens = 184;
    call.finishedAt = at(12);
    call.isFinished = true;
    EXPECT_EQ(Sheet::throughputText(call, at(500)), QStringLiteral("1250 in/s \u00B7 18.4 out/s"))
        << "a finished call ignores the clock";
}

TEST(WikiGenerationConsoleSheet, ThroughputOfARealCallWithTheRunsClock)
{
    ConsoleRunRig rig;
    WikiGenerationRun& run = rig.single(QStringLiteral("standup.md"));
    runtest::SteppingClock clock;
    // Must be set before the first event is handled, since the start and first-token times are
    // read from this clock.
    run.setClock(clock.clock());
    run.handle(Progress::functionStarted(
        QStringLiteral("Extract"), QString(400, QLatin1Char('s')), QString(400, QLatin1Char('u'))));
    const auto started = run.selectedFunction();
    ASSERT_TRUE(started);
    // the prompt's estimate (800 characters: 200 tokens) over 2 s
    EXPECT_EQ(
        Sheet::throughputText(*started, started->startedAt.addSecs(2)), QStringLiteral("~100 in/s \u00B7 ~0 out/s"));
    // The size is read out of the status text, including its thousands comma, and takes the place
    // of the 200 tokens estimated above.
    run.handle(Progress::modelStatus(QStringLiteral("Prefilling ~1,000 input tokens")));
    // Nine characters make 3 estimated tokens. Measured at the moment of the first token no time
    // has passed, and this counts as one second, hence ~3.0 out/s.
    run.handle(Progress::token(QStringLiteral("Hello wor")));
    const auto streaming = run.selectedFunction();
    ASSERT_TRUE(streaming && streaming->firstTokenAt);
    // the stepping clock: the first token came one reading after the start; the announced
    // prompt size beats the estimate
    ASSERT_EQ(streaming->startedAt.secsTo(*streaming->firstTokenAt), 1);
    EXPECT_EQ(
        Sheet::throughputText(*streaming, *streaming->firstTokenAt), QStringLiteral("1000 in/s \u00B7 ~3.0 out/s"));
}

TEST(WikiGenerationConsoleSheet, FrameTextsFollowTheRun)
{
    ConsoleRunRig rig;
    WikiGenerationRun& meeting = rig.single(QStringLiteral("standup.md"));
    WikiGenerationRun& next = rig.batch(50);
    EXPECT_EQ(Sheet::scopeText(next), QStringLiteral("next 50"));
    // Minimising needs both a single run and a true second argument; the three checks cover a
    // batch with true and a single run with each value.
    EXPECT_FALSE(Sheet::showsMinimize(next, true)) << "a batch never minimises";
    EXPECT_TRUE(Sheet::showsMinimize(meeting, true));
    EXPECT_FALSE(Sheet::showsMinimize(meeting, false));
    EXPECT_EQ(Sheet::statusBarText(meeting), QStringLiteral("Streaming local model output"));
    EXPECT_EQ(Sheet::headerMascotSize(meeting), 92);

    // An open review changes the status bar, the headline and the mascot, which shrinks from 92 to
    // 58. Completing the review brings the streaming text back.
    auto decision = meeting.requestReview(runtest::sampleDraft());
    EXPECT_EQ(Sheet::statusBarText(meeting), QStringLiteral("Waiting for approval"));
    EXPECT_EQ(Sheet::headlineText(meeting), QStringLiteral("Approve imported entities"));
    EXPECT_EQ(Sheet::headerMascotSize(meeting), 58);
    meeting.completeReview();
    EXPECT_EQ(Sheet::statusBarText(meeting), QStringLiteral("Streaming local model output"));
}

// ---- The next-source panel -------------------------------------------------------------------------

TEST(WikiGenerationConsoleSheet, PanelShowsOnlyForATitleNotYetAwaited)
{
    ConsoleRunRig rig;
    WikiGenerationRun& run = rig.batch(3);
    EXPECT_FALSE(Sheet::shouldShowNextSourceInlinePanel(run)) << "no title";
    const QString retro = rig.note(QStringLiteral("retro.md"));
    run.prepareNextSource(retro);
    EXPECT_TRUE(Sheet::shouldShowNextSourceInlinePanel(run));
    run.waitForPreparedSourceReview(true);
    EXPECT_FALSE(Sheet::shouldShowNextSourceInlinePanel(run)) << "waiting for it";
    // The waiting state is lifted again so that the last check can only fail to show the panel
    // because of the missing title.
    run.waitForPreparedSourceReview(false);
    // A recorded failure does not keep the panel open either: once the title is cleared, the panel
    // is hidden.
    run.failNextSource(retro, QStringLiteral("boom"));
    run.prepareNextSource(std::nullopt);
    EXPECT_FALSE(Sheet::shouldShowNextSourceInlinePanel(run)) << "no title";
}

// Walks one prepared source through working, ready and failed, checking that state, icon and tint
// change together.
TEST(WikiGenerationConsoleSheet, PanelStatesFailedWinsOverReady)
{
    ConsoleRunRig rig;
    WikiGenerationRun& run = rig.batch(3);
    const QString retro = rig.note(QStringLiteral("retro.md"));
    run.prepareNextSource(retro);
    EXPECT_EQ(Sheet::nextSourceState(run), Sheet::NextSourceState::working);
    EXPECT_EQ(Sheet::nextSourceInlineIcon(run), QStringLiteral("arrow.triangle.2.circlepath"));
    EXPECT_EQ(Sheet::nextSourceInlineTint(run), ThemeColors::systemOrange());

    auto parked = run.requestNextReview(runtest::sampleDraft(), retro);
    EXPECT_EQ(Sheet::nextSourceState(run), Sheet::NextSourceState::ready);
    EXPECT_EQ(Sheet::nextSourceInlineIcon(run), QStringLiteral("checkmark.circle.fill"));
    EXPECT_EQ(Sheet::nextSourceInlineTint(run), ThemeColors::systemGreen());
    EXPECT_EQ(Sheet::nextSourceInlineTitle(run), QStringLiteral("Next meeting ready for entity approval"));

    // The failure arrives while the draft is still parked, so the conditions for ready and failed
    // both hold. The assertion on the draft makes sure of that; without it the precedence would
    // not be tested.
    run.failNextSource(retro, QStringLiteral("model crashed"));
    ASSERT_TRUE(run.nextSourceReviewDraft()) << "the draft is still there";
    EXPECT_EQ(Sheet::nextSourceState(run), Sheet::NextSourceState::failed);
    EXPECT_EQ(Sheet::nextSourceInlineIcon(run), QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_EQ(Sheet::nextSourceInlineTint(run), ThemeColors::systemRed());
    EXPECT_EQ(Sheet::nextSourceInlineTitle(run), QStringLiteral("Next meeting failed"));
}

// The status is searched for words of ongoing work without regard to case. Near misses must stay
// queued: "model run" is not "running", "Source loaded" is not "pre-loading", and "Extract
// complete" is not "extracting".
TEST(WikiGenerationConsoleSheet, PanelHeadlineKeywordTable)
{
    const std::pair<std::optional<QString>, const char*> cases[] = {
        { std::nullopt, "Next meeting queued" },
        { QString(), "Next meeting queued" },
        { QStringLiteral("Queued for background model run"), "Next meeting queued" },
        { QStringLiteral("Reading source file"), "Next meeting queued" },
        { QStringLiteral("Source loaded: ~1,200 input tokens"), "Next meeting queued" },
        { QStringLiteral("Extract complete"), "Next meeting queued" },
        { QStringLiteral("Saved retro.md"), "Next meeting queued" },
        { QStringLiteral("Running Extract"), "Next meeting running in background" },
        { QStringLiteral("Streaming extraction"), "Next meeting running in background" },
        { QStringLiteral("PRE-LOADING"), "Next meeting running in background" },
        { QStringLiteral("model is EXTRACTING"), "Next meeting running in background" },
    };
    for (const auto& [status, title] : cases) {
        // Both flags are false, meaning neither failed nor ready, so the status text alone picks
        // the title.
        EXPECT_EQ(Sheet::nextSourceInlineTitle(false, false, status), QString::fromLatin1(title))
            << status.value_or(QStringLiteral("<none>")).toStdString();
    }
}

TEST(WikiGenerationConsoleSheet, TokenBadgeShowsZeroButNotAbsence)
{
    ConsoleRunRig rig;
    WikiGenerationRun& run = rig.batch(3);
    const QString retro = rig.note(QStringLiteral("retro.md"));
    run.prepareNextSource(retro);
    // Nothing has delivered a size yet, as the rig is not settled, so the count is absent and
    // there is no badge.
    EXPECT_EQ(Sheet::nextSourceTokenBadge(run), std::nullopt);
    // A count of zero is still a known count. Code that tested the number instead of its presence
    // would wrongly hide this badge.
    run.handleNextProgress(Progress::modelStatus(QStringLiteral("~0 input tokens")), retro);
    ASSERT_EQ(run.nextSourceInputTokens(), 0);
    EXPECT_EQ(Sheet::nextSourceTokenBadge(run), QStringLiteral("~0 in"));
    run.handleNextProgress(Progress::modelStatus(QStringLiteral("~12,345 input tokens")), retro);
    EXPECT_EQ(Sheet::nextSourceTokenBadge(run), QStringLiteral("~12,345 in"));
}

TEST(WikiGenerationConsoleSheet, PanelTerminalKeepsItsFirstThreeLines)
{
    // Exactly three lines are returned unchanged; the ellipsis is added, directly after the third
    // line, only when something was cut off.
    EXPECT_EQ(Sheet::firstLines(QStringLiteral("a\nb\nc"), 3), QStringLiteral("a\nb\nc"));
    EXPECT_EQ(Sheet::firstLines(QStringLiteral("a\nb\nc\nd\ne"), 3), QStringLiteral("a\nb\nc\u2026"))
        << "the beginning, not the latest";
    EXPECT_EQ(Sheet::firstLines(QStringLiteral("one line"), 3), QStringLiteral("one line"));
}
