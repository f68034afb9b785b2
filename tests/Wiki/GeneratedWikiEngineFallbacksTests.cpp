// Entities from the meeting title, topics and claims from the Summary section, and the type words.
#include "Wiki/GeneratedWikiEngine.h"

#include "Support/GraphemeClusters.h"
#include "WikiTestSupport.h"

#include <gtest/gtest.h>

using namespace wikitest;
using Engine = GeneratedWikiEngine;

namespace {

// The engine's initializer calls archive.root(), and members are built in declaration order, so
// the archive has to stay above the engine. The object is needed only where a test calls the
// non-static fallbackEntities; the other helpers are called on the class itself.
struct Wiki {
    Archive archive;
    GeneratedWikiEngine engine { nullptr, archive.root(), LocalCleanupModelKind::qwen35_4b_q4_k_m };
};

// Keeps the list's order, so one comparison with the expected names checks count, order and text
// together.
QStringList topicNames(const QList<Engine::Topic>& topics)
{
    QStringList names;
    for (const auto& topic : topics) {
        names << topic.topic;
    }
    return names;
}

QStringList claimTexts(const QList<Engine::Claim>& claims)
{
    QStringList texts;
    for (const auto& claim : claims) {
        texts << claim.text;
    }
    return texts;
}

} // namespace

namespace {
// Sets the name alone and leaves the other fields at their defaults, because matching a claim to
// an entity is tested by name.
GeneratedWikiEngine::Entity entityNamed(const QString& name)
{
    GeneratedWikiEngine::Entity entity;
    entity.name = name;
    return entity;
}

GeneratedWikiEngine::Topic topicNamed(const QString& name)
{
    GeneratedWikiEngine::Topic topic;
    topic.topic = name;
    return topic;
}
} // namespace

TEST(GeneratedWikiEngineFallbacks, EntitiesFromTheTitle)
{
    Wiki wiki;
    // The heading marks go, the run of spaces inside the name shrinks to one, and the title is
    // split at "<>". The blank piece after the second "<>" gives no entity, which leaves two.
    const auto entities = wiki.engine.fallbackEntities(QStringLiteral("## Bramwick   Ostel <> Quelto <>  "));
    ASSERT_EQ(entities.size(), 2);
    // Comparing the whole struct pins every field for a two-word name. The one-word side below
    // differs in its type and in its confidence, "low" instead of "medium".
    EXPECT_EQ(entities[0],
        (Engine::Entity { QStringLiteral("Bramwick Ostel"), QStringLiteral("Person"),
            QStringLiteral("Bramwick Ostel was identified from the meeting title."), {}, {},
            QStringLiteral("Identified from the meeting title."), QStringLiteral("medium") }));
    EXPECT_EQ(entities[1].name, QStringLiteral("Quelto"));
    EXPECT_EQ(entities[1].confidence, QStringLiteral("low"));
    EXPECT_EQ(entities[1].description, QStringLiteral("Quelto was identified from the meeting title."));
    // a one-word side is typed Company: the fixed description it is checked with holds "organization"
    EXPECT_EQ(entities[1].type, QStringLiteral("Company"));

    // "Acme Ventures" has two words like "Orrin Tack" yet comes out as Company, so word count
    // alone does not settle the type. "orrin  tack!" is dropped as a repeat, since case, spacing
    // and the closing mark are ignored. The hyphen in "Orrin-Tack" does count: it stays a separate
    // name, and as a single word it becomes a Company.
    const struct {
        const char* title;
        QStringList names;
        QStringList types;
    } cases[] = {
        { "Weekly Sync", { QStringLiteral("Weekly Sync") }, { QStringLiteral("Person") } },
        { "Acme Ventures <> Orrin Tack", { QStringLiteral("Acme Ventures"), QStringLiteral("Orrin Tack") },
            { QStringLiteral("Company"), QStringLiteral("Person") } },
        { "Orrin Tack <> orrin  tack!", { QStringLiteral("Orrin Tack") }, { QStringLiteral("Person") } },
        { "Orrin Tack <> Orrin-Tack", { QStringLiteral("Orrin Tack"), QStringLiteral("Orrin-Tack") },
            { QStringLiteral("Person"), QStringLiteral("Company") } },
        { "  ###  ", {}, {} },
        { "", {}, {} },
    };
    for (const auto& c : cases) {
        QStringList names;
        QStringList types;
        for (const auto& entity : wiki.engine.fallbackEntities(QString::fromUtf8(c.title))) {
            names << entity.name;
            types << entity.type;
        }
        // These are EXPECT checks, so a failing title is printed and the remaining cases still
        // run.
        EXPECT_EQ(names, c.names) << c.title;
        EXPECT_EQ(types, c.types) << c.title;
    }
}

TEST(GeneratedWikiEngineFallbacks, TopicsFromHeadings)
{
    // Once headings exist they alone make topics: the bullet above the first heading yields none,
    // the heading with only spaces is skipped, and "pricing!" is dropped as a repeat of "Pricing".
    const QString summary = QStringLiteral("- a bullet before any heading\n"
                                           "### Pricing\n"
                                           "- Key takeaway: pricing is the moat\n"
                                           "- Prices rise in Q3\n"
                                           "###   \n"
                                           "### Views\n"
                                           "- Thesis: local AI wins\n"
                                           "### Roadmap\n"
                                           "text that is no bullet\n"
                                           "### pricing!\n");
    const auto topics = Engine::fallbackTopics(summary);
    ASSERT_EQ(topicNames(topics),
        (QStringList { QStringLiteral("Pricing"), QStringLiteral("Views"), QStringLiteral("Roadmap") }));
    // The "Key takeaway" bullet comes first under Pricing, but the plain bullet after it becomes
    // the description. Views has only a labelled bullet, so that one is used with its "Thesis:"
    // label removed. Roadmap has no bullet at all and gets the stock sentence.
    EXPECT_EQ(topics[0].description, QStringLiteral("Prices rise in Q3"));
    EXPECT_EQ(topics[1].description, QStringLiteral("local AI wins"));
    EXPECT_EQ(topics[2].description, QStringLiteral("The source summary discusses Roadmap."));
    EXPECT_EQ(topics[0].indexReason,
        QStringLiteral("Created from the source summary because the model returned an empty extraction."));
    EXPECT_FALSE(topics[0].indexCandidate);
    EXPECT_FALSE(topics[0].suggestedCanonicalTopic.has_value());
    // Text made only of whitespace gives an empty list, not a topic with an empty name.
    EXPECT_TRUE(Engine::fallbackTopics(QStringLiteral(" \n\n ")).isEmpty());
}

TEST(GeneratedWikiEngineFallbacks, TopicsFromBulletsWithoutHeadings)
{
    const QString longBullet
        = QStringLiteral("A very long bullet about the pricing of the product in the coming quarter and beyond");
    // Without headings, bullets make the topics and the intro line is skipped. A leading dash is
    // enough to count, even when indented, so "---" and "-Direct bullet" each use up one of the
    // six places. They keep their dashes because no space follows them.
    const QString summary = QStringLiteral("Intro line\n- First point\n---\n-Direct bullet\n  - ") + longBullet
        + QStringLiteral("\n- First  point\n- Sixth\n- Seventh is not read\n");
    const auto topics = Engine::fallbackTopics(summary);
    // six bullet lines are read; the repeated "First point" is dropped afterwards
    EXPECT_EQ(topicNames(topics),
        (QStringList { QStringLiteral("First point"), QStringLiteral("---"), QStringLiteral("-Direct bullet"),
            GraphemeClusters::prefix(longBullet, 60), QStringLiteral("Sixth") }));
    // The bullet has 84 characters. Its topic name is cut to 60, in the middle of "coming", while
    // the description keeps the full text.
    EXPECT_EQ(topics[3].description, longBullet);
    EXPECT_EQ(topics[3].indexReason, QStringLiteral("Created from source summary fallback."));
}

TEST(GeneratedWikiEngineFallbacks, ClaimBulletRules)
{
    // The two texts sit on either side of the minimum length: 23 characters are refused and 24
    // accepted. The size assertions below guard against an edit to the wording that would move
    // them off that boundary.
    const QString c23 = QStringLiteral("Prices could rise fast!");
    const QString c24 = QStringLiteral("Prices could rise faster");
    ASSERT_EQ(c23.size(), 23);
    ASSERT_EQ(c24.size(), 24);
    // An empty optional means the bullet must give no claim. Accepted texts gain a full stop
    // unless they already end in a mark such as "?". The keyboard case shows that signal words are
    // found inside longer words, and the action cases show that an opening like "Ping" rules a
    // bullet out.
    const struct {
        const char* label;
        QString bullet;
        std::optional<QString> claim;
    } cases[] = {
        { "23 characters", QStringLiteral("- ") + c23, std::nullopt },
        { "24 characters", QStringLiteral("- ") + c24, QStringLiteral("Prices could rise faster.") },
        { "label in any case", QStringLiteral("- KEY TAKEAWAY: pricing is the moat"),
            QStringLiteral("pricing is the moat.") },
        // not claim-like (one star stays after cleaning), but "moat" is a signal and the text is cleaned twice
        { "bold label", QStringLiteral("- **Key takeaway:** pricing is the moat"),
            QStringLiteral("pricing is the moat.") },
        { "claim-like without a signal word", QStringLiteral("- Point of view: ship the beta in May"),
            QStringLiteral("ship the beta in May.") },
        { "no signal word", QStringLiteral("- The team met on Tuesday afternoon"), std::nullopt },
        { "'key' inside 'keyboard'", QStringLiteral("- New keyboard layouts ship in March"),
            QStringLiteral("New keyboard layouts ship in March.") },
        { "action opening", QStringLiteral("- Ping Bram about the risk of delay"), std::nullopt },
        { "action opening in capitals", QStringLiteral("- REACH OUT to Quelto about the risk"), std::nullopt },
        { "question kept", QStringLiteral("- Would buyers pay twice as much?"),
            QStringLiteral("Would buyers pay twice as much?") },
        { "a rule line", QStringLiteral("---"), std::nullopt },
        { "dash without space", QStringLiteral("-Buyers would likely pay twice as much"),
            QStringLiteral("Buyers would likely pay twice as much.") },
    };
    for (const auto& c : cases) {
        // Topics and entities are left empty so that the outcome depends on the bullet's text
        // alone.
        const auto claims = Engine::fallbackClaims(c.bullet, {}, {});
        if (c.claim) {
            // This has to be an ASSERT, because the next line indexes the list and must not run
            // when it is empty.
            ASSERT_EQ(claims.size(), 1) << c.label;
            EXPECT_EQ(claims[0].text, *c.claim) << c.label;
        } else {
            EXPECT_TRUE(claims.isEmpty()) << c.label;
        }
    }
}

TEST(GeneratedWikiEngineFallbacks, ClaimsRelateToTopicsAndEntities)
{
    // The first bullet stands under no heading, so its context is the stock "Summary bullet" and
    // it gets no topics. The others take their heading as context.
    const QString summary = QStringLiteral("- Bram expects the launch to slip a month\n"
                                           "### Pricing\n"
                                           "- Quelto and Bram think pricing should double\n"
                                           "### Hiring plans\n"
                                           "- Hiring senior engineers will be harder next year\n");
    // "Pricing strategy" stands before the exact "Pricing" on purpose: the claim under the Pricing
    // heading is related to the earlier entry only. "Hiring plans" matches no topic here, so the
    // heading itself is used.
    const QList<Engine::Topic> topics { topicNamed(QStringLiteral("Roadmap")),
        topicNamed(QStringLiteral("Pricing strategy")), topicNamed(QStringLiteral("Pricing")) };
    // The unnamed entity checks a trap: every string contains the empty string, so a plain
    // substring search would relate it to each claim. Orrin is never mentioned and must stay out
    // too.
    const QList<Engine::Entity> entities { entityNamed(QStringLiteral("Quelto")), entityNamed(QStringLiteral("Bram")),
        entityNamed(QStringLiteral("Orrin")), entityNamed(QString()) };
    const auto claims = Engine::fallbackClaims(summary, topics, entities);
    ASSERT_EQ(claims.size(), 3);
    EXPECT_EQ(claims[0].sourceContext, QStringLiteral("Summary bullet"));
    EXPECT_TRUE(claims[0].relatedTopics.isEmpty());
    EXPECT_EQ(claims[0].relatedEntities, QStringList { QStringLiteral("Bram") });
    EXPECT_EQ(claims[1].sourceContext, QStringLiteral("Pricing"));
    EXPECT_EQ(claims[1].relatedTopics, QStringList { QStringLiteral("Pricing strategy") });
    EXPECT_EQ(claims[1].relatedEntities, (QStringList { QStringLiteral("Quelto"), QStringLiteral("Bram") }));
    EXPECT_EQ(claims[2].relatedTopics, QStringList { QStringLiteral("Hiring plans") });
    EXPECT_EQ(claims[2].confidence, QStringLiteral("medium"));
    EXPECT_FALSE(claims[2].indexCandidate);
    EXPECT_EQ(claims[2].indexReason, QString());
    EXPECT_FALSE(claims[2].suggestedCanonicalClaim.has_value());
}

TEST(GeneratedWikiEngineFallbacks, AtMostEightClaimsAndNoRepeats)
{
    QString summary = QStringLiteral("- Prices should rise by ten percent\n- PRICES should rise by ten percent!\n");
    // Together with the two price bullets this makes ten candidates, two more than are read.
    for (int i = 1; i <= 8; ++i) {
        summary += QStringLiteral("- Claim number %1 is likely to hold\n").arg(i);
    }
    const auto claims = Engine::fallbackClaims(summary, {}, {});
    // the first eight qualifying bullets are read (the repeat among them), then the repeat goes
    EXPECT_EQ(claimTexts(claims).size(), 7);
    EXPECT_EQ(claims.first().text, QStringLiteral("Prices should rise by ten percent."));
    // The two price bullets and numbers 1 to 6 fill the eight places. Dropping the repeat leaves
    // seven, and number 7 is not pulled in to replace it.
    EXPECT_EQ(claims.last().text, QStringLiteral("Claim number 6 is likely to hold."));
    EXPECT_TRUE(Engine::fallbackClaims(QStringLiteral("  \n"), {}, {}).isEmpty());
}

TEST(GeneratedWikiEngineFallbacks, BulletHelpers)
{
    // Stacked list markers, bold marks, tabs and repeated spaces are all removed in one call.
    EXPECT_EQ(
        Engine::cleanSummaryBullet(QStringLiteral("-  * **Bold**   words\there  ")), QStringLiteral("Bold words here"));
    EXPECT_TRUE(Engine::isClaimLikeSummaryBullet(QStringLiteral("- Core THESIS: x")));
    EXPECT_FALSE(Engine::isClaimLikeSummaryBullet(QStringLiteral("- **Core thesis:** x")));
    EXPECT_EQ(Engine::cleanSummaryBullet(QStringLiteral("- **Core thesis:** x")), QStringLiteral("*Core thesis: x"));
    // Only certain labels count, in any letter case: "Core thesis" is one of them, "My thesis" is
    // not.
    EXPECT_FALSE(Engine::isClaimLikeSummaryBullet(QStringLiteral("- My thesis: x")));
    // claimText cleans the bullet itself, so callers can pass it raw. It removes a known label and
    // the spaces after it, while an unknown label such as "Review:" stays part of the claim.
    EXPECT_EQ(Engine::claimText(QStringLiteral("- Point of View:   local first ")), QStringLiteral("local first"));
    EXPECT_EQ(Engine::claimText(QStringLiteral("- Review: none")), QStringLiteral("Review: none"));
}

TEST(GeneratedWikiEngineFallbacks, NormalizedEntityTypes)
{
    // Known words are matched after trimming and without regard to case. An unknown type comes
    // back untouched, which is why " Team " keeps its outer spaces.
    const struct {
        const char* in;
        const char* out;
    } cases[] = { { " Organisation ", "Company" }, { "PEOPLE", "Person" }, { "institution", "Company" },
        { "idea", "Concept" }, { "Topic", "Concept" }, { " Team ", " Team " }, { "", "" } };
    for (const auto& c : cases) {
        EXPECT_EQ(Engine::normalizedEntityType(QLatin1String(c.in)), QLatin1String(c.out)) << c.in;
    }
}
