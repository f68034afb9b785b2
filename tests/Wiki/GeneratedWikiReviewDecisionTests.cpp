// The user's review decisions: discarding everything, the defaults, the filing actions, and their
// application to the extracted records.
#include "Wiki/GeneratedWikiReviewDecision.h"

#include "Wiki/GeneratedWikiEngine.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using Engine = GeneratedWikiEngine;
using Entity = GeneratedWikiEngine::Entity;
using Topic = GeneratedWikiEngine::Topic;
using Claim = GeneratedWikiEngine::Claim;

namespace {

// Pads n with zeros to the twelve digits of the last group, so id(5) ends in 000000000005 and
// id(100) in 000000000100. The text must stay a well-formed UUID: QUuid turns malformed text into
// the null id, and then all items would share one key.
QUuid id(int n)
{
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// Extracted records and a draft that pairs with them item by item.
struct Review {
    // The order matters, since the records carry no id of their own: the first entity belongs to
    // the first entity draft, and the same goes for topics and claims.
    QList<Entity> entities { Entity { QStringLiteral("Bram"), QStringLiteral("Person"), {}, {}, {}, {}, {} },
        Entity { QStringLiteral("Orbit"), QStringLiteral("Company"), {}, {}, {}, {}, {} } };
    QList<Topic> topics { Topic { QStringLiteral("Pricing"), QStringLiteral("Prices."), true, QString(),
                              QStringLiteral("Pricing Index"), {} },
        Topic { QStringLiteral("Lunch"), QStringLiteral("Tacos."), false, QString(), std::nullopt, {} } };
    QList<Claim> claims { Claim { QStringLiteral("Prices rise."), {}, {}, {}, {}, true, QString(), QString() },
        Claim { QStringLiteral("Tacos win."), {}, {}, {}, {}, false, QString(), std::nullopt } };
    GeneratedWikiReviewDraft draft;

    // The ids are 1 and 2 for entities, 3 and 4 for topics, 5 and 6 for claims, and 100 for the
    // draft itself. Decisions refer to an item by these ids.
    Review()
    {
        draft.id = id(100);
        draft.meetingTitle = QStringLiteral("Weekly Sync");
        draft.meetingPath = QStringLiteral("2026-07-16/weekly-sync.md");
        GeneratedWikiReviewEntityDraft bram;
        bram.id = id(1);
        bram.name = QStringLiteral("Bram");
        bram.type = QStringLiteral("Person");
        bram.category = QStringLiteral("people");
        // Bram has a default canonical name and Orbit has none, so both ways to a default entity
        // name are covered.
        bram.defaultCanonicalName = QStringLiteral("Bram Ostel");
        bram.resolutionLabel = QStringLiteral("existing match");
        GeneratedWikiReviewEntityDraft orbit;
        orbit.id = id(2);
        orbit.name = QStringLiteral("Orbit");
        orbit.type = QStringLiteral("Company");
        orbit.category = QStringLiteral("companies");
        orbit.resolutionLabel = QStringLiteral("new entity");
        draft.entities = { bram, orbit };
        GeneratedWikiReviewTopicDraft pricing;
        pricing.id = id(3);
        pricing.topic = QStringLiteral("Pricing");
        pricing.indexCandidate = true;
        pricing.suggestedCanonicalTopic = QStringLiteral("Pricing Index");
        // The suggested topic is also listed among the matches. This agreement is what the
        // connect_existing_topic checks below depend on.
        pricing.suggestedMatches = { QStringLiteral("Pricing Index") };
        pricing.mergeOptions = { QStringLiteral("pricing-index") };
        GeneratedWikiReviewTopicDraft lunch;
        lunch.id = id(4);
        lunch.topic = QStringLiteral("Lunch");
        draft.topics = { pricing, lunch };
        GeneratedWikiReviewClaimDraft prices;
        prices.id = id(5);
        prices.text = QStringLiteral("Prices rise.");
        prices.indexCandidate = true;
        // the parser leaves an empty suggestion
        prices.suggestedCanonicalClaim = QString();
        prices.suggestedMatches = { QStringLiteral("Prices rise in spring.") };
        GeneratedWikiReviewClaimDraft tacos;
        tacos.id = id(6);
        tacos.text = QStringLiteral("Tacos win.");
        draft.claims = { prices, tacos };
    }
    // The method is const and the result is a new set of items, so one Review can take several
    // decisions in turn without one affecting the next.
    Engine::ReviewedItems apply(const GeneratedWikiReviewDecision& decision) const
    {
        return Engine::applyReview(decision, entities, topics, claims, draft);
    }
};

// Joins name and type into one text per entity, such as "Orbit|Company", so that a single
// comparison covers both values, the order and the number of entities.
QStringList entityNames(const Engine::ReviewedItems& items)
{
    QStringList list;
    for (const auto& entity : items.entities) {
        list << entity.name + QLatin1Char('|') + entity.type;
    }
    return list;
}

} // namespace

// Each of the six items gets an explicit entry with keep set to false. Leaving entries out would
// not discard anything, because an item without a decision is filed with its default.
TEST(GeneratedWikiReviewDecision, DiscardAllKeepsNothing)
{
    const Review review;
    const auto decision = GeneratedWikiReviewDecision::discardAll(review.draft);
    // value() returns a default decision for an unknown id, so the expected name and type also
    // prove that the entry is really there. They are the extracted values, not the default
    // canonical name.
    EXPECT_EQ(decision.entityDecisions.value(id(1)),
        (GeneratedWikiEntityReviewDecision { false, std::nullopt, QStringLiteral("Bram"), QStringLiteral("Person") }));
    EXPECT_EQ(decision.topicDecisions.value(id(4)),
        (GeneratedWikiTopicReviewDecision { false, std::nullopt, QStringLiteral("Lunch") }));
    EXPECT_EQ(decision.claimDecisions.value(id(5)),
        (GeneratedWikiClaimReviewDecision { false, std::nullopt, QStringLiteral("Prices rise.") }));
    EXPECT_EQ(decision.entityDecisions.size() + decision.topicDecisions.size() + decision.claimDecisions.size(), 6);
    const auto items = review.apply(decision);
    EXPECT_TRUE(items.entities.isEmpty());
    EXPECT_TRUE(items.topics.isEmpty());
    EXPECT_TRUE(items.claims.isEmpty());
}

// With no entries at all, each item takes its default: Bram is filed under the default canonical
// name Bram Ostel, and Orbit, which has none, under its own name.
TEST(GeneratedWikiReviewDecision, AnEmptyDecisionFilesEveryItemWithItsDefault)
{
    const Review review;
    const auto items = review.apply({});
    EXPECT_EQ(
        entityNames(items), (QStringList { QStringLiteral("Bram Ostel|Person"), QStringLiteral("Orbit|Company") }));
    ASSERT_EQ(items.topics.size(), 2);
    // Topics and claims differ in their default. The topic keeps its own name Pricing although
    // Pricing Index is suggested, while the claim below moves to the suggested text.
    EXPECT_EQ(items.topics[0].topic, QStringLiteral("Pricing"));
    EXPECT_TRUE(items.topics[0].indexCandidate);
    // This fixed text fills in the reason for an item that enters the index without one of its
    // own.
    EXPECT_EQ(items.topics[0].indexReason, QStringLiteral("Connected during 2vo Vorez review."));
    EXPECT_FALSE(items.topics[1].indexCandidate);
    ASSERT_EQ(items.claims.size(), 2);
    // the empty suggestion counts as none: the first suggested match is taken
    EXPECT_EQ(items.claims[0].text, QStringLiteral("Prices rise in spring."));
    EXPECT_TRUE(items.claims[0].indexCandidate);
    EXPECT_EQ(items.claims[1].text, QStringLiteral("Tacos win."));
    EXPECT_FALSE(items.claims[1].indexCandidate);

    EXPECT_EQ(Engine::defaultDecision(review.draft.topics[0]),
        (GeneratedWikiTopicReviewDecision { true, QStringLiteral("Pricing"), QStringLiteral("Pricing") }));
    // Works on a copy, so the draft is left as it was. With neither a suggestion nor a match the
    // claim's own text is the default; once a suggestion that is not empty is set, that one is
    // used.
    auto plain = review.draft.claims[0];
    plain.suggestedMatches.clear();
    EXPECT_EQ(Engine::defaultDecision(plain).canonicalClaim, QStringLiteral("Prices rise."));
    plain.suggestedCanonicalClaim = QStringLiteral("Prices climb.");
    EXPECT_EQ(Engine::defaultDecision(plain).canonicalClaim, QStringLiteral("Prices climb."));
}

// The canonical name comes first, then the proposed name, then the extracted one. Each is trimmed,
// and one that is blank after trimming counts as not given.
TEST(GeneratedWikiReviewDecision, EntityDecisions)
{
    const struct {
        const char* label;
        // The four values are keep, canonical name, proposed name and proposed type. Known type
        // words are mapped, so " organization " becomes Company, while Venue has no mapping and is
        // kept.
        GeneratedWikiEntityReviewDecision decision;
        QStringList expected;
    } cases[] = {
        { "a blank canonical name falls back to the proposed name",
            { true, QStringLiteral("   "), QStringLiteral(" Bram "), std::nullopt },
            { QStringLiteral("Bram|Person"), QStringLiteral("Orbit|Company") } },
        { "merged and retyped",
            { true, QStringLiteral(" Orbit Labs "), std::nullopt, QStringLiteral(" organization ") },
            { QStringLiteral("Orbit Labs|Company"), QStringLiteral("Orbit|Company") } },
        { "an unknown type word stays as given", { true, std::nullopt, std::nullopt, QStringLiteral("Venue") },
            { QStringLiteral("Bram|Venue"), QStringLiteral("Orbit|Company") } },
        { "nothing given keeps the extracted name", { true, std::nullopt, QStringLiteral(""), QStringLiteral("  ") },
            { QStringLiteral("Bram|Person"), QStringLiteral("Orbit|Company") } },
        { "dropped", { false, QStringLiteral("Bram Ostel"), std::nullopt, std::nullopt },
            { QStringLiteral("Orbit|Company") } },
    };
    // In the row where nothing is given the result is Bram, not Bram Ostel: the default canonical
    // name applies only when there is no decision for the entity. A kept decision with empty
    // fields is therefore not the same as no decision.
    for (const auto& c : cases) {
        Review review;
        GeneratedWikiReviewDecision decision;
        // Only Bram gets a decision, so Orbit follows its default and must show up unchanged in
        // each expected list.
        decision.entityDecisions.insert(id(1), c.decision);
        EXPECT_EQ(entityNames(review.apply(decision)), c.expected) << c.label;
    }
    // more entities than drafts: the extra ones are dropped
    Review review;
    // Records and drafts are paired by position. The third entity has no draft beside it and so no
    // id to look up, which leaves two.
    review.entities << Entity { QStringLiteral("Extra"), QStringLiteral("Person"), {}, {}, {}, {}, {} };
    EXPECT_EQ(review.apply({}).entities.size(), 2);
}

TEST(GeneratedWikiReviewDecision, TopicDecisionsAndActions)
{
    Review review;
    // This reference points into the draft, so the draft's topic list must not change while it is
    // in use. The edits further down touch only the extracted topics.
    const auto& pricing = review.draft.topics[0];
    const struct {
        const char* label;
        // The values are keep, canonical topic and proposed title. A canonical topic that is not
        // blank supplies the title and puts the topic in the index. Without one the topic leaves
        // the index, even though Pricing was extracted as a candidate for it.
        GeneratedWikiTopicReviewDecision decision;
        const char* title;
        bool indexCandidate;
        const char* action;
    } cases[] = {
        { "kept without an index entry", { true, std::nullopt, std::nullopt }, "Pricing", false, "just_this_meeting" },
        { "renamed", { true, QStringLiteral("  "), QStringLiteral(" Prices ") }, "Prices", false, "just_this_meeting" },
        { "connected to an existing entry", { true, QStringLiteral(" Pricing Index "), QStringLiteral("Prices") },
            "Pricing Index", true, "connect_existing_topic" },
        { "a new entry", { true, QStringLiteral("Price Ladder"), std::nullopt }, "Price Ladder", true,
            "add_topic_index" },
    };
    for (const auto& c : cases) {
        GeneratedWikiReviewDecision decision;
        decision.topicDecisions.insert(pricing.id, c.decision);
        const auto items = review.apply(decision);
        ASSERT_EQ(items.topics.size(), 2) << c.label;
        EXPECT_EQ(items.topics[0].topic, QLatin1String(c.title)) << c.label;
        EXPECT_EQ(items.topics[0].indexCandidate, c.indexCandidate) << c.label;
        // The action depends on whether the trimmed canonical topic is already known to the draft:
        // Pricing Index is among its matches and connects, while Price Ladder is not and becomes a
        // new entry.
        EXPECT_EQ(Engine::finalTopicAction(pricing, c.decision), QLatin1String(c.action)) << c.label;
    }
    // A dropped topic is discarded whatever its other values say, here in spite of a canonical
    // topic that would connect.
    EXPECT_EQ(Engine::finalTopicAction(pricing, { false, QStringLiteral("Pricing Index"), std::nullopt }),
        QStringLiteral("discard_topic"));
    // The proposed action is read from the draft alone, before the user decides. An index
    // candidate connects when its suggestion is a listed match and otherwise asks for a new entry,
    // whether the suggestion is blank or unknown. Lunch is no candidate and stays with its
    // meeting.
    EXPECT_EQ(Engine::proposedTopicAction(pricing), QStringLiteral("connect_existing_topic"));
    auto fresh = pricing;
    fresh.suggestedCanonicalTopic = QStringLiteral(" ");
    EXPECT_EQ(Engine::proposedTopicAction(fresh), QStringLiteral("add_topic_index"));
    fresh.suggestedCanonicalTopic = QStringLiteral("Something Else");
    EXPECT_EQ(Engine::proposedTopicAction(fresh), QStringLiteral("add_topic_index"));
    EXPECT_EQ(Engine::proposedTopicAction(review.draft.topics[1]), QStringLiteral("just_this_meeting"));

    // a topic left without title and description is dropped
    review.topics[1].description = QStringLiteral(" ");
    GeneratedWikiReviewDecision blank;
    blank.topicDecisions.insert(review.draft.topics[1].id, { true, std::nullopt, QStringLiteral("") });
    // The extracted title has to be blanked as well, because an empty proposed title falls back to
    // it. The draft still says Lunch and the topic goes all the same, so the draft's title is not
    // used as a fallback.
    review.topics[1].topic = QStringLiteral(" ");
    EXPECT_EQ(review.apply(blank).topics.size(), 1);
}

TEST(GeneratedWikiReviewDecision, ClaimDecisions)
{
    Review review;
    // A reason that is already set must survive the review, so the fixed text is not put in its
    // place.
    review.claims[0].indexReason = QStringLiteral("Durable.");
    GeneratedWikiReviewDecision decision;
    // The canonical claim wins over the proposed text, which is why "ignored" does not appear in
    // the result.
    decision.claimDecisions.insert(
        id(5), { true, QStringLiteral(" Prices rise in spring. "), QStringLiteral("ignored") });
    // Case, outer spaces and the exclamation marks do not count in the comparison, so this text
    // equals the one filed for the first claim. The second claim is removed along with its own
    // flags, and the first keeps its reason.
    decision.claimDecisions.insert(id(6), { true, std::nullopt, QStringLiteral(" PRICES rise in spring!! ") });
    const auto items = review.apply(decision);
    // two texts that normalise alike: the earlier stays
    ASSERT_EQ(items.claims.size(), 1);
    EXPECT_EQ(items.claims[0].text, QStringLiteral("Prices rise in spring."));
    EXPECT_TRUE(items.claims[0].indexCandidate);
    EXPECT_EQ(items.claims[0].indexReason, QStringLiteral("Durable."));

    // The first claim has no decision here and takes its default. The second was not extracted as
    // an index candidate, but a canonical claim makes it one, and its empty reason is filled with
    // the fixed text.
    GeneratedWikiReviewDecision connect;
    connect.claimDecisions.insert(id(6), { true, QStringLiteral("Tacos always win."), std::nullopt });
    const auto connected = review.apply(connect);
    ASSERT_EQ(connected.claims.size(), 2);
    EXPECT_EQ(connected.claims[1].text, QStringLiteral("Tacos always win."));
    EXPECT_TRUE(connected.claims[1].indexCandidate);
    EXPECT_EQ(connected.claims[1].indexReason, QStringLiteral("Connected during 2vo Vorez review."));

    GeneratedWikiReviewDecision emptied;
    emptied.claimDecisions.insert(id(6), { true, QStringLiteral(" "), QStringLiteral(" ") });
    // As with topics, the extracted text is the last fallback. Only when it is empty too is
    // nothing left to file and the claim dropped.
    review.claims[1].text.clear();
    EXPECT_EQ(review.apply(emptied).claims.size(), 1);
}

TEST(GeneratedWikiReviewDecision, JsonText)
{
    EXPECT_EQ(
        Engine::jsonString(QStringList { QStringLiteral("a/b"), QStringLiteral("\"q\""), QStringLiteral("\u00E9") }),
        QStringLiteral("[\"a\\/b\",\"\\\"q\\\"\",\"\u00E9\"]"));
    EXPECT_EQ(Engine::jsonString(QStringList()), QStringLiteral("[]"));
    // The keys come out in sorted order, since QMap orders its entries: b is given first but a is
    // written first. The same map therefore gives the same text each time.
    EXPECT_EQ(Engine::jsonString(QMap<QString, QString> {
                  { QStringLiteral("b"), QStringLiteral("2/3") }, { QStringLiteral("a"), QStringLiteral("1") } }),
        QStringLiteral("{\"a\":\"1\",\"b\":\"2\\/3\"}"));
    // An empty map gives a pair of braces and an empty list a pair of brackets, so the result is
    // valid JSON and not an empty string.
    EXPECT_EQ(Engine::jsonString(QMap<QString, QString>()), QStringLiteral("{}"));
}
