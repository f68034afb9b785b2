// Review drafts: suggestions against a fixture wiki, nearest names, match reasons, source
// snippets and the clipping of long lines.
#include "Wiki/GeneratedWikiEngine.h"

#include "WikiTestSupport.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace wikitest;
using Engine = GeneratedWikiEngine;
using Entity = GeneratedWikiEngine::Entity;
using Topic = GeneratedWikiEngine::Topic;
using Claim = GeneratedWikiEngine::Claim;

namespace {

// Checks the drafts that makeReviewDraft() builds from extracted entities, topics and claims, and
// separately the helpers for near names, match reasons, snippets and clipping. fixtureWiki()
// writes a few small pages, and the engine looks up existing titles there by folder; a test that
// does not call it has no wiki to match against. The helper tests mostly pass names, aliases or
// text directly, so the distances and lengths in their expectations can be worked out by hand.
struct GeneratedWikiEngineReview : ::testing::Test {
    Archive archive;
    GeneratedWikiEngine engine { nullptr, archive.root(), LocalCleanupModelKind::qwen35_2b_q4_k_m };

    void page(const QString& relative, const QString& title, const QString& body = QString())
    {
        // arg() fills both %1 places, so the name key and the heading agree. The body is joined on
        // afterwards, and a percent sign in it would be left alone.
        writeBytes(archive.path(QStringLiteral("wikis/") + relative),
            (QStringLiteral("---\nname: \"%1\"\n---\n\n# %1\n\n").arg(title) + body).toUtf8());
    }
    void fixtureWiki()
    {
        // Two names lead to this page without being its title: HL Group from the alias list, and
        // harbor labs, which stands nowhere in the text and comes from the file name harbor-labs.
        page(QStringLiteral("people/harbor-labs.md"), QStringLiteral("Harbor Laboratories"),
            QStringLiteral("## Aliases\n\n- HL Group\n  - Indented Alias\n- \n\n## Roles\n\n- Vendor\n"));
        page(QStringLiteral("people/bram-ostel.md"), QStringLiteral("Bram Ostel"));
        page(QStringLiteral("people/dana-reyes.md"), QStringLiteral("Dana Reyes"));
        page(QStringLiteral("people/dana-ortiz.md"), QStringLiteral("Dana Ortiz"));
        page(QStringLiteral("concepts/orbit-x.md"), QStringLiteral("orbit x"));
        page(QStringLiteral("concepts/orbit-labs.md"), QStringLiteral("orbit labs"));
        page(QStringLiteral("concepts/orbits.md"), QStringLiteral("orbits"));
        page(QStringLiteral("topics/quarterly-plans.md"), QStringLiteral("quarterly plans"));
        page(QStringLiteral("claims/prices-rise.md"), QStringLiteral("Prices rise in spring."));
    }
};

Entity person(const QString& name, const QString& type = QStringLiteral("Person"))
{
    return Entity { name, type, QStringLiteral("About."), {}, {}, QStringLiteral("Context."), QStringLiteral("high") };
}

QStringList names(const QList<Engine::NearestNameCandidate>& candidates)
{
    QStringList list;
    for (const auto& candidate : candidates) {
        list << candidate.name;
    }
    return list;
}

} // namespace

TEST_F(GeneratedWikiEngineReview, WithoutAWikiEverythingIsNew)
{
    // Three forms of a model suggestion appear in these lists: real text, which is trimmed; no
    // value, which stays std::nullopt; and white space only, which turns into an empty string.
    // Neither of the last two adds an entry to the matches.
    const QList<Topic> topics { Topic { QStringLiteral("Pricing"), QStringLiteral("Prices."), true, QString(),
                                    QStringLiteral("  Pricing Index \n"), {} },
        Topic { QStringLiteral("Lunch"), QString(), false, QString(), std::nullopt, {} } };
    const QList<Claim> claims { Claim { QStringLiteral("Prices rise."), {}, {}, {}, {}, true,
                                    QStringLiteral("Durable."), QStringLiteral("Prices rise") },
        Claim { QStringLiteral("Tacos win."), {}, {}, {}, {}, false, {}, QStringLiteral("  ") } };
    const auto draft = engine.makeReviewDraft(QStringLiteral("Weekly Sync"),
        QStringLiteral("2026-07-16/weekly-sync.md"), QStringLiteral("# Weekly Sync\nBram Ostel spoke.\n"),
        { person(QStringLiteral("Bram Ostel")) }, topics, claims);
    EXPECT_EQ(draft.meetingTitle, QStringLiteral("Weekly Sync"));
    EXPECT_EQ(draft.meetingPath, QStringLiteral("2026-07-16/weekly-sync.md"));
    EXPECT_FALSE(draft.id.isNull());
    ASSERT_EQ(draft.entities.size(), 1);
    const auto& entity = draft.entities[0];
    EXPECT_EQ(entity.resolutionLabel, QStringLiteral("new entity"));
    EXPECT_TRUE(entity.suggestedMatches.isEmpty());
    EXPECT_TRUE(entity.suggestedMatchReasons.isEmpty());
    EXPECT_TRUE(entity.mergeOptions.isEmpty());
    // Each of the three types has a key even without any page, so a reader of the map finds an
    // empty list and not a missing one.
    EXPECT_EQ(entity.mergeOptionsByType,
        (QMap<QString, QStringList> {
            { QStringLiteral("Person"), {} }, { QStringLiteral("Company"), {} }, { QStringLiteral("Concept"), {} } }));
    EXPECT_EQ(entity.defaultCanonicalName, std::nullopt);
    EXPECT_EQ(entity.category, QStringLiteral("people"));
    EXPECT_EQ(entity.sourceSnippet, QStringLiteral("# Weekly Sync\nBram Ostel spoke."));

    ASSERT_EQ(draft.topics.size(), 2);
    EXPECT_EQ(draft.topics[0].suggestedCanonicalTopic, QStringLiteral("Pricing Index"));
    EXPECT_EQ(draft.topics[0].suggestedMatches, QStringList { QStringLiteral("Pricing Index") });
    EXPECT_EQ(draft.topics[0].suggestedMatchReasons,
        (QMap<QString, QString> { { QStringLiteral("Pricing Index"),
            QStringLiteral("Suggested by the extraction model as the canonical topic.") } }));
    EXPECT_TRUE(draft.topics[1].suggestedMatches.isEmpty());
    EXPECT_EQ(draft.topics[1].suggestedCanonicalTopic, std::nullopt);
    ASSERT_EQ(draft.claims.size(), 2);
    EXPECT_EQ(draft.claims[0].suggestedMatches, QStringList { QStringLiteral("Prices rise") });
    // A claim's reason is the text that came with the claim, here Durable., where a topic gets a
    // fixed sentence.
    EXPECT_EQ(draft.claims[0].suggestedMatchReasons,
        (QMap<QString, QString> { { QStringLiteral("Prices rise"), QStringLiteral("Durable.") } }));
    // only white space from the model: an empty suggestion, no entry
    EXPECT_EQ(draft.claims[1].suggestedCanonicalClaim, QString());
    EXPECT_TRUE(draft.claims[1].suggestedMatches.isEmpty());
    EXPECT_TRUE(draft.claims[1].suggestedMatchReasons.isEmpty());

    QSet<QUuid> ids { draft.id, entity.id, draft.topics[0].id, draft.topics[1].id, draft.claims[0].id,
        draft.claims[1].id };
    // One draft, one entity, two topics and two claims make 6; a repeated id would shrink the set.
    EXPECT_EQ(ids.size(), 6);
}

TEST_F(GeneratedWikiEngineReview, EntityDraftsAgainstAFixtureWiki)
{
    fixtureWiki();
    // An exact title or alias, compared without case or accents, gives "existing match" and a
    // default name. Bram Ostell has only the token bram in common but is one edit from Bram Ostel,
    // and gets the same. Donnie Reyes also shares one token with Dana Reyes but is four edits
    // away: a possible duplicate without a default. Dana fits two people equally, so both are
    // listed and neither becomes the default.
    const struct {
        const char* name;
        const char* label;
        QStringList matches;
        QMap<QString, QString> reasons;
        std::optional<QString> defaultName;
    } cases[] = {
        { "BRAM \u00D6STEL", "existing match", { QStringLiteral("Bram Ostel") },
            { { QStringLiteral("Bram Ostel"), QStringLiteral("Exact normalized name match.") } },
            QStringLiteral("Bram Ostel") },
        { "Harbor Labs", "existing match", { QStringLiteral("Harbor Laboratories") },
            { { QStringLiteral("Harbor Laboratories"), QStringLiteral("Exact alias match: harbor labs.") } },
            QStringLiteral("Harbor Laboratories") },
        { "hl group", "existing match", { QStringLiteral("Harbor Laboratories") },
            { { QStringLiteral("Harbor Laboratories"), QStringLiteral("Exact alias match: HL Group.") } },
            QStringLiteral("Harbor Laboratories") },
        { "Bram Ostell", "existing match", { QStringLiteral("Bram Ostel") },
            { { QStringLiteral("Bram Ostel"), QStringLiteral("Shares 1 normalized name token.") } },
            QStringLiteral("Bram Ostel") },
        { "Dana", "similar entities found", { QStringLiteral("Dana Ortiz"), QStringLiteral("Dana Reyes") },
            { { QStringLiteral("Dana Ortiz"), QStringLiteral("Shares 1 normalized name token.") },
                { QStringLiteral("Dana Reyes"), QStringLiteral("Shares 1 normalized name token.") } },
            std::nullopt },
        { "Donnie Reyes", "possible duplicate", { QStringLiteral("Dana Reyes") },
            { { QStringLiteral("Dana Reyes"), QStringLiteral("Shares 1 normalized name token.") } }, std::nullopt },
        { "Zed Quux", "new entity", {}, {}, std::nullopt },
    };
    for (const auto& c : cases) {
        const auto draft = engine.makeReviewDraft(
            QStringLiteral("T"), QStringLiteral("p.md"), QString(), { person(QString::fromUtf8(c.name)) }, {}, {});
        const auto& entity = draft.entities.at(0);
        EXPECT_EQ(entity.resolutionLabel, QLatin1String(c.label)) << c.name;
        EXPECT_EQ(entity.suggestedMatches, c.matches) << c.name;
        EXPECT_EQ(entity.suggestedMatchReasons, c.reasons) << c.name;
        EXPECT_EQ(entity.defaultCanonicalName, c.defaultName) << c.name;
        // The merge list holds the titles of the people folder, sorted, whatever the name matched;
        // Zed Quux gets the same four.
        EXPECT_EQ(entity.mergeOptions,
            (QStringList { QStringLiteral("Bram Ostel"), QStringLiteral("Dana Ortiz"), QStringLiteral("Dana Reyes"),
                QStringLiteral("Harbor Laboratories") }));
        EXPECT_EQ(entity.mergeOptionsByType.value(QStringLiteral("Concept")),
            (QStringList { QStringLiteral("orbit labs"), QStringLiteral("orbit x"), QStringLiteral("orbits") }));
        // The folder decides the type: Harbor Laboratories lies under people, so there is nothing
        // to offer for Company.
        EXPECT_EQ(entity.mergeOptionsByType.value(QStringLiteral("Company")), QStringList());
        EXPECT_EQ(entity.mergeOptionsByType.size(), 3);
    }
}

TEST_F(GeneratedWikiEngineReview, NearestNames)
{
    fixtureWiki();
    // orbit x is two edits from orbit, shares one token and scores 1; quarterly plans below is one
    // edit away, shares one token and scores 0. Both fit the edit distance less the shared tokens.
    // orbit labs shares the token too but is five edits away and does not appear.
    const auto orbit = engine.nearestExistingNameCandidates(QStringLiteral("orbit"), QStringLiteral("concepts"), 3);
    EXPECT_EQ(orbit,
        (QList<Engine::NearestNameCandidate> {
            { QStringLiteral("orbit x"), QStringLiteral("Shares 1 normalized name token."), 1 } }));
    const auto plans
        = engine.nearestExistingNameCandidates(QStringLiteral("Quarterly Plan"), QStringLiteral("topics"), 3);
    EXPECT_EQ(plans,
        (QList<Engine::NearestNameCandidate> {
            { QStringLiteral("quarterly plans"), QStringLiteral("Shares 1 normalized name token."), 0 } }));
    // Nothing is left of the dots after normalizing, so there is nothing to compare.
    EXPECT_TRUE(engine.nearestExistingNameCandidates(QStringLiteral("..."), QStringLiteral("concepts"), 3).isEmpty());

    // spelling only, equal scores ordered by title, at most the limit
    const WikiEntityResolver::Snapshot snapshot { { QStringLiteral("marketd"), {} }, { QStringLiteral("marketc"), {} },
        { QStringLiteral("marketb"), {} }, { QStringLiteral("markets"), {} }, { QStringLiteral("zzz"), {} },
        { QStringLiteral("!!"), {} } };
    // marketb, marketc, marketd and markets are all one edit from marketa. Sorted by title, the
    // limit of 3 leaves out markets, although the snapshot lists marketd first.
    const auto market = Engine::nearestExistingNameCandidates(QStringLiteral("marketa"), snapshot, 3);
    EXPECT_EQ(names(market),
        (QStringList { QStringLiteral("marketb"), QStringLiteral("marketc"), QStringLiteral("marketd") }));
    EXPECT_EQ(market.first().reason, QStringLiteral("Close spelling match: edit distance 1."));
    EXPECT_EQ(market.first().score, 1);
    // a long name takes titles within a third of its length
    const WikiEntityResolver::Snapshot far { { QStringLiteral("abcdefghi"), {} }, { QStringLiteral("abcdefxyz"), {} },
        { QStringLiteral("abcdwxyzq"), {} } };
    // abcdefghi jkl has 13 characters, a third being 4: abcdefghi is 4 edits away and stays,
    // abcdefxyz is 7 away and drops out. In the next call the name has 9, a third being 3:
    // abcdefxyz at 3 edits stays, abcdwxyzq at 5 does not.
    EXPECT_EQ(names(Engine::nearestExistingNameCandidates(QStringLiteral("abcdefghi jkl"), far, 5)),
        (QStringList { QStringLiteral("abcdefghi") }));
    EXPECT_EQ(names(Engine::nearestExistingNameCandidates(QStringLiteral("abcdefghi"), far, 5)),
        (QStringList { QStringLiteral("abcdefghi"), QStringLiteral("abcdefxyz") }));
}

TEST_F(GeneratedWikiEngineReview, MatchReasons)
{
    // A stronger reason hides a weaker one. Harbor Labs shares a token with Harbor Laboratories
    // too, yet the alias is reported, and of two equal aliases the first, in its own spelling.
    // Brom shares no token with Bram, so only the edit distance is left.
    const struct {
        const char* raw;
        const char* canonical;
        QStringList aliases;
        const char* expected;
    } cases[] = {
        { "Zo\u00EB-Ann", "zoe ann", {}, "Exact normalized name match." },
        { "Harbor Labs", "Harbor Laboratories", { QStringLiteral("harbor labs"), QStringLiteral("HARBOR LABS") },
            "Exact alias match: harbor labs." },
        { "Harbor Labs Group", "Harbor Labs Inc", {}, "Shares 2 normalized name tokens." },
        { "Brom", "Bram", {}, "Close spelling match: edit distance 1." },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Engine::matchReason(QString::fromUtf8(c.raw), QString::fromUtf8(c.canonical), c.aliases),
            QLatin1String(c.expected))
            << c.raw;
    }
}

TEST_F(GeneratedWikiEngineReview, ATopicSuggestionLikeANearestTitleIsListedOnceFirst)
{
    fixtureWiki();
    // Trimmed, the model's suggestion is Quarterly-Plans, which normalizes to the same words as
    // the page title. The match list keeps only the model's spelling, while the reasons keep an
    // entry for each spelling.
    const Topic topic { QStringLiteral("quarterly plan"), {}, true, QString(), QStringLiteral(" Quarterly-Plans "),
        {} };
    const auto draft = engine.makeReviewDraft(QStringLiteral("T"), QStringLiteral("p.md"), QString(), {}, { topic },
        { Claim { QStringLiteral("Prices rise in spring"), {}, {}, {}, {}, true, {}, std::nullopt } });
    const auto& item = draft.topics.at(0);
    EXPECT_EQ(item.suggestedMatches, QStringList { QStringLiteral("Quarterly-Plans") });
    EXPECT_EQ(item.suggestedMatchReasons,
        (QMap<QString, QString> { { QStringLiteral("Quarterly-Plans"),
                                      QStringLiteral("Suggested by the extraction model as the canonical topic.") },
            { QStringLiteral("quarterly plans"), QStringLiteral("Shares 1 normalized name token.") } }));
    // Merge options are titles of existing pages, so the model's spelling is not among them.
    EXPECT_EQ(item.mergeOptions, QStringList { QStringLiteral("quarterly plans") });
    EXPECT_EQ(draft.claims.at(0).suggestedMatches, QStringList { QStringLiteral("Prices rise in spring.") });
    EXPECT_EQ(draft.claims.at(0).mergeOptions, QStringList { QStringLiteral("Prices rise in spring.") });
}

TEST_F(GeneratedWikiEngineReview, SourceSnippets)
{
    const QString long400 = QStringLiteral("Long line ") + QString(390, QLatin1Char('x'));
    // A name of one token has to equal a whole word: Tide passes over Tidewater. A name of two
    // also matches inside words, as bored tides contains red tide. Neighbour lines join the
    // snippet unless they are empty or look like part of a page header.
    const struct {
        const char* label;
        QString name;
        QString text;
        QString expected;
    } cases[] = {
        { "one token matches whole tokens only", QStringLiteral("Tide"),
            QStringLiteral("Tidewater grew.\nThe tide turned.\nNext."),
            QStringLiteral("Tidewater grew.\nThe tide turned.\nNext.") },
        { "no match", QStringLiteral("Tide"), QStringLiteral("Tidewater grew."), QString() },
        { "two tokens match inside words", QStringLiteral("Red Tide"), QStringLiteral("A\n  bored tides  \n"),
            QStringLiteral("A\nbored tides") },
        { "first line has no previous", QStringLiteral("Bram"), QStringLiteral("Bram spoke.\nThen Ana."),
            QStringLiteral("Bram spoke.\nThen Ana.") },
        { "header neighbours stay out", QStringLiteral("Bram"), QStringLiteral("---\nBram spoke.\n---"),
            QStringLiteral("Bram spoke.") },
        { "title and date neighbours stay out", QStringLiteral("Bram"),
            QStringLiteral("title: X\nBram.\ndate: 2026-07-16"), QStringLiteral("Bram.") },
        { "empty neighbours stay out, empty lines are skipped", QStringLiteral("Bram"),
            QStringLiteral("\n\nBram.\n\nAfter"), QStringLiteral("Bram.") },
        { "the next line only within 359 characters", QStringLiteral("Bram"),
            long400 + QStringLiteral("\nBram.\nAfter"), long400 + QStringLiteral("\nBram.") },
        { "a blank name", QStringLiteral("  "), QStringLiteral("Bram"), QString() },
        { "a name of punctuation", QStringLiteral("--"), QStringLiteral("--"), QString() },
    };
    for (const auto& c : cases) {
        const Entity entity { c.name, QStringLiteral("Person"), {}, {}, {}, {}, {} };
        EXPECT_EQ(Engine::sourceSnippet(entity, c.text).toStdString(), c.expected.toStdString()) << c.label;
    }
    // 359 characters together still take the next line
    const QString before = QString(353, QLatin1Char('b'));
    const Entity bram { QStringLiteral("Bram"), QStringLiteral("Person"), {}, {}, {}, {}, {} };
    // Together with a line feed and the 5 characters of Bram., 353 make 359, the last length that
    // takes another line. One more b makes 360, and After stays out.
    EXPECT_EQ(Engine::sourceSnippet(bram, before + QStringLiteral("\nBram.\nAfter")),
        before + QStringLiteral("\nBram.\nAfter"));
    EXPECT_EQ(
        Engine::sourceSnippet(bram, before + QStringLiteral("b\nBram.\nAfter")), before + QStringLiteral("b\nBram."));
}

TEST_F(GeneratedWikiEngineReview, ClippingLongLines)
{
    // Replacing 4 dots with 4 letters keeps the length at 600 and puts the term at a known
    // position.
    const auto line = [](int at) {
        QString text(600, QLatin1Char('.'));
        text.replace(at, 4, QStringLiteral("Bram"));
        return text;
    };
    const QString exact(520, QLatin1Char('x'));
    EXPECT_EQ(Engine::clippedSourceLine(exact, { QStringLiteral("bram") }, 520), exact);
    // Half the limit goes in front of the term: 300 - 260 = 40, and 520 characters from there end
    // at 560. Both ends are cut, so both get dots.
    EXPECT_EQ(Engine::clippedSourceLine(line(300), { QStringLiteral("bram") }, 520),
        QStringLiteral("...") + line(300).mid(40, 520) + QStringLiteral("..."));
    // 100 - 260 lies before the start, so the window begins at 0 and still ends at 100 + 260 =
    // 360: it shrinks and is not shifted.
    EXPECT_EQ(Engine::clippedSourceLine(line(100), { QStringLiteral("bram") }, 520),
        line(100).left(360) + QStringLiteral("..."));
    // 590 - 260 = 330; the window would end at 850, past the 600 available, so the rest of the
    // line follows and no dots close it.
    EXPECT_EQ(Engine::clippedSourceLine(line(590), { QStringLiteral("bram") }, 520),
        QStringLiteral("...") + line(590).mid(330));
    // Without a match the line's beginning is kept, one character less than the limit before the
    // dots.
    EXPECT_EQ(Engine::clippedSourceLine(line(300), { QStringLiteral("zed") }, 520),
        line(300).left(519) + QStringLiteral("..."));
    // the earliest of several terms; below 160 the half window is 80
    EXPECT_EQ(Engine::clippedSourceLine(line(300), { QStringLiteral("ram"), QStringLiteral("br") }, 100),
        QStringLiteral("...") + line(300).mid(220, 160) + QStringLiteral("..."));
    // characters, not code units
    QString accents;
    // Each e with its combining accent is one character but two code units, so unit 600 below is
    // character 300, the same place as in line(300).
    for (int i = 0; i < 600; ++i) {
        accents += QStringLiteral("e\u0301");
    }
    accents.replace(600, 4, QStringLiteral("Bram"));
    const QString clipped = Engine::clippedSourceLine(accents, { QStringLiteral("bram") }, 520);
    // The window starts at character 40, which is unit 80. It holds 260 accented characters, the 4
    // letters and 256 more accented ones, 520 in all. Counting units instead would give a shorter
    // text and could part an e from its accent.
    EXPECT_EQ(clipped, QStringLiteral("...") + accents.mid(2 * 40, 2 * 260 + 4 + 2 * 256) + QStringLiteral("..."));
}
