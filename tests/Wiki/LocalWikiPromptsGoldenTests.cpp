// Every text and builder of the local wiki engine's prompts for card merges, mention scans,
// name choices, dossier narratives and dossier merges, pinned character for character.
#include "Wiki/LocalWikiPrompts.h"

#include "Indexing/IndexBuilder.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

using Section = LocalWikiPrompts::NarrativeSection;

// Compares the texts returned by LocalWikiPrompts with expected strings written out here, so a
// changed word, space or line break shows up as a failed row. The first test pins the fixed texts
// along with the titles and instructions of the narrative sections. The second pins the builders,
// and borrows three instructions from LocalWikiPrompts whose wording the first test holds fixed.
// Both fill a table of Golden rows and walk it in one loop. The last test hashes narrative system
// prompts through IndexBuilder to check which WikiKindSpec fields reach the text. No test depends
// on another having run.
const QString narrativeRules = QStringLiteral("\n\nRules:\n- Only state facts present in the digests. Cite meetings "
                                              "inline as   their bare path, e.g. 2026-04-28/standup.md, "
                                              "for non-obvious claims.\n- 40-120 words. Plain prose or at most 4 tight "
                                              "bullets.\n- Never invent facts, dates, or names.");

// Builds the expected narrative system prompt for rows that don't spell it out: fixed opening with
// title and noun, then the instruction, then narrativeRules. With "Open Threads" and "person" it
// starts: You write the "Open Threads" section of a person dossier. The overview row of the
// builder test holds the same fixed wording as one literal, so a deliberate change to that wording
// must be made in both places.
QString narrativeSystemText(const QString& title, const QString& noun, const QString& instruction)
{
    // The opening ends with two newlines and narrativeRules begins with two, which puts one blank
    // line on each side of the instruction. The instruction must therefore carry no newlines of
    // its own at either end, or the expected text gains blank lines.
    return QStringLiteral("You write the \"") + title + QStringLiteral("\" section of a ") + noun
        + QStringLiteral(
            " dossier, from meeting digests provided by the user. Write 1 short markdown section body — no heading, "
            "no preamble, no code fences.\n\n")
        + instruction + narrativeRules;
}

// The fields are filled by position, so their order must match WikiKindSpec. Three of them show up
// in prompts: "Projects" is the display name listed by proposeKindsUser, "project" is the entity
// noun used in the narrative and mention scan texts, and the sentence about a named project is the
// extraction hint that mentionScanSystem puts after "What counts as a project:".
const WikiKindSpec projects { QStringLiteral("projects"), QStringLiteral("Projects"), QStringLiteral("project"),
    QStringLiteral("tag"), QStringLiteral("A named project or initiative."), WikiKindSpec::distantPast() };

// One comparison. The actual text is computed while the table is being initialised, so all the
// prompt calls of a table have run before its first row is compared. The name points at a string
// literal and serves only to identify the row in a failure message.
struct Golden {
    const char* name;
    QString actual;
    QString expected;
};

} // namespace

// Holds the texts that take no kind or meeting data. The instructions pinned here are the ones the
// builder test feeds into its expected strings, so a reworded instruction for one of those three
// sections fails here and not in the builder rows.
TEST(LocalWikiPromptsGolden, FixedTextsAndTheFourSections)
{
    const Golden table[] = {
        { "mergeDossierSystem", LocalWikiPrompts::mergeDossierSystem(),
            QStringLiteral(
                "You merge new findings into an existing dossier body. Output ONLY the merged markdown body — no YAML "
                "frontmatter, no leading or trailing `---` separators, no code fences.\n"
                "\n"
                "Preserve content from the existing body that's still accurate, fold in genuinely new information, and "
                "remove redundancy. Keep the existing section structure. Use [[Person Name]] wikilinks when referring "
                "to "
                "other people who may have their own dossier. Never invent facts.") },
        { "adjudicationSystem", LocalWikiPrompts::adjudicationSystem(),
            QStringLiteral("You disambiguate a name mention against known entries. Reply with ONLY a JSON object: "
                           "{\"answer\": \"A\"} "
                           "— a single capital letter, nothing else.") },
        { "cardMergeSystem", LocalWikiPrompts::cardMergeSystem(),
            QStringLiteral(
                "You merge several partial JSON digests of the SAME meeting into one. Reply with ONLY a JSON object of "
                "the "
                "same shape:\n"
                "{\"summary\": \"\", \"participants\": [], \"mentioned_people\": [], \"topics\": [], \"decisions\": "
                "[], "
                "\"open_threads\": []}\n"
                "\n"
                "Rules:\n"
                "- \"summary\": 3-5 sentences covering the whole meeting, synthesized from all parts.\n"
                "- Union the arrays. Merge duplicate participants (same person, different   detail) into one entry "
                "keeping the most complete role/affiliation.\n"
                "- Merge duplicate mentioned_people by name, keeping the most concrete context,   possible_role, and "
                "confidence.\n"
                "- Deduplicate near-identical topics/decisions/open_threads.") },
        { "overview title", LocalWikiPrompts::title(Section::overview), QStringLiteral("Overview") },
        { "overview instruction", LocalWikiPrompts::instruction(Section::overview),
            QStringLiteral(
                "One tight paragraph: who/what this is, why it matters to the user. Include concrete roles, ventures, "
                "affiliations when known.") },
        { "relationship title", LocalWikiPrompts::title(Section::relationshipContext),
            QStringLiteral("Relationship & Context") },
        { "relationship instruction", LocalWikiPrompts::instruction(Section::relationshipContext),
            QStringLiteral("How this connects to the user: how they met or engage, recurring collaborations, shared "
                           "connections. Use "
                           "[[Name]] wikilinks for other people who likely have their own dossier.") },
        { "themes title", LocalWikiPrompts::title(Section::themesInterests), QStringLiteral("Themes & Interests") },
        { "themes instruction", LocalWikiPrompts::instruction(Section::themesInterests),
            QStringLiteral("Recurring topics, areas of expertise, or opinions expressed across the meetings. Concrete, "
                           "not generic.") },
        { "open threads title", LocalWikiPrompts::title(Section::openThreads), QStringLiteral("Open Threads") },
        { "open threads instruction", LocalWikiPrompts::instruction(Section::openThreads),
            QStringLiteral("Anything pending: follow-ups owed, intros to make, deals or questions in flight. If "
                           "nothing is genuinely "
                           "open, reply with exactly: (none)") },
    };
    // EXPECT_EQ doesn't stop the test, so one run reports each row that differs. Both sides are
    // converted to UTF-8 std::string, which compares bytes and lets a failure print as ordinary
    // text.
    for (const Golden& row : table) {
        EXPECT_EQ(row.actual.toStdString(), row.expected.toStdString()) << row.name;
    }
    // This counts UTF-8 bytes, not characters. The single em dash in the text takes three bytes
    // but one QChar, so the byte count is two higher than QString::size() would give.
    EXPECT_EQ(LocalWikiPrompts::mergeDossierSystem().toUtf8().size(), 444);
    // Two newlines in a row split the text into three pieces: the first paragraph, an empty string
    // for the blank line, and the second paragraph.
    EXPECT_EQ(LocalWikiPrompts::mergeDossierSystem().split(QLatin1Char('\n')).size(), 3);
    EXPECT_EQ(LocalWikiPrompts::cardMergeSystem().toUtf8().size(), 633);
    // The eight pieces are the opening sentence pair, the JSON shape, the blank line, the "Rules:"
    // heading and four bullets. A bullet broken over two lines would make it nine.
    EXPECT_EQ(LocalWikiPrompts::cardMergeSystem().split(QLatin1Char('\n')).size(), 8);
    // Order matters as well as membership, since QList equality compares element by element.
    // Adding or moving a section means updating this list.
    EXPECT_EQ(LocalWikiPrompts::narrativeSections(),
        (QList<Section> {
            Section::overview, Section::relationshipContext, Section::themesInterests, Section::openThreads }));
}

// Covers the builders with ordinary input and with the edge cases: empty and blank strings, empty
// lists and too many candidates. The rows show that input is inserted untrimmed. The subject "
// Atlas " keeps both its spaces, and an empty digest leaves its place bare between the blank lines
// around it.
TEST(LocalWikiPromptsGolden, BuildersJoinTheirPiecesAsTheyAre)
{
    // Two more names than the adjudication prompt lists. The first five become options A to E, Flo
    // and Gus are dropped, and the "Someone new" choice takes F. That choice follows the last
    // listed candidate: it is A with no candidates and C with two.
    const QStringList seven { QStringLiteral("Ann"), QStringLiteral("Ben"), QStringLiteral("Cy"), QStringLiteral("Di"),
        QStringLiteral("Ed"), QStringLiteral("Flo"), QStringLiteral("Gus") };
    // Placeholders replace empty input only, not blank input. A null existing body gives "(empty —
    // this is the first substantive write)", while a newline and a space are passed through
    // unchanged. In the same way a null context gives "(no additional context)" but three spaces
    // stay three spaces. Card merge parts are numbered from 1, and with no parts the prompt goes
    // straight from the title to the closing sentence. With no kinds the category line ends after
    // its colon and space.
    const Golden table[] = {
        { "narrative system, overview, person",
            LocalWikiPrompts::narrativeSystem(Section::overview, WikiKindSpec::people()),
            QStringLiteral(
                "You write the \"Overview\" section of a person dossier, from meeting digests provided by the user. "
                "Write 1 "
                "short markdown section body — no heading, no preamble, no code fences.\n\n"
                "One tight paragraph: who/what this is, why it matters to the user. Include concrete roles, ventures, "
                "affiliations when known.\n\n"
                "Rules:\n"
                "- Only state facts present in the digests. Cite meetings inline as   their bare path, e.g. "
                "2026-04-28/standup.md, for non-obvious claims.\n"
                "- 40-120 words. Plain prose or at most 4 tight bullets.\n"
                "- Never invent facts, dates, or names.") },
        { "narrative system, relationship, project",
            LocalWikiPrompts::narrativeSystem(Section::relationshipContext, projects),
            narrativeSystemText(QStringLiteral("Relationship & Context"), QStringLiteral("project"),
                LocalWikiPrompts::instruction(Section::relationshipContext)) },
        { "narrative system, themes, person",
            LocalWikiPrompts::narrativeSystem(Section::themesInterests, WikiKindSpec::people()),
            narrativeSystemText(QStringLiteral("Themes & Interests"), QStringLiteral("person"),
                LocalWikiPrompts::instruction(Section::themesInterests)) },
        { "narrative system, open threads, person",
            LocalWikiPrompts::narrativeSystem(Section::openThreads, WikiKindSpec::people()),
            narrativeSystemText(QStringLiteral("Open Threads"), QStringLiteral("person"),
                LocalWikiPrompts::instruction(Section::openThreads)) },
        { "narrative user",
            LocalWikiPrompts::narrativeUser(
                QStringLiteral("Sam Example"), WikiKindSpec::people(), QStringLiteral("DIGEST")),
            QStringLiteral("Dossier subject (person): Sam Example\n\nMeeting digests (chronological):\n\nDIGEST\n\nNow "
                           "write the section body.") },
        { "narrative user, empty digest, project",
            LocalWikiPrompts::narrativeUser(QStringLiteral(" Atlas "), projects, QString()),
            QStringLiteral("Dossier subject (project):  Atlas \n\nMeeting digests (chronological):\n\n\n\nNow write "
                           "the section body.") },
        { "merge user, empty existing body",
            LocalWikiPrompts::mergeDossierUser(
                QStringLiteral("Sam Example"), QString(), QStringLiteral("Chairs the board.")),
            QStringLiteral("Subject: Sam Example\n\n## Existing dossier body\n\n(empty — this is the first substantive "
                           "write)\n\n## New "
                           "findings to merge in\n\nChairs the board.\n\nNow produce the merged body.") },
        { "merge user, blank existing body",
            LocalWikiPrompts::mergeDossierUser(QStringLiteral("Sam Example"), QStringLiteral("\n "), QString()),
            QStringLiteral("Subject: Sam Example\n\n## Existing dossier body\n\n\n \n\n## New findings to merge "
                           "in\n\n\n\nNow produce the "
                           "merged body.") },
        { "adjudication user, no candidates, empty context",
            LocalWikiPrompts::adjudicationUser(QStringLiteral("Dana"), QString(), {}),
            QStringLiteral("In this meeting context, who does \"Dana\" most likely refer to?\n\nContext: (no "
                           "additional context)\n\n"
                           "Options:\nA. Someone new / can't tell — do not merge.\n\nReply with the JSON object.") },
        { "adjudication user, two candidates, blank context",
            LocalWikiPrompts::adjudicationUser(QStringLiteral("Dana"), QStringLiteral("   "),
                { QStringLiteral("Dana Scully"), QStringLiteral("Dana Whitfield") }),
            QStringLiteral(
                "In this meeting context, who does \"Dana\" most likely refer to?\n\nContext:    \n\nOptions:\nA. Dana "
                "Scully\n"
                "B. Dana Whitfield\nC. Someone new / can't tell — do not merge.\n\nReply with the JSON object.") },
        { "adjudication user, seven candidates",
            LocalWikiPrompts::adjudicationUser(QStringLiteral("D"), QStringLiteral("Sync"), seven),
            QStringLiteral(
                "In this meeting context, who does \"D\" most likely refer to?\n\nContext: Sync\n\nOptions:\nA. "
                "Ann\nB. Ben\n"
                "C. Cy\nD. Di\nE. Ed\nF. Someone new / can't tell — do not merge.\n\nReply with the JSON object.") },
        { "card merge user, no parts",
            LocalWikiPrompts::cardMergeUser(QStringLiteral("2026-04-28/standup.md"), QStringLiteral("Standup"), {}),
            QStringLiteral("Meeting file: 2026-04-28/standup.md\nTitle: Standup\n\nNow reply with the single merged "
                           "JSON object.") },
        { "card merge user, three parts",
            LocalWikiPrompts::cardMergeUser(QStringLiteral("2026-04-28/standup.md"), QStringLiteral("Standup"),
                { QStringLiteral("{\"a\":1}"), QStringLiteral("{\"b\":2}"), QStringLiteral("{\"c\":3}") }),
            QStringLiteral("Meeting file: 2026-04-28/standup.md\nTitle: Standup\n\n## Part 1\n{\"a\":1}\n\n## Part "
                           "2\n{\"b\":2}\n\n"
                           "## Part 3\n{\"c\":3}\n\nNow reply with the single merged JSON object.") },
        { "mention scan system", LocalWikiPrompts::mentionScanSystem(projects),
            QStringLiteral(
                "You scan a meeting digest for every project it references. What counts as a project: A named project "
                "or "
                "initiative.\n\nReply with ONLY a JSON object:\n{\"mentions\": [{\"name\": \"\", \"context\": \"one "
                "short "
                "phrase on how it came up\"}]}\n\nRules:\n- \"name\": the canonical-looking form of the project's name "
                "as "
                "it   appears in the digest.\n- Only include entities actually present in the digest. Empty array is "
                "fine.\n- No duplicates.") },
        { "mention scan user", LocalWikiPrompts::mentionScanUser(QStringLiteral("{\"title\":\"Standup\"}")),
            QStringLiteral(
                "Meeting digest:\n\n{\"title\":\"Standup\"}\n\nNow reply with the JSON object of mentions.") },
        { "propose kinds user, no kinds", LocalWikiPrompts::proposeKindsUser({}, QStringLiteral("SIGNALS")),
            QStringLiteral("Existing wiki categories: \n\nObserved archive signals (from meeting "
                           "digests):\n\nSIGNALS\n\nNow reply with "
                           "the JSON object.") },
        { "propose kinds user, two kinds",
            LocalWikiPrompts::proposeKindsUser({ WikiKindSpec::people(), projects }, QStringLiteral("SIGNALS")),
            QStringLiteral("Existing wiki categories: People, Projects\n\nObserved archive signals (from meeting "
                           "digests):\n\nSIGNALS\n\n"
                           "Now reply with the JSON object.") },
    };
    // As in the first test, a mismatch is reported by row name and the loop goes on, so related
    // rows that broke together are seen together.
    for (const Golden& row : table) {
        EXPECT_EQ(row.actual.toStdString(), row.expected.toStdString()) << row.name;
    }
    // the two runs of three spaces
    EXPECT_TRUE(LocalWikiPrompts::mentionScanSystem(projects).contains(QStringLiteral("name as it   appears")));
    // The tables already contain these spaces, but a cleanup that collapsed them in both the
    // prompt and the expected text would still pass there. This separate check makes it fail.
    EXPECT_TRUE(LocalWikiPrompts::narrativeSystem(Section::overview, projects)
                    .contains(QStringLiteral("inline as   their bare path")));
}

// Shows what the hash of the overview prompt reacts to. The kind contributes just its entity noun
// to that prompt, so edits to the display name or extraction hint leave the hash alone, while a
// new noun or new prompt wording changes it.
TEST(LocalWikiPromptsGolden, TheNarrativeHashFollowsTheOverviewTextAndTheEntityNounOnly)
{
    // The section is fixed to overview, so rewording the instruction of another section doesn't
    // move this hash. Only the kind varies between calls.
    const auto hash = [](const WikiKindSpec& kindSpec) {
        return IndexBuilder::hashPrompt(LocalWikiPrompts::narrativeSystem(Section::overview, kindSpec));
    };
    // Works on a copy that keeps the noun "project". Both fields changed below are absent from the
    // narrative system prompt, so the two hashed strings are identical.
    WikiKindSpec renamed = projects;
    renamed.displayName = QStringLiteral("Initiatives");
    renamed.extractionHint = QStringLiteral("Anything with a budget.");
    EXPECT_EQ(hash(renamed), hash(projects));
    // Starts again from projects, not from renamed, so that the noun is the only difference and
    // must be what changes the hash.
    WikiKindSpec newNoun = projects;
    newNoun.entityNoun = QStringLiteral("initiative");
    EXPECT_NE(hash(newNoun), hash(projects));
    // Pins the length of the value hashPrompt returns, which is 12 characters however long the
    // prompt is.
    EXPECT_EQ(hash(projects).size(), 12);
    // The built-in people kind uses the noun "person", so its prompt differs from the one for
    // "project" and the hashes must differ too.
    EXPECT_NE(hash(WikiKindSpec::people()), hash(projects));
}
