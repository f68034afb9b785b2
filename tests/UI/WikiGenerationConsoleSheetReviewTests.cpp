// The rules of the console's review rows: option lists, picker entries and tags, button targets,
// row states, the decision in force and the confidence badge.
#include "UI/MainWindow/WikiGenerationConsoleSheet.h"

#include "MainWindow/WikiGenerationRun.h"
#include "MainWindow/WikiGenerationRunTestSupport.h"
#include "UI/ThemeColors.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using Sheet = WikiGenerationConsoleSheet;

namespace {

// Checks the rules behind the console's review rows without showing a widget: which options a
// picker lists and in what order, how tags become targets, what a button would link to and how a
// row's state follows from its decision. Hand-built drafts go straight into the sheet's static
// functions. Two tests also install a draft in a run, to compare what the rows read with what the
// run keeps. The entity built here has repeated and blank options, so that trimming and dropping
// show in the results.
GeneratedWikiReviewEntityDraft acmeEntity()
{
    GeneratedWikiReviewEntityDraft entity;
    entity.id = runtest::id(1);
    entity.name = QStringLiteral("Acme Inc");
    entity.type = QStringLiteral("Company");
    entity.suggestedMatches = { QStringLiteral("Acme"), QStringLiteral("Beta") };
    entity.mergeOptions = { QStringLiteral("Beta"), QStringLiteral(" "), QStringLiteral("Gamma") };
    entity.mergeOptionsByType = { { QStringLiteral("Person"), { QStringLiteral("Delta") } } };
    return entity;
}

// Turns picker entries into plain titles so that a whole list can be compared at once. An entry
// without a tag is a section heading and is put in brackets, which keeps it apart from an option
// of the same name.
QStringList titlesOf(const QList<Sheet::PickerEntry>& entries)
{
    QStringList titles;
    for (const auto& entry : entries) {
        titles << (entry.tag ? entry.title : QStringLiteral("[") + entry.title + QStringLiteral("]"));
    }
    return titles;
}

} // namespace

TEST(WikiGenerationConsoleSheetReview, EntityOptionsTrimDropBlanksAndRepeatsAndFollowTheType)
{
    const auto entity = acmeEntity();
    // The selected target leads, trimmed to Acme. The suggestion Acme repeats it and drops out,
    // Beta comes in as a suggestion and is not repeated from the options, the blank option goes,
    // and Gamma ends the list.
    EXPECT_EQ(Sheet::orderedMergeOptions(entity, QStringLiteral("Company"), QStringLiteral("Acme ")),
        (QStringList { QStringLiteral("Acme"), QStringLiteral("Beta"), QStringLiteral("Gamma") }));
    EXPECT_EQ(Sheet::orderedMergeOptions(entity, QStringLiteral("Person"), QStringLiteral("Acme ")),
        (QStringList { QStringLiteral("Acme"), QStringLiteral("Delta") }))
        << "another type: its own entry, no suggestions";
    // With nothing selected, the first suggestion leads for the entity's own type, and the first
    // of that type's options for another.
    EXPECT_EQ(
        Sheet::orderedMergeOptions(entity, QStringLiteral("Company"), QString()).value(0), QStringLiteral("Acme"));
    EXPECT_EQ(
        Sheet::orderedMergeOptions(entity, QStringLiteral("Person"), QString()).value(0), QStringLiteral("Delta"));
    // Concept is not the entity's own type either, so its suggestion Acme is absent here too.
    EXPECT_EQ(Sheet::orderedMergeOptions(entity, QStringLiteral("Concept"), QString()),
        (QStringList { QStringLiteral("Beta"), QStringLiteral("Gamma") }))
        << "a type without an entry: the entity's own options";
}

TEST(WikiGenerationConsoleSheetReview, OptionsKeepCaseDifferentStringsApart)
{
    GeneratedWikiReviewTopicDraft topic;
    topic.topic = QStringLiteral("Pricing");
    topic.suggestedMatches = { QStringLiteral("pricing"), QStringLiteral("Pricing") };
    topic.mergeOptions = { QStringLiteral("PRICING"), QStringLiteral("pricing ") };
    // Pricing is both selected and suggested and is listed once, and "pricing " trims to a
    // suggestion already there. PRICING stays, because repeats are compared with their case.
    EXPECT_EQ(Sheet::orderedTopicConnectOptions(topic, QStringLiteral("Pricing")),
        (QStringList { QStringLiteral("Pricing"), QStringLiteral("pricing"), QStringLiteral("PRICING") }));
}

TEST(WikiGenerationConsoleSheetReview, ClaimOptionsAlwaysHoldTheExtractedText)
{
    GeneratedWikiReviewClaimDraft claim;
    claim.text = QStringLiteral("Prices rise.");
    claim.suggestedCanonicalClaim = QStringLiteral("Prices go up");
    claim.suggestedMatches = { QStringLiteral("Prices go up"), QStringLiteral("Costs climb") };
    claim.mergeOptions = { QStringLiteral("Prices rise.") };
    // The suggested canonical claim comes first, the extracted text second, then the other
    // suggestions and options. Prices go up and Prices rise. each come from two sources and are
    // listed once.
    EXPECT_EQ(Sheet::orderedClaimMergeOptions(claim, QString()),
        (QStringList {
            QStringLiteral("Prices go up"), QStringLiteral("Prices rise."), QStringLiteral("Costs climb") }));
    // the user edited the text; the picker's new-index entry follows the edit, the list keeps the extracted text
    const auto entries = Sheet::claimPickerEntries(claim, QString(), QStringLiteral("Prices rise sharply."));
    // Repeats are dropped within a section but not across sections, so Prices go up stands under
    // both headings.
    EXPECT_EQ(titlesOf(entries),
        (QStringList { QStringLiteral("Just this meeting"), QStringLiteral("New claim index: Prices rise sharply."),
            QStringLiteral("[Suggested]"), QStringLiteral("Prices go up"), QStringLiteral("Costs climb"),
            QStringLiteral("[All claims]"), QStringLiteral("Prices go up"), QStringLiteral("Prices rise."),
            QStringLiteral("Costs climb") }));
    // The tag is the bare text without the prefix of the title, since the tag is what becomes the
    // target.
    EXPECT_EQ(entries[1].tag, QStringLiteral("Prices rise sharply."));
}

TEST(WikiGenerationConsoleSheetReview, PickerEntriesSectionsAndTheirLimit)
{
    auto entity = acmeEntity();
    const auto entries = Sheet::entityPickerEntries(entity, QStringLiteral("Company"), QStringLiteral("Acme"));
    // The second heading takes the type's name. Acme is selected and also suggested, so the
    // selection adds no entry of its own.
    EXPECT_EQ(titlesOf(entries),
        (QStringList { QStringLiteral("Select existing entity"), QStringLiteral("[Suggested]"), QStringLiteral("Acme"),
            QStringLiteral("Beta"), QStringLiteral("[All Company]"), QStringLiteral("Acme"), QStringLiteral("Beta"),
            QStringLiteral("Gamma") }));
    EXPECT_EQ(entries.first().tag, QStringLiteral("__none__"));

    GeneratedWikiReviewTopicDraft topic;
    topic.topic = QStringLiteral("Pricing");
    for (int n = 0; n < 200; ++n) {
        // Padded to three digits, so the titles run from Topic 000 to Topic 199, well over the
        // limit of 80.
        topic.mergeOptions << QStringLiteral("Topic %1").arg(n, 3, 10, QLatin1Char('0'));
    }
    const auto many = Sheet::topicPickerEntries(topic, QStringLiteral("Topic 150"));
    ASSERT_EQ(
        titlesOf(many).mid(0, 2), (QStringList { QStringLiteral("Just this meeting"), QStringLiteral("[All topics]") }))
        << "no suggestions: no Suggested section";
    // Skips the entry for no target and the heading; neither counts towards the limit.
    const auto options = many.mid(2);
    EXPECT_EQ(options.size(), 80);
    EXPECT_EQ(options.first().title, QStringLiteral("Topic 150")) << "the selected target first, so always listed";
    // Topic 150 takes the first of the 80 places, and the other 79 go to Topic 000 up to Topic
    // 078.
    EXPECT_EQ(options.last().title, QStringLiteral("Topic 078"));
}

TEST(WikiGenerationConsoleSheetReview, PickerTagsReadAndWriteTargets)
{
    // A missing target and a blank one share a tag of their own. They cannot simply go without a
    // tag, as that marks a heading.
    EXPECT_EQ(Sheet::pickerTag(std::nullopt), QStringLiteral("__none__"));
    EXPECT_EQ(Sheet::pickerTag(QStringLiteral("  ")), QStringLiteral("__none__"));
    EXPECT_EQ(Sheet::pickerTag(QStringLiteral(" Acme\n")), QStringLiteral("Acme"));
    // The way back from a tag: a target sent through pickerTag() and pickerTarget() comes out
    // trimmed, and a blank one comes out as no target.
    EXPECT_EQ(Sheet::pickerTarget(QStringLiteral("__none__")), std::nullopt);
    EXPECT_EQ(Sheet::pickerTarget(QStringLiteral(" \t")), std::nullopt);
    EXPECT_EQ(Sheet::pickerTarget(QStringLiteral(" Acme ")), QStringLiteral("Acme"));
}

TEST(WikiGenerationConsoleSheetReview, ChoosingTheNoTargetEntryKeepsALinkedItemWithoutTarget)
{
    WikiGenerationRun run(QStringLiteral("/archive/2025-03-04/standup.md"), QStringLiteral("/archive"), 1);
    const auto draft = runtest::sampleDraft();
    auto decision = run.requestReview(draft);
    const auto& bram = draft.entities[0];
    const auto& pricing = draft.topics[0];
    // The test shows something only if the entity starts out linked, hence an ASSERT.
    ASSERT_EQ(Sheet::rowState(Sheet::entityDecision(run, bram).keep,
                  Sheet::selectedTarget(Sheet::entityDecision(run, bram).canonicalName)),
        Sheet::RowState::linked);
    // what the pickers' first entries write
    run.setEntityDecision(bram, true, Sheet::pickerTarget(QStringLiteral("__none__")));
    run.setTopicDecision(pricing, true, Sheet::pickerTarget(QStringLiteral("__none__")));
    const auto entity = Sheet::entityDecision(run, bram);
    const auto topic = Sheet::topicDecision(run, pricing);
    EXPECT_TRUE(entity.keep);
    // An empty target is a decision in itself. Were it taken for a missing one, the fallback to
    // the initial decision would link the entity again.
    EXPECT_EQ(entity.canonicalName, std::nullopt);
    EXPECT_EQ(Sheet::rowState(entity.keep, Sheet::selectedTarget(entity.canonicalName)), Sheet::RowState::kept);
    EXPECT_TRUE(topic.keep);
    EXPECT_EQ(topic.canonicalTopic, std::nullopt);
    // Ends the review, so that its future is answered before the run is destroyed.
    run.completeReview();
}

TEST(WikiGenerationConsoleSheetReview, DecisionInForceFallsBackToTheInitialOne)
{
    WikiGenerationRun run(QStringLiteral("/archive/2025-03-04/standup.md"), QStringLiteral("/archive"), 1);
    const auto draft = runtest::sampleDraft();
    // no review installed: the rows' fallback equals what installing the draft gives
    const auto bram = Sheet::entityDecision(run, draft.entities[0]);
    const auto pricing = Sheet::topicDecision(run, draft.topics[0]);
    const auto rise = Sheet::claimDecision(run, draft.claims[0]);
    const auto tacos = Sheet::claimDecision(run, draft.claims[1]);
    // The four decisions were read before this call. Read afterwards they would come from the run
    // itself, and comparing them with the run would prove nothing.
    auto pending = run.requestReview(draft);
    EXPECT_EQ(bram, run.reviewEntityDecisions().value(draft.entities[0].id));
    EXPECT_EQ(pricing, run.reviewTopicDecisions().value(draft.topics[0].id));
    EXPECT_EQ(rise, run.reviewClaimDecisions().value(draft.claims[0].id));
    EXPECT_EQ(tacos, run.reviewClaimDecisions().value(draft.claims[1].id));
    EXPECT_EQ(rise.canonicalClaim, QStringLiteral("Prices rise."))
        << "an index candidate without suggestions: its own text";
    // The other claim has no initial target, so its row starts as kept and not as linked.
    EXPECT_EQ(tacos.canonicalClaim, std::nullopt);
    run.completeReview();
}

TEST(WikiGenerationConsoleSheetReview, RowStateTable)
{
    // Discarding wins over a target: Acme is still set, but the row does not count as linked.
    EXPECT_EQ(Sheet::rowState(false, QStringLiteral("Acme")), Sheet::RowState::discarded);
    EXPECT_EQ(Sheet::rowState(true, QStringLiteral("Acme")), Sheet::RowState::linked);
    EXPECT_EQ(Sheet::rowState(true, QString()), Sheet::RowState::kept);
    // A target of white space alone counts as none, so such a row comes out as kept.
    EXPECT_EQ(Sheet::selectedTarget(QStringLiteral(" \n")), QString());
}

TEST(WikiGenerationConsoleSheetReview, MergeTargetsTheFirstSuggestionThenTheFirstOption)
{
    auto entity = acmeEntity();
    // Each step below takes away the source that won before, so the next in line shows: the chosen
    // Gamma, the suggestion Acme, the option Beta and in the end nothing.
    EXPECT_EQ(Sheet::entityButtonTarget(entity, QStringLiteral("Gamma")), QStringLiteral("Gamma"));
    EXPECT_EQ(Sheet::entityButtonTarget(entity, QString()), QStringLiteral("Acme"));
    EXPECT_TRUE(Sheet::isEntityMergeEnabled(entity, QString()));
    entity.suggestedMatches.clear();
    EXPECT_EQ(Sheet::entityButtonTarget(entity, QString()), QStringLiteral("Beta"));
    entity.mergeOptions.clear();
    EXPECT_EQ(Sheet::entityButtonTarget(entity, QString()), std::nullopt);
    EXPECT_FALSE(Sheet::isEntityMergeEnabled(entity, QString())) << "nothing to merge into";
    // A target already chosen keeps the button on, even when there is nothing left to offer.
    EXPECT_TRUE(Sheet::isEntityMergeEnabled(entity, QStringLiteral("Acme")));
    EXPECT_TRUE(Sheet::orderedMergeOptions(entity, QStringLiteral("Company"), QString()).isEmpty())
        << "so the picker is off too";
}

// Sources are added from the weakest to the strongest, so each call shows the new one overruling
// the last: the item's own text, then a merge option for topics, then a suggestion. For claims the
// suggested canonical claim beats the other suggestions.
TEST(WikiGenerationConsoleSheetReview, ConnectTargetsOfTopicsAndClaims)
{
    GeneratedWikiReviewTopicDraft bare;
    bare.topic = QStringLiteral("Pricing");
    EXPECT_EQ(
        Sheet::topicButtonTarget(bare, QString(), QStringLiteral(" Pricing plans ")), QStringLiteral("Pricing plans"))
        << "a bare topic links its own current title, trimmed";
    // A title of white space alone is no target, so a bare topic has nothing to link to.
    EXPECT_EQ(Sheet::topicButtonTarget(bare, QString(), QStringLiteral("  ")), std::nullopt);
    bare.mergeOptions = { QStringLiteral("Costs") };
    EXPECT_EQ(Sheet::topicButtonTarget(bare, QString(), QStringLiteral("Pricing")), QStringLiteral("Costs"));
    bare.suggestedMatches = { QStringLiteral("Revenue") };
    EXPECT_EQ(Sheet::topicButtonTarget(bare, QString(), QStringLiteral("Pricing")), QStringLiteral("Revenue"));

    GeneratedWikiReviewClaimDraft claim;
    claim.text = QStringLiteral("Prices rise.");
    // The text passed in, as edited in the row, is taken, not the shorter one stored in the claim.
    EXPECT_EQ(Sheet::claimButtonTarget(claim, QString(), QStringLiteral("Prices rise fast.")),
        QStringLiteral("Prices rise fast."));
    claim.suggestedMatches = { QStringLiteral("Costs climb") };
    EXPECT_EQ(
        Sheet::claimButtonTarget(claim, QString(), QStringLiteral("Prices rise.")), QStringLiteral("Costs climb"));
    claim.suggestedCanonicalClaim = QStringLiteral("Prices go up");
    EXPECT_EQ(
        Sheet::claimButtonTarget(claim, QString(), QStringLiteral("Prices rise.")), QStringLiteral("Prices go up"));
    // A target chosen by hand beats every suggestion.
    EXPECT_EQ(Sheet::claimButtonTarget(claim, QStringLiteral("Chosen"), QStringLiteral("Prices rise.")),
        QStringLiteral("Chosen"));
}

TEST(WikiGenerationConsoleSheetReview, TopicReasonLine)
{
    GeneratedWikiReviewTopicDraft topic;
    EXPECT_EQ(Sheet::topicReasonText(topic, true), QStringLiteral("Connected during review."));
    EXPECT_EQ(Sheet::topicReasonText(topic, false), std::nullopt) << "kept for this meeting: no line";
    topic.indexReason = QStringLiteral("Recurs weekly");
    // A reason from the draft is shown whether or not the topic is linked; only without one does
    // the link decide about the line.
    EXPECT_EQ(Sheet::topicReasonText(topic, true), QStringLiteral("Recurs weekly"));
    EXPECT_EQ(Sheet::topicReasonText(topic, false), QStringLiteral("Recurs weekly"));
}

TEST(WikiGenerationConsoleSheetReview, ConfidenceBadgeTable)
{
    // The word is trimmed and lowercased before it is matched. An unknown word keeps its own text
    // but gets the colour of low confidence, and a blank one gives no badge at all.
    const std::pair<const char*, std::optional<Sheet::Badge>> cases[] = {
        { " HIGH ", Sheet::Badge { QStringLiteral("high confidence"), ThemeColors::systemGreen() } },
        { "Medium", Sheet::Badge { QStringLiteral("medium confidence"), ThemeColors::systemOrange() } },
        { "low", Sheet::Badge { QStringLiteral("low confidence"), ThemeColors::systemRed() } },
        { "Maybe", Sheet::Badge { QStringLiteral("maybe confidence"), ThemeColors::systemRed() } },
        { "", std::nullopt },
        { " \n ", std::nullopt },
    };
    for (const auto& [confidence, badge] : cases) {
        EXPECT_EQ(Sheet::confidenceBadge(QString::fromLatin1(confidence)), badge) << confidence;
    }
}

TEST(WikiGenerationConsoleSheetReview, SummaryCountsTheDraftsItems)
{
    auto draft = runtest::sampleDraft();
    // With no topics left, the summary has to write out the zero instead of dropping that part.
    draft.topics.clear();
    EXPECT_EQ(Sheet::reviewSummaryText(draft),
        QStringLiteral("2 entities \u00B7 0 topics \u00B7 2 claims \u00B7 source 2025-03-04/standup.md"));
}
