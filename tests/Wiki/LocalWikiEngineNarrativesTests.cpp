// The dossier page of the local wiki engine: its four narrative sections from the local model,
// their cache per entity, the page body and header, dossiers a merged answer went into, and
// stops during the section and merge calls.
#include "LocalWikiTestSupport.h"

#include "Indexing/IndexBuilder.h"
#include "Indexing/IndexEntryFile.h"
#include "Indexing/MarkdownArchivePaths.h"
#include "Wiki/LocalWikiPrompts.h"

#include "support/FileContents.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace wikitest;

namespace {

using Group = LocalWikiEngine::EntityGroup;
using Section = LocalWikiPrompts::NarrativeSection;

// Builds dossier pages with a scripted local model and checks what reaches the disk. A test sets
// the scripted answers first, then builds a page from a group and its cards through rig.page, and
// reads back the page, the narrative cache and the call counters. The cards become one digest that
// goes into four section prompts; the answers are cached as JSON and stand in the page body above
// the timeline and mentions. Page and cache share the rig's folder, so a second build in the same
// test sees what the first one left.
MeetingCard cardOf(const QString& meetingPath, const QString& title, const QString& summary)
{
    MeetingCard card;
    card.meetingPath = meetingPath;
    card.title = title;
    card.date = meetingPath.left(10);
    card.summary = summary;
    card.participants
        = { { QStringLiteral("Sam Example"), QStringLiteral("pilot lead"), QStringLiteral("Harbour Works") } };
    card.scannedKinds = { QStringLiteral("people") };
    return card;
}

// Sam Example's five meetings, and one meeting without Sam.
QList<MeetingCard> samCards()
{
    // The cards are not in date order, so the digest comes out right only if the engine sorts
    // them. The card at index 3 is the meeting without Sam, and the budget summary opens with line
    // feeds that the mentions have to skip.
    return {
        cardOf(QStringLiteral("2026-04-20/kickoff.md"), QStringLiteral("Kickoff"),
            QStringLiteral("Sam Example opened the pilot with the harbour team.")),
        cardOf(QStringLiteral("2026-04-28/standup.md"), QStringLiteral("Standup"),
            QStringLiteral("Sam Example reported the sensors are installed.")),
        cardOf(QStringLiteral("2026-04-22/budget-review.md"), QStringLiteral("Budget review"),
            QStringLiteral("\n\nThe pilot budget was cut by a tenth.\nThe rest waits for May.")),
        cardOf(QStringLiteral("2026-04-25/other-team.md"), QStringLiteral("Other team"),
            QStringLiteral("Nothing about Sam.")),
        cardOf(QStringLiteral("2026-04-24/vendor-call.md"), QStringLiteral("Vendor call"),
            QStringLiteral("Sam Example compared two sensor vendors.")),
        cardOf(QStringLiteral("2026-04-27/planning.md"), QStringLiteral("Planning"),
            QStringLiteral("The rollout plan moved to May.")),
    };
}

// Leaves out paths with "other-team" in them. The group then holds Sam's meetings only, while the
// engine still gets the whole list of cards and has to pick.
QSet<QString> pathsOf(const QList<MeetingCard>& cards)
{
    QSet<QString> paths;
    for (const MeetingCard& card : cards) {
        if (!card.meetingPath.contains(QStringLiteral("other-team"))) {
            paths.insert(card.meetingPath);
        }
    }
    return paths;
}

Group samGroup(const QList<MeetingCard>& cards = samCards())
{
    return Group { QStringLiteral("Sam Example"), { QStringLiteral("Sam") }, pathsOf(cards), {} };
}

// Sam's cards with `count` meetings in all (extra ones in May).
QList<MeetingCard> samCards(int count)
{
    // One card is the other team's, so the list is one longer than count. Asking for 8 adds 1, 2
    // and 3 May to Sam's five; asking for 3 takes planning and then the vendor call off the end. A
    // count below 3 would remove the other team's card too, and the minus one would no longer fit.
    QList<MeetingCard> cards = samCards();
    for (int day = 1; cards.size() - 1 < count; ++day) {
        cards.append(cardOf(QStringLiteral("2026-05-%1/sync.md").arg(day, 2, 10, QLatin1Char('0')),
            QStringLiteral("Sync"), QStringLiteral("Sam Example synced.")));
    }
    while (cards.size() - 1 > count) {
        cards.removeLast();
    }
    return cards;
}

// Has to run before the page is built. The relationship answer has spaces and a line feed around
// it, which lets a test see that answers are trimmed.
void answerSections(LocalWikiRig& rig)
{
    rig.setScript([](LocalWikiRig::Script& script) {
        script.narratives = {
            { QStringLiteral("Overview"),
                QStringLiteral("Sam Example leads the harbour sensor pilot (2026-04-20/kickoff.md).") },
            { QStringLiteral("Relationship & Context"),
                QStringLiteral("  Works with [[Ada Park]] on the pilot budget.\n") },
            { QStringLiteral("Themes & Interests"), QStringLiteral("- Sensor vendors\n- Rollout timing") },
            { QStringLiteral("Open Threads"), QStringLiteral("- Send the May rollout plan (2026-04-27/planning.md)") },
        };
    });
}

QString samPage(const LocalWikiRig& rig, const IndexKind& kind = IndexKind::people())
{
    return MarkdownArchivePaths::entryURL(rig.dir.path(), kind, QStringLiteral("sam-example"));
}

// One hash stands for all four sections: it is taken from the system prompt of the overview
// section.
QString peopleHash()
{
    return IndexBuilder::hashPrompt(LocalWikiPrompts::narrativeSystem(Section::overview, WikiKindSpec::people()));
}

// Writes a list of kinds that holds only projects, with the given noun. The file time is set by
// hand, so two writes in quick succession can still carry different times. An ASSERT in here ends
// this helper, not the test that calls it.
void writeKinds(const LocalWikiRig& rig, const QString& entityNoun, const QDateTime& modified)
{
    const QString path = MarkdownArchivePaths::indexesRoot(rig.dir.path()) + QStringLiteral("/_kinds.json");
    writeBytes(path,
        QStringLiteral(R"([{"slug": "projects", "displayName": "Projects", "entityNoun": "%1", "iconSystemName": "tag",
        "extractionHint": "A named project.", "createdAt": "2026-01-01T00:00:00Z"}])")
            .arg(entityNoun)
            .toUtf8());
    // setFileTime needs an open file, and ReadWrite opens it without emptying it; WriteOnly alone
    // would truncate the JSON just written.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

} // namespace

TEST(LocalWikiEngineNarratives, WritesTheFourSectionsTimelineAndMentionsOfSamExample)
{
    LocalWikiRig rig;
    answerSections(rig);
    NotificationLog notifications;
    const auto slug = rig.page(IndexKind::people(), samGroup(), samCards());
    ASSERT_TRUE(slug.has_value()) << slug.error().toStdString();
    EXPECT_EQ(*slug, QStringLiteral("sam-example"));
    EXPECT_EQ(rig.narrativeCalls, 4);
    // Equal to the count of section calls, so the build asks the model for nothing else.
    EXPECT_EQ(rig.modelCalls(), 4);
    EXPECT_EQ(pageFileBody(samPage(rig)).toStdString(), golden("local-wiki-page-sam-example.md").toStdString());

    const QString header = readText(samPage(rig));
    EXPECT_TRUE(
        header.startsWith(QStringLiteral("---\nindex_type: people\ncanonical_name: Sam Example\naliases:\n  - Sam\n")));
    EXPECT_TRUE(header.contains(
        QStringLiteral("\ngenerated_by_model: Qwen 3.5 4B (local)\ngenerated_by_prompt: local-wiki-page\n"
                       "generated_by_hash: ")
        + peopleHash() + QLatin1Char('\n')));
    EXPECT_EQ(notifications.written, QList<IndexKind> { IndexKind::people() });

    // The four calls share one user text: the subject and the digest of its cards only.
    const QStringList prompts = rig.fake.generatedPrompts();
    ASSERT_EQ(prompts.size(), 4);
    QList<MeetingCard> subject = samCards();
    // Index 3 is the other team's meeting. The sort then goes by path, and as a path starts with
    // its date, this is chronological order.
    subject.removeAt(3);
    std::sort(
        subject.begin(), subject.end(), [](const auto& a, const auto& b) { return a.meetingPath < b.meetingPath; });
    // The expected text is made with the engine's own digest function, so this checks which cards,
    // subject and budget go in, not how a card is laid out.
    const QString user = LocalWikiPrompts::narrativeUser(QStringLiteral("Sam Example"), WikiKindSpec::people(),
        LocalWikiEngine::cardsDigest(subject, QStringLiteral("Sam Example"), 9000));
    const QStringList titles { QStringLiteral("Overview"), QStringLiteral("Relationship & Context"),
        QStringLiteral("Themes & Interests"), QStringLiteral("Open Threads") };
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(prompts[i].contains(QStringLiteral("You write the \"") + titles[i] + QLatin1Char('"'))) << i;
        EXPECT_TRUE(prompts[i].contains(user)) << i;
    }
    EXPECT_FALSE(user.contains(QStringLiteral("other-team")));
    EXPECT_TRUE(user.contains(QStringLiteral("Participant context: Sam Example (pilot lead; Harbour Works)\n")));

    const auto cache = LocalWikiEngine::loadNarrative(
        rig.dir.path() + QStringLiteral("/.indexes/people/_narratives/sam-example.json"));
    ASSERT_TRUE(cache.has_value());
    EXPECT_EQ(rig.engine.narrativeURL(IndexKind::people(), QStringLiteral("sam-example")),
        rig.dir.path() + QStringLiteral("/.indexes/people/_narratives/sam-example.json"));
    // Five of the six cards are the subject's; the other team's is not counted.
    EXPECT_EQ(cache->atMeetingCount, 5);
    EXPECT_EQ(cache->model, QStringLiteral("qwen35_4b_q4_k_m"));
    EXPECT_EQ(cache->promptHash, peopleHash());
    // Stored without the spaces and line feed that the scripted answer has around it.
    EXPECT_EQ(cache->sections.value(QStringLiteral("Relationship & Context")),
        QStringLiteral("Works with [[Ada Park]] on the pilot budget."));
    EXPECT_EQ(cache->sections.size(), 4);
}

TEST(LocalWikiEngineNarratives, TheCacheFileIsSortedJsonThatReadsBack)
{
    QTemporaryDir dir;
    // The folders below the temporary one do not exist yet, so saving has to create the whole
    // chain.
    const QString path = dir.path() + QStringLiteral("/a/b/_narratives/x.json");
    // The empty section has to come back as an entry with empty text, not vanish.
    const LocalWikiEngine::NarrativeState state { { { QStringLiteral("Overview"), QStringLiteral("Text") },
                                                      { QStringLiteral("Open Threads"), QString() } },
        8, QStringLiteral("qwen35_2b_q4_k_m"), QStringLiteral("0123456789ab"), utc("2026-04-28T10:00:00Z") };
    LocalWikiEngine::saveNarrative(state, path);
    EXPECT_EQ(LocalWikiEngine::loadNarrative(path), state);
    const QString text = readText(path);
    QStringList keys;
    for (const QString& key : { QStringLiteral("\"atMeetingCount\""), QStringLiteral("\"generatedAt\""),
             QStringLiteral("\"model\""), QStringLiteral("\"promptHash\""), QStringLiteral("\"sections\"") }) {
        // Collects the position of each key. The names are listed alphabetically, so sorted JSON
        // gives rising positions. The comparison below turns them back into numbers, because as
        // text "100" would sort before "20".
        keys.append(QString::number(text.indexOf(key)));
        EXPECT_GE(text.indexOf(key), 0) << key.toStdString();
    }
    EXPECT_TRUE(std::is_sorted(
        keys.begin(), keys.end(), [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); }));
    EXPECT_TRUE(text.contains(QStringLiteral("\"generatedAt\": \"2026-04-28T10:00:00Z\"")));
    EXPECT_TRUE(text.contains(QLatin1Char('\n')));

    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // The first row is broken JSON. The others parse but have the wrong shape, lack a field or
    // hold a wrong value, and are refused just the same: nothing is filled in or converted, so the
    // count "1" as text does not pass for 1.
    const Case unreadable[] = {
        { "not JSON", "{\"sections\": " },
        { "an array", "[]" },
        { "no sections",
            R"({"atMeetingCount": 1, "model": "m", "promptHash": "h", "generatedAt": "2026-04-28T10:00:00Z"})" },
        { "a count as text",
            R"({"sections": {}, "atMeetingCount": "1", "model": "m", "promptHash": "h", "generatedAt": "2026-04-28T10:00:00Z"})" },
        { "a section as a number",
            R"({"sections": {"Overview": 1}, "atMeetingCount": 1, "model": "m", "promptHash": "h", "generatedAt": "2026-04-28T10:00:00Z"})" },
        { "a date that is no date",
            R"({"sections": {}, "atMeetingCount": 1, "model": "m", "promptHash": "h", "generatedAt": "soon"})" },
    };
    for (const Case& c : unreadable) {
        writeBytes(path, c.bytes);
        EXPECT_EQ(LocalWikiEngine::loadNarrative(path), std::nullopt) << c.name;
    }
    // A missing file gives the same empty result as a broken one, so a caller cannot tell the two
    // apart.
    EXPECT_EQ(LocalWikiEngine::loadNarrative(dir.path() + QStringLiteral("/missing.json")), std::nullopt);
}

TEST(LocalWikiEngineNarratives, CacheReuseTable)
{
    const IndexKind projects(QStringLiteral("projects"));
    // Each row builds a page from five meetings, runs the step between, and builds again from
    // cardsLater meetings. callsLater counts the extra section calls; cachedAtLater is the meeting
    // count the cache must hold at the end.
    struct Case {
        const char* name;
        IndexKind kind;
        int cardsLater;
        // what happens to the archive between the first page and the second
        std::function<void(LocalWikiRig&)> between;
        int callsLater;
        qint64 cachedAtLater;
    };
    const QDateTime kindsDate = utc("2026-01-01T00:00:00Z");
    // The cache is reused at 7 - 5 = 2 added meetings and rewritten at 8 - 5 = 3. With 3 meetings
    // the difference is negative, and the old count of 5 stays. In the last two rows the number of
    // meetings does not change, so the rewrite comes from the new noun or the broken file alone.
    const Case cases[] = {
        { "seven meetings reuse a cache of five", IndexKind::people(), 7, {}, 0, 5 },
        { "eight meetings rewrite a cache of five", IndexKind::people(), 8, {}, 4, 8 },
        { "fewer meetings than cached reuse it", IndexKind::people(), 3, {}, 0, 5 },
        { "a new entity noun of the kind makes its cache stale", projects, 5,
            [kindsDate](LocalWikiRig& rig) { writeKinds(rig, QStringLiteral("initiative"), kindsDate.addSecs(60)); }, 4,
            5 },
        { "an unreadable cache is rewritten", IndexKind::people(), 5,
            [](LocalWikiRig& rig) {
                writeBytes(
                    rig.engine.narrativeURL(IndexKind::people(), QStringLiteral("sam-example")), "{\"sections\": [");
            },
            4, 5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalWikiRig rig;
        // Written for each row before the first build, so the projects kind has a noun by then.
        // The row that changes the noun stamps its file 60 seconds later.
        writeKinds(rig, QStringLiteral("project"), kindsDate);
        answerSections(rig);
        ASSERT_TRUE(rig.page(c.kind, samGroup(), samCards()).has_value());
        ASSERT_EQ(rig.narrativeCalls, 4);
        const QString cachePath = rig.engine.narrativeURL(c.kind, QStringLiteral("sam-example"));
        // Calling an empty std::function throws, and the rows without a step between leave it
        // empty.
        if (c.between) {
            c.between(rig);
        }
        const QByteArray before = readBytes(cachePath);
        const QList<MeetingCard> later = samCards(c.cardsLater);
        const auto slug = rig.page(c.kind, samGroup(later), later);
        ASSERT_TRUE(slug.has_value()) << slug.error().toStdString();
        EXPECT_EQ(rig.narrativeCalls, 4 + c.callsLater);
        const auto cache = LocalWikiEngine::loadNarrative(cachePath);
        ASSERT_TRUE(cache.has_value());
        EXPECT_EQ(cache->atMeetingCount, c.cachedAtLater);
        // Computed after both builds, so the projects row is held against the prompt with the new
        // noun.
        EXPECT_EQ(cache->promptHash,
            IndexBuilder::hashPrompt(LocalWikiPrompts::narrativeSystem(Section::overview, c.kind.kindSpec())));
        // A reused cache is not written again, so even its generatedAt stays the same.
        if (c.callsLater == 0) {
            EXPECT_EQ(readBytes(cachePath), before);
        }
        // the page names the hash also when its sections came from the cache
        const auto entry = IndexEntryFile::read(samPage(rig, c.kind));
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->generation->promptHash, cache->promptHash);
        EXPECT_TRUE(entry->body.startsWith(QStringLiteral("## Overview\n\nSam Example leads")));
    }
}

TEST(LocalWikiEngineNarratives, AFileInPlaceOfTheCacheFolderStillGivesThePage)
{
    LocalWikiRig rig;
    answerSections(rig);
    const QString folder = rig.dir.path() + QStringLiteral("/.indexes/people/_narratives");
    // A plain file on the folder's path means that neither the folder nor a cache file in it can
    // be created. Saving the cache then fails, and the page must not depend on it.
    writeBytes(folder, "not a folder");
    const auto slug = rig.page(IndexKind::people(), samGroup(), samCards());
    ASSERT_TRUE(slug.has_value()) << slug.error().toStdString();
    EXPECT_EQ(pageFileBody(samPage(rig)).toStdString(), golden("local-wiki-page-sam-example.md").toStdString());
    EXPECT_EQ(readBytes(folder), QByteArray("not a folder"));
    // nothing cached: the next page asks again
    ASSERT_TRUE(rig.page(IndexKind::people(), samGroup(), samCards()).has_value());
    EXPECT_EQ(rig.narrativeCalls, 8);
}

TEST(LocalWikiEngineNarratives, SectionBodyTable)
{
    struct Case {
        const char* name;
        QHash<QString, QString> answers;
        QString bodyStart;
    };
    // Answers are trimmed before the comparison, which is why "  (none)\n" is dropped as well. A
    // section without a scripted answer gets no heading either: in the second row, Open Threads
    // follows Overview directly.
    const Case cases[] = {
        { "\"(none)\" and empty sections are left out",
            { { QStringLiteral("Overview"), QStringLiteral("Leads the pilot.") },
                { QStringLiteral("Relationship & Context"), QStringLiteral(" \n") },
                { QStringLiteral("Themes & Interests"), QStringLiteral("(none)") },
                { QStringLiteral("Open Threads"), QStringLiteral("  (none)\n") } },
            QStringLiteral("## Overview\n\nLeads the pilot.\n\n## Timeline\n\n") },
        { "the comparison with \"(none)\" is exact",
            { { QStringLiteral("Overview"), QStringLiteral("(None)") },
                { QStringLiteral("Open Threads"), QStringLiteral("(none).") } },
            QStringLiteral("## Overview\n\n(None)\n\n## Open Threads\n\n(none).\n\n## Timeline\n\n") },
        { "no section with text leaves the timeline first", {}, QStringLiteral("## Timeline\n\n- 2026-04-20") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalWikiRig rig;
        rig.setScript([&c](LocalWikiRig::Script& script) { script.narratives = c.answers; });
        ASSERT_TRUE(rig.page(IndexKind::people(), samGroup(), samCards()).has_value());
        const auto entry = IndexEntryFile::read(samPage(rig));
        ASSERT_TRUE(entry.has_value());
        EXPECT_TRUE(entry->body.startsWith(c.bodyStart)) << entry->body.toStdString();
        // an empty answer is cached as it came
        const auto cache = LocalWikiEngine::loadNarrative(
            rig.engine.narrativeURL(IndexKind::people(), QStringLiteral("sam-example")));
        ASSERT_TRUE(cache.has_value());
        // Sections left out of the page are still entries in the cache, so their absence from the
        // body does not show there.
        EXPECT_EQ(cache->sections.size(), 4);
    }
}

TEST(LocalWikiEngineNarratives, AnEntityWithoutCardsStillAsksAndEndsWithTheHeadings)
{
    LocalWikiRig rig;
    // The group's one meeting has no card in the list, so the digest, the timeline and the
    // mentions are all empty.
    const auto slug = rig.page(IndexKind::people(),
        Group { QStringLiteral("Sam Example"), {}, { QStringLiteral("2026-01-01/gone.md") }, {} }, samCards());
    ASSERT_TRUE(slug.has_value());
    EXPECT_EQ(rig.narrativeCalls, 4);
    EXPECT_TRUE(rig.fake.generatedPrompts().first().contains(
        QStringLiteral("Meeting digests (chronological):\n\n\n\nNow write")));
    const auto entry = IndexEntryFile::read(samPage(rig));
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->body, QStringLiteral("## Timeline\n\n\n## Mentions"));
    // The source meetings come from the group, not from the cards that were found for it.
    EXPECT_EQ(entry->sourceMeetings, QStringList { QStringLiteral("2026-01-01/gone.md") });
}

TEST(LocalWikiEngineNarratives, MentionsShowTheFirstSummaryLineCutAt220Characters)
{
    LocalWikiRig rig;
    // The first summary is one line of 300 characters against a limit of 220. The second has its
    // first line with text after two line feeds.
    QList<MeetingCard> cards { cardOf(QStringLiteral("2026-04-20/kickoff.md"), QStringLiteral("Kickoff"),
                                   QString(300, QLatin1Char('x'))),
        cardOf(QStringLiteral("2026-04-21/retro.md"), QStringLiteral("Retro"),
            QStringLiteral("\n\nFirst line of text.\nSecond line of text.")) };
    ASSERT_TRUE(rig.page(IndexKind::people(), samGroup(cards), cards).has_value());
    const auto entry = IndexEntryFile::read(samPage(rig));
    ASSERT_TRUE(entry.has_value());
    EXPECT_TRUE(entry->body.endsWith(QStringLiteral("## Mentions\n\n- In `2026-04-20/kickoff.md`: ")
        + QString(220, QLatin1Char('x')) + QStringLiteral("…\n- In `2026-04-21/retro.md`: First line of text.")))
        << entry->body.toStdString();
    // the digest carries the whole summary
    EXPECT_TRUE(rig.fake.generatedPrompts().first().contains(
        QStringLiteral("Summary: ") + QString(300, QLatin1Char('x')) + QLatin1Char('\n')));
}

TEST(LocalWikiEngineNarratives, AnExistingDossierKeepsItsNameAndMergesNamesAndMeetings)
{
    LocalWikiRig rig;
    // No generation stamp is set, so this is not a merged dossier and its body gets replaced.
    IndexEntry existing;
    existing.kind = IndexKind::people();
    existing.canonicalName = QStringLiteral("sam example");
    existing.aliases = { QStringLiteral("Sammy"), QStringLiteral("Sam") };
    existing.sourceMeetings = { QStringLiteral("2026-03-01/intro.md"), QStringLiteral("2026-04-20/kickoff.md") };
    existing.lastUpdated = utc("2026-03-01T00:00:00Z");
    existing.body = QStringLiteral("An old body.");
    ASSERT_TRUE(IndexEntryFile::write(existing, samPage(rig)).has_value());
    Group group = samGroup();
    group.aliases.insert(QStringLiteral("S. Example"));
    ASSERT_TRUE(rig.page(IndexKind::people(), group, samCards()).has_value());
    const auto entry = IndexEntryFile::read(samPage(rig));
    ASSERT_TRUE(entry.has_value());
    // The stored spelling wins over the group's "Sam Example".
    EXPECT_EQ(entry->canonicalName, QStringLiteral("sam example"));
    // The union of both lists, sorted. "Sam" is in both and appears once; "S. Example" comes first
    // because the full stop sorts before letters.
    EXPECT_EQ(
        entry->aliases, (QStringList { QStringLiteral("S. Example"), QStringLiteral("Sam"), QStringLiteral("Sammy") }));
    // The intro meeting has no card and is not in the group, but stays because the old page names
    // it. The kickoff is in both lists and counts once, so one old meeting and Sam's five make
    // six.
    EXPECT_EQ(entry->sourceMeetings,
        (QStringList { QStringLiteral("2026-03-01/intro.md"), QStringLiteral("2026-04-20/kickoff.md"),
            QStringLiteral("2026-04-22/budget-review.md"), QStringLiteral("2026-04-24/vendor-call.md"),
            QStringLiteral("2026-04-27/planning.md"), QStringLiteral("2026-04-28/standup.md") }));
    EXPECT_GT(entry->lastUpdated, existing.lastUpdated);
    EXPECT_FALSE(entry->body.contains(QStringLiteral("An old body.")));
    EXPECT_EQ(entry->generation->promptKind, QStringLiteral("local-wiki-page"));
}

TEST(LocalWikiEngineNarratives, AFailedModelCallWritesNothingAndLeavesTheCache)
{
    LocalWikiRig rig;
    rig.fake.failCreation = true;
    const QString cachePath = rig.engine.narrativeURL(IndexKind::people(), QStringLiteral("sam-example"));
    // Readable but out of date: cached at 1 meeting while the group has 5, which is past the limit
    // of three more. The engine therefore has to ask the model.
    const QByteArray stale
        = R"({"sections": {}, "atMeetingCount": 1, "model": "m", "promptHash": "000000000000", "generatedAt": "2026-04-28T10:00:00Z"})";
    writeBytes(cachePath, stale);
    NotificationLog notifications;
    const auto slug = rig.page(IndexKind::people(), samGroup(), samCards());
    ASSERT_FALSE(slug.has_value());
    EXPECT_FALSE(slug.error().isEmpty());
    // A failure must not carry the cancellation text, or a caller could not tell it from a stop.
    EXPECT_NE(slug.error(), LocalWikiEngine::cancellationDescription());
    EXPECT_FALSE(QFileInfo::exists(samPage(rig)));
    // The old cache is replaced only once new answers exist, so a failed build neither deletes nor
    // rewrites it.
    EXPECT_EQ(readBytes(cachePath), stale);
    EXPECT_TRUE(notifications.written.isEmpty());
}

TEST(LocalWikiEngineNarratives, APageThatCannotBeReadIsLeftAsItIs)
{
    LocalWikiRig rig;
    // a page someone edited into something the dossier reader refuses (no closing frontmatter)
    const QByteArray handWritten = "---\ntitle: Sam Example\n\nMy own notes on Sam, not to be lost.\n";
    writeBytes(samPage(rig), handWritten);
    NotificationLog notifications;
    const auto slug = rig.page(IndexKind::people(), samGroup(), samCards());
    ASSERT_FALSE(slug.has_value());
    EXPECT_FALSE(slug.error().isEmpty());
    EXPECT_EQ(readBytes(samPage(rig)), handWritten);
    // The old page is read before the model is asked. One that cannot be parsed ends the build
    // there, with no section calls, no cache file and no notification.
    EXPECT_EQ(rig.narrativeCalls, 0);
    EXPECT_FALSE(QFileInfo::exists(rig.engine.narrativeURL(IndexKind::people(), QStringLiteral("sam-example"))));
    EXPECT_TRUE(notifications.written.isEmpty());
}

// --- Dossiers a merged answer went into ------------------------------------------------------

TEST(LocalWikiEngineNarratives, AMergedDossierKeepsItsTextAboveTheTimelineTable)
{
    // promptKind marks the stored page as merged, and kept is the part of body that must stand
    // above the new timeline.
    struct Case {
        const char* name;
        QString promptKind;
        QString body;
        QString kept;
    };
    // The text is cut at the line that is exactly "## Timeline". In the second row "### Timeline"
    // and "## Timeline notes" are not that line, so they stay. What follows the heading goes, old
    // mentions included, since both parts are written anew.
    const Case cases[] = {
        { "the local merge", QStringLiteral("merge-dossier-body-local"),
            QStringLiteral("## Overview\n\nSam runs the pilot; the answer says so.\n\n## Timeline\n\n- 2026-04-20 — "
                           "**Kickoff** — 2026-04-20/kickoff.md\n\n"
                           "## Mentions\n\n- In `2026-04-20/kickoff.md`: old"),
            QStringLiteral("## Overview\n\nSam runs the pilot; the answer says so.") },
        { "the cloud merge", QStringLiteral("merge-dossier-body"),
            QStringLiteral("Answer text.\n### Timeline\n## Timeline notes\n\n## Timeline\nold"),
            QStringLiteral("Answer text.\n### Timeline\n## Timeline notes") },
        { "a body without a timeline is kept whole", QStringLiteral("merge-dossier-body-local"),
            QStringLiteral("## Notes\n\nOnly the answer."), QStringLiteral("## Notes\n\nOnly the answer.") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalWikiRig rig;
        const GenerationMetadata stamp { QStringLiteral("Qwen 3.5 2B (local)"), c.promptKind,
            QStringLiteral("abcdefabcdef"), utc("2026-04-21T08:00:00Z") };
        IndexEntry merged { IndexKind::people(), QStringLiteral("Sam Example"), {},
            { QStringLiteral("2026-04-20/kickoff.md") }, utc("2026-04-21T08:00:00Z"), c.body, stamp };
        ASSERT_TRUE(IndexEntryFile::write(merged, samPage(rig)).has_value());
        NotificationLog notifications;
        ASSERT_TRUE(rig.page(IndexKind::people(), samGroup(), samCards()).has_value());
        // A merged dossier skips the sections: there is no model call and no cache file.
        EXPECT_EQ(rig.modelCalls(), 0);
        EXPECT_FALSE(QFileInfo::exists(rig.engine.narrativeURL(IndexKind::people(), QStringLiteral("sam-example"))));
        const auto entry = IndexEntryFile::read(samPage(rig));
        ASSERT_TRUE(entry.has_value());
        // The variable hides the function of the same name from its own initializer on, so the
        // call has to name the namespace.
        const QString golden = wikitest::golden("local-wiki-page-sam-example.md").trimmed();
        const QString timeline = golden.mid(golden.indexOf(QStringLiteral("## Timeline")));
        EXPECT_EQ(entry->body.toStdString(), QString(c.kept + QStringLiteral("\n\n") + timeline).toStdString());
        // The stamp stays the merge's own. With the stamp of an ordinary page, the next build
        // would no longer know the text as merged and would replace it.
        EXPECT_EQ(entry->generation, stamp);
        EXPECT_EQ(entry->aliases, QStringList { QStringLiteral("Sam") });
        EXPECT_EQ(entry->sourceMeetings.size(), 5);
        EXPECT_GT(entry->lastUpdated, merged.lastUpdated);
        EXPECT_EQ(notifications.written.size(), 1);
    }
}

TEST(LocalWikiEngineNarratives, AMergedAnswerSurvivesTheNextRebuild)
{
    LocalWikiRig rig;
    answerSections(rig);
    ASSERT_TRUE(rig.page(IndexKind::people(), samGroup(), samCards()).has_value());
    rig.setScript([](LocalWikiRig::Script& script) {
        // The merge answer brings a timeline of its own, which must not reach the rebuilt page.
        script.dossierMerge
            = QStringLiteral("## Overview\n\nSam also chairs the harbour board.\n\n## Timeline\n\n- stale");
    });
    // what the ask panel's apply does with a merge
    const auto result = awaitResult(rig.engine.mergeDossierBody(IndexKind::people(), QStringLiteral("sam-example"),
        QStringLiteral("Sam Example"), QStringLiteral("Sam chairs the harbour board.")));
    ASSERT_TRUE(result.has_value()) << result.error().toStdString();
    auto entry = IndexEntryFile::read(samPage(rig));
    ASSERT_TRUE(entry.has_value());
    // mergeDossierBody hands back body and stamp, and the caller stores them. They have to be
    // saved together, since a rebuild recognises merged text by its stamp.
    entry->body = result->body;
    entry->generation = result->generation;
    ASSERT_TRUE(IndexEntryFile::write(*entry, samPage(rig)).has_value());
    // Read back so that both stamps compared at the end have been through the file.
    const auto applied = IndexEntryFile::read(samPage(rig));
    ASSERT_TRUE(applied.has_value());
    ASSERT_TRUE(applied->generation.has_value());

    const int calls = rig.modelCalls();
    // Eight meetings against the cache of five would mean four new section calls on an ordinary
    // page. An unchanged call count therefore shows that the merge stamp was respected.
    const QList<MeetingCard> later = samCards(8);
    ASSERT_TRUE(rig.page(IndexKind::people(), samGroup(later), later).has_value());
    EXPECT_EQ(rig.modelCalls(), calls);
    const auto rebuilt = IndexEntryFile::read(samPage(rig));
    ASSERT_TRUE(rebuilt.has_value());
    EXPECT_TRUE(rebuilt->body.startsWith(
        QStringLiteral("## Overview\n\nSam also chairs the harbour board.\n\n## Timeline\n\n- 2026-04-20")));
    // This is the third added May meeting: the timeline follows the new cards although the text
    // above it is kept.
    EXPECT_TRUE(rebuilt->body.contains(QStringLiteral("- 2026-05-03 — **Sync** — 2026-05-03/sync.md\n")));
    EXPECT_FALSE(rebuilt->body.contains(QStringLiteral("- stale")));
    EXPECT_EQ(rebuilt->generation, applied->generation);
    EXPECT_EQ(rebuilt->generation->promptKind, QStringLiteral("merge-dossier-body-local"));
}

// --- Stops -----------------------------------------------------------------------------------

TEST(LocalWikiEngineNarratives, AStopDuringTheFourthSectionLeavesNoCacheFileOrResult)
{
    LocalWikiRig rig;
    answerSections(rig);
    std::stop_source stop;
    rig.setScript([&stop](LocalWikiRig::Script& script) {
        // The stop comes during the last section, when the other three have been answered. Those
        // answers must not be saved, or a later build could find an incomplete set.
        script.onNarrative = [&stop](const QString& title) {
            if (title == QLatin1String("Open Threads")) {
                stop.request_stop();
            }
        };
    });
    NotificationLog notifications;
    const auto slug = rig.page(IndexKind::people(), samGroup(), samCards(), stop.get_token());
    ASSERT_FALSE(slug.has_value());
    EXPECT_EQ(slug.error(), LocalWikiEngine::cancellationDescription());
    // The fourth call was made, so the stop has to be noticed after it and before anything is
    // written.
    EXPECT_EQ(rig.narrativeCalls, 4);
    EXPECT_FALSE(QFileInfo::exists(rig.engine.narrativeURL(IndexKind::people(), QStringLiteral("sam-example"))));
    EXPECT_FALSE(QFileInfo::exists(samPage(rig)));
    EXPECT_TRUE(notifications.written.isEmpty());
}

TEST(LocalWikiEngineNarratives, AStopBeforeTheFirstSectionAsksNothing)
{
    LocalWikiRig rig;
    std::stop_source stop;
    // The token is already stopped when the build begins. The error is the same as for a late
    // stop, but no model call is made.
    stop.request_stop();
    const auto slug = rig.page(IndexKind::people(), samGroup(), samCards(), stop.get_token());
    ASSERT_FALSE(slug.has_value());
    EXPECT_EQ(slug.error(), LocalWikiEngine::cancellationDescription());
    EXPECT_EQ(rig.modelCalls(), 0);
    EXPECT_FALSE(QFileInfo::exists(samPage(rig)));
}

TEST(LocalWikiEngineNarratives, AStopDuringAMergeGivesNoBody)
{
    LocalWikiRig rig;
    std::stop_source stop;
    // The inner lambda runs later, during the merge call, and holds stop by reference, so stop has
    // to live until the result is in.
    rig.setScript([&stop](LocalWikiRig::Script& script) { script.onDossierMerge = [&stop] { stop.request_stop(); }; });
    const auto result = awaitResult(rig.engine.mergeDossierBody(IndexKind::people(), QStringLiteral("sam-example"),
        QStringLiteral("Sam Example"), QStringLiteral("Findings."), stop.get_token()));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), LocalWikiEngine::cancellationDescription());
    // The call had begun when the stop came. Its answer is thrown away, and the caller gets the
    // cancellation text in place of a body.
    EXPECT_EQ(rig.dossierMergeCalls, 1);
}

TEST(LocalWikiEngineNarratives, CancellingTheMergeFutureStopsTheAnswer)
{
    LocalWikiRig rig;
    // this model only ends an answer when it is told to stop
    rig.fake.endless = true;
    auto future = rig.engine.mergeDossierBody(
        IndexKind::people(), QStringLiteral("sam-example"), QStringLiteral("Sam Example"), QStringLiteral("Findings."));
    // The cancel has to wait until the model is answering, or the test could cover a merge that
    // never started. lastModel is tested first because it can be null until a model exists.
    ASSERT_TRUE(spinUntil(
        [&] { return rig.fake.lastModel() && rig.fake.lastModel()->isGenerating(); }, std::chrono::seconds(30)));
    // This only asks for the cancellation and returns at once, so the checks below wait for its
    // effect.
    future.cancel();
    EXPECT_TRUE(spinUntil([&] { return future.isFinished(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(future.isCanceled());
    // A cancelled future holds no result at all, whereas the stop token in the test above leads to
    // a result with an error.
    EXPECT_EQ(future.resultCount(), 0);
    // The future can finish before the model has stopped, so this is a wait of its own. Without
    // it, an answer that ran on in the background would go unnoticed.
    EXPECT_TRUE(spinUntil([&] { return !rig.fake.lastModel()->isGenerating(); }, std::chrono::seconds(10)));
}
