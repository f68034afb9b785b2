// The index build sheet's state over a scripted builder: the phases and texts of an estimate, the
// cloud price range, and a build followed event by event to its end, its failure or "Stop".
#include "MainWindow/BuildIndexSheetState.h"

#include "App/AppSettings.h"
#include "Support/UserDefaults.h"

#include "support/EventLoop.h"
#include "support/ScopedHome.h"
#include "support/ScriptedIndexBuilder.h"

#include <gtest/gtest.h>

#include <memory>

namespace buildsheettest {
namespace {

using Phase = ::BuildIndexSheetState::Phase;
using Tone = ::BuildIndexSheetState::BannerTone;

// Only the cost is filled in, as the sheet's cost texts are what these usage events are checked
// against.
QAUsage costing(double dollars)
{
    QAUsage usage;
    usage.estimatedCostUSD = dollars;
    return usage;
}

// The fixture has the same name as the class it tests, so the class itself is written with a
// leading :: throughout.
class BuildIndexSheetState : public ::testing::Test {
protected:
    // A state whose factory gives `builder` (none once `builder` is reset), recording the model
    // stored at each call.
    std::unique_ptr<::BuildIndexSheetState> makeState()
    {
        // The factory reads the builder member at each call, not when the state is made. A test
        // can therefore swap or reset the builder between the estimate and the build.
        return std::make_unique<::BuildIndexSheetState>(
            IndexKind::people(),
            [this]() -> std::shared_ptr<IndexBuilding> {
                // Recorded before the builder is returned, so a call that yields no builder counts
                // as well.
                modelsAtFetch.append(AppSettings::claudeAPIModel());
                return builder;
            },
            [this] { ++closes; });
    }

    // A state in the ready phase over the estimate.
    std::unique_ptr<::BuildIndexSheetState> readyState(const IndexBuildEstimate& estimate)
    {
        // A preset answer lets runEstimate reach its final phase before it returns, which the
        // check below relies on.
        builder->estimateAnswer = estimate;
        auto state = makeState();
        state->runEstimate();
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns one.
        EXPECT_EQ(state->phase(), Phase::readyToBuild);
        return state;
    }

    // A state whose build of the estimate has started.
    std::unique_ptr<::BuildIndexSheetState> buildingState(
        const IndexBuildEstimate& estimate = ScriptedIndexBuilder::estimate(4, 0, 0))
    {
        auto state = readyState(estimate);
        state->runBuild();
        EXPECT_EQ(state->phase(), Phase::building);
        return state;
    }

    // Declared first, so it is set up before the builder and taken down after it. GoogleTest makes
    // a new fixture for each test, so each gets its own.
    ScopedHome home;
    std::shared_ptr<ScriptedIndexBuilder> builder = std::make_shared<ScriptedIndexBuilder>();
    QStringList modelsAtFetch;
    int closes = 0;
};

} // namespace

TEST_F(BuildIndexSheetState, EstimatesGiveTheirPhaseBannerCostLineAndButtons)
{
    // Built once by the class itself, so the table doesn't repeat the wording.
    const auto missing = ::BuildIndexSheetState::missingBuilderMessage();
    const struct Case {
        const char* name;
        bool hasBuilder;
        ScriptedIndexBuilder::EstimateAnswer answer;
        Phase phase;
        QString error;
        Tone tone;
        QString banner;
        QString countLine;
        QString cancelTitle;
        // An empty text in a failed row is just a filler, since those rows stop before the texts
        // are compared. In a ready row it is a real expectation: no banner, no count line or no
        // build button. The remaining count is total minus covered, 12 - 4 = 8 for "resume", and
        // is held at 0 where 3 - 5 would be negative. An empty archive, 0 of 0, still offers
        // "Build" instead of "up to date".
        QString buildTitle;
    } cases[] = {
        { "no builder", false, IndexBuildEstimate {}, Phase::failed, missing, Tone::none, {}, {}, {}, {} },
        { "estimate fails", true, std::unexpected(QStringLiteral("boom")), Phase::failed,
            QStringLiteral("Couldn't estimate cost: boom"), Tone::none, {}, {}, {}, {} },
        { "up to date", true, ScriptedIndexBuilder::estimate(10, 10, 5), Phase::readyToBuild, {}, Tone::green,
            QStringLiteral(
                "**Index is up to date** \u2014 every meeting is already covered by an existing entry. Nothing to do."),
            {}, QStringLiteral("Done"), {} },
        { "empty archive", true, ScriptedIndexBuilder::estimate(0, 0, 0), Phase::readyToBuild, {}, Tone::none, {},
            QStringLiteral("**0** meetings to process on-device with Qwen 3.5 4B \u2014 free."),
            QStringLiteral("Cancel"), QStringLiteral("Build") },
        { "resume", true, ScriptedIndexBuilder::estimate(12, 4, 7), Phase::readyToBuild, {}, Tone::orange,
            QStringLiteral(
                "**Resuming existing index**: 7 entries on disk, 4 of 12 meetings already covered. This run will only "
                "process the remaining 8."),
            QStringLiteral("**8** meetings to process on-device with Qwen 3.5 4B \u2014 free."),
            QStringLiteral("Cancel"), QStringLiteral("Resume") },
        { "more covered than listed", true, ScriptedIndexBuilder::estimate(3, 5, 0, 0.05, 0.15), Phase::readyToBuild,
            {}, Tone::none, {}, QStringLiteral("**0** meetings to process using"), QStringLiteral("Cancel"),
            QStringLiteral("Build") },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // A fresh builder per row keeps one row's answer out of the next; null plays the part of a
        // builder that can't be made.
        builder = row.hasBuilder ? std::make_shared<ScriptedIndexBuilder>() : nullptr;
        if (builder) {
            builder->estimateAnswer = row.answer;
        }
        auto state = makeState();
        // A new state already stands in the estimating phase, before any estimate has been asked
        // for.
        EXPECT_EQ(state->phase(), Phase::estimating);
        EXPECT_EQ(state->title(), QStringLiteral("Build People index"));
        state->runEstimate();
        EXPECT_EQ(state->phase(), row.phase);
        EXPECT_EQ(state->errorMessage().value_or(QString()), row.error);
        // Besides skipping texts that failed rows don't have, this keeps the reads through
        // row.answer-> below away from the row that holds an error and no estimate.
        if (row.phase != Phase::readyToBuild) {
            continue;
        }
        EXPECT_EQ(state->bannerTone(), row.tone);
        EXPECT_EQ(state->bannerText(), row.banner);
        // An empty count line in the table doubles as the mark for "nothing to do".
        EXPECT_EQ(state->nothingToDo(), row.countLine.isEmpty());
        if (!row.countLine.isEmpty()) {
            // The two count texts belong to different kinds of builder, so the state's own choice
            // decides which one is compared.
            EXPECT_EQ(state->showsCloudCost() ? state->cloudCountText() : state->onDeviceCountText(), row.countLine);
        }
        EXPECT_EQ(state->readyCancelTitle(), row.cancelTitle);
        EXPECT_EQ(state->readyBuildTitle(), row.buildTitle);
        // the bar opens at the estimate's coverage
        EXPECT_EQ(state->meetingsProcessed(), row.answer->alreadyProcessedCount);
        EXPECT_EQ(state->totalMeetings(), row.answer->totalMeetingCount);
    }
}

TEST_F(BuildIndexSheetState, TheLikelyCostIsPricedForTheStoredModel)
{
    // For 100 meetings the unknown model comes to $0.005 and $0.018 each. At that rate 4 meetings
    // would cost $0.02 to $0.072, yet the line says $0.05 to $0.15: small runs are held at a
    // minimum range. Opus comes to $0.025 and $0.075 a meeting, Haiku to $0.002 and $0.006.
    const struct {
        QString stored;
        int unprocessed;
        QString line;
    } cases[] = {
        { QStringLiteral("claude-sonnet-4-6"), 4, QStringLiteral("Likely cost: $0.0500 \u2013 $0.1500") },
        { QStringLiteral("claude-opus-4-7"), 100, QStringLiteral("Likely cost: $2.5000 \u2013 $7.5000") },
        { QStringLiteral("claude-haiku-4-5"), 100, QStringLiteral("Likely cost: $0.2000 \u2013 $0.6000") },
        { QStringLiteral("claude-foo"), 4, QStringLiteral("Likely cost: $0.0500 \u2013 $0.1500") },
        { QStringLiteral("claude-foo"), 100, QStringLiteral("Likely cost: $0.5000 \u2013 $1.8000") },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.stored.toStdString());
        AppSettings::setClaudeAPIModel(row.stored);
        // Three covered meetings are added to the total so that exactly row.unprocessed remain.
        // The estimate's own range, 0.01 to 0.02, turns up in no expected line: the price follows
        // from the stored model and the remaining count.
        auto state = readyState(
            ScriptedIndexBuilder::estimate(row.unprocessed + 3, 3, 1, 0.01, 0.02, QStringLiteral("Sonnet 4.6")));
        EXPECT_TRUE(state->showsCloudCost());
        EXPECT_EQ(state->storedModel(), row.stored);
        EXPECT_EQ(state->cloudCountText(), QStringLiteral("**%1** meetings to process using").arg(row.unprocessed));
        EXPECT_EQ(state->likelyCostText(), row.line);
    }
}

TEST_F(BuildIndexSheetState, AChosenModelIsStoredAtOnceRepricedAndBuiltWith)
{
    auto state = readyState(ScriptedIndexBuilder::estimate(100, 0, 0, 0.5, 1.8));
    int changes = 0;
    // Connected after the estimate, so that its changes are not counted and the total below
    // belongs to the model choice alone.
    QObject::connect(state.get(), &::BuildIndexSheetState::changed, [&changes] { ++changes; });
    // The choice is written to the settings and repriced without a new estimate: 100 meetings at
    // $0.025 and $0.075 give $2.50 and $7.50.
    state->setStoredModel(QStringLiteral("claude-opus-4-7"));
    EXPECT_EQ(home.defaults().string(AppSettings::Keys::claudeAPIModel), QStringLiteral("claude-opus-4-7"));
    EXPECT_EQ(state->likelyCostText(), QStringLiteral("Likely cost: $2.5000 \u2013 $7.5000"));
    EXPECT_EQ(changes, 1);
    // The build asks the factory for a builder again instead of reusing the one from the estimate;
    // that is how the newly chosen model takes effect.
    state->runBuild();
    // the estimate's fetch saw the default, the build's the model chosen since
    EXPECT_EQ(modelsAtFetch, (QStringList { QStringLiteral("claude-sonnet-4-6"), QStringLiteral("claude-opus-4-7") }));
}

TEST_F(BuildIndexSheetState, BuildEventsMoveTheStatusCountersBarAndCost)
{
    // One of four meetings is covered already, so the bar starts at 25% and not at zero.
    auto state = buildingState(ScriptedIndexBuilder::estimate(4, 1, 0));
    EXPECT_EQ(state->statusText(), QStringLiteral("Starting\u2026"));
    EXPECT_EQ(state->progressCountText(), QStringLiteral("1 of 4 meetings"));
    EXPECT_EQ(state->percentText(), QStringLiteral("25%"));
    EXPECT_EQ(state->entriesWrittenText(), QStringLiteral("0 entries written"));
    EXPECT_EQ(state->runningCostText(), QStringLiteral("$0.0000"));

    builder->send(IndexBuildEvent::estimating());
    // The odd numbers would show at once if an estimate inside the build stream replaced the
    // counters; they must stay at 1 of 4.
    builder->send(IndexBuildEvent::estimated(ScriptedIndexBuilder::estimate(99, 99, 99)));
    EXPECT_EQ(state->progressCountText(), QStringLiteral("1 of 4 meetings"));
    builder->send(IndexBuildEvent::status(QStringLiteral("Reading 2026-03-01/standup.md")));
    EXPECT_EQ(state->statusText(), QStringLiteral("Reading 2026-03-01/standup.md"));
    // An empty status doesn't blank the line but falls back to a general text.
    builder->send(IndexBuildEvent::status(QString()));
    EXPECT_EQ(state->statusText(), QStringLiteral("Building\u2026"));
    builder->send(IndexBuildEvent::entryWritten(QStringLiteral("dana"), QStringLiteral("Dana")));
    builder->send(IndexBuildEvent::entryWritten(QStringLiteral("eli"), QStringLiteral("Eli")));
    EXPECT_EQ(state->entriesWrittenText(), QStringLiteral("2 entries written"));
    builder->send(IndexBuildEvent::usage(costing(0.01)));
    // Usage events carry the total so far, not an increment: after 0.01 and 0.03 the cost is 0.03,
    // not 0.04.
    builder->send(IndexBuildEvent::usage(costing(0.03)));
    EXPECT_EQ(state->runningCostText(), QStringLiteral("$0.0300"));
    // The event replaces both numbers, the total included. 2 / 3 is 66.67%, and the percentage is
    // cut off, not rounded up to 67.
    builder->send(IndexBuildEvent::meetingsProcessed(2, 3));
    EXPECT_EQ(state->percentText(), QStringLiteral("66%"));
    // 5 / 4 would be 1.25; the bar is held at 1.0 while the count text still shows the numbers as
    // they came.
    builder->send(IndexBuildEvent::meetingsProcessed(5, 4));
    EXPECT_DOUBLE_EQ(state->progressFraction(), 1.0);
    EXPECT_EQ(state->percentText(), QStringLiteral("100%"));
    EXPECT_EQ(state->progressCountText(), QStringLiteral("5 of 4 meetings"));
    // A total of zero must give an empty bar instead of a division by zero.
    builder->send(IndexBuildEvent::meetingsProcessed(0, 0));
    EXPECT_DOUBLE_EQ(state->progressFraction(), 0.0);

    builder->send(IndexBuildEvent::completed());
    EXPECT_EQ(state->phase(), Phase::completed);
    EXPECT_EQ(state->builtEntriesText(), QStringLiteral("Built 2 entries"));
    EXPECT_EQ(state->totalCostText(), QStringLiteral("Total cost: $0.0300"));
    // Events after the end are ignored, so the count stays at 2. The stream's closing that follows
    // must not turn a completed build into one that ended early.
    builder->send(IndexBuildEvent::entryWritten(QStringLiteral("late"), QStringLiteral("Late")));
    builder->finish();
    EXPECT_EQ(state->phase(), Phase::completed);
    EXPECT_EQ(state->entriesWritten(), 2);
    // A build that ends by itself is not cancelled as well.
    EXPECT_EQ(builder->cancels, 0);
}

TEST_F(BuildIndexSheetState, StopCancelsTheStreamOnceAndKeepsWhatTheRunAchieved)
{
    auto state = buildingState(ScriptedIndexBuilder::estimate(6, 0, 0));
    builder->send(IndexBuildEvent::entryWritten(QStringLiteral("dana"), QStringLiteral("Dana")));
    builder->send(IndexBuildEvent::meetingsProcessed(3, 6));
    builder->send(IndexBuildEvent::usage(costing(0.0123)));
    state->stop();
    // The second call must find nothing left to cancel; the count of 1 below depends on it.
    state->stop();
    EXPECT_EQ(builder->cancels, 1);
    EXPECT_FALSE(builder->streamOpen());
    // Stopping counts as completion, not as failure: the sheet goes on to show the entries,
    // coverage and cost reached so far, with no error message.
    EXPECT_EQ(state->phase(), Phase::completed);
    EXPECT_EQ(state->builtEntriesText(), QStringLiteral("Built 1 entries"));
    EXPECT_EQ(state->coveredText(), QStringLiteral("3 of 6 meetings covered"));
    EXPECT_EQ(state->totalCostText(), QStringLiteral("Total cost: $0.0123"));
    EXPECT_FALSE(state->errorMessage());
}

TEST_F(BuildIndexSheetState, ABuildThatFailsOrEndsUnfinishedShowsTheFailure)
{
    const struct {
        const char* name;
        // Takes the builder as an argument because each row runs against a new one, made after
        // this table.
        std::function<void(ScriptedIndexBuilder&)> end;
        QString message;
    } cases[] = {
        { "error event", [](ScriptedIndexBuilder& b) { b.send(IndexBuildEvent::error(QStringLiteral("x"))); },
            QStringLiteral("x") },
        { "stream fails", [](ScriptedIndexBuilder& b) { b.finish(QStringLiteral("The network went away.")); },
            QStringLiteral("The network went away.") },
        { "silent end", [](ScriptedIndexBuilder& b) { b.finish(); }, ::BuildIndexSheetState::endedEarlyMessage() },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Replaced before the state is made, since the previous row has already ended its
        // builder's stream.
        builder = std::make_shared<ScriptedIndexBuilder>();
        auto state = buildingState();
        builder->send(IndexBuildEvent::entryWritten(QStringLiteral("dana"), QStringLiteral("Dana")));
        builder->send(IndexBuildEvent::usage(costing(0.02)));
        // The endings differ in where the message comes from: the event, the stream's own error,
        // or, when the stream closes with neither a completed nor an error event, the sheet's
        // fixed text.
        row.end(*builder);
        EXPECT_EQ(state->phase(), Phase::failed);
        EXPECT_EQ(state->errorMessage(), row.message);
        // counters keep their last values; nothing after the failure counts
        builder->send(IndexBuildEvent::completed());
        EXPECT_EQ(state->phase(), Phase::failed);
        EXPECT_EQ(state->entriesWritten(), 1);
        EXPECT_EQ(state->runningCostText(), QStringLiteral("$0.0200"));
    }
}

TEST_F(BuildIndexSheetState, ABuilderGoneByTheBuildFailsLikeAMissingOne)
{
    auto state = readyState(ScriptedIndexBuilder::estimate(4, 0, 0));
    // Only now does the factory start to return null; the estimate above was still made with a
    // builder.
    builder.reset();
    state->runBuild();
    EXPECT_EQ(state->phase(), Phase::failed);
    EXPECT_EQ(state->errorMessage(), ::BuildIndexSheetState::missingBuilderMessage());
    // One fetch for the estimate and one for the build, the second recorded although it gave
    // nothing.
    EXPECT_EQ(modelsAtFetch.size(), 2);
}

TEST_F(BuildIndexSheetState, ADroppedOrOrphanedEstimateChangesNothing)
{
    // Without a preset answer the estimate stays open until answerEstimate, so the test can drop
    // it first.
    builder->estimateAnswer.reset();
    auto state = makeState();
    state->runEstimate();
    state->dropEstimate();
    builder->answerEstimate(ScriptedIndexBuilder::estimate(4, 0, 0));
    // Lets any queued delivery run. Without it the phase check could pass merely because the
    // answer had not arrived yet.
    drainEvents();
    EXPECT_EQ(state->phase(), Phase::estimating);

    // shown again: a fresh estimate is taken
    state->runEstimate();
    // One covered meeting here against none in the dropped answer, so the check on
    // meetingsProcessed shows which of the two was used.
    builder->answerEstimate(ScriptedIndexBuilder::estimate(4, 1, 0));
    ASSERT_TRUE(spinUntil([&] { return state->phase() == Phase::readyToBuild; }));
    EXPECT_EQ(state->meetingsProcessed(), 1);

    auto orphan = makeState();
    orphan->runEstimate();
    // Destroys the state while its estimate is open; the answer that follows must not reach the
    // dead object.
    orphan.reset();
    builder->answerEstimate(ScriptedIndexBuilder::estimate(4, 0, 0));
    drainEvents();
    // Two estimates by the first state and one by the orphan; dropping one doesn't take back its
    // call.
    EXPECT_EQ(builder->estimateCalls, 3);
}

TEST_F(BuildIndexSheetState, ABuildOutlivesItsSheet)
{
    auto state = buildingState();
    // Closing the sheet is not the same as "Stop": destroying the state must leave the stream open
    // and uncancelled.
    state.reset();
    drainEvents();
    EXPECT_EQ(builder->cancels, 0);
    EXPECT_TRUE(builder->streamOpen());
    // The events now arrive with no state to show them, and must still be taken without touching
    // the destroyed one.
    builder->send(IndexBuildEvent::entryWritten(QStringLiteral("dana"), QStringLiteral("Dana")));
    builder->send(IndexBuildEvent::completed());
    builder->finish();
    drainEvents();
    EXPECT_EQ(builder->cancels, 0);
    // Together with the zero cancels above, this shows that the stream closed because the build
    // finished.
    EXPECT_FALSE(builder->streamOpen());
}

TEST_F(BuildIndexSheetState, CloseCallsOnClose)
{
    auto state = makeState();
    // Works without an estimate or a build having been started, and the callback runs before
    // close() returns.
    state->close();
    EXPECT_EQ(closes, 1);
}

} // namespace buildsheettest
