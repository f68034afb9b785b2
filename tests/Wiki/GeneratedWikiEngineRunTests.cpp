// Whole generation runs over a scripted local model: the pages against golden files, the progress
// events in order, the commit on the real git, the usage record, and the ways a run ends early.
#include "Wiki/GeneratedWikiEngine.h"

#include "ExtractionTestSupport.h"
#include "Wiki/GeneratedWikiPaths.h"
#include "support/QtPrinters.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace wikitest;

namespace {

// The path is relative to the archive root. Its slash turns into a hyphen in the overview page's
// file name, so this note is expected at meetings/2026-07-16-weekly-sync.md.
const QString notePath = QStringLiteral("2026-07-16/weekly-sync.md");
// The title in the front matter reappears in the commit subject, in the links from other pages and
// in the overview's name key, so changing it here breaks those expectations and the golden files.
const QString note = QStringLiteral("---\ntitle: \"Weekly Sync\"\ndate: 2026-07-16\n---\n# Weekly Sync\n\n## Summary\n"
                                    "- Bramwick Ostel walked through the Harbor Labs pilot.\n\n## Transcript\n"
                                    "**[00:01]** Bramwick Ostel: The Harbor Labs pilot ships in August.\n");
// The reply mixes items that earn a page with items that do not. One of the two topics and one of
// the two claims are index candidates, and the third entity is a longer spelling of the second.
// With the overview that makes six page writes but five distinct pages.
const QString reply = QStringLiteral(R"({
  "topics": [
    {"topic": "Harbor Labs pilot", "description": "The pilot ships in August.", "related_entities": ["Harbor Labs", "Bramwick Ostel"],
     "index_candidate": "yes", "suggested_canonical_topic": "", "index_reason": "Recurs across customer calls."},
    {"topic": "Office move", "description": "Boxes arrive Friday.", "index_candidate": "no"}
  ],
  "claims": [
    {"claim": "Pilots convert when onboarding takes under a week.", "source_context": "Bramwick on pilot timing.",
     "related_topics": ["Harbor Labs pilot"], "related_entities": ["Harbor Labs"], "confidence": "high",
     "index_candidate": "yes", "index_reason": "A durable sales pattern."},
    {"claim": "The pilot ships in August.", "related_topics": [], "confidence": "medium", "index_candidate": "no"}
  ],
  "entities": [
    {"entity_name": "Bramwick Ostel", "entity_type": "Person", "one_sentence_description": "Leads the Harbor Labs pilot.",
     "roles": ["founder", "pilot lead"], "relationships": ["Works with Harbor Labs"], "relevant_context": "", "confidence": "high"},
    {"entity_name": "Harbor Labs", "entity_type": "Company", "one_sentence_description": "The pilot customer.",
     "relevant_context": "Customer of the pilot.", "confidence": "high"},
    {"entity_name": "Harbor Labs Inc", "entity_type": "Company", "one_sentence_description": "",
     "relevant_context": "Named on the contract.", "confidence": "medium"}
  ]
})");

// Each test gets a fresh archive, engine and scripted reply through the rig. Members are built in
// the order declared, so the sandbox is in place before the rig creates its engine and is torn
// down after it.
struct GeneratedWikiEngineRun : ::testing::Test {
    GitSandbox sandbox;
    // The one reply is handed over in two pieces. The cut after 50 characters falls inside the
    // first topic object, so neither piece parses alone and the run succeeds only if the pieces
    // are joined first.
    ExtractionRig rig { { { reply.left(50), reply.mid(50) } }, true, LocalCleanupModelKind::qwen35_2b_q4_k_m };

    void writeNote(const QString& relative, const QString& text)
    {
        writeBytes(rig.archive.path(relative), text.toUtf8());
    }
    QString wiki(const QString& relative) const { return rig.archive.path(QStringLiteral("wikis/") + relative); }
    // Runs git through the engine's own runner, inside the wiki root, and passes on the output
    // alone. A test that needs to know whether the command itself worked has to judge by the text.
    QString git(const QStringList& arguments) const
    {
        return rig.engine.runGit(arguments, GeneratedWikiPaths::root(rig.archive.root())).output;
    }
    // The run's events in short: statuses by text, "saved <path in wikis>", "model" for the rest.
    QStringList outline() const
    {
        // Flattens the typed events into strings, so that one list comparison checks both which
        // events came and their order.
        QStringList lines;
        for (const auto& event : rig.events) {
            if (const auto* status = event.as<GeneratedWikiProgress::Status>()) {
                lines << status->text;
            } else if (const auto* saved = event.as<GeneratedWikiProgress::Saved>()) {
                // Taken relative to the wikis folder because the archive's absolute path is not
                // known when the expected list is written.
                lines << QStringLiteral("saved ") + QDir(wiki(QString())).relativeFilePath(saved->url);
            } else if (lines.isEmpty() || lines.last() != QLatin1String("model")) {
                // A run of neighbouring model events leaves a single entry: started, text and
                // finished in a row would give one "model". The expected lists therefore do not
                // depend on how many pieces the reply arrives in.
                lines << QStringLiteral("model");
            }
        }
        return lines;
    }
};

} // namespace

// The full successful path, from a note and a reply to pages, events, result and commit. The later
// tests each vary one condition of this run.
TEST_F(GeneratedWikiEngineRun, OneMeetingBecomesCommittedPages)
{
    writeNote(notePath, note);
    const auto result = rig.generate(notePath);
    ASSERT_TRUE(result.has_value()) << result.error().description.toStdString();

    // The company page is saved twice because both spellings of the company write to it, and a
    // saved event is sent per write, not per page. The topic and the claim marked "no" leave no
    // event. The overview comes before the entity, topic and claim pages, and Git comes last.
    EXPECT_EQ(outline(),
        (QStringList { QStringLiteral("Reading source meeting"), QStringLiteral("Extracting meeting intelligence"),
            QStringLiteral("model"), QStringLiteral("Writing 2vo Vorez pages"),
            QStringLiteral("saved meetings/2026-07-16-weekly-sync.md"),
            QStringLiteral("saved people/bramwick-ostel.md"), QStringLiteral("saved companies/harbor-labs.md"),
            QStringLiteral("saved companies/harbor-labs.md"), QStringLiteral("saved topics/harbor-labs-pilot.md"),
            QStringLiteral("saved claims/pilots-convert-when-onboarding-takes-under-a-week.md"),
            QStringLiteral("Saving Git history") }));
    EXPECT_FALSE(rig.offMainThread);
    // The outline folds all model events into one entry, so the raw list is needed to check which
    // kind comes first. Index 2 follows the two status events.
    EXPECT_TRUE(rig.events[2].as<GeneratedWikiProgress::FunctionStarted>());

    // Listed in the order of their first save, since the same list later serves as the expected
    // value for the touched URLs.
    const QStringList pages { QStringLiteral("meetings/2026-07-16-weekly-sync.md"),
        QStringLiteral("people/bramwick-ostel.md"), QStringLiteral("companies/harbor-labs.md"),
        QStringLiteral("topics/harbor-labs-pilot.md"),
        QStringLiteral("claims/pilots-convert-when-onboarding-takes-under-a-week.md") };
    QStringList urls;
    for (const QString& page : pages) {
        urls << wiki(page);
        // Golden files lie flat, so the folder becomes part of the name:
        // topics/harbor-labs-pilot.md is compared with run-topics-harbor-labs-pilot.md.
        const QString goldenName = QStringLiteral("run-") + QString(page).replace(QLatin1Char('/'), QLatin1Char('-'));
        EXPECT_EQ(pageFileBody(wiki(page)).toStdString(), golden(goldenName.toUtf8().constData()).toStdString())
            << page.toStdString();
    }
    EXPECT_EQ(result->overviewURL, urls.first());
    // Six saves give five URLs: the second write of the company page adds no entry, and the order
    // of first writes is kept.
    EXPECT_EQ(result->touchedURLs, urls);
    EXPECT_EQ(result->gitMessage, QStringLiteral("Committed 2vo Vorez changes."));
    EXPECT_EQ(result->usage.modelDisplayName, QStringLiteral("Qwen 3.5 2B (local)"));
    EXPECT_GT(result->usage.inputTokens, 0);
    EXPECT_GT(result->usage.outputTokens, 0);
    // The token counts are copied from the result itself, so this comparison pins the remaining
    // fields of the record to those of a local model's usage. The counts need only be positive, as
    // checked above.
    EXPECT_EQ(result->usage,
        QAUsage::local(QStringLiteral("Qwen 3.5 2B (local)"), result->usage.inputTokens, result->usage.outputTokens));

    // The concepts folder is expected although this run writes no concept page, so the folders are
    // created as a set and not on demand.
    for (const char* folder : { "meetings", "people", "companies", "concepts", "topics", "claims", ".wiki", ".git" }) {
        EXPECT_TRUE(QFileInfo(wiki(QLatin1String(folder))).isDir()) << folder;
    }
    // The format prints one subject per commit, so a single line also proves that the run made
    // exactly one commit in this repository.
    EXPECT_EQ(git({ QStringLiteral("log"), QStringLiteral("--format=%s") }),
        QStringLiteral("Update 2vo Vorez for Weekly Sync\n"));
    // Porcelain output is empty when nothing is modified, staged or untracked, which shows that
    // the commit took in all the pages just written.
    EXPECT_EQ(git({ QStringLiteral("status"), QStringLiteral("--porcelain") }), QString());
    const auto overviewKeys = GeneratedWikiEngine::frontmatterDictionary(readText(urls.first()));
    EXPECT_EQ(overviewKeys.value(QStringLiteral("meeting_date")), QStringLiteral("2026-07-16"));
    EXPECT_EQ(overviewKeys.value(QStringLiteral("name")), QStringLiteral("Weekly Sync"));
}

TEST_F(GeneratedWikiEngineRun, ASecondMeetingJoinsTheExistingPagesAndTheSameMeetingAddsNoLine)
{
    writeNote(notePath, note);
    ASSERT_TRUE(rig.generate(notePath).has_value());
    // Whole files are kept here, front matter included, so the comparisons after the repeated run
    // also catch a change in the keys.
    const QString bram = readText(wiki(QStringLiteral("people/bramwick-ostel.md")));
    const QString harbor = readText(wiki(QStringLiteral("companies/harbor-labs.md")));

    // the same meeting again: no new line on the pages; the overview now names the entity that
    // joined an existing page by that page's name
    ExtractionRig again { { { reply } }, true, LocalCleanupModelKind::qwen35_2b_q4_k_m };
    // The new rig supplies a model manager with an unused reply, while the engine is pointed at
    // the first rig's archive. That way the second run finds the pages of the first.
    GeneratedWikiEngine same(again.manager, rig.archive.root(), LocalCleanupModelKind::qwen35_2b_q4_k_m);
    const auto repeated = awaitResult(same.generate(rig.archive.path(notePath), {}));
    ASSERT_TRUE(repeated.has_value());
    EXPECT_EQ(readText(wiki(QStringLiteral("people/bramwick-ostel.md"))), bram);
    EXPECT_EQ(readText(wiki(QStringLiteral("companies/harbor-labs.md"))), harbor);
    // The overview is written before the entity pages, so in the first run there was no company
    // page yet for the longer spelling to resolve to. On the repeat the page exists, and the third
    // entity's line carries its name.
    EXPECT_TRUE(readText(repeated->overviewURL)
                    .contains(QStringLiteral("- [[Harbor Labs]] \u2014 Company; Named on the contract.")));

    // another meeting with another spelling of the person
    const QString other
        = QStringLiteral(R"({"topics": [{"topic": "Budget", "description": "Costs.", "index_candidate": "no"}],
        "claims": [{"claim": "Costs fall.", "index_candidate": "no"}],
        "entities": [{"entity_name": "Bramwick", "entity_type": "Person", "relevant_context": "Asked about costs.", "roles": ["CEO"]}]})");
    ExtractionRig third { { { other } }, true, LocalCleanupModelKind::qwen35_2b_q4_k_m };
    GeneratedWikiEngine later(third.manager, rig.archive.root(), LocalCleanupModelKind::qwen35_2b_q4_k_m);
    // This note has no front matter. The title comes from the heading, which is why the links
    // below read "Budget review" although the file is called budget.
    writeNote(QStringLiteral("2026-07-20/budget.md"), QStringLiteral("# Budget review\n"));
    const auto result = awaitResult(later.generate(rig.archive.path(QStringLiteral("2026-07-20/budget.md")), {}));
    ASSERT_TRUE(result.has_value());
    // Neither the topic nor the claim is an index candidate, which leaves the overview and the
    // person's existing page. No page is made for the shorter spelling.
    EXPECT_EQ(result->touchedURLs,
        (QStringList {
            wiki(QStringLiteral("meetings/2026-07-20-budget.md")), wiki(QStringLiteral("people/bramwick-ostel.md")) }));
    const QString body = pageFileBody(wiki(QStringLiteral("people/bramwick-ostel.md")));
    // The new entity has no description, so the old summary stays. The roles of both meetings are
    // merged and sorted, which puts CEO ahead of the two older ones.
    EXPECT_TRUE(body.startsWith(QStringLiteral("# Bramwick Ostel\n\n## Summary\n\nLeads the Harbor Labs pilot.\n\n## "
                                               "Roles\n\n- CEO\n- founder\n- pilot lead\n")))
        << body.toStdString();
    // Observations are sorted by their text, so the later meeting comes first here. The first
    // meeting gave this person no context, hence its stock sentence.
    EXPECT_TRUE(body.contains(QStringLiteral(
        "- [[Budget review]] \u2014 Asked about costs.\n- [[Weekly Sync]] \u2014 Discussed in Weekly Sync.\n")));
    EXPECT_TRUE(body.contains(
        QStringLiteral("## Source Meetings\n\n- `2026-07-16/weekly-sync.md`\n- `2026-07-20/budget.md`\n")));
    EXPECT_TRUE(readText(wiki(QStringLiteral("meetings/2026-07-20-budget.md")))
                    .contains(QStringLiteral("- [[Bramwick Ostel]] \u2014 Person; roles: CEO; Asked")));
    EXPECT_EQ(result->gitMessage, QStringLiteral("Committed 2vo Vorez changes."));
}

// The location check must come before the first status and before any model call. The four
// addresses are the root itself, the root with a slash, a sibling folder and an unrelated path.
TEST_F(GeneratedWikiEngineRun, MeetingsOutsideTheArchiveFailBeforeAnyProgress)
{
    QTemporaryDir parent;
    const QString archive = parent.path() + QStringLiteral("/Archive");
    QDir().mkpath(archive);
    // The sibling's path begins with the same characters as the archive's, so a plain prefix
    // comparison would accept it. The file really exists, which rules out a missing note as the
    // cause of the failure.
    writeBytes(parent.path() + QStringLiteral("/Archive2/x.md"), "# X\n");
    GeneratedWikiEngine engine(rig.manager, archive, rig.kind);
    for (const QString& url :
        QStringList { archive, archive + QLatin1Char('/'), parent.path() + QStringLiteral("/Archive2/x.md"),
            sandbox.home.path() + QStringLiteral("/elsewhere.md") }) {
        int events = 0;
        const auto result = awaitResult(engine.generate(url, [&events](const GeneratedWikiProgress&) { ++events; }));
        ASSERT_FALSE(result.has_value()) << url.toStdString();
        EXPECT_EQ(result.error().domain, QStringLiteral("GeneratedWikiEngine"));
        EXPECT_EQ(result.error().code, 1);
        EXPECT_EQ(result.error().localizedDescription(), QStringLiteral("Meeting is outside the archive root."));
        EXPECT_EQ(events, 0) << url.toStdString();
    }
    // The engine under test shares the rig's manager, so a prompt sent by any of the four calls
    // would show up here.
    EXPECT_TRUE(rig.prompts().isEmpty());
}

TEST_F(GeneratedWikiEngineRun, ANoteWithoutTitleOrDateTakesTheFileName)
{
    // There is neither front matter nor a heading, so the title falls back to the file name
    // without its suffix. In the page's address the slash and the space both become hyphens,
    // giving notes-standup-call.
    writeNote(QStringLiteral("notes/standup call.md"), QStringLiteral("We talked.\n"));
    const auto result = rig.generate(QStringLiteral("notes/standup call.md"));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->overviewURL, wiki(QStringLiteral("meetings/notes-standup-call.md")));
    const auto keys = GeneratedWikiEngine::frontmatterDictionary(readText(result->overviewURL));
    EXPECT_EQ(keys.value(QStringLiteral("name")), QStringLiteral("standup call"));
    // Looking up a missing key also yields an empty string, so the presence of the key is checked
    // apart from its value: an unknown date is written as an empty entry.
    EXPECT_TRUE(keys.contains(QStringLiteral("meeting_date")));
    EXPECT_EQ(keys.value(QStringLiteral("meeting_date")), QString());
    EXPECT_EQ(git({ QStringLiteral("log"), QStringLiteral("--format=%s") }),
        QStringLiteral("Update 2vo Vorez for standup call\n"));
}

TEST_F(GeneratedWikiEngineRun, AFailedPageWriteKeepsTheEarlierPagesAndMakesNoCommit)
{
    writeNote(notePath, note);
    // A folder at the place of the company page makes writing that file fail. The overview and the
    // person come earlier in the order and succeed; the topic and claim pages come later and are
    // not reached.
    QDir().mkpath(wiki(QStringLiteral("companies/harbor-labs.md")));
    const auto result = rig.generate(notePath);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, GeneratedWikiError::Kind::write);
    EXPECT_FALSE(result.error().description.isEmpty());
    EXPECT_TRUE(QFileInfo(wiki(QStringLiteral("meetings/2026-07-16-weekly-sync.md"))).isFile());
    EXPECT_TRUE(QFileInfo(wiki(QStringLiteral("people/bramwick-ostel.md"))).isFile());
    EXPECT_FALSE(QFileInfo::exists(wiki(QStringLiteral("topics/harbor-labs-pilot.md"))));
    EXPECT_FALSE(outline().contains(QStringLiteral("Saving Git history")));
    // The two saves are the overview and the person's page. The failed write must not be reported
    // as saved.
    EXPECT_EQ(outline().filter(QStringLiteral("saved ")).size(), 2);
    EXPECT_FALSE(git({ QStringLiteral("log") }).contains(QStringLiteral("Update 2vo Vorez")));
}

TEST_F(GeneratedWikiEngineRun, WithoutGitThePagesAreStillSaved)
{
    writeNote(notePath, note);
    // Points the engine at a program that does not exist, so the repository cannot even be
    // created. A Git failure is reported in the message and does not turn the run into an error.
    rig.engine.setGitExecutable(sandbox.home.path() + QStringLiteral("/no-such-git"));
    const auto result = rig.generate(notePath);
    ASSERT_TRUE(result.has_value());
    // Just the beginning is compared, because the rest gives the reason for the skipped commit.
    EXPECT_TRUE(result->gitMessage.startsWith(QStringLiteral("2vo Vorez files saved; Git commit skipped: ")))
        << result->gitMessage.toStdString();
    EXPECT_EQ(result->touchedURLs.size(), 5);
    EXPECT_FALSE(QFileInfo::exists(wiki(QStringLiteral(".git"))));
}

TEST_F(GeneratedWikiEngineRun, AFailedModelCallEndsTheRunWithItsError)
{
    // This rig has no scripted reply and an archive of its own, so the note has to be written
    // there and not through the fixture's helper.
    ExtractionRig noModel({}, false, LocalCleanupModelKind::qwen35_2b_q4_k_m);
    writeBytes(noModel.archive.path(notePath), note.toUtf8());
    const auto result = noModel.generate(notePath);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, GeneratedWikiError::Kind::model);
    EXPECT_TRUE(result.error().modelFailure.has_value());
    // The wikis folder must still be absent: the run puts nothing there until the model has
    // answered, so a failed call leaves no half-made wiki behind.
    EXPECT_FALSE(QFileInfo::exists(noModel.archive.path(QStringLiteral("wikis"))));
}

TEST_F(GeneratedWikiEngineRun, AnUnreadableNoteFailsAfterTheFirstStatus)
{
    // The path lies inside the archive and passes the location check, but no file was written
    // there. The run therefore stops at reading, after its first status and before any model
    // event.
    const auto result = rig.generate(QStringLiteral("2026-07-16/missing.md"));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, GeneratedWikiError::Kind::unreadableNote);
    EXPECT_EQ(outline(), QStringList { QStringLiteral("Reading source meeting") });
}
