// A batch of the archive's unprocessed notes: one source ahead in the background while the user
// reviews, skipped failures, the post-batch lint and the combined result, over dated notes and a
// scripted generation closure.
#include "GenerationFlowsTestSupport.h"

#include "App/MainWindow/NavTabContent.h"

#include <QScopeGuard>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <latch>

using namespace flowtest;

namespace {

// Drives whole batches through the flows with two scripted closures: one generates a source and
// asks for its review, the other answers the lint question. Tests change the script or replace a
// closure before they call startBatch, then step through the reviews and read the outcome from the
// run.
class MeetingRootViewBatchGeneration : public FlowsFixture {
protected:
    MeetingRootViewBatchGeneration()
    {
        // The lint's 7 input and 3 output tokens differ from a source's 10 and 5, so the combined
        // usage shows whether the lint was added in.
        state.onGenerateMeetingWiki = generation.handler();
        state.onAskQuestion = scriptedQuestion({ QAEvent::text(QStringLiteral("No issues.")),
            QAEvent::usage(QAUsage::local(QStringLiteral("Lint"), 7, 3)) });
    }

    bool showsSecondBrain() const
    {
        // A tab with other content gives a null pointer from as<>, so the loop passes over it.
        for (const auto& tab : state.indexTabs()) {
            if (tab->content().as<NavTabContent::SecondBrainContent>() != nullptr) {
                return true;
            }
        }
        return false;
    }
    // Every status the run announces.
    std::shared_ptr<QStringList> recordStatuses(WikiGenerationRun& run) const
    {
        // The list is shared between the caller and the connected lambda, so it stays valid for
        // both after this method returns. The run is sender and context at once, which ends the
        // connection with the run and keeps the captured reference from outliving it.
        auto statuses = std::make_shared<QStringList>();
        QObject::connect(
            &run, &WikiGenerationRun::statusChanged, &run, [statuses, &run] { *statuses << run.status(); });
        return statuses;
    }
    QStringList callNames(const WikiGenerationRun& run) const
    {
        // Names keep the order in which the calls were added to the run, so a test can check the
        // last one or the whole sequence.
        QStringList names;
        for (const auto& call : run.functions()) {
            names << call.name;
        }
        return names;
    }
};

TEST_F(MeetingRootViewBatchGeneration, ThreeSourcesTakeThePreparedPathAndEndWithOneCombinedResult)
{
    const QStringList notes { writeNote(1), writeNote(2), writeNote(3) };
    // Holding the second source's review keeps its draft unfinished until the test releases it.
    // Without that the draft could be ready before the first review ends, and the waiting state
    // checked below might never be seen.
    generation.heldReviews = { QStringLiteral("note-2.md") };
    const auto run = startBatch();
    ASSERT_NE(run, nullptr);
    EXPECT_TRUE(run->isBatch());
    EXPECT_EQ(run->meetingTitle(), QStringLiteral("Next 3 sources"));
    // Three sources and one lint make four model calls.
    EXPECT_EQ(run->modelCallTotal(), 4);
    EXPECT_TRUE(showsSecondBrain());
    EXPECT_TRUE(state.isGeneratingMeetingWiki());
    // Connected after the start, so the list holds the changes from here on and not the statuses
    // set while the batch was being started.
    const auto statuses = recordStatuses(*run);

    // the second source generates in the background as soon as the first asks for its review
    ASSERT_TRUE(waitForReview());
    // The background call starts on its own schedule, so the test spins for it instead of
    // expecting it right after the review appears.
    ASSERT_TRUE(spinUntil([&] { return generation.callFor(QStringLiteral("note-2.md")) != nullptr; }));
    EXPECT_EQ(run->nextSourceTitle(), QStringLiteral("note-2"));
    EXPECT_EQ(generation.callFor(QStringLiteral("note-3.md")), nullptr) << "never two sources ahead";
    run->completeReview();

    // its draft is not parked yet: the batch waits for it
    ASSERT_TRUE(spinUntil([&] { return run->isWaitingForPreparedSource(); }));
    EXPECT_EQ(run->status(), QStringLiteral("Finishing background-prepared source"));
    EXPECT_EQ(run->currentSourceIndex(), 2);
    // Lets the held draft reach its review, which ends the wait and turns the prepared source into
    // the current one.
    generation.releaseReview(QStringLiteral("note-2.md"));
    ASSERT_TRUE(waitForReview());
    EXPECT_EQ(run->reviewDraft()->meetingTitle, QStringLiteral("note-2"));
    EXPECT_NE(run->status(), QStringLiteral("Finishing background-prepared source"));
    EXPECT_NE(generation.callFor(QStringLiteral("note-3.md")), nullptr)
        << "the third starts while the second is reviewed";
    run->completeReview();
    keepReviews(1);
    ASSERT_TRUE(waitForEnd());

    ASSERT_TRUE(run->result().has_value()) << run->errorMessage().value_or(QString()).toStdString();
    const GeneratedWikiResult& result = *run->result();
    EXPECT_EQ(result.overviewURL, generation.overviewOf(notes[0]));
    // List equality checks order and count: the shared page stands once, after the overview of the
    // source that touched it first, and the later sources add just their own overviews.
    EXPECT_EQ(result.touchedURLs,
        (QStringList { generation.overviewOf(notes[0]), generation.sharedPage(), generation.overviewOf(notes[1]),
            generation.overviewOf(notes[2]) }));
    EXPECT_EQ(result.gitMessage, QStringLiteral("Added 3 sources to 2vo Vorez and ran lint."));
    // Three sources at 10 in and 5 out plus the lint's 7 and 3 give 37 in and 18 out.
    EXPECT_EQ(result.usage, QAUsage::local(QStringLiteral("Local 2vo Vorez batch"), 3 * 10 + 7, 3 * 5 + 3));
    EXPECT_EQ(run->completedSourceCount(), 3);
    // The lint goes through the question closure, so it does not count among the generation calls.
    EXPECT_EQ(generation.calls.size(), 3);
    EXPECT_TRUE(statuses->contains(QStringLiteral("Linting generated 2vo Vorez pages")));
    EXPECT_EQ(callNames(*run).last(), WikiGenerationFlows::lintCallName);
    EXPECT_FALSE(state.isGeneratingMeetingWiki());
    EXPECT_FALSE(flows.wikiGenerationTask().has_value());
    // Four pages are three overviews and the shared page. The recount runs in the background and
    // may arrive after the run has ended, hence the spin.
    EXPECT_TRUE(spinUntil([&] { return flows.brainBuildStatus() == BrainBuildStatus::built(4); }))
        << "the batch recounts";
}

TEST_F(MeetingRootViewBatchGeneration, OneSourceIsNextOneSourcesWithTwoModelCalls)
{
    writeNote(1);
    const auto run = startBatch();
    EXPECT_EQ(run->meetingTitle(), QStringLiteral("Next 1 sources"));
    // One call for the source and one for the lint.
    EXPECT_EQ(run->modelCallTotal(), 2);
    EXPECT_EQ(run->totalSourceCount(), 1);
    keepReviews(1);
    ASSERT_TRUE(waitForEnd());
    ASSERT_TRUE(run->result().has_value());
    EXPECT_EQ(run->result()->gitMessage, QStringLiteral("Added 1 source to 2vo Vorez and ran lint."));
    EXPECT_EQ(run->nextSourceTitle(), std::nullopt) << "its review prepares nothing further";
}

TEST_F(MeetingRootViewBatchGeneration, FiftyFivePendingNotesGiveABatchOfTheFirstFifty)
{
    QStringList all;
    for (int n = 1; n <= 55; ++n) {
        all << writeNote(n);
    }
    // The batch takes sources in the string order of their paths, which need not be the order of
    // writing, so the expected list is sorted the same way before its first fifty are taken.
    std::sort(all.begin(), all.end());
    const auto run = startBatch();
    EXPECT_EQ(run->meetingTitle(), QStringLiteral("Next 50 sources"));
    // Fifty sources and one lint; the five notes beyond the limit do not enter the total.
    EXPECT_EQ(run->modelCallTotal(), 51);
    EXPECT_EQ(run->totalSourceCount(), 50);
    EXPECT_EQ(WikiGenerationFlows::pendingSecondBrainSourceURLs(archive(), 50), all.mid(0, 50));
    ASSERT_TRUE(waitForReview());
    EXPECT_EQ(generation.calls.value(0)->url, all.first());
    flows.cancelWikiGeneration(run);
    // Two calls exist at this point, the one under review and the one prepared ahead. The test
    // waits for the prepared one to finish so that no background work is left using the fixture
    // when it is torn down.
    EXPECT_TRUE(spinUntil([&] { return generation.calls.size() == 2 && generation.calls[1]->finished; }));
}

TEST_F(MeetingRootViewBatchGeneration, ABackgroundFailureIsSkippedWithItsErrorAndTheNextRunsInTheForeground)
{
    writeNote(1);
    writeNote(2);
    writeNote(3);
    // The failure comes before the review, so this source never has a draft to show and the user
    // is not asked about it.
    generation.failBeforeReview.insert(QStringLiteral("note-2.md"), QStringLiteral("Model failed"));
    const auto run = startBatch();
    ASSERT_TRUE(waitForReview());
    // The failure must be known before the first review is completed; otherwise the batch could
    // enter the wait for a prepared source instead of moving straight on.
    ASSERT_TRUE(spinUntil([&] { return run->nextSourceFailed(); }));
    run->completeReview();
    ASSERT_TRUE(waitForReview());
    EXPECT_EQ(run->reviewDraft()->meetingTitle, QStringLiteral("note-3"));
    // A summary is the file name, a colon and the error text.
    EXPECT_EQ(run->failedSourceSummaries(), QStringList { QStringLiteral("note-2.md: Model failed") });
    // a source run in the foreground streams its call into the run itself
    EXPECT_EQ(callNames(*run), (QStringList { QStringLiteral("Extract note-1"), QStringLiteral("Extract note-3") }));
    run->completeReview();
    ASSERT_TRUE(waitForEnd());
    ASSERT_TRUE(run->result().has_value());
    // The count covers sources that are dealt with, failed ones included, so it reaches 3 while
    // the message below speaks of 2 of 3.
    EXPECT_EQ(run->completedSourceCount(), 3);
    EXPECT_EQ(run->result()->gitMessage,
        QStringLiteral("Added 2 of 3 sources to 2vo Vorez, ran lint, and skipped 1 with errors."));
}

TEST_F(MeetingRootViewBatchGeneration, WhenEverySourceFailsTheResultIsTheWikisFolderAndTheLintStillRuns)
{
    writeNote(1);
    writeNote(2);
    generation.failBeforeReview.insert(QStringLiteral("note-1.md"), QStringLiteral("Model failed"));
    generation.failBeforeReview.insert(QStringLiteral("note-2.md"), QStringLiteral("Model failed"));
    auto asked = std::make_shared<QStringList>();
    // Replaces the fixture's lint answer with an empty stream and collects the questions, so the
    // last check can prove that the lint was asked once.
    state.onAskQuestion = scriptedQuestion({}, std::nullopt, asked);
    startBatch();
    ASSERT_TRUE(waitForEnd());
    // The run is fetched from the flows after the end, which also shows that a finished run stays
    // available there.
    const auto run = flows.wikiGenerationRun();
    ASSERT_TRUE(run->result().has_value());
    // With no first overview to point to, the result falls back to the root folder of the
    // generated pages.
    EXPECT_EQ(run->result()->overviewURL, GeneratedWikiPaths::root(archive()));
    EXPECT_TRUE(run->result()->touchedURLs.isEmpty());
    EXPECT_EQ(run->result()->gitMessage,
        QStringLiteral("Added 0 of 2 sources to 2vo Vorez, ran lint, and skipped 2 with errors."));
    EXPECT_EQ(asked->size(), 1);
}

TEST_F(MeetingRootViewBatchGeneration, NothingPendingFailsUpToDateWithTheTabOpenAndNothingMarked)
{
    const QString note = writeNote(1);
    // A note counts as processed once its overview file exists, so writing that file by hand
    // leaves the batch with nothing to do.
    ScriptedGeneration::writeFile(generation.overviewOf(note), QStringLiteral("# Note 1\n"));
    const auto run = startBatch();
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->meetingTitle(), QStringLiteral("2vo Vorez is up to date"));
    // An empty batch still gives a run, one that carries the message as its error, so the tab has
    // something to show.
    EXPECT_EQ(run->errorMessage(),
        QStringLiteral("No unprocessed meetings or notes found. Every date-folder markdown file already "
                       "has a generated 2vo Vorez overview."));
    EXPECT_TRUE(showsSecondBrain());
    EXPECT_FALSE(state.isGeneratingMeetingWiki());
    EXPECT_FALSE(flows.wikiGenerationTask().has_value());
    EXPECT_TRUE(generation.calls.isEmpty());
}

TEST_F(MeetingRootViewBatchGeneration, WithoutTheClosureTheBatchFailsUnwiredWithoutOpeningTheTab)
{
    writeNote(1);
    // Must be cleared before the start. The missing closure is noticed before the tab opens and
    // before sources are listed, which is why the title is the general one and not "Next 1
    // sources".
    state.onGenerateMeetingWiki = nullptr;
    const auto run = startBatch();
    EXPECT_EQ(run->meetingTitle(), QStringLiteral("Next 2vo Vorez batch"));
    EXPECT_EQ(run->errorMessage(), QStringLiteral("2vo Vorez generation is not wired up."));
    EXPECT_FALSE(showsSecondBrain());
    EXPECT_FALSE(state.isGeneratingMeetingWiki());
}

// A large archive takes a while to list: the window goes on meanwhile and drops other requests.
TEST_F(MeetingRootViewBatchGeneration, TheSourcesAreListedOffTheMainThreadAndRequestsMeanwhileAreDropped)
{
    const QString note = writeNote(1);
    // Shared by the test thread and the worker, so the flags are atomic and the latch holds the
    // worker until the test lets it go.
    struct Listing {
        std::latch release { 1 };
        // Starts as true so that the later check for false can pass just when the lister has run
        // and written it.
        std::atomic<bool> onMainThread = true;
        std::atomic<int> count = 0;
    };
    const auto listing = std::make_shared<Listing>();
    // the worker is let go whatever the test's outcome
    const auto letGo = qScopeGuard([listing] {
        if (!listing->release.try_wait()) {
            listing->release.count_down();
        }
    });
    // Wraps the real lister, so the batch that follows still gets true sources. The closure holds
    // its own reference to the shared state, which therefore lives as long as a worker can touch
    // it.
    flows.pendingSourceLister = [listing](const QString& root, int limit) {
        listing->onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        // Raised after the thread flag is set: a test that sees the count at 1 can rely on the
        // flag.
        ++listing->count;
        if (!listing->onMainThread) {
            // held on a worker only: a listing on the main thread would never be let go
            listing->release.wait();
        }
        return WikiGenerationFlows::pendingSecondBrainSourceURLs(root, limit);
    };
    flows.runWikiBatchGeneration(50);
    ASSERT_TRUE(spinUntil([&] { return listing->count == 1; }));
    EXPECT_FALSE(listing->onMainThread);
    EXPECT_TRUE(showsSecondBrain()) << "the tab opens before the listing";
    // No run exists while the sources are being listed, so callers have to cope with an open tab
    // and a null run.
    EXPECT_EQ(flows.wikiGenerationRun(), nullptr);
    // One request of each kind arrives during the listing. Neither may be queued, which the counts
    // at the end confirm: one listing and one generation call.
    flows.runWikiBatchGeneration(50);
    flows.runMeetingWikiGeneration(note);
    EXPECT_EQ(flows.wikiGenerationRun(), nullptr);

    // From here the first request goes on alone, and the run appears once the listing has come
    // back to the main thread.
    listing->release.count_down();
    ASSERT_TRUE(spinUntil([&] { return flows.wikiGenerationRun() != nullptr; }));
    const auto run = flows.wikiGenerationRun();
    EXPECT_TRUE(run->isBatch());
    EXPECT_EQ(run->meetingTitle(), QStringLiteral("Next 1 sources"));
    keepReviews(1);
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(run->result().has_value());
    EXPECT_EQ(listing->count, 1);
    EXPECT_EQ(generation.calls.size(), 1);
}

// A stopped batch stops its prepared source too, so nothing is written for it after Stop.
TEST_F(MeetingRootViewBatchGeneration, StopDuringAPreparedReviewEndsCancelledWithoutThatSourcesPage)
{
    const QStringList notes { writeNote(1), writeNote(2) };
    const auto run = startBatch();
    // Settles the first source only, so the batch comes to rest on the prepared review of the
    // second.
    keepReviews(1);
    ASSERT_TRUE(
        spinUntil([&] { return run->reviewDraft() && run->reviewDraft()->meetingTitle == QStringLiteral("note-2"); }));
    // The future is copied before the cancel, because the flows drop their task when a run ends
    // and there would be nothing left to wait on.
    const QFuture<void> task = flows.wikiGenerationTask()->future;

    flows.cancelWikiGeneration(run);
    ASSERT_TRUE(spinUntil([&] { return task.isFinished(); }));
    const auto prepared = generation.callFor(QStringLiteral("note-2.md"));
    // The prepared call ends separately from the batch's own task, so its decision is read only
    // after it reports that it has finished.
    ASSERT_TRUE(spinUntil([&] { return prepared->finished; }));
    EXPECT_EQ(run->errorMessage(), QStringLiteral("Cancelled"));
    EXPECT_EQ(run->result(), std::nullopt);
    // The stop answers the open review with a full discard. That lets the closure return without
    // writing, instead of waiting for a user who has left.
    EXPECT_EQ(prepared->decision, GeneratedWikiReviewDecision::discardAll(prepared->draft));
    EXPECT_TRUE(prepared->stop.stop_requested());
    EXPECT_EQ(generation.calls.size(), 2);
    // Stopping does not roll back: the page of the source accepted earlier stays on disk, and only
    // the one under review is missing.
    EXPECT_TRUE(QFileInfo::exists(generation.overviewOf(notes[0])));
    EXPECT_FALSE(QFileInfo::exists(generation.overviewOf(notes[1])));
    EXPECT_FALSE(state.isGeneratingMeetingWiki());
}

TEST_F(MeetingRootViewBatchGeneration, StopWhileWaitingForAPreparedSourceEndsCancelled)
{
    writeNote(1);
    writeNote(2);
    // With the draft held back, completing the first review leaves the batch waiting with no
    // review open, a different place to be stopped than in the test above.
    generation.heldReviews = { QStringLiteral("note-2.md") };
    const auto run = startBatch();
    keepReviews(1);
    ASSERT_TRUE(spinUntil([&] { return run->isWaitingForPreparedSource(); }));
    const QFuture<void> task = flows.wikiGenerationTask()->future;
    flows.cancelWikiGeneration(run);
    ASSERT_TRUE(spinUntil([&] { return task.isFinished(); }));
    EXPECT_EQ(run->errorMessage(), QStringLiteral("Cancelled"));
    EXPECT_FALSE(run->isWaitingForPreparedSource());
    // The held call was never released, so the stop request has to reach it through its own token.
    EXPECT_TRUE(generation.callFor(QStringLiteral("note-2.md"))->stop.stop_requested());
}

// A failing lint does not undo a batch whose pages are written.
TEST_F(MeetingRootViewBatchGeneration, AFailingLintIsReportedAndTheBatchStillFinishes)
{
    writeNote(1);
    // The answer stream gives some text and then ends with an error, so the lint fails halfway
    // through.
    state.onAskQuestion
        = scriptedQuestion({ QAEvent::text(QStringLiteral("Checking")) }, QStringLiteral("Model unavailable"));
    const auto run = startBatch();
    keepReviews(1);
    ASSERT_TRUE(waitForEnd());
    ASSERT_TRUE(run->result().has_value()) << run->errorMessage().value_or(QString()).toStdString();
    EXPECT_EQ(run->errorMessage(), std::nullopt);
    // Only the source's 10 and 5 are counted; the failed lint adds neither a reported nor an
    // estimated usage.
    EXPECT_EQ(run->result()->usage, QAUsage::local(QStringLiteral("Local 2vo Vorez batch"), 10, 5));
    ASSERT_EQ(run->functions().last().name, WikiGenerationFlows::lintCallName);
    // The text that had arrived is kept and the error is put on a line of its own below it, so the
    // console shows how far the lint got.
    EXPECT_EQ(run->functions().last().output, QStringLiteral("Checking\n[lint error] Model unavailable\n"));
    // The call stays open although the run has its result, so an unfinished call does not mean
    // that the run is still going.
    EXPECT_FALSE(run->functions().last().isFinished);
    EXPECT_FALSE(state.isGeneratingMeetingWiki());
    // Two pages: the source's overview and the shared page.
    EXPECT_TRUE(spinUntil([&] { return flows.brainBuildStatus() == BrainBuildStatus::built(2); }));
}

// Stopped while the lint reads its answer: the batch ends cancelled, without a result or a recount.
TEST_F(MeetingRootViewBatchGeneration, StopDuringTheLintEndsCancelled)
{
    writeNote(1);
    // Filled when the lint asks its question. Holding the stream's producing end lets the test
    // place the stop exactly between two events.
    std::optional<EventStream<QAEvent>::Continuation> producer;
    state.onAskQuestion = [&producer](const QString&, const QList<QAHistoryTurn>&) {
        return EventStream<QAEvent>::make(
            [&producer](EventStream<QAEvent>&, EventStream<QAEvent>::Continuation c) { producer = c; });
    };
    const auto run = startBatch();
    keepReviews(1);
    ASSERT_TRUE(spinUntil([&] { return producer.has_value(); }));
    producer->yield(QAEvent::text(QStringLiteral("Found ")));
    // Taken before the cancel, while the task is still there to be copied.
    const QFuture<void> task = flows.wikiGenerationTask()->future;

    flows.cancelWikiGeneration(run);
    // Sent after the stop: this text must not reach the run, so the output below still ends at
    // "Found ".
    producer->yield(QAEvent::text(QStringLiteral("more")));
    ASSERT_TRUE(spinUntil([&] { return task.isFinished(); }));
    // Delivers whatever is still queued, so the check for no recount is not passed merely by
    // looking too early.
    drainEvents();
    EXPECT_EQ(run->errorMessage(), QStringLiteral("Cancelled"));
    EXPECT_EQ(run->result(), std::nullopt);
    EXPECT_EQ(run->functions().last().output, QStringLiteral("Found "));
    EXPECT_EQ(flows.brainBuildStatus(), std::nullopt) << "a stopped batch does not recount";
    EXPECT_FALSE(state.isGeneratingMeetingWiki());
}

} // namespace
