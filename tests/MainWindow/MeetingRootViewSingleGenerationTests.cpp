// One meeting note added to the 2vo Vorez from the main window: the run the console shows, the
// review pause, Stop, and the one-generation guard, over a scripted generation closure.
#include "GenerationFlowsTestSupport.h"

#include "App/MainWindow/NavTabContent.h"

#include <gtest/gtest.h>

using namespace flowtest;

namespace {

// The state gets its generation closure from the scripted object, so a request made through flows
// ends up in generation.calls, where a test reads the note, the review's decision and the stop
// token. A run started here pauses at its review until a test answers with keepReviews() or
// cancels it, and waitForEnd() follows an answer.
class MeetingRootViewSingleGeneration : public FlowsFixture {
protected:
    MeetingRootViewSingleGeneration() { state.onGenerateMeetingWiki = generation.handler(); }

    bool showsPage(const QString& url) const
    {
        for (const auto& tab : state.indexTabs()) {
            // as() gives null for a tab that holds another kind of content, so such tabs are
            // passed over.
            const auto* page = tab->content().as<NavTabContent::GeneratedWikiPageContent>();
            if (page != nullptr && page->page.url == url) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(MeetingRootViewSingleGeneration, ASuccessFinishesTheRunReloadsTheFoldersThenOpensTheOverview)
{
    const QString note = writeNote(1);
    // what changed first: the sidebar's folders or the tabs (to the overview)
    QStringList order;
    // Keeps only the first time each change is seen, so repeated signals do not lengthen the list
    // and order tells which change came first.
    const auto record = [&order](const QString& change) {
        if (!order.contains(change)) {
            order << change;
        }
    };
    QObject::connect(
        &state, &MeetingWindowState::generatedWikiFoldersChanged, &state, [&] { record(QStringLiteral("folders")); });
    QObject::connect(&state, &MeetingWindowState::indexTabsChanged, &state, [&] {
        // A tab change that leaves the overview unopened is recorded under its own word. It would
        // add a third entry to order and fail the comparison with { folders, overview }.
        record(showsPage(generation.overviewOf(note)) ? QStringLiteral("overview") : QStringLiteral("other tab"));
    });
    // Set before the start so that the check below can show that starting a run clears it.
    state.setPendingDossierApply(MeetingWindowState::PendingDossierApply {
        IndexKind(QStringLiteral("people")), QStringLiteral("ada"), QStringLiteral("Ada") });

    flows.runMeetingWikiGeneration(note);
    ASSERT_NE(flows.wikiGenerationRun(), nullptr);
    EXPECT_TRUE(state.isGeneratingMeetingWiki());
    EXPECT_EQ(state.pendingDossierApply(), std::nullopt);
    ASSERT_TRUE(flows.wikiGenerationTask().has_value());
    // The future is copied because the handle is gone once the run ends. Copies of a QFuture share
    // one state, so this one still tells whether the task finished.
    const QFuture<void> task = flows.wikiGenerationTask()->future;
    EXPECT_FALSE(flows.wikiGenerationRun()->isBatch());
    EXPECT_EQ(flows.wikiGenerationRun()->modelCallTotal(), 1);

    keepReviews(1);
    ASSERT_TRUE(waitForEnd());
    const auto run = flows.wikiGenerationRun();
    ASSERT_TRUE(run->result().has_value());
    EXPECT_EQ(run->result()->overviewURL, generation.overviewOf(note));
    EXPECT_EQ(run->errorMessage(), std::nullopt);
    // The folders must be reloaded before the overview opens; the reverse order fails here even
    // though both changes happened.
    EXPECT_EQ(order, (QStringList { QStringLiteral("folders"), QStringLiteral("overview") }));
    EXPECT_FALSE(state.isGeneratingMeetingWiki());
    EXPECT_FALSE(flows.wikiGenerationTask().has_value());
    EXPECT_TRUE(task.isFinished());
    ASSERT_EQ(generation.calls.size(), 1);
    EXPECT_EQ(generation.calls[0]->url, note);
}

TEST_F(MeetingRootViewSingleGeneration, AFailingGenerationFailsTheRunWithItsText)
{
    // The failure comes after the review, so the review still has to be answered before the run
    // can end. The text reaches errorMessage() unchanged, while status() carries a general
    // sentence.
    generation.failAfterReview = QStringLiteral("Disk full");
    flows.runMeetingWikiGeneration(writeNote(1));
    keepReviews(1);
    ASSERT_TRUE(waitForEnd());
    const auto run = flows.wikiGenerationRun();
    EXPECT_EQ(run->errorMessage(), QStringLiteral("Disk full"));
    EXPECT_EQ(run->status(), QStringLiteral("Add to 2vo Vorez failed"));
    EXPECT_EQ(run->result(), std::nullopt);
    EXPECT_FALSE(state.isGeneratingMeetingWiki());
    EXPECT_TRUE(state.indexTabs().isEmpty()) << "nothing opens after a failure";
}

TEST_F(MeetingRootViewSingleGeneration, StopDuringTheReviewDiscardsAllBeforeTheTaskStopsAndEndsCancelled)
{
    const QString note = writeNote(1);
    flows.runMeetingWikiGeneration(note);
    ASSERT_TRUE(waitForReview());
    const auto run = flows.wikiGenerationRun();
    // Taken before the cancel, which drops the handle at once.
    const QFuture<void> task = flows.wikiGenerationTask()->future;
    // Minimised on purpose, so that the check after the cancel shows that Stop brings the run back
    // into view.
    flows.setWikiGenerationMinimized(true);

    flows.cancelWikiGeneration(run);
    // These four checks run before the test spins the event loop again, so the cancel itself must
    // set the message, clear the flag, drop the handle and undo the minimising. The task ends only
    // later.
    EXPECT_EQ(run->errorMessage(), QStringLiteral("Cancelled"));
    EXPECT_FALSE(state.isGeneratingMeetingWiki());
    EXPECT_FALSE(flows.wikiGenerationTask().has_value());
    EXPECT_FALSE(flows.isWikiGenerationMinimized());

    ASSERT_TRUE(spinUntil([&] { return task.isFinished(); }));
    // value(0) gives a null entry when no call was recorded, so the assertion below fails in order
    // and no missing element is read.
    const auto call = generation.calls.value(0);
    ASSERT_TRUE(call && call->decision.has_value());
    EXPECT_EQ(*call->decision, GeneratedWikiReviewDecision::discardAll(call->draft));
    EXPECT_EQ(call->stoppedWhenAnswered, false) << "the review is answered before the task is stopped";
    EXPECT_TRUE(call->stop.stop_requested());
    // Checked a second time now that the task has ended: its late ending must not replace the
    // message set by the cancel.
    EXPECT_EQ(run->errorMessage(), QStringLiteral("Cancelled"));
    EXPECT_EQ(run->result(), std::nullopt) << "a stopped run never finishes";
    EXPECT_FALSE(QFileInfo::exists(generation.overviewOf(note)));
    EXPECT_EQ(flows.wikiGenerationRun(), run) << "the stopped run stays shown";
}

TEST_F(MeetingRootViewSingleGeneration, ARequestWhileAnyGenerationRunsIsDropped)
{
    const QString first = writeNote(1);
    flows.runMeetingWikiGeneration(first);
    const auto run = flows.wikiGenerationRun();
    flows.runMeetingWikiGeneration(writeNote(2));
    // The same run object as before means that no new run was made for the dropped request.
    EXPECT_EQ(flows.wikiGenerationRun(), run);
    flows.runWikiBatchGeneration(50);
    EXPECT_EQ(flows.wikiGenerationRun(), run);
    EXPECT_TRUE(state.indexTabs().isEmpty()) << "a dropped batch opens no tab";
    // Gives a request that was only queued the chance to reach the closure, so the count of one
    // shows that both were really dropped.
    drainEvents();
    EXPECT_EQ(generation.calls.size(), 1);

    // a batch guards the same way
    keepReviews(1);
    // The guard is released only when the first run ends, so the batch cannot start before this.
    ASSERT_TRUE(waitForEnd());
    const auto batch = startBatch();
    ASSERT_TRUE(batch->isBatch());
    flows.runMeetingWikiGeneration(first);
    EXPECT_EQ(flows.wikiGenerationRun(), batch);
    // Ends the batch, which would otherwise still be running when the test returns.
    flows.cancelWikiGeneration(batch);
}

TEST_F(MeetingRootViewSingleGeneration, WithoutTheClosureAFailedRunShowsAndALaterRequestRuns)
{
    // Takes away the closure set by the fixture. The request must still produce a run, already
    // failed, so that there is something to show.
    state.onGenerateMeetingWiki = nullptr;
    flows.setWikiGenerationMinimized(true);
    flows.runMeetingWikiGeneration(writeNote(1));
    const auto failed = flows.wikiGenerationRun();
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->errorMessage(), QStringLiteral("2vo Vorez generation is not wired up."));
    EXPECT_FALSE(failed->isRunning());
    EXPECT_FALSE(flows.isWikiGenerationMinimized());
    // The flag must stay clear after such a failure, because a flag left set would make the guard
    // drop the later request.
    EXPECT_FALSE(state.isGeneratingMeetingWiki());
    EXPECT_FALSE(flows.wikiGenerationTask().has_value());

    state.onGenerateMeetingWiki = generation.handler();
    flows.runMeetingWikiGeneration(writeNote(2));
    EXPECT_NE(flows.wikiGenerationRun(), failed);
    EXPECT_TRUE(state.isGeneratingMeetingWiki());
    keepReviews(1);
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(flows.wikiGenerationRun()->result().has_value());
}

TEST_F(MeetingRootViewSingleGeneration, ANewRequestReplacesAFinishedRunUnminimised)
{
    flows.runMeetingWikiGeneration(writeNote(1));
    keepReviews(1);
    ASSERT_TRUE(waitForEnd());
    const auto finished = flows.wikiGenerationRun();
    // A finished run can still be minimised, and the next request must not inherit that.
    flows.setWikiGenerationMinimized(true);

    flows.runMeetingWikiGeneration(writeNote(2));
    EXPECT_NE(flows.wikiGenerationRun(), finished);
    EXPECT_TRUE(flows.wikiGenerationRun()->isRunning());
    EXPECT_FALSE(flows.isWikiGenerationMinimized());
    keepReviews(1);
    ASSERT_TRUE(waitForEnd());
}

// An old task that ends after a newer generation started leaves the newer one's guard and handle.
TEST_F(MeetingRootViewSingleGeneration, AStoppedTaskEndingLateKeepsTheNewerGenerationsFlagAndHandle)
{
    flows.runMeetingWikiGeneration(writeNote(1));
    ASSERT_TRUE(waitForReview());
    const auto old = flows.wikiGenerationRun();
    const QFuture<void> oldTask = flows.wikiGenerationTask()->future;
    flows.cancelWikiGeneration(old);
    // A precondition of the whole test: had the old task already ended, nothing could arrive late
    // and the checks below would prove nothing.
    ASSERT_FALSE(oldTask.isFinished()) << "the old task ends only once the engine has seen the stop";

    flows.runMeetingWikiGeneration(writeNote(2));
    const auto newer = flows.wikiGenerationRun();
    ASSERT_NE(newer, old);
    // The old task ends here while the newer run is under way. The flag and the handle now belong
    // to the newer run, so the old ending may clear neither, and the newer task's stop token must
    // not have been triggered by the earlier cancel.
    ASSERT_TRUE(spinUntil([&] { return oldTask.isFinished(); }));
    EXPECT_EQ(old->errorMessage(), QStringLiteral("Cancelled"));
    EXPECT_TRUE(state.isGeneratingMeetingWiki());
    ASSERT_TRUE(flows.wikiGenerationTask().has_value());
    EXPECT_FALSE(flows.wikiGenerationTask()->stop.stop_requested());

    // The newer run can still be reviewed and finished, so the flag is cleared by its own ending.
    keepReviews(1);
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(newer->result().has_value());
    EXPECT_FALSE(state.isGeneratingMeetingWiki());
}

} // namespace
