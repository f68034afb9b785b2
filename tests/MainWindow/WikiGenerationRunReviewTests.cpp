// The review pause of a generation run: default decisions, the row edits, keep-all, and the one
// answer a review gets (the user's decisions, or discard-all when cancelled or abandoned).
#include "MainWindow/WikiGenerationRun.h"

#include "WikiGenerationRunTestSupport.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace runtest;

namespace {

using EntityDecision = GeneratedWikiEntityReviewDecision;
using TopicDecision = GeneratedWikiTopicReviewDecision;
using ClaimDecision = GeneratedWikiClaimReviewDecision;

// Every test gets a new run for a single source and a sample draft. requestReview hands out a
// future and fills three decision maps keyed by item id; the setters change those maps, and
// completing, cancelling, replacing or destroying finishes the future. No source file is read, so
// the paths need not exist.
struct WikiGenerationRunReview : ::testing::Test {
    std::unique_ptr<WikiGenerationRun> run = std::make_unique<WikiGenerationRun>(
        QStringLiteral("/archive/2025-03-04/standup.md"), QStringLiteral("/archive"), 1);
    GeneratedWikiReviewDraft draft = sampleDraft();
    // The accessors return references into draft. Their ids are the keys the tests look up: id(1)
    // for bram, id(11) for pricing and id(22) for tacos.
    const GeneratedWikiReviewEntityDraft& bram() const { return draft.entities.at(0); }
    const GeneratedWikiReviewTopicDraft& pricing() const { return draft.topics.at(0); }
    const GeneratedWikiReviewClaimDraft& tacos() const { return draft.claims.at(1); }
};

// A topic and a claim draft with the given suggestions, for the default-connection table.
struct Suggestions {
    // The gate for the rest: when false, the item gets no connection even if suggestions are
    // present.
    bool indexCandidate;
    std::optional<QString> suggested;
    QStringList matches;
    // The expected outcome: the suggested name if there is one, else the first match, else the
    // item's own text.
    std::optional<QString> connection;
};

} // namespace

TEST_F(WikiGenerationRunReview, RequestShowsTheDraftWithDefaultDecisions)
{
    // The future is still open after the request, and the maps are filled straight away, so the
    // rows can be shown and edited while the generation waits.
    const auto decision = run->requestReview(draft);
    EXPECT_FALSE(decision.isFinished());
    EXPECT_EQ(run->reviewDraft(), draft);
    EXPECT_EQ(run->status(), QStringLiteral("Reviewing extracted entities, topics, and claims"));
    // A decision holds the keep flag, the existing page to connect to, the item's own text and,
    // for entities, the type. Items start out kept, and nullopt means there is no page to connect
    // to.
    EXPECT_EQ(run->reviewEntityDecisions().value(id(1)),
        (EntityDecision { true, QStringLiteral("Bram Kuiper"), QStringLiteral("Bram"), QStringLiteral("Person") }));
    EXPECT_EQ(run->reviewEntityDecisions().value(id(2)),
        (EntityDecision { true, std::nullopt, QStringLiteral("Orbit"), QStringLiteral("Company") }));
    EXPECT_EQ(run->reviewTopicDecisions().value(id(11)),
        (TopicDecision { true, QStringLiteral("Pricing Strategy"), QStringLiteral("Pricing") }));
    EXPECT_EQ(
        run->reviewTopicDecisions().value(id(12)), (TopicDecision { true, std::nullopt, QStringLiteral("Lunch") }));
    // an index candidate without suggestions connects to its own text; a plain claim to nothing
    EXPECT_EQ(run->reviewClaimDecisions().value(id(21)),
        (ClaimDecision { true, QStringLiteral("Prices rise."), QStringLiteral("Prices rise.") }));
    EXPECT_EQ(run->reviewClaimDecisions().value(id(22)),
        (ClaimDecision { true, std::nullopt, QStringLiteral("Tacos win.") }));
}

TEST_F(WikiGenerationRunReview, DefaultConnectionsOfTopicsAndClaims)
{
    // The second row has two matches and takes Prices, the first of them. The last row has both
    // kinds of suggestion but is no index candidate, so it stays unconnected.
    const Suggestions cases[] = {
        { true, QStringLiteral("Pricing Strategy"), { QStringLiteral("Prices") }, QStringLiteral("Pricing Strategy") },
        { true, std::nullopt, { QStringLiteral("Prices"), QStringLiteral("Cost") }, QStringLiteral("Prices") },
        { true, std::nullopt, {}, QStringLiteral("Own title") },
        { false, QStringLiteral("Pricing Strategy"), { QStringLiteral("Prices") }, std::nullopt },
    };
    for (const auto& c : cases) {
        // The topic and the claim get the same text and suggestions, so one expected connection
        // serves for both. This draft and the run below hide the fixture's members of the same
        // name.
        GeneratedWikiReviewDraft draft;
        GeneratedWikiReviewTopicDraft topic;
        topic.id = id(1);
        topic.topic = QStringLiteral("Own title");
        topic.indexCandidate = c.indexCandidate;
        topic.suggestedCanonicalTopic = c.suggested;
        topic.suggestedMatches = c.matches;
        GeneratedWikiReviewClaimDraft claim;
        claim.id = id(2);
        claim.text = QStringLiteral("Own title");
        claim.indexCandidate = c.indexCandidate;
        claim.suggestedCanonicalClaim = c.suggested;
        claim.suggestedMatches = c.matches;
        draft.topics = { topic };
        draft.claims = { claim };

        const auto topics = WikiGenerationRun::defaultTopicDecisions(draft);
        EXPECT_EQ(topics.value(id(1)), (TopicDecision { true, c.connection, QStringLiteral("Own title") }));
        // The topic defaults come from the static function, the claim defaults are read from a
        // pending review. The review must also show the same topic defaults as the static call.
        WikiGenerationRun run(QStringLiteral("/archive/a/n.md"), QStringLiteral("/archive"), 1);
        const auto answer = run.requestReview(draft);
        EXPECT_EQ(run.reviewTopicDecisions(), topics);
        EXPECT_EQ(run.reviewClaimDecisions().value(id(2)),
            (ClaimDecision { true, c.connection, QStringLiteral("Own title") }));
        run.cancelReviewIfNeeded();
    }
}

TEST_F(WikiGenerationRunReview, EntityEditsKeepWhatTheyDoNotChange)
{
    // The pending review supplies the starting decision: kept, connected to Bram Kuiper, named
    // Bram, of type Person.
    const auto answer = run->requestReview(draft);
    struct Step {
        std::function<void()> edit;
        EntityDecision expected;
    };
    // The steps build on each other, so their order matters. A real change of type drops the
    // chosen target: Person to Company loses B. Kuiper, and going back to Person does not restore
    // it. Setting Person once more is no change, and with an empty target it falls back to Bram
    // Kuiper from the draft.
    const Step steps[] = {
        { [&] { run->setEntityDecision(bram(), false, QStringLiteral("B. Kuiper")); },
            { false, QStringLiteral("B. Kuiper"), QStringLiteral("Bram"), QStringLiteral("Person") } },
        { [&] { run->setEntityProposedName(bram(), QStringLiteral("Bram K.")); },
            { false, QStringLiteral("B. Kuiper"), QStringLiteral("Bram K."), QStringLiteral("Person") } },
        // the type already in force keeps the chosen target
        { [&] { run->setEntityType(bram(), QStringLiteral("Person")); },
            { false, QStringLiteral("B. Kuiper"), QStringLiteral("Bram K."), QStringLiteral("Person") } },
        { [&] { run->setEntityType(bram(), QStringLiteral("Company")); },
            { false, std::nullopt, QStringLiteral("Bram K."), QStringLiteral("Company") } },
        // changing back is a change again
        { [&] { run->setEntityType(bram(), QStringLiteral("Person")); },
            { false, std::nullopt, QStringLiteral("Bram K."), QStringLiteral("Person") } },
        // with no target stored, the type in force brings back the draft's own
        { [&] { run->setEntityType(bram(), QStringLiteral("Person")); },
            { false, QStringLiteral("Bram Kuiper"), QStringLiteral("Bram K."), QStringLiteral("Person") } },
        { [&] { run->setEntityDecision(bram(), true, std::nullopt); },
            { true, std::nullopt, QStringLiteral("Bram K."), QStringLiteral("Person") } },
        // edited texts are stored as given
        { [&] { run->setEntityProposedName(bram(), QString()); },
            { true, std::nullopt, QString(), QStringLiteral("Person") } },
    };
    int n = 0;
    for (const auto& step : steps) {
        step.edit();
        EXPECT_EQ(run->reviewEntityDecisions().value(id(1)), step.expected) << "step " << n++;
    }
    // The edits are stored under the id of the edited entity, so the other one keeps its defaults.
    EXPECT_EQ(run->reviewEntityDecisions().value(id(2)),
        (EntityDecision { true, std::nullopt, QStringLiteral("Orbit"), QStringLiteral("Company") }));
}

TEST_F(WikiGenerationRunReview, EditsOfItemsWithoutADecisionStartFromTheDraft)
{
    // no review pending: the maps are written all the same
    run->setEntityProposedName(bram(), QStringLiteral("Bram K."));
    // The missing decision is built from the draft's name and type but without its suggested
    // target: Bram Kuiper would be the default in a review, here the target is nullopt.
    EXPECT_EQ(run->reviewEntityDecisions().value(id(1)),
        (EntityDecision { true, std::nullopt, QStringLiteral("Bram K."), QStringLiteral("Person") }));
    run->setTopicTitle(pricing(), QStringLiteral("Prices"));
    EXPECT_EQ(
        run->reviewTopicDecisions().value(id(11)), (TopicDecision { true, std::nullopt, QStringLiteral("Prices") }));
    // Here the flag and the target are given, and the text is the part filled in from the draft.
    run->setClaimDecision(tacos(), false, QStringLiteral("Tacos always win"));
    EXPECT_EQ(run->reviewClaimDecisions().value(id(22)),
        (ClaimDecision { false, QStringLiteral("Tacos always win"), QStringLiteral("Tacos win.") }));
    run->setEntityType(draft.entities.at(1), QStringLiteral("Concept"));
    EXPECT_EQ(run->reviewEntityDecisions().value(id(2)),
        (EntityDecision { true, std::nullopt, QStringLiteral("Orbit"), QStringLiteral("Concept") }));
}

TEST_F(WikiGenerationRunReview, TopicAndClaimEditsKeepTheOtherField)
{
    const auto answer = run->requestReview(draft);
    run->setTopicTitle(pricing(), QStringLiteral("Prices"));
    // The nullopt removes the default target Pricing Strategy, yet the title typed before stays.
    // The title edit after it must in turn leave the flag at false.
    run->setTopicDecision(pricing(), false, std::nullopt);
    EXPECT_EQ(
        run->reviewTopicDecisions().value(id(11)), (TopicDecision { false, std::nullopt, QStringLiteral("Prices") }));
    run->setTopicTitle(pricing(), QStringLiteral("Prices 2025"));
    EXPECT_EQ(run->reviewTopicDecisions().value(id(11)),
        (TopicDecision { false, std::nullopt, QStringLiteral("Prices 2025") }));

    // Tacos has no default target, so the one found after the text edit can only come from this
    // call.
    run->setClaimDecision(tacos(), true, QStringLiteral("Tacos always win"));
    run->setClaimText(tacos(), QStringLiteral("Tacos won twice."));
    EXPECT_EQ(run->reviewClaimDecisions().value(id(22)),
        (ClaimDecision { true, QStringLiteral("Tacos always win"), QStringLiteral("Tacos won twice.") }));
}

TEST_F(WikiGenerationRunReview, KeepAllDropsEveryEdit)
{
    const auto answer = run->requestReview(draft);
    // The defaults are copied before the edits, as the expected state after keep-all. The edits
    // touch all three maps, including a type change that drops a target and a topic that is
    // switched off.
    const auto entities = run->reviewEntityDecisions();
    const auto topics = run->reviewTopicDecisions();
    const auto claims = run->reviewClaimDecisions();
    run->setEntityProposedName(bram(), QStringLiteral("Bram K."));
    run->setEntityType(bram(), QStringLiteral("Company"));
    run->setTopicDecision(pricing(), false, std::nullopt);
    run->setClaimText(tacos(), QStringLiteral("Edited"));
    run->keepAllReviewItems();
    EXPECT_EQ(run->reviewEntityDecisions(), entities);
    EXPECT_EQ(run->reviewTopicDecisions(), topics);
    EXPECT_EQ(run->reviewClaimDecisions(), claims);
}

TEST_F(WikiGenerationRunReview, KeepAllWithoutAReviewChangesNothing)
{
    run->setClaimText(tacos(), QStringLiteral("Edited"));
    // The defaults are rebuilt from the pending draft. With no draft there is nothing to rebuild
    // from, so the edited text must stay instead of being wiped.
    run->keepAllReviewItems();
    EXPECT_EQ(run->reviewClaimDecisions().value(id(22)).text, QStringLiteral("Edited"));
}

TEST_F(WikiGenerationRunReview, CompletingAnswersOnceWithTheEditedDecisions)
{
    auto answer = run->requestReview(draft);
    run->setEntityDecision(bram(), false, std::nullopt);
    // Taken before completing, because completeReview empties the three maps.
    const GeneratedWikiReviewDecision expected { run->reviewEntityDecisions(), run->reviewTopicDecisions(),
        run->reviewClaimDecisions() };
    int answers = 0;
    // Attached while the future is open, to count deliveries. Without a context object the
    // continuation runs in the thread that finishes the future, so the count is up to date without
    // an event loop.
    answer.then([&answers](const GeneratedWikiReviewDecision&) { ++answers; });

    run->completeReview();
    ASSERT_TRUE(answer.isFinished());
    EXPECT_EQ(answer.result(), expected);
    EXPECT_FALSE(run->reviewDraft());
    EXPECT_TRUE(run->reviewEntityDecisions().isEmpty());
    EXPECT_TRUE(run->reviewTopicDecisions().isEmpty());
    EXPECT_TRUE(run->reviewClaimDecisions().isEmpty());
    EXPECT_EQ(run->status(), QStringLiteral("Writing approved 2vo Vorez pages"));

    // Changes the status so that the second completeReview would be noticed: if it did anything,
    // the text would go back to the one about writing pages.
    run->handle(GeneratedWikiProgress::status(QStringLiteral("Saved 3 pages")));
    run->completeReview();
    EXPECT_EQ(run->status(), QStringLiteral("Saved 3 pages"));
    EXPECT_EQ(answers, 1);
}

TEST_F(WikiGenerationRunReview, EmptyDraftIsAnsweredWithEmptyMaps)
{
    // A review is pending because a draft is present, not because it has rows. An empty draft
    // therefore still waits for completeReview, and its answer is a default-constructed decision.
    const auto answer = run->requestReview(GeneratedWikiReviewDraft {});
    EXPECT_TRUE(run->reviewDraft());
    run->completeReview();
    ASSERT_TRUE(answer.isFinished());
    EXPECT_EQ(answer.result(), GeneratedWikiReviewDecision {});
}

TEST_F(WikiGenerationRunReview, CancellingAnswersDiscardAllAndLeavesTheStatus)
{
    const auto answer = run->requestReview(draft);
    // This edit has to be lost: the answer is made from the draft, not from the edited maps.
    run->setEntityDecision(bram(), true, QStringLiteral("Someone"));
    run->cancelReviewIfNeeded();
    ASSERT_TRUE(answer.isFinished());
    EXPECT_EQ(answer.result(), GeneratedWikiReviewDecision::discardAll(draft));
    EXPECT_FALSE(run->reviewDraft());
    EXPECT_TRUE(run->reviewEntityDecisions().isEmpty());
    EXPECT_EQ(run->status(), QStringLiteral("Reviewing extracted entities, topics, and claims"));
    run->cancelReviewIfNeeded(); // a late second cancel is harmless
    // Cancelling the review leaves the status as it was. The text changes when the run itself is
    // failed, which works after the review has been released.
    run->fail(QStringLiteral("Cancelled"));
    EXPECT_EQ(run->status(), QStringLiteral("Add to 2vo Vorez failed"));
}

TEST_F(WikiGenerationRunReview, DestroyedRunAnswersItsPendingReviewWithDiscardAll)
{
    const auto answer = run->requestReview(draft);
    run.reset();
    ASSERT_TRUE(answer.isFinished());
    // A QPromise destroyed without a result also leaves its future finished, but cancelled. This
    // check tells a real answer from that, and result() must not be read from a cancelled future.
    ASSERT_FALSE(answer.isCanceled());
    EXPECT_EQ(answer.result(), GeneratedWikiReviewDecision::discardAll(draft));
}

TEST_F(WikiGenerationRunReview, AReplacedReviewIsAnsweredNotDropped)
{
    const auto first = run->requestReview(draft);
    // An otherwise empty draft with its own id is enough to tell the second review from the first.
    GeneratedWikiReviewDraft other;
    other.id = id(200);
    const auto second = run->requestReview(other);
    ASSERT_TRUE(first.isFinished());
    // The first caller gets discard-all for its own draft, although the run already shows the
    // other one. Its future has to be finished here, since later answers go to the second review.
    EXPECT_EQ(first.result(), GeneratedWikiReviewDecision::discardAll(draft));
    EXPECT_FALSE(second.isFinished());
    EXPECT_EQ(run->reviewDraft(), other);
}
