// The page writers: the overview's lines, entity, topic and claim pages merged with what the page
// holds, the summary rule, canonical names with aliases, and the connector-topic decision.
#include "Wiki/GeneratedWikiEngine.h"

#include "Wiki/GeneratedWikiPaths.h"
#include "WikiTestSupport.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace wikitest;
using Engine = GeneratedWikiEngine;
using Entity = GeneratedWikiEngine::Entity;
using Topic = GeneratedWikiEngine::Topic;
using Claim = GeneratedWikiEngine::Claim;

namespace {

// Calls the page writers directly, without a generation run. The archive is declared ahead of the
// engine because the engine's initializer asks it for the root; swapping the two would read an
// object that is not built yet.
struct GeneratedWikiEngineWriters : ::testing::Test {
    ScopedEnvironment zone { "TZ", "UTC" };
    Archive archive;
    // The manager is null because these tests pass in ready-made entities, topics and claims. A
    // test that starts a generation run needs a real one, as in the run tests.
    GeneratedWikiEngine engine { nullptr, archive.root(), LocalCleanupModelKind::qwen35_2b_q4_k_m };

    // The page's body, as std::string for readable failures.
    std::string body(const QString& url) const { return pageFileBody(url).toStdString(); }
    static std::string str(const QString& text) { return text.toStdString(); }
    GeneratedWikiEngine::Frontmatter keys(const QString& url) const
    {
        return Engine::frontmatterDictionary(readText(url));
    }
    // An overview of another meeting whose "Topics Discussed" hold `topics`.
    void otherOverview(const QString& file, const QString& title, const QString& source, const QString& topics)
    {
        // Writes the page by hand, so a test can place an earlier meeting on disk without running
        // the overview writer. An empty source is allowed and leaves the path key blank, which one
        // topic test relies on. The three texts go into a single arg call, so a percent sign
        // followed by a digit inside one of them is not taken for a placeholder.
        writeBytes(archive.path(QStringLiteral("wikis/meetings/") + file),
            QStringLiteral("---\ntype: meeting_overview\nname: \"%1\"\nsource_meeting_path: \"%2\"\n---\n\n# %1\n\n"
                           "## Topics Discussed\n\n%3\n\n## Entities\n\n(none)\n")
                .arg(title, source, topics)
                .toUtf8());
    }
    QString entityPage(const Entity& entity, const QString& meeting = QStringLiteral("Weekly Sync"),
        const QString& path = QStringLiteral("2026-07-16/weekly-sync.md"))
    {
        // The same title fills both the second and the third parameter, so tests going through
        // this helper cannot tell which of the two ends up on the page.
        const auto url = engine.writeEntityPage(entity, meeting, meeting, path);
        // A fatal ASSERT needs a function returning void, so a failed write is recorded here and
        // the helper goes on to return an empty string.
        EXPECT_TRUE(url.has_value()) << (url ? "" : url.error().toStdString());
        return url.value_or(QString());
    }
};

Entity entity(const QString& name, const QString& type, const QString& description = {}, const QStringList& roles = {},
    const QStringList& relationships = {}, const QString& context = {})
{
    // Fields are filled by position, so this line must follow the order of the members in Entity.
    // The last one stays empty in all these tests.
    return Entity { name, type, description, roles, relationships, context, QString() };
}

} // namespace

// Decides between the summary on the page and the newly extracted one. Stock sentences give way to
// any real text, while a real summary is replaced only by a clearly longer one, so that a passing
// remark in a later meeting does not wipe out a good description.
TEST_F(GeneratedWikiEngineWriters, SummaryRule)
{
    const QString forty = QString(40, QLatin1Char('a'));
    // The rows with 64 and 65 characters against an old text of 40 sit on either side of the
    // limit: 64 keeps the old text, 65 replaces it. The rows with line breaks show that the result
    // is put on one line, and that a new text of nothing but white space counts as none.
    const struct {
        const char* label;
        std::optional<QString> existing;
        QString extracted;
        QString expected;
    } cases[] = {
        { "no old, no new: the fallback", std::nullopt, QString(), QStringLiteral("FALLBACK") },
        { "nothing new keeps the old", QStringLiteral("Runs  pricing\n at Valmera."), QStringLiteral("  \n"),
            QStringLiteral("Runs pricing at Valmera.") },
        { "no old: the new on one line", std::nullopt, QStringLiteral("Leads\nthe pilot."),
            QStringLiteral("Leads the pilot.") },
        { "generic old replaced", QStringLiteral("Bram was discussed in relation to [[Weekly Sync]]."),
            QStringLiteral("Leads the pilot."), QStringLiteral("Leads the pilot.") },
        { "generic old of the name form", QStringLiteral("BRAM was discussed."), QStringLiteral("Leads."),
            QStringLiteral("Leads.") },
        { "40 against 64 kept", forty, QString(64, QLatin1Char('b')), forty },
        { "40 against 65 replaced", forty, QString(65, QLatin1Char('b')), QString(65, QLatin1Char('b')) },
        { "contained, ignoring case, never replaces", QStringLiteral("x") + QString(10, QLatin1Char('a')),
            QStringLiteral("X") + QString(9, QLatin1Char('A')), QStringLiteral("x") + QString(10, QLatin1Char('a')) },
        { "characters, not code units: 40 emoji against 64 letters",
            QString(40, QChar(0x00E9)).normalized(QString::NormalizationForm_D), QString(64, QLatin1Char('b')),
            QString(40, QChar(0x00E9)).normalized(QString::NormalizationForm_D) },
    };
    for (const auto& c : cases) {
        // The last argument is the entity's name. It lets the rule recognise the short stock
        // sentence, name plus "was discussed.", and the capitals in that row show that the name is
        // matched without regard to case.
        EXPECT_EQ(Engine::evolvingSummary(c.existing, c.extracted, QStringLiteral("FALLBACK"), QStringLiteral("Bram")),
            c.expected)
            << c.label;
    }
}

TEST_F(GeneratedWikiEngineWriters, NoneCountsAsNoSummaryAndIndentedBulletsAreNotReadBack)
{
    const QString url = archive.path(QStringLiteral("wikis/people/bram.md"));
    // One bullet is in the form the reader accepts, a hyphen and a space at the start of the line.
    // The other three lines each break that form in one way: by indentation, by an asterisk, or by
    // a missing space.
    writeBytes(url,
        QByteArray("---\nname: \"Bram\"\n---\n\n# Bram\n\n## Summary\n\n(none)\n\n## Roles\n\n- founder\n  - "
                   "indented\n* starred\n-no space\n"));
    // The placeholder is reported as no value at all. Returned as text, it would count as an old
    // summary and compete with real ones.
    EXPECT_EQ(Engine::existingSection(url, QStringLiteral("Summary")), std::nullopt);
    // The strings come back with their leading hyphen, in the form in which they stand on the
    // page.
    EXPECT_EQ(Engine::existingBullets(url, QStringLiteral("Roles")), QSet<QString> { QStringLiteral("- founder") });
    // A page that does not exist yet reads as an empty set, so a first write can take the same
    // merging path as a later one.
    EXPECT_EQ(
        Engine::existingBullets(archive.path(QStringLiteral("missing.md")), QStringLiteral("Roles")), QSet<QString>());
    // Reading a section, unlike reading its bullets, returns every line as it stands. As the last
    // section on the page it runs to the end of the file, and the final line break is trimmed.
    EXPECT_EQ(Engine::existingSection(url, QStringLiteral("Roles")),
        QStringLiteral("- founder\n  - indented\n* starred\n-no space"));
}

// An overview keeps all three headings even when the reply held nothing, with a placeholder under
// each, and an empty date is written as an empty key.
TEST_F(GeneratedWikiEngineWriters, OverviewWithNothingExtracted)
{
    const auto url = engine.writeMeetingOverview(
        QStringLiteral("Weekly Sync"), QString(), QStringLiteral("2026-07-16/weekly-sync.md"), {}, {}, {}, {});
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(*url, archive.path(QStringLiteral("wikis/meetings/2026-07-16-weekly-sync.md")));
    EXPECT_EQ(body(*url),
        str(QStringLiteral(
            "# Weekly Sync\n\n> Generated meeting overview. Source of truth: `2026-07-16/weekly-sync.md`.\n\n"
            "## Topics Discussed\n\n(none)\n\n## Entities\n\n(none)\n\n## Claims\n\n(none)\n")));
    // Looks at the raw file and makes sure that it ends with a single line break directly after
    // the last placeholder, with no blank line behind it.
    EXPECT_TRUE(readText(*url).endsWith(QStringLiteral("(none)\n")));
    EXPECT_EQ(keys(*url).value(QStringLiteral("meeting_date")), QString());
    EXPECT_EQ(keys(*url).value(QStringLiteral("source_meeting_path")), QStringLiteral("2026-07-16/weekly-sync.md"));
    EXPECT_EQ(keys(*url).value(QStringLiteral("type")), QStringLiteral("meeting_overview"));
}

TEST_F(GeneratedWikiEngineWriters, OverviewLines)
{
    // The first entity has roles but no context and the second the reverse, so the expected text
    // shows both forms. With roles the line keeps its separator even when no context follows,
    // which explains the trailing semicolon and space. Roles stay in the model's order here,
    // whereas the entity page sorts them.
    const QList<Entity> entities { entity(QStringLiteral("Bram"), QStringLiteral("Person"), {},
                                       { QStringLiteral("founder"), QStringLiteral("CEO") }),
        entity(QStringLiteral("Orbit"), QStringLiteral("Company"), {}, {}, {}, QStringLiteral("Vendor.")) };
    const QList<Topic> topics { Topic { QStringLiteral("Pricing"), QStringLiteral("Prices rise."), true, {}, {}, {} },
        Topic { QStringLiteral("Lunch"), QStringLiteral("Tacos."), false, {}, {}, {} },
        Topic { QStringLiteral("!!"), QStringLiteral("Noise."), false, {}, {}, {} } };
    // The claims cover three cases. The first is a candidate with a connector topic, so both parts
    // become links. The second is neither, so its topic is bold and its text plain. The third has
    // an empty first related topic; the usable second one is not tried, and the line goes without
    // a label.
    const QList<Claim> claims { Claim { QStringLiteral("Prices will rise."), {}, { QStringLiteral("pricing") }, {}, {},
                                    true, {}, {} },
        Claim { QStringLiteral("Tacos win."), {}, { QStringLiteral("Lunch") }, {}, {}, false, {}, {} },
        Claim { QStringLiteral("Plain."), {}, { QString(), QStringLiteral("Lunch") }, {}, {}, false, {}, {} } };
    const QSet<QString> connectors = engine.connectorTopicNames(topics, QStringLiteral("2026-07-16/weekly-sync.md"));
    // The names in the set are in lower case, so whoever tests membership has to normalise the
    // topic first. In the overview itself the spelling of the topic or claim is kept: "Pricing" in
    // one line, "pricing" in another.
    EXPECT_EQ(connectors, QSet<QString> { QStringLiteral("pricing") });
    const auto url = engine.writeMeetingOverview(QStringLiteral("Weekly Sync"), QStringLiteral("2026-07-16"),
        QStringLiteral("2026-07-16/weekly-sync.md"), entities, topics, claims, connectors);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(body(*url),
        str(QStringLiteral(
            "# Weekly Sync\n\n> Generated meeting overview. Source of truth: `2026-07-16/weekly-sync.md`.\n\n"
            "## Topics Discussed\n\n- [[Pricing]] \u2014 Prices rise.\n- **Lunch** \u2014 Tacos.\n- **!!** \u2014 "
            "Noise.\n\n"
            "## Entities\n\n- [[Bram]] \u2014 Person; roles: founder, CEO; \n- [[Orbit]] \u2014 Company; Vendor.\n\n"
            "## Claims\n\n- **[[pricing]]:** [[Prices will rise.]]\n- **Lunch:** Tacos win.\n- Plain.\n")));
}

TEST_F(GeneratedWikiEngineWriters, FirstEntityPageWithNothingButAName)
{
    // Everything but the name and type is empty, so each section shows its fallback. Roles and
    // Relationships print a placeholder, Aliases is left out altogether, and the summary and the
    // observation get stock sentences built from the meeting's title. The two blank lines ahead of
    // Observations are part of the expected layout.
    const QString url = entityPage(entity(QStringLiteral("Bram Ostel"), QStringLiteral("person")));
    EXPECT_EQ(url, archive.path(QStringLiteral("wikis/people/bram-ostel.md")));
    EXPECT_EQ(body(url),
        str(QStringLiteral(
            "# Bram Ostel\n\n## Summary\n\nBram Ostel was discussed in relation to [[Weekly Sync]].\n\n"
            "## Roles\n\n(none)\n\n## Relationships\n\n(none)\n\n\n## Observations\n\n"
            "- [[Weekly Sync]] \u2014 Discussed in Weekly Sync.\n\n## Discussed In\n\n- [[Weekly Sync]]\n\n"
            "## Source Meetings\n\n- `2026-07-16/weekly-sync.md`\n")));
    EXPECT_EQ(keys(url).value(QStringLiteral("type")), QStringLiteral("person"));
    EXPECT_EQ(keys(url).value(QStringLiteral("roles")), QString());
    // The description key repeats the summary shown on the page, stock sentence included.
    EXPECT_EQ(keys(url).value(QStringLiteral("description")),
        QStringLiteral("Bram Ostel was discussed in relation to [[Weekly Sync]]."));
}

TEST_F(GeneratedWikiEngineWriters, EntityFolderFollowsTheTypeWord)
{
    // Singular and plural words match in any case, but the word must match exactly. The leading
    // space in " company" is enough to miss, and such a type lands among the concepts just as an
    // unknown word does.
    const struct {
        const char* type;
        const char* folder;
        const char* pageType;
    } cases[] = { { "Organization", "concepts", "concept" }, { "COMPANIES", "companies", "company" },
        { "People", "people", "person" }, { " company", "concepts", "concept" }, { "Concept", "concepts", "concept" } };
    for (const auto& c : cases) {
        // The name uses the trimmed word while the type is passed on untouched, so the leading
        // space is tested in the type alone.
        const QString name = QStringLiteral("Thing ") + QLatin1String(c.type).trimmed();
        const QString url = entityPage(entity(name, QLatin1String(c.type)));
        EXPECT_EQ(QFileInfo(url).dir().dirName(), QLatin1String(c.folder)) << c.type;
        EXPECT_EQ(keys(url).value(QStringLiteral("type")), QLatin1String(c.pageType)) << c.type;
    }
}

TEST_F(GeneratedWikiEngineWriters, AnotherSpellingJoinsTheExistingPageAsAnAlias)
{
    const QString first = entityPage(entity(QStringLiteral("Bramwick Ostel"), QStringLiteral("Person"),
        QStringLiteral("Runs pricing."), { QStringLiteral("founder") }, {}, QStringLiteral("Opened the call.")));
    // The shorter name fits exactly one existing person, so the writer returns that page's address
    // and records the spelling as an alias instead of starting a second page.
    const QString second = entityPage(entity(QStringLiteral("Bramwick"), QStringLiteral("Person"), QString(),
                                          { QStringLiteral("CEO") }, { QStringLiteral("Works with Orbit") }, QString()),
        QStringLiteral("Pricing Review"), QStringLiteral("2026-07-20/pricing-review.md"));
    EXPECT_EQ(second, first);
    // This shows how each section merges. The summary stays because the second meeting brought no
    // description, roles and meetings are joined and sorted, and a relationship line names the
    // meeting it came from. The second meeting has no context and gets the stock observation.
    EXPECT_EQ(body(first),
        str(QStringLiteral(
            "# Bramwick Ostel\n\n## Summary\n\nRuns pricing.\n\n## Aliases\n\n- Bramwick\n\n"
            "## Roles\n\n- CEO\n- founder\n\n## Relationships\n\n- [[Pricing Review]] \u2014 Works with Orbit\n\n\n"
            "## Observations\n\n- [[Pricing Review]] \u2014 Discussed in Pricing Review.\n"
            "- [[Weekly Sync]] \u2014 Opened the call.\n\n"
            "## Discussed In\n\n- [[Pricing Review]]\n- [[Weekly Sync]]\n\n"
            "## Source Meetings\n\n- `2026-07-16/weekly-sync.md`\n- `2026-07-20/pricing-review.md`\n")));
    EXPECT_EQ(keys(first).value(QStringLiteral("name")), QStringLiteral("Bramwick Ostel"));
    // The front matter carries the roles of the latest write, while the body holds the merged
    // list. Code that needs all roles has to read the section.
    EXPECT_EQ(keys(first).value(QStringLiteral("roles")), QStringLiteral("CEO"));

    // the same meeting again adds nothing
    const std::string before = body(first);
    // Repeating a write must leave the body as it was. This works because the lines already on the
    // page are read back and identical ones collapse.
    entityPage(entity(QStringLiteral("Bramwick"), QStringLiteral("Person"), QString(), { QStringLiteral("CEO") },
                   { QStringLiteral("Works with Orbit") }, QString()),
        QStringLiteral("Pricing Review"), QStringLiteral("2026-07-20/pricing-review.md"));
    EXPECT_EQ(body(first), before);
}

TEST_F(GeneratedWikiEngineWriters, AnAmbiguousNameStartsAPageOfItsOwn)
{
    // Two people share the first name, so the short name used below could mean either. The writer
    // does not pick one: it starts a separate page, and no alias is recorded there.
    entityPage(entity(QStringLiteral("Bram Ostel"), QStringLiteral("Person")));
    entityPage(entity(QStringLiteral("Bram Vale"), QStringLiteral("Person")));
    const QString url = entityPage(entity(QStringLiteral("Bram"), QStringLiteral("Person")));
    EXPECT_EQ(url, archive.path(QStringLiteral("wikis/people/bram.md")));
    EXPECT_EQ(body(url).find("## Aliases"), std::string::npos);
}

TEST_F(GeneratedWikiEngineWriters, TopicPageGathersOtherOverviewsAndDropsAnOldIndexReason)
{
    // Both overviews mention the topic, one as bold text and one as a link with different
    // capitals. Finding both shows that neither markup nor case affects the match. The second has
    // no source path, so its file name, legacy.md, stands in under Source Meetings.
    otherOverview(QStringLiteral("2026-07-01-kickoff.md"), QStringLiteral("Kickoff"),
        QStringLiteral("2026-07-01/kickoff.md"), QStringLiteral("- **Pricing plan** \u2014 First pass."));
    otherOverview(QStringLiteral("legacy.md"), QStringLiteral("Legacy"), QString(),
        QStringLiteral("- [[Pricing Plan]] \u2014 Old."));
    // The description is empty, which brings up the stock summary, and the empty string among the
    // related entities must not produce an empty link.
    Topic topic { QStringLiteral("Pricing plan"), QString(), true, QStringLiteral("Recurs."), {},
        { QStringLiteral("Bram"), QString() } };
    const auto url = engine.writeTopicPage(
        topic, QStringLiteral("unused"), QStringLiteral("Weekly Sync"), QStringLiteral("2026-07-16/weekly-sync.md"));
    ASSERT_TRUE(url.has_value());
    // The current meeting has no overview on disk in this test. Its title and path come from the
    // arguments and are merged with the two meetings found in the files, then sorted.
    EXPECT_EQ(body(*url),
        str(QStringLiteral(
            "# Pricing plan\n\n## Summary\n\nPricing plan was discussed in [[Weekly Sync]].\n\n"
            "## Index Reason\n\nRecurs.\n\n## Related Entities\n\n- [[Bram]]\n\n"
            "## Discussed In\n\n- [[Kickoff]]\n- [[Legacy]]\n- [[Weekly Sync]]\n\n"
            "## Source Meetings\n\n- `2026-07-01/kickoff.md`\n- `2026-07-16/weekly-sync.md`\n- `legacy.md`\n")));
    // The index reason belongs to the latest write and is not carried over from the page, so
    // clearing it removes the whole section, heading included.
    topic.indexReason.clear();
    // This text is shorter than the stock sentence it replaces, so the length rule for real
    // summaries does not apply here.
    topic.description = QStringLiteral("Plans for prices.");
    engine.writeTopicPage(topic, QString(), QStringLiteral("Weekly Sync"), QStringLiteral("2026-07-16/weekly-sync.md"));
    EXPECT_FALSE(QString::fromStdString(body(*url)).contains(QStringLiteral("Index Reason")));
    EXPECT_TRUE(
        QString::fromStdString(body(*url))
            .startsWith(QStringLiteral("# Pricing plan\n\n## Summary\n\nPlans for prices.\n\n## Related Entities")));
    // a later meeting without a description keeps the summary on the page
    topic.description.clear();
    engine.writeTopicPage(topic, QString(), QStringLiteral("Retro"), QStringLiteral("2026-07-30/retro.md"));
    EXPECT_TRUE(QString::fromStdString(body(*url))
                    .startsWith(QStringLiteral("# Pricing plan\n\n## Summary\n\nPlans for prices.\n\n")));
}

TEST_F(GeneratedWikiEngineWriters, ClaimWithoutConfidenceShowsUnknown)
{
    // The confidence and the source context are left empty to bring out their fallbacks. The full
    // stop of the claim stays in the heading but drops out of the file name, prices-will-rise.md.
    const Claim claim { QStringLiteral("Prices will rise."), QString(), { QStringLiteral("Pricing") }, {}, QString(),
        true, QString(), {} };
    const auto url = engine.writeClaimPage(claim, QStringLiteral("Weekly Sync"), QStringLiteral("Weekly Sync"),
        QStringLiteral("2026-07-16/weekly-sync.md"));
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(*url, archive.path(QStringLiteral("wikis/claims/prices-will-rise.md")));
    EXPECT_EQ(body(*url),
        str(QStringLiteral(
            "# Prices will rise.\n\n## Claim\n\nPrices will rise.\n\n## Confidence\n\nunknown\n\n"
            "## Source Context\n\n- [[Weekly Sync]] \u2014 Claim discussed in Weekly Sync.\n\n"
            "## Related Topics\n\n- [[Pricing]]\n\n## Related Entities\n\n(none)\n\n"
            "## Discussed In\n\n- [[Weekly Sync]]\n\n## Source Meetings\n\n- `2026-07-16/weekly-sync.md`\n")));
    // The body says "unknown" where the key stays empty, so a reader of the front matter can still
    // tell a missing confidence from a stated one. Presence is checked separately because a lookup
    // of a missing key gives an empty string too.
    EXPECT_TRUE(keys(*url).contains(QStringLiteral("confidence")));
    EXPECT_EQ(keys(*url).value(QStringLiteral("confidence")), QString());
    EXPECT_EQ(keys(*url).value(QStringLiteral("type")), QStringLiteral("claim"));
}

TEST_F(GeneratedWikiEngineWriters, ConnectorTopics)
{
    // Sets up the sources a connector can come from: a topic page, an overview of another meeting,
    // and an overview of the very meeting being processed, whose topics must not count.
    writeBytes(
        archive.path(QStringLiteral("wikis/topics/hiring.md")), QByteArray("---\nname: \"Hiring\"\n---\n\n# Hiring\n"));
    otherOverview(QStringLiteral("2026-07-01-kickoff.md"), QStringLiteral("Kickoff"),
        QStringLiteral("2026-07-01/kickoff.md"),
        QStringLiteral("- **Roadmap review** \u2014 Next steps.\n- **Maintain the servers** \u2014 Ops."));
    otherOverview(QStringLiteral("2026-07-16-weekly-sync.md"), QStringLiteral("Weekly Sync"),
        QStringLiteral("2026-07-16/weekly-sync.md"), QStringLiteral("- **Lunch order** \u2014 Tacos."));
    const auto topic = [](const char* name, bool candidate = false) {
        return Topic { QLatin1String(name), {}, candidate, {}, {}, {} };
    };
    // Traced one by one: "New Idea" is in as a candidate, "HIRING" because it has a page,
    // "roadmap-review" because the hyphen is treated as a space, and "AI" because its letters
    // occur in "Maintain". "Lunch order" appears just in this meeting's own overview, "Brand new"
    // appears nowhere, and "..." has no letters left to form a name, so its candidate flag does
    // not help.
    const QList<Topic> topics { topic("New Idea", true), topic("HIRING"), topic("roadmap-review"), topic("AI"),
        topic("Lunch order"), topic("Brand new"), topic("...", true) };
    EXPECT_EQ(engine.connectorTopicNames(topics, QStringLiteral("2026-07-16/weekly-sync.md")),
        (QSet<QString> { QStringLiteral("new idea"), QStringLiteral("hiring"), QStringLiteral("roadmap review"),
            QStringLiteral("ai") }));
    // "ai" inside "maintain": the plain substring search
    EXPECT_EQ(engine.existingMeetingOccurrences(QStringLiteral("AI"), QStringLiteral("x")),
        (QList<Engine::TopicOccurrence> { { QStringLiteral("Kickoff"), QStringLiteral("2026-07-01/kickoff.md") } }));
    // No overview has "x" as its source, so nothing is excluded and the Weekly Sync page is found.
    // With that page's real path, as in the connector call above, it is skipped.
    EXPECT_EQ(engine.existingMeetingOccurrences(QStringLiteral("order"), QStringLiteral("x")),
        (QList<Engine::TopicOccurrence> {
            { QStringLiteral("Weekly Sync"), QStringLiteral("2026-07-16/weekly-sync.md") } }));
    // Punctuation alone normalises to an empty string, which a substring search would find in
    // every overview. The search must return nothing for it.
    EXPECT_TRUE(engine.existingMeetingOccurrences(QStringLiteral("!!"), QStringLiteral("x")).isEmpty());
}

TEST_F(GeneratedWikiEngineWriters, LongNamesShareAPageAfterTheCut)
{
    // The two names first differ at their 62nd character, after the sixty letters and the space.
    // The file name is cut before that point, so both names lead to the same page.
    const QString stem = QString(60, QLatin1Char('a'));
    const QString first = entityPage(entity(stem + QStringLiteral(" first"), QStringLiteral("Concept")));
    const QString second = entityPage(entity(stem + QStringLiteral(" second"), QStringLiteral("Concept")));
    EXPECT_EQ(first, second);
    // The same effect without any cut: punctuation is dropped from the file name, so two notes
    // that differ just in that sign share an overview address, and a later write goes to the same
    // file.
    EXPECT_EQ(GeneratedWikiPaths::meetingOverviewURL(archive.root(), QStringLiteral("2026-07-16/sync!.md")),
        GeneratedWikiPaths::meetingOverviewURL(archive.root(), QStringLiteral("2026-07-16/sync?.md")));
}
