// A batch run's sources and the next source generated in the background: the size read of its
// file, its status and terminal text, its parked review and its promotion to the current review.
#include "MainWindow/WikiGenerationRun.h"

#include "Support/BackgroundWork.h"
#include "WikiGenerationRunTestSupport.h"
#include "support/EventLoop.h"
#include "support/QtPrinters.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace runtest;

namespace {

// Gives each test a run over a temporary archive. Tests write a source file, hand its path to the
// run, and call settlePreload before they check anything that depends on the size read. The path
// also identifies the source in later events and review requests.
struct WikiGenerationRunPreload : ::testing::Test {
    QTemporaryDir archive;
    // Default construction copies the default locale in force at that moment, which is before
    // SetUp replaces it, so TearDown can put it back.
    QLocale previousLocale;
    std::unique_ptr<WikiGenerationRun> run;

    void SetUp() override
    {
        ASSERT_TRUE(archive.isValid());
        // The expected texts contain grouped numbers such as 12,345, so the default locale is
        // pinned before the run exists.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        run = std::make_unique<WikiGenerationRun>(QStringLiteral("Next 3 sources"), archive.path(), 3, 4);
    }
    void TearDown() override
    {
        // The run goes first, so a size read that ends late finds it already gone. Waiting for the
        // pool and draining events then clears the leftovers before the next test starts and
        // before the temporary directory is removed.
        run.reset();
        BackgroundWork::pool()->waitForDone();
        drainEvents();
        QLocale::setDefault(previousLocale);
    }

    // Writes the bytes and returns the full path. The QFile closes when the function returns, so
    // the content is on disk before a caller can pass the path on. Parent folders are not created,
    // so name must be a plain file name.
    QString source(const QString& name, const QByteArray& bytes)
    {
        const QString path = archive.filePath(name);
        QFile file(path);
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // lets the size read finish and its result reach the run
    void settlePreload()
    {
        // The first round finishes the read and delivers its result. The second covers work or
        // events that this delivery sets off in turn.
        BackgroundWork::pool()->waitForDone();
        drainEvents();
        BackgroundWork::pool()->waitForDone();
        drainEvents();
    }
    // a preload whose size read is done
    QString preloaded(const QString& name = QStringLiteral("retro.md"))
    {
        // At four characters per token, 40 bytes give an estimate of 10 tokens, low enough for
        // later events to raise it.
        const QString url = source(name, QByteArray(40, 'x'));
        run->prepareNextSource(url);
        settlePreload();
        return url;
    }
};

} // namespace

TEST_F(WikiGenerationRunPreload, QueuedThenReadThenLoaded)
{
    // 49380 characters divided by 4 are exactly 12345 tokens, which also shows the thousands
    // separator in the texts.
    const QString url = source(QStringLiteral("2025-03-04 standup.md"), QByteArray(49380, 'a'));
    run->prepareNextSource(url);
    // The title is the file name without its extension and is known at once. The checks up to
    // settlePreload hold even if the read is already done, since its result needs the event loop
    // to reach the run.
    EXPECT_EQ(run->nextSourceTitle(), QStringLiteral("2025-03-04 standup"));
    EXPECT_EQ(run->nextSourceStatus(), QStringLiteral("Queued for background model run"));
    EXPECT_EQ(run->nextSourceTerminalText(), QStringLiteral("[queue] waiting for model slot"));
    EXPECT_FALSE(run->nextSourceInputTokens());
    settlePreload();
    EXPECT_EQ(run->nextSourceInputTokens(), 12345);
    EXPECT_EQ(run->nextSourceStatus(), QStringLiteral("Source loaded: ~12,345 input tokens"));
    EXPECT_EQ(run->nextSourceTerminalText(),
        QStringLiteral("[load] source file read\n[input] ~12,345 tokens prepared\n[model] queued for extraction"));
}

TEST_F(WikiGenerationRunPreload, EstimateOfTheSourceFile)
{
    // The estimate is the number of characters divided by 4, rounded down, but at least 1: ten
    // characters give 2, and three would give 0 and are raised to 1.
    struct Case {
        const char* name;
        // With nullopt the file is not created at all, so the run gets a path it cannot read.
        std::optional<QByteArray> bytes;
        qint64 estimate;
    };
    // The accents row is 24 bytes and 16 code points but 8 visible characters, and 8 / 4 = 2 shows
    // that visible characters are counted. The latin1 row is 19 bytes that are not valid UTF-8; it
    // gets the minimum of 1, like the missing file, and not 19 / 4 = 4.
    const Case cases[] = {
        { "ten.md", QByteArray("0123456789"), 2 },
        { "three.md", QByteArray("abc"), 1 },
        { "accents.md",
            QByteArray("e\xCC\x81"
                       "e\xCC\x81"
                       "e\xCC\x81"
                       "e\xCC\x81"
                       "e\xCC\x81"
                       "e\xCC\x81"
                       "e\xCC\x81"
                       "e\xCC\x81"),
            2 },
        { "missing.md", std::nullopt, 1 },
        { "latin1.md", QByteArray("caf\xE9 caf\xE9 caf\xE9 caf\xE9"), 1 },
    };
    // One run serves all rows. Each prepareNextSource starts the count afresh, so the estimate can
    // fall from 2 to 1 between rows although events within one source do not lower it.
    for (const auto& c : cases) {
        const QString url
            = c.bytes ? source(QString::fromUtf8(c.name), *c.bytes) : archive.filePath(QString::fromUtf8(c.name));
        run->prepareNextSource(url);
        settlePreload();
        EXPECT_EQ(run->nextSourceInputTokens(), c.estimate) << c.name;
        EXPECT_EQ(run->nextSourceStatus(), QStringLiteral("Source loaded: ~%1 input tokens").arg(c.estimate)) << c.name;
    }
}

TEST_F(WikiGenerationRunPreload, ClearedPreloadIgnoresItsLateResultsAndEvents)
{
    const QString url = source(QStringLiteral("retro.md"), QByteArray(400, 'x'));
    run->prepareNextSource(url);
    // Passing nullopt clears the preload while its size read may still be under way. The url then
    // matches no next source, so the read's result, the progress event and the failure below must
    // all leave the fields blank.
    run->prepareNextSource(std::nullopt);
    settlePreload();
    run->handleNextProgress(GeneratedWikiProgress::status(QStringLiteral("Extracting")), url);
    run->failNextSource(url, QStringLiteral("boom"));
    EXPECT_FALSE(run->nextSourceTitle());
    EXPECT_FALSE(run->nextSourceStatus());
    EXPECT_FALSE(run->nextSourceInputTokens());
    EXPECT_EQ(run->nextSourceTerminalText(), QString());
    EXPECT_FALSE(run->nextSourceFailed());

    // A review for a source that is no longer the next one is not parked. It is answered at once
    // with discard-all, otherwise the background generation would wait for an answer nobody can
    // give.
    auto answer = run->requestNextReview(sampleDraft(), url);
    // This has to be a fatal check, because result() blocks on an unfinished future and the test
    // would hang instead of failing.
    ASSERT_TRUE(answer.isFinished());
    EXPECT_EQ(answer.result(), GeneratedWikiReviewDecision::discardAll(sampleDraft()));
    EXPECT_FALSE(run->nextSourceReviewDraft());
}

TEST_F(WikiGenerationRunPreload, ReplacedPreloadKeepsOnlyTheNewFile)
{
    // The sizes tell the two files apart: the first would give 4000 / 4 = 1000 tokens, the second
    // gives 40 / 4 = 10.
    const QString first = source(QStringLiteral("first.md"), QByteArray(4000, 'x'));
    const QString second = source(QStringLiteral("second.md"), QByteArray(40, 'x'));
    run->prepareNextSource(first);
    run->prepareNextSource(second);
    settlePreload();
    EXPECT_EQ(run->nextSourceTitle(), QStringLiteral("second"));
    EXPECT_EQ(run->nextSourceInputTokens(), 10);
    // Events are matched by path, so one that still arrives for the replaced file changes nothing.
    run->handleNextProgress(GeneratedWikiProgress::status(QStringLiteral("old")), first);
    EXPECT_EQ(run->nextSourceStatus(), QStringLiteral("Source loaded: ~10 input tokens"));
}

TEST_F(WikiGenerationRunPreload, FailingTheRunStopsTheSizeRead)
{
    const QString url = source(QStringLiteral("retro.md"), QByteArray(400, 'x'));
    run->prepareNextSource(url);
    // Failing the run before events are processed keeps the read's result out. The next source
    // stays as it was when queued and is not itself marked as failed.
    run->fail(QStringLiteral("Cancelled"));
    settlePreload();
    EXPECT_EQ(run->nextSourceStatus(), QStringLiteral("Queued for background model run"));
    EXPECT_FALSE(run->nextSourceInputTokens());
}

TEST_F(WikiGenerationRunPreload, EventsOfTheBackgroundGeneration)
{
    const QString url = preloaded();
    // A status event replaces the status line but is appended to the terminal, below the lines
    // from the size read.
    run->handleNextProgress(GeneratedWikiProgress::status(QStringLiteral("Reading note")), url);
    EXPECT_EQ(run->nextSourceStatus(), QStringLiteral("Reading note"));
    EXPECT_TRUE(
        run->nextSourceTerminalText().endsWith(QStringLiteral("[model] queued for extraction\n[status] Reading note")));

    // The count is taken from the message text: ~20,000 becomes 20000 and replaces the 10
    // estimated from the 40-byte file.
    run->handleNextProgress(GeneratedWikiProgress::modelStatus(QStringLiteral("Prefilling ~20,000 input tokens")), url);
    EXPECT_EQ(run->nextSourceInputTokens(), 20000);
    EXPECT_TRUE(run->nextSourceTerminalText().endsWith(QStringLiteral("\n[model] Prefilling ~20,000 input tokens")));

    // The start of a function replaces the terminal text with a new block. Its count comes from
    // both prompts together, (400 + 4000) / 4 = 1100, and is below the 20000 already known, so the
    // block shows 1,100 while the stored count stays.
    run->handleNextProgress(GeneratedWikiProgress::functionStarted(QStringLiteral("extract"),
                                QString(400, QLatin1Char('s')), QString(4000, QLatin1Char('u'))),
        url);
    EXPECT_EQ(run->nextSourceInputTokens(), 20000); // only ever raised
    EXPECT_EQ(run->nextSourceStatus(), QStringLiteral("Running extract"));
    EXPECT_EQ(run->nextSourceTerminalText(),
        QStringLiteral("[next] retro\n[step] extract\n[input] ~1,100 tokens prepared\n[model] loading prompt context"));

    // Streamed pieces are joined as they come, the first directly behind the word context. The
    // third piece starts with a square bracket and lands on a line of its own.
    run->handleNextProgress(GeneratedWikiProgress::token(QStringLiteral("{\"a\"")), url);
    run->handleNextProgress(GeneratedWikiProgress::token(QStringLiteral(": 1}")), url);
    run->handleNextProgress(GeneratedWikiProgress::token(QStringLiteral("[x]")), url);
    EXPECT_EQ(run->nextSourceStatus(), QStringLiteral("Streaming extraction"));
    EXPECT_TRUE(run->nextSourceTerminalText().endsWith(QStringLiteral("context{\"a\": 1}\n[x]")))
        << run->nextSourceTerminalText().toStdString();

    // The finished block replaces the streamed text, and its reported usage of 25000 exceeds
    // 20000, so this time the stored count rises.
    run->handleNextProgress(
        GeneratedWikiProgress::functionFinished(QStringLiteral("extract"), QStringLiteral("{}"), 25000, 1234), url);
    EXPECT_EQ(run->nextSourceInputTokens(), 25000);
    EXPECT_EQ(run->nextSourceStatus(), QStringLiteral("extract complete"));
    EXPECT_EQ(run->nextSourceTerminalText(), QStringLiteral("[done] extract\n[usage] 25,000 in / 1,234 out\n\n{}"));

    // The file does not exist here; the run needs just the path, of which it shows the last
    // component.
    run->handleNextProgress(
        GeneratedWikiProgress::saved(archive.filePath(QStringLiteral("wikis/people/bram.md"))), url);
    EXPECT_EQ(run->nextSourceStatus(), QStringLiteral("Saved bram.md"));
    EXPECT_TRUE(run->nextSourceTerminalText().endsWith(QStringLiteral("{}\n[saved] bram.md")));
    // the current source's records are not touched
    EXPECT_TRUE(run->functions().isEmpty());
    EXPECT_EQ(run->status(), QStringLiteral("Adding to 2vo Vorez..."));
}

TEST_F(WikiGenerationRunPreload, TerminalIsCutBehindAMarkerLine)
{
    const QString url = preloaded();
    // Starting a function with empty prompts puts the terminal into a fresh block, which the
    // stream below then pushes out completely.
    run->handleNextProgress(
        GeneratedWikiProgress::functionStarted(QStringLiteral("extract"), QString(), QString()), url);
    QString streamed;
    // Each piece is four characters, such as 007 and a comma, so 300 pieces make 1200. Streaming
    // keeps the last 900 behind the marker line, which drops the block's header and the first 75
    // pieces.
    for (int i = 0; i < 300; ++i) {
        const QString piece = QStringLiteral("%1,").arg(i % 10, 3, 10, QLatin1Char('0'));
        streamed += piece;
        run->handleNextProgress(GeneratedWikiProgress::token(piece), url);
    }
    EXPECT_EQ(run->nextSourceTerminalText(), QStringLiteral("...\n") + streamed.right(900));

    // Status lines have a larger limit than streamed text. A hundred lines of 17 characters plus
    // line breaks come to about 1800, of which the last 1200 remain. The marker's four characters
    // come on top and are not repeated by later cuts.
    for (int i = 0; i < 100; ++i) {
        run->handleNextProgress(
            GeneratedWikiProgress::status(QStringLiteral("line %1").arg(i, 3, 10, QLatin1Char('0'))), url);
    }
    const QString terminal = run->nextSourceTerminalText();
    EXPECT_TRUE(terminal.startsWith(QStringLiteral("...\n")));
    EXPECT_EQ(terminal.size(), 4 + 1200);
    EXPECT_TRUE(terminal.endsWith(QStringLiteral("[status] line 098\n[status] line 099")));
}

TEST_F(WikiGenerationRunPreload, FinishedBlockShowsTheEndOfTheOutput)
{
    const QString url = preloaded();
    QString output;
    // The repeating alphabet makes the two ends differ: the last 650 characters start at index
    // 1350, a y since 1350 % 26 = 24, while the first 650 would start with an a. The cut output
    // gets no marker line.
    for (int i = 0; i < 2000; ++i) {
        output += QChar(u'a' + i % 26);
    }
    run->handleNextProgress(GeneratedWikiProgress::functionFinished(QStringLiteral("extract"), output, 10, 500), url);
    EXPECT_EQ(run->nextSourceTerminalText(),
        QStringLiteral("[done] extract\n[usage] 10 in / 500 out\n\n") + output.right(650));
}

TEST_F(WikiGenerationRunPreload, FailedBackgroundSourceIsMarked)
{
    const QString url = preloaded();
    // The reason goes into both the status and the terminal. The title and path stay in place, so
    // the failure can still be shown for this source.
    run->failNextSource(url, QStringLiteral("The local model is not downloaded."));
    EXPECT_TRUE(run->nextSourceFailed());
    EXPECT_EQ(run->nextSourceStatus(), QStringLiteral("Failed: The local model is not downloaded."));
    EXPECT_TRUE(
        run->nextSourceTerminalText().endsWith(QStringLiteral("\n[failed] The local model is not downloaded.")));
}

TEST_F(WikiGenerationRunPreload, ParkedReviewIsPromotedToTheCurrentOne)
{
    const QString url = preloaded(QStringLiteral("retro.md"));
    // Promotion needs a parked draft. Without one it returns false and leaves the preload alone,
    // so it can be tried again later.
    EXPECT_FALSE(run->promoteNextReviewToCurrent(url, 2, 3)); // still extracting
    // The future stays open while the review is parked, which keeps the background generation
    // waiting. The same future is answered further down, after the review has moved to the current
    // source.
    auto answer = run->requestNextReview(sampleDraft(), url);
    EXPECT_FALSE(answer.isFinished());
    EXPECT_EQ(run->nextSourceReviewDraft(), sampleDraft());
    EXPECT_EQ(run->nextSourceStatus(), QStringLiteral("Ready for entity approval"));
    EXPECT_TRUE(run->nextSourceTerminalText().endsWith(QStringLiteral("\n[ready] 2 entities, 2 topics, 2 claims")));
    // A path other than the parked one is refused, and the parked review must survive the attempt.
    EXPECT_FALSE(run->promoteNextReviewToCurrent(archive.filePath(QStringLiteral("other.md")), 2, 3));
    EXPECT_EQ(run->nextSourceStatus(), QStringLiteral("Ready for entity approval"));
    // Set so that the promotion can be seen to clear it.
    run->waitForPreparedSourceReview(true);

    // Promotion moves the review: the draft gets its default decisions as the current review, the
    // 2 becomes the current source index, and every next-source field is emptied to make room for
    // another preload.
    ASSERT_TRUE(run->promoteNextReviewToCurrent(url, 2, 3));
    EXPECT_EQ(run->currentSourceIndex(), 2);
    EXPECT_EQ(run->currentSourceTitle(), QStringLiteral("retro"));
    EXPECT_EQ(run->reviewDraft(), sampleDraft());
    EXPECT_EQ(run->reviewTopicDecisions(), WikiGenerationRun::defaultTopicDecisions(sampleDraft()));
    EXPECT_EQ(run->status(), QStringLiteral("Reviewing extracted entities, topics, and claims"));
    EXPECT_FALSE(run->nextSourceTitle());
    EXPECT_FALSE(run->nextSourceStatus());
    EXPECT_FALSE(run->nextSourceInputTokens());
    EXPECT_EQ(run->nextSourceTerminalText(), QString());
    EXPECT_FALSE(run->nextSourceReviewDraft());
    EXPECT_FALSE(run->isWaitingForPreparedSource());

    // the background generation gets the user's answer; later events of it are stale
    run->completeReview();
    ASSERT_TRUE(answer.isFinished());
    // No row was edited, so the answer carries the default target from the draft.
    EXPECT_EQ(answer.result().entityDecisions.value(id(1)).canonicalName, QStringLiteral("Bram Kuiper"));
    run->handleNextProgress(GeneratedWikiProgress::status(QStringLiteral("late")), url);
    EXPECT_FALSE(run->nextSourceStatus());
}

TEST_F(WikiGenerationRunPreload, CancellingReleasesAParkedReview)
{
    const QString url = preloaded();
    auto parked = run->requestNextReview(sampleDraft(), url);
    // Cancelling covers the parked review as well as a current one, and it also drops the preload.
    // That is why the later request for the same path no longer matches and is answered
    // immediately.
    run->cancelReviewIfNeeded();
    ASSERT_TRUE(parked.isFinished());
    EXPECT_EQ(parked.result(), GeneratedWikiReviewDecision::discardAll(sampleDraft()));
    EXPECT_FALSE(run->nextSourceTitle());
    EXPECT_FALSE(run->nextSourceReviewDraft());
    // a review the background source asks for later is answered at once
    auto late = run->requestNextReview(sampleDraft(), url);
    ASSERT_TRUE(late.isFinished());
    EXPECT_EQ(late.result(), GeneratedWikiReviewDecision::discardAll(sampleDraft()));
}

TEST_F(WikiGenerationRunPreload, ReplacingOrDestroyingAnswersAParkedReview)
{
    const QString url = preloaded();
    auto replaced = run->requestNextReview(sampleDraft(), url);
    // A new preload takes the place of the parked one, so the old generation must be given its
    // answer first or it would wait forever.
    run->prepareNextSource(source(QStringLiteral("next.md"), QByteArray("x")));
    ASSERT_TRUE(replaced.isFinished());
    EXPECT_EQ(replaced.result(), GeneratedWikiReviewDecision::discardAll(sampleDraft()));

    const QString nextURL = archive.filePath(QStringLiteral("next.md"));
    // The size read of next.md has not been settled here, so a review can be parked while the
    // source is still queued.
    auto destroyed = run->requestNextReview(sampleDraft(), nextURL);
    EXPECT_FALSE(destroyed.isFinished());
    // The destructor answers what is still parked, which lets a background generation end after
    // its run is gone.
    run.reset();
    ASSERT_TRUE(destroyed.isFinished());
    EXPECT_EQ(destroyed.result(), GeneratedWikiReviewDecision::discardAll(sampleDraft()));
}

TEST_F(WikiGenerationRunPreload, TerminalShowsTheNextSourceWhileWaitingForIt)
{
    const QString url = preloaded();
    // handle feeds the current source, handleNextProgress the preloaded one. Both keep their own
    // terminal text, and the waiting flag chooses which of them terminalText returns.
    run->handle(GeneratedWikiProgress::functionStarted(QStringLiteral("extract"), QString(), QString()));
    run->handle(GeneratedWikiProgress::token(QStringLiteral("current output")));
    run->waitForPreparedSourceReview(true);
    EXPECT_EQ(run->terminalText(), run->nextSourceTerminalText());
    EXPECT_TRUE(run->terminalText().startsWith(QStringLiteral("[load] source file read")));
    run->waitForPreparedSourceReview(false);
    EXPECT_EQ(run->terminalText(), QStringLiteral("current output"));
    // Clearing the preload blanks its text, so the flag alone is not enough to switch the terminal
    // over.
    run->prepareNextSource(std::nullopt);
    run->waitForPreparedSourceReview(true); // a blank next-source text: the current call again
    EXPECT_EQ(run->terminalText(), QStringLiteral("current output"));
}

TEST_F(WikiGenerationRunPreload, SourceBookkeeping)
{
    // The title drops the folder and the extension. The file is not opened, so it need not exist.
    run->beginSource(archive.filePath(QStringLiteral("2025-03-04/standup.md")), 1, 3);
    EXPECT_EQ(run->currentSourceIndex(), 1);
    EXPECT_EQ(run->currentSourceTitle(), QStringLiteral("standup"));
    EXPECT_EQ(run->status(), QStringLiteral("Adding 1 of 3: standup"));

    // A failed source counts as completed too, so the count goes from 0 to 1 here and to 2 after
    // sourceFinished. The summary keeps the full file name, while the status uses the title.
    run->sourceFailed(archive.filePath(QStringLiteral("2025-03-04/standup.md")), QStringLiteral("The note is empty."));
    EXPECT_EQ(run->completedSourceCount(), 1);
    EXPECT_EQ(run->failedSourceSummaries(), QStringList { QStringLiteral("standup.md: The note is empty.") });
    EXPECT_EQ(run->status(), QStringLiteral("Skipped standup: The note is empty."));
    run->sourceFinished();
    EXPECT_EQ(run->completedSourceCount(), 2);

    // A total of 0 is stored as 1, while the status text prints the number that was passed in.
    run->beginSource(archive.filePath(QStringLiteral("a/retro.md")), 1, 0);
    EXPECT_EQ(run->totalSourceCount(), 1);
    EXPECT_EQ(run->status(), QStringLiteral("Adding 1 of 0: retro"));
}
