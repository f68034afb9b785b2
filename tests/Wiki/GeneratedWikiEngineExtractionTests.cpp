// The extraction's prompts, its lenient reading of replies, type correction against the wiki,
// compound names, de-duplication, and the section and path helpers.
#include "Wiki/GeneratedWikiEngine.h"

#include "ExtractionTestSupport.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace wikitest;
using Engine = GeneratedWikiEngine;
using Entity = GeneratedWikiEngine::Entity;

namespace {

// EXPECT_EQ is used because ASSERT macros need a function returning void. Malformed text therefore
// records a failure that prints the text, and the caller carries on with an empty object.
QJsonObject json(const char* text)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document.object();
}

// An engine on a temporary archive; its model is never asked.
struct Wiki {
    // Must stay declared before the engine: members are initialised in declaration order, and the
    // engine's initialiser reads archive.root(). The manager is null, so only calls that need no
    // model may be made through this struct.
    Archive archive;
    GeneratedWikiEngine engine { nullptr, archive.root(), LocalCleanupModelKind::qwen35_4b_q4_k_m };
    void page(const QString& relative, const QString& text)
    {
        // Paths are relative to the wikis folder, so "topics/x.md" lands in wikis/topics. The text
        // is stored as UTF-8; a test that needs other bytes has to call writeBytes itself.
        writeBytes(archive.path(QStringLiteral("wikis/") + relative), text.toUtf8());
    }
    // With the default empty note there is no summary to fall back on, so whatever comes back was
    // read from the reply alone. Pass a note only to test that fallback.
    Engine::MeetingIntelligence parse(const char* reply, const QString& note = QString())
    {
        return engine.parseMeetingIntelligence(json(reply), note);
    }
};

// The initialiser is positional: name, type, description, roles, relationships, context,
// confidence. The name is repeated inside the description so that a split can be seen to rewrite
// it, and context and confidence default to empty so that the values a split fills in can be seen
// too.
Entity person(const QString& name, const QString& context = QString(), const QString& confidence = QString())
{
    return Entity { name, QStringLiteral("Person"), QStringLiteral("About ") + name + QLatin1Char('.'),
        { QStringLiteral("founder") }, {}, context, confidence };
}

} // namespace

TEST(GeneratedWikiEngineExtraction, SystemPromptAndRulesMatchTheirGoldenFiles)
{
    // The length is checked apart from the golden text, so a deliberate change to the prompt needs
    // both this number and the golden file updated.
    EXPECT_EQ(Engine::meetingIntelligenceSystemPrompt().size(), 764);
    EXPECT_EQ(Engine::meetingIntelligenceSystemPrompt(), golden("meeting-intelligence-system-prompt.txt"));
    EXPECT_EQ(Engine::meetingIntelligenceRules(), golden("meeting-intelligence-rules.txt"));
}

TEST(GeneratedWikiEngineExtraction, UserPromptOfAnEmptyWiki)
{
    Wiki wiki;
    const QString note = QStringLiteral("# Sync\n\n## Summary\n- a\n");
    // Pins the whole layout: rules, topic index, claim index, meeting text. Each empty index still
    // prints its "(none yet)" line, and the note follows verbatim, trailing newline included.
    EXPECT_EQ(wiki.engine.makeUserPrompt(note),
        Engine::meetingIntelligenceRules()
            + QStringLiteral("(none yet)\n\nExisting claim index:\n(none yet)\n\nMeeting text:\n") + note);
}

TEST(GeneratedWikiEngineExtraction, UserPromptListsTheFirst120TopicTitlesInOrder)
{
    Wiki wiki;
    QStringList titles;
    // 150 pages overrun the limit of 120. Each page carries the name "x" in its front matter and
    // another title in its heading, so the expected list also shows that the heading supplies the
    // title.
    for (int i = 1; i <= 150; ++i) {
        titles << QStringLiteral("Topic %1").arg(i);
        wiki.page(QStringLiteral("topics/topic-%1.md").arg(i),
            QStringLiteral("---\nname: \"x\"\n---\n\n# Topic %1\n").arg(i));
    }
    // File names and titles are set in opposite orders. The prompt must list Zebra from b.md
    // before apples from a.md, so claims go by title, case-sensitively, with upper-case Z ahead of
    // lower-case a.
    wiki.page(QStringLiteral("claims/b.md"), QStringLiteral("# Zebra claims rise.\n"));
    wiki.page(QStringLiteral("claims/a.md"), QStringLiteral("# apples fall.\n"));
    // The order is by character, not by number: Topic 1, Topic 10, Topic 100 and so on. The titles
    // starting with 1 take 62 places, those starting with 2 to 6 take 11 each, making 117, and 7,
    // 70 and 71 fill the last three. Topic 99 is therefore cut although its number is below 120.
    std::sort(titles.begin(), titles.end());
    QStringList expected;
    for (const QString& title : titles.mid(0, 120)) {
        expected << QStringLiteral("- ") + title;
    }
    const QString prompt = wiki.engine.makeUserPrompt(QStringLiteral("T"));
    EXPECT_EQ(prompt,
        Engine::meetingIntelligenceRules() + expected.join(QLatin1Char('\n'))
            + QStringLiteral("\n\nExisting claim index:\n- Zebra claims rise.\n- apples fall.\n\nMeeting text:\nT"));
    EXPECT_FALSE(prompt.contains(QStringLiteral("- Topic 99\n")));
}

TEST(GeneratedWikiEngineExtraction, EmptinessLooksOnlyAtTheThreeKeys)
{
    // Only a non-empty array under the exact lower-case keys counts as content. A string, an
    // object or null under those keys is still empty, and so are the spellings "topics_discussed"
    // and "Claims". The elements are not judged: [1] makes the object non-empty although it holds
    // no usable topic.
    const struct {
        const char* reply;
        bool empty;
    } cases[] = {
        { "{}", true },
        { R"({"entities": [], "topics": [], "claims": []})", true },
        { R"({"topics_discussed": [{"topic": "Pricing"}], "Claims": [{"claim": "x"}]})", true },
        { R"({"topics": "Pricing", "claims": {"claim": "x"}, "entities": null})", true },
        { R"({"topics": [1]})", false },
        { R"({"claims": [{"claim": "x"}]})", false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Engine::isEmptyMeetingIntelligenceObject(json(c.reply)), c.empty) << c.reply;
    }
}

TEST(GeneratedWikiEngineExtraction, IndexFlagsPassTheYesTest)
{
    Wiki wiki;
    // Accepted are true, the number 1, and the strings "yes", "1" and "true" in any case with
    // surrounding spaces; "y" is not. In entry J the null under the first key hides the "yes"
    // under the second, because a key that is present wins whatever its value.
    const auto result = wiki.parse(R"({"topics": [
        {"topic": "A", "index_candidate": true}, {"topic": "B", "index_candidate": "Yes"}, {"topic": "C", "index_candidate": "1"},
        {"topic": "D", "index_candidate": 1}, {"topic": "E", "index_candidate": "y"}, {"topic": "F", "index_candidate": "no"},
        {"topic": "G", "index_candidate": false}, {"topic": "H"}, {"topic": "I", "Index Candidate": " TRUE "},
        {"topic": "J", "index_candidate": null, "Index Candidate": "yes"}]})");
    QString flags;
    for (const auto& topic : result.topics) {
        flags += topic.indexCandidate ? QLatin1Char('1') : QLatin1Char('0');
    }
    EXPECT_EQ(flags, QStringLiteral("1111000010"));
}

TEST(GeneratedWikiEngineExtraction, ReadsEntitiesLeniently)
{
    Wiki wiki;
    // Each field accepts several key spellings, and the first one present wins: the null
    // relevant_context hides "Relevant Context", and one_sentence_description beats description.
    // An entity with a blank name is dropped, and an empty type becomes Concept.
    const auto result = wiki.parse(R"({"entities": [
        {"entity_name": " Orrin Tack ", "entity_type": "", "description": "A planner.", "relevant_context": null,
         "Relevant Context": "hidden", "roles": ["  lead ", "", 7, {"name": " named "}, {"text": ""}, {"value": "v"}, null, [1]],
         "Relationships": ["works at Valmera"], "Confidence": 3},
        {"entity_name": "   ", "entity_type": "Person"},
        {"Entity Name": "Valmera Labs", "Entity Type": "company", "one_sentence_description": "first", "description": "second"}
    ]})");
    // ASSERT rather than EXPECT, because the lines below index into the list and would go out of
    // range if an entity were missing.
    ASSERT_EQ(result.entities.size(), 2);
    const Entity& orrin = result.entities[0];
    EXPECT_EQ(orrin.name, QStringLiteral("Orrin Tack"));
    EXPECT_EQ(orrin.type, QStringLiteral("Concept"));
    EXPECT_EQ(orrin.description, QStringLiteral("A planner."));
    EXPECT_EQ(orrin.context, QString());
    // Of the eight roles four survive. Plain strings are trimmed and numbers become text, while an
    // object gives its name or value untrimmed, hence " named " with its spaces. Empty strings, an
    // object with empty text, null and nested arrays are left out.
    EXPECT_EQ(orrin.roles,
        (QStringList { QStringLiteral("lead"), QStringLiteral("7"), QStringLiteral(" named "), QStringLiteral("v") }));
    EXPECT_EQ(orrin.relationships, QStringList { QStringLiteral("works at Valmera") });
    EXPECT_EQ(orrin.confidence, QStringLiteral("3"));
    EXPECT_EQ(result.entities[1].type, QStringLiteral("Company"));
    EXPECT_EQ(result.entities[1].description, QStringLiteral("first"));
    EXPECT_EQ(result.entities[1].category(), QStringLiteral("companies"));
}

TEST(GeneratedWikiEngineExtraction, ReadsTopicsAndClaimsFromTheirKeys)
{
    Wiki wiki;
    // The topics array holds a bare 3, and none of it is used, not even its valid entry "bad"; the
    // topics come from topics_discussed. There the blank title is dropped and "pricing!" counts as
    // a repeat of "Pricing", leaving one. The second claim likewise repeats the first once case
    // and the full stop are ignored.
    const auto result = wiki.parse(R"({
        "topics": [{"topic": "bad"}, 3],
        "topics_discussed": [{"Topic": "Pricing", "Topic Description": "Prices.", "Suggested Canonical Topic": " Pricing Strategy ",
                              "related_entities": ["Bram"], "Index Reason": "reusable"}, {"topic": "  "}, {"topic": "pricing!"}],
        "claims": [{"claim": "Prices rise.", "Source Context": "intro", "confidence": "high", "canonical_claim": "c",
                    "related_topics": ["Pricing"]}, {"claim": "PRICES rise"}]})");
    ASSERT_EQ(result.topics.size(), 1);
    EXPECT_EQ(result.topics[0].topic, QStringLiteral("Pricing"));
    EXPECT_EQ(result.topics[0].description, QStringLiteral("Prices."));
    EXPECT_EQ(result.topics[0].suggestedCanonicalTopic, QStringLiteral("Pricing Strategy"));
    EXPECT_EQ(result.topics[0].indexReason, QStringLiteral("reusable"));
    EXPECT_EQ(result.topics[0].relatedEntities, QStringList { QStringLiteral("Bram") });
    ASSERT_EQ(result.claims.size(), 1);
    EXPECT_EQ(result.claims[0].sourceContext, QStringLiteral("intro"));
    EXPECT_EQ(result.claims[0].suggestedCanonicalClaim, QStringLiteral("c"));
    EXPECT_EQ(result.claims[0].relatedTopics, QStringList { QStringLiteral("Pricing") });

    // without any suggestion key the parser still fills it, with ""
    const auto plain = wiki.parse(R"({"topics": [{"topic": "T"}], "claims": [{"claim": "C"}]})");
    // The field is an optional, and comparing it with a string fails when it holds nothing. This
    // check therefore separates "filled with an empty string" from "not set", which is what claims
    // taken from topic entries have.
    EXPECT_EQ(plain.topics[0].suggestedCanonicalTopic, QString(""));
    EXPECT_EQ(plain.claims[0].suggestedCanonicalClaim, QString(""));
}

TEST(GeneratedWikiEngineExtraction, ClaimsGivenAsStringsComeFromTheTopicEntries)
{
    Wiki wiki;
    // A bare string in the top-level claims list yields nothing, so claims are gathered from the
    // "claims" and "insights" strings inside the topics. Of the three under Pricing, the blank one
    // and the repeat without a full stop are dropped, which with the untitled insight makes two.
    const auto result = wiki.parse(R"({
        "topics": [{"topic": "Pricing", "claims": ["Prices will rise.", " ", "prices will rise"], "related_entities": ["Bram"]},
                   {"topic": "", "insights": ["Untitled insight."]}],
        "claims": ["a plain string"]})");
    ASSERT_EQ(result.claims.size(), 2);
    const auto& claim = result.claims[0];
    EXPECT_EQ(claim.text, QStringLiteral("Prices will rise."));
    // Such a claim has no fields of its own. It takes its source context and related topic from
    // the enclosing topic's title, its entities from that topic's related_entities, and medium as
    // its confidence.
    EXPECT_EQ(claim.sourceContext, QStringLiteral("Pricing"));
    EXPECT_EQ(claim.relatedTopics, QStringList { QStringLiteral("Pricing") });
    EXPECT_EQ(claim.relatedEntities, QStringList { QStringLiteral("Bram") });
    EXPECT_EQ(claim.confidence, QStringLiteral("medium"));
    EXPECT_FALSE(claim.indexCandidate);
    EXPECT_FALSE(claim.suggestedCanonicalClaim.has_value());
    // the entry without a title was dropped as a topic but still gives its claims
    EXPECT_EQ(result.claims[1].text, QStringLiteral("Untitled insight."));
    EXPECT_TRUE(result.claims[1].relatedTopics.isEmpty());
    EXPECT_EQ(result.topics.size(), 1);
}

TEST(GeneratedWikiEngineExtraction, MissingTopicsAndClaimsFallBackToTheSummary)
{
    Wiki wiki;
    const QString note = QStringLiteral(
        "# M\n\n## Summary\n### Pricing\n- The team expects prices to rise soon.\n\n## Transcript\nx\n");
    // The reply has an entity but no topics or claims, so having some content does not prevent the
    // fallback. The "###" heading inside the Summary section becomes the topic and its bullet,
    // without the dash, the claim; the transcript adds nothing.
    const auto result = wiki.parse(R"({"entities": [{"entity_name": "Bram Ostel", "entity_type": "Person"}]})", note);
    ASSERT_EQ(result.topics.size(), 1);
    EXPECT_EQ(result.topics[0].topic, QStringLiteral("Pricing"));
    ASSERT_EQ(result.claims.size(), 1);
    EXPECT_EQ(result.claims[0].text, QStringLiteral("The team expects prices to rise soon."));
    EXPECT_EQ(result.entities.size(), 1);
}

TEST(GeneratedWikiEngineExtraction, SplitsCompoundPersonNames)
{
    // A name is split only for a person, at exactly one lower-case "and" or "&". Both halves must
    // look like full names: one of a single word, one of five words, or one with an organisation
    // word such as Ventures blocks the split. A refused split returns a single entity with the
    // name unchanged.
    const struct {
        const char* label;
        Entity entity;
        QStringList names;
    } cases[] = {
        { "and", person(QStringLiteral("Alex Example and Jordan Example")),
            { QStringLiteral("Alex Example"), QStringLiteral("Jordan Example") } },
        { "ampersand", person(QStringLiteral("Alex Example & Jordan Example")),
            { QStringLiteral("Alex Example"), QStringLiteral("Jordan Example") } },
        { "one-word part", person(QStringLiteral("Alex and Jordan Example")),
            { QStringLiteral("Alex and Jordan Example") } },
        { "organisation part", person(QStringLiteral("Alex Example and Acme Ventures")),
            { QStringLiteral("Alex Example and Acme Ventures") } },
        { "upper-case AND", person(QStringLiteral("Alex Example AND Jordan Example")),
            { QStringLiteral("Alex Example AND Jordan Example") } },
        { "three parts", person(QStringLiteral("Al Ex and Jo Ex and Sam Ex")),
            { QStringLiteral("Al Ex and Jo Ex and Sam Ex") } },
        { "five words", person(QStringLiteral("A B C D E and Jordan Example")),
            { QStringLiteral("A B C D E and Jordan Example") } },
        { "not a person",
            Entity { QStringLiteral("Alex Example and Jordan Example"), QStringLiteral("Company"), {}, {}, {}, {}, {} },
            { QStringLiteral("Alex Example and Jordan Example") } },
    };
    for (const auto& c : cases) {
        QStringList names;
        for (const Entity& e : Engine::splitCompoundPersonEntity(c.entity)) {
            names << e.name;
        }
        EXPECT_EQ(names, c.names) << c.label;
    }

    // The combined name is replaced by the single one wherever it appears in the description, and
    // roles are copied to both halves. With no context or confidence given, a note naming the
    // original compound and "medium" are filled in.
    const auto split = Engine::splitCompoundPersonEntity(person(QStringLiteral("Alex Example and Jordan Example")));
    ASSERT_EQ(split.size(), 2);
    EXPECT_EQ(split[1].context,
        QStringLiteral("Split from combined meeting-title participant 'Alex Example and Jordan Example'."));
    EXPECT_EQ(split[1].confidence, QStringLiteral("medium"));
    EXPECT_EQ(split[1].description, QStringLiteral("About Jordan Example."));
    EXPECT_EQ(split[1].roles, QStringList { QStringLiteral("founder") });
    // Context and confidence that are already there are kept: only the compound name inside the
    // context is swapped for the half's own name, and "high" is not lowered to medium.
    const auto withContext = Engine::splitCompoundPersonEntity(person(QStringLiteral("Alex Example and Jordan Example"),
        QStringLiteral("Alex Example and Jordan Example pitched."), QStringLiteral("high")));
    EXPECT_EQ(withContext[0].context, QStringLiteral("Alex Example pitched."));
    EXPECT_EQ(withContext[0].confidence, QStringLiteral("high"));
}

TEST(GeneratedWikiEngineExtraction, DeduplicatesByNormalizedKey)
{
    Wiki wiki;
    // Keys ignore case and punctuation, and a hyphen counts as a space, so "local-ai" equals
    // "Local AI" while the plural "Local AIs" stays separate. For entities the type belongs to the
    // key, so the person and the company named Jordan Example both remain. The first spelling met
    // is the one kept.
    const auto result = wiki.parse(R"({
        "entities": [{"entity_name": "Jordan Example", "entity_type": "Person"}, {"entity_name": "jordan example!", "entity_type": "Person"},
                     {"entity_name": "Jordan Example", "entity_type": "Company", "one_sentence_description": "second"}],
        "topics": [{"topic": "Local AI"}, {"topic": "local-ai"}, {"topic": "Local AIs"}],
        "claims": [{"claim": "Prices rise."}, {"claim": "PRICES, rise"}]})");
    ASSERT_EQ(result.entities.size(), 2);
    EXPECT_EQ(result.entities[0].name, QStringLiteral("Jordan Example"));
    EXPECT_EQ(result.entities[0].type, QStringLiteral("Person"));
    EXPECT_EQ(result.entities[1].type, QStringLiteral("Company"));
    EXPECT_EQ(result.topics.size(), 2);
    ASSERT_EQ(result.claims.size(), 1);
    EXPECT_EQ(result.claims[0].text, QStringLiteral("Prices rise."));
}

TEST(GeneratedWikiEngineExtraction, CorrectsTypesAgainstTheWiki)
{
    Wiki wiki;
    wiki.page(QStringLiteral("companies/quelto.md"), QStringLiteral("# Quelto\n"));
    wiki.page(QStringLiteral("people/bramwick-ostel.md"), QStringLiteral("# Bramwick Ostel\n\n## Aliases\n- Bram O\n"));
    wiki.page(QStringLiteral("concepts/physical-ai.md"), QStringLiteral("# Physical AI\n"));
    // A second concepts page with the same title: two pages in one folder still agree on the type,
    // so "physical ai" resolves to Concept.
    wiki.page(QStringLiteral("concepts/physical-ai-2.md"), QStringLiteral("# Physical AI\n"));
    const QString none;
    // A matching wiki page decides first and overrules the model, by title or alias and regardless
    // of case. Without a match, a one-word Person can become a Company through words in its
    // description or context. What is left is normalised: " PEOPLE " gives Person and an empty
    // type gives Concept, while an unknown type such as " Team " comes back exactly as given.
    const struct {
        const char* label;
        QString type;
        QString name;
        QString description;
        QString context;
        QString expected;
    } cases[] = {
        { "a name titling a companies page", QStringLiteral("Person"), QStringLiteral("Quelto"), none, none,
            QStringLiteral("Company") },
        { "one matching people page overrides the model", QStringLiteral("Company"), QStringLiteral("Bramwick Ostel"),
            none, none, QStringLiteral("Person") },
        { "through an alias", QStringLiteral("Concept"), QStringLiteral("bram o"), none, none,
            QStringLiteral("Person") },
        { "a concept title", QStringLiteral("person"), QStringLiteral("physical ai"), none, none,
            QStringLiteral("Concept") },
        { "'ai' inside 'said'", QStringLiteral("Person"), QStringLiteral("Orrin"), none,
            QStringLiteral("Orrin said hello."), QStringLiteral("Company") },
        { "'fund' inside 'refund'", QStringLiteral("Person"), QStringLiteral("Orrin"),
            QStringLiteral("Asked for a refund."), none, QStringLiteral("Company") },
        { "two words are never retyped by the word list", QStringLiteral("Person"), QStringLiteral("Orrin Tack"),
            QStringLiteral("A fund manager."), none, QStringLiteral("Person") },
        { "a plain person", QStringLiteral(" PEOPLE "), QStringLiteral("Orrin"), QStringLiteral("Runs things."), none,
            QStringLiteral("Person") },
        { "organisation word", QStringLiteral("Organisation"), QStringLiteral("Valmera"), none, none,
            QStringLiteral("Company") },
        { "concepts", QStringLiteral("concepts"), QStringLiteral("Valmera"), none, none, QStringLiteral("Concept") },
        { "another word stays untrimmed", QStringLiteral(" Team "), QStringLiteral("Valmera"), none, none,
            QStringLiteral(" Team ") },
        { "empty type", QString(), QStringLiteral("Valmera"), none, none, QStringLiteral("Concept") },
        { "a name of punctuation", QStringLiteral("Person"), QStringLiteral("?!"), none, none,
            QStringLiteral("Person") },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wiki.engine.correctedEntityType(c.type, c.name, c.description, c.context), c.expected) << c.label;
    }
}

TEST(GeneratedWikiEngineExtraction, NameSnapshotsAndExistingMatches)
{
    Wiki wiki;
    // Only unindented lines starting with a dash and a space count as aliases, so "nested" and
    // "-nospace" are left out, and the next "## " heading ends the list.
    wiki.page(QStringLiteral("people/bramwick-ostel.md"),
        QStringLiteral("---\nname: \"Bramwick Ostel\"\n---\n\n# Bramwick Ostel\n\n## Aliases\n- Bram\n  - "
                       "nested\n-nospace\n\n## Notes\n- not an alias\n"));
    // The same title as the page above, so both pages must merge into one entry. Its other names
    // come from the file names with hyphens turned into spaces, plus the listed aliases;
    // b-ostel.md is read first, which puts "b ostel" in front.
    wiki.page(QStringLiteral("people/b-ostel.md"), QStringLiteral("# Bramwick Ostel\n"));
    // This page and the next two must not appear in the snapshot: a hidden file, a file without
    // the .md ending, and one whose byte 0xE9 before a newline is not valid UTF-8.
    wiki.page(QStringLiteral("people/.hidden.md"), QStringLiteral("# Hidden\n"));
    wiki.page(QStringLiteral("people/notes.txt"), QStringLiteral("# Text\n"));
    writeBytes(wiki.archive.path(QStringLiteral("wikis/people/latin1.md")), QByteArray("# Caf\xe9\n"));
    wiki.page(QStringLiteral("companies/bram-co.md"), QStringLiteral("# Bram Co\n"));
    const auto snapshot = wiki.engine.existingNameSnapshot(QStringLiteral("people"));
    EXPECT_EQ(snapshot,
        (WikiEntityResolver::Snapshot { { QStringLiteral("Bramwick Ostel"),
            { QStringLiteral("b ostel"), QStringLiteral("bramwick ostel"), QStringLiteral("Bram") } } }));
    // No claims folder was created in this archive, and a missing folder gives an empty snapshot
    // rather than an error.
    EXPECT_TRUE(wiki.engine.existingNameSnapshot(QStringLiteral("claims")).isEmpty());

    // A match returns the folder and the title as the page writes it, not the spelling that was
    // asked for.
    EXPECT_EQ(wiki.engine.existingEntityMatch(QStringLiteral("bramwick ostel")),
        (Engine::ExistingEntityMatch { QStringLiteral("people"), QStringLiteral("Bramwick Ostel") }));
    // "Bram" is exact in people and a token subset of "Bram Co": only the exact one survives
    EXPECT_EQ(wiki.engine.existingEntityMatch(QStringLiteral("Bram")),
        (Engine::ExistingEntityMatch { QStringLiteral("people"), QStringLiteral("Bramwick Ostel") }));
    EXPECT_EQ(wiki.engine.existingEntityMatch(QStringLiteral("Orrin")), std::nullopt);
    EXPECT_EQ(wiki.engine.existingEntityMatch(QStringLiteral("...")), std::nullopt);
}

TEST(GeneratedWikiEngineExtraction, MarkdownSectionTable)
{
    // The headings differ in small ways on purpose: "  ## Transcript" is indented, "##  Notes" has
    // two spaces, and "### Details" is one level deeper. markdownSection accepts the indented
    // heading, passes over the two-space one to find the later "## Notes", and keeps the deeper
    // one as part of Summary's text.
    const QString note = QStringLiteral("# T\n## Summary\n\nFirst.\n### Details\nMore.\n  ## Transcript\nLine\n##  "
                                        "Notes\nn\n## Notes\n  Indented notes  \n");
    const struct {
        const char* name;
        QString section;
    } cases[] = {
        { "Summary", QStringLiteral("First.\n### Details\nMore.") },
        // "##  Notes" is no heading of its own, but it begins with "## " and so ends a section
        { "Transcript", QStringLiteral("Line") },
        { "Notes", QStringLiteral("Indented notes") },
        { "Details", QString() },
        { "Missing", QString() },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Engine::markdownSection(QLatin1String(c.name), note), c.section) << c.name;
    }
    EXPECT_EQ(Engine::markdownSection(QStringLiteral("Summary"), QStringLiteral("##  Summary\ntext")), QString());
    // sectionText ends only at an unindented "## " and keeps the text as it is
    EXPECT_EQ(Engine::sectionText(note, QStringLiteral("Summary")),
        QStringLiteral("\nFirst.\n### Details\nMore.\n  ## Transcript\nLine"));
    // A missing heading gives no value, whereas a heading with nothing after it gives an empty
    // string, so callers of sectionText can tell the two apart. markdownSection returns a plain
    // string, which compares as empty for a missing section.
    EXPECT_EQ(Engine::sectionText(note, QStringLiteral("Missing")), std::nullopt);
    EXPECT_EQ(Engine::sectionText(QStringLiteral("## Aliases"), QStringLiteral("Aliases")), QString(""));
}

TEST(GeneratedWikiEngineExtraction, RelativePathTable)
{
    // The file must lie strictly below the root, so the root itself gives nothing with or without
    // a trailing slash. Archive2 shows that a shared prefix is not enough, and the ".." row that
    // the path is resolved before it is compared.
    const struct {
        const char* file;
        std::optional<QString> expected;
    } cases[] = {
        { "/a/Archive/2026-01-02/x.md", QStringLiteral("2026-01-02/x.md") },
        { "/a/Archive", std::nullopt },
        { "/a/Archive/", std::nullopt },
        { "/a/Archive2/x.md", std::nullopt },
        { "/a/Archive/../Archive2/x.md", std::nullopt },
        { "/b/x.md", std::nullopt },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Engine::relativePath(QLatin1String(c.file), QStringLiteral("/a/Archive")), c.expected) << c.file;
    }
}

TEST(GeneratedWikiEngineExtraction, CompactViewTable)
{
    QStringList transcript;
    for (int i = 1; i <= 150; ++i) {
        transcript << QStringLiteral("line %1").arg(i);
    }
    // Each part tests one rule: the title loses its indentation, the loose "intro" line is
    // dropped, the date line is kept, and the transcript is cut to its first 140 of 150 lines
    // under a changed heading.
    const QString longNote
        = QStringLiteral("  # Weekly\nintro\n**Date:** 2026-07-16\n\n## Notes\nn1\n\n## Summary\ns1\n\n## Transcript\n")
        + transcript.join(QLatin1Char('\n'));
    // Longer than the 20,000 limit so that the cut shows. The raw text is used only when no title,
    // date or section is found; a bare title or a date line alone is enough to prevent it, and
    // then the other text is left out.
    const QString plain = QString(25000, QLatin1Char('x'));
    const struct {
        const char* label;
        QString note;
        QString view;
    } cases[] = {
        { "all parts", longNote,
            QStringLiteral(
                "# Weekly\n**Date:** 2026-07-16\n\n## Notes\nn1\n\n## Summary\ns1\n\n## Transcript excerpt\n")
                + transcript.mid(0, 140).join(QLatin1Char('\n')) },
        { "a bare title", QStringLiteral("# Launch"), QStringLiteral("# Launch") },
        { "no parts: the first 20,000 characters", plain, plain.left(20000) },
        { "date only", QStringLiteral("text\ndate: 2026-07-16\nmore"), QStringLiteral("date: 2026-07-16") },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Engine::compactMeetingTextForIntelligence(c.note), c.view) << c.label;
    }
}

TEST(GeneratedWikiEngineExtraction, OrganizationSignalsAndDisplayTypes)
{
    const struct {
        const char* text;
        bool signal;
    } cases[] = { { "Acme Inc", true }, { "Dana Coleman", true }, { "Valmera AI", true }, { "Valmera", false },
        { "Ostel Partners", true }, { "Quelto", false }, { "Bram Studio", true }, { "Orrin Tack", false } };
    for (const auto& c : cases) {
        EXPECT_EQ(Engine::organizationNameSignals(QLatin1String(c.text)), c.signal) << c.text;
    }
    // Takes wiki folder names as well as types, and a folder without a type of its own, such as
    // topics, shows as Concept.
    EXPECT_EQ(Engine::displayEntityType(QStringLiteral("people")), QStringLiteral("Person"));
    EXPECT_EQ(Engine::displayEntityType(QStringLiteral("companies")), QStringLiteral("Company"));
    EXPECT_EQ(Engine::displayEntityType(QStringLiteral("topics")), QStringLiteral("Concept"));
    EXPECT_EQ(person(QStringLiteral("X")).pageType(), QStringLiteral("person"));
    const auto typed = [](const QString& type) {
        return Entity { .name = QStringLiteral("X"),
            .type = type,
            .description = {},
            .roles = {},
            .relationships = {},
            .context = {},
            .confidence = {} };
    };
    // pageType maps the plural, capitalised "Companies" to the singular lower-case word. category
    // does not trim, so " person" with its leading space falls through to concepts, although
    // correctedEntityType does trim the types it knows.
    EXPECT_EQ(typed(QStringLiteral("Companies")).pageType(), QStringLiteral("company"));
    EXPECT_EQ(typed(QStringLiteral(" person")).category(), QStringLiteral("concepts"));
}

TEST(GeneratedWikiEngineExtraction, RecordsAreEqualAndHashableOverAllFields)
{
    const Entity a = person(QStringLiteral("Bram"));
    Entity b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    // Confidence is the last field, so changing it alone shows that the comparison reaches the end
    // of the record.
    b.confidence = QStringLiteral("low");
    EXPECT_NE(a, b);
    Engine::Topic t { .topic = QStringLiteral("T"),
        .description = {},
        .indexReason = {},
        .suggestedCanonicalTopic = std::nullopt,
        .relatedEntities = {} };
    Engine::Topic u = t;
    // An optional holding a null string is not the same as an empty optional, so t and u differ in
    // this field alone and the set below keeps both while dropping the repeated t.
    u.suggestedCanonicalTopic = QString();
    EXPECT_NE(t, u);
    EXPECT_EQ((QSet<Engine::Topic> { t, u, t }).size(), 2);
    Engine::Claim c { .text = QStringLiteral("C"),
        .sourceContext = {},
        .relatedTopics = {},
        .relatedEntities = {},
        .confidence = {},
        .indexReason = {},
        .suggestedCanonicalClaim = std::nullopt };
    EXPECT_EQ((QSet<Engine::Claim> { c, c }).size(), 1);
}
