// Quick-search ranking over hand-made entries: the query's normalisation, the three ranks and
// their labels, the order within a list and its cut, the ask row, canonically equivalent texts,
// and what choosing a row opens in the window.
#include "MainWindow/CommandKResults.h"

#include "App/MainWindow/MeetingWindowState.h"
#include "App/MeetingWindowStateTestSupport.h"
#include "AskPanelTestSupport.h"
#include "MainWindow/CommandKHaystackEntry.h"
#include "Support/LocalizedStandardOrder.h"
#include "support/QtPrinters.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using Entry = ::CommandKHaystackEntry;
using Kind = ::CommandKHaystackEntry::Kind;

// The content goes through searchForm here because the entry takes its text as already folded,
// while the title is given as it is. The date folder stays empty, so a page made this way can only
// match by title or content.
Entry pageEntry(
    const QString& title, const QString& folderTitle, const QString& content, const QString& file = QString())
{
    const QString path = file.isEmpty() ? QStringLiteral("/a/wikis/topics/") + title + QStringLiteral(".md") : file;
    return Entry(title, folderTitle, Entry::searchForm(content), QString(),
        Kind::wiki(GeneratedWikiSidebarItem { title, QStringLiteral("topic"), path }, folderTitle));
}

// Has no content, so it can match by title or date folder only. Pass a file when two entries share
// both name and folder: the id is made from the path, and the default paths would be equal.
Entry meetingEntry(const QString& name, const QString& dateFolder, const QString& file = QString())
{
    const QString path
        = file.isEmpty() ? QStringLiteral("/a/") + dateFolder + u'/' + name + QStringLiteral(".md") : file;
    return Entry(name, dateFolder, QString(), Entry::searchForm(dateFolder),
        Kind::meeting(askpaneltest::historyEntry(path, name), dateFolder));
}

// The slug is derived from the name, "Sync Person" giving "sync-person". Two entries of one kind
// with the same name therefore get the same id.
Entry personEntry(const QString& name, const IndexKind& kind, const QString& subtitle)
{
    const QString slug = name.toLower().replace(u' ', u'-');
    return Entry(
        name, subtitle, QString(), QString(), Kind::person(kind, IndexHistoryItem { kind, slug, name, QString() }));
}

QStringList titlesOf(const QList<CommandKItem>& items)
{
    QStringList titles;
    for (const CommandKItem& item : items) {
        titles << item.title;
    }
    return titles;
}

QStringList idsOf(const QList<CommandKItem>& items)
{
    QStringList ids;
    for (const CommandKItem& item : items) {
        ids << item.id;
    }
    return ids;
}

// Every row of the four lists as "id|title|subtitle", each list ended by "--".
QStringList rowLines(const ::CommandKResults& results)
{
    QStringList lines;
    // Walks the lists through pointers so that none of them is copied. The ask row is not among
    // them and has to be compared separately.
    for (const auto* list : { &results.wiki, &results.people, &results.meetings, &results.notes }) {
        for (const CommandKItem& item : *list) {
            lines << item.id + u'|' + item.title + u'|' + item.subtitle.value_or(QStringLiteral("-"));
        }
        // Without an end mark, a row that slipped from the end of one list to the start of the
        // next would leave the lines unchanged.
        lines << QStringLiteral("--");
    }
    return lines;
}

} // namespace

namespace resultstest {

// Rows chosen against a window state over a real archive folder; a throw-away archive for all.
class CommandKResults : public windowstatetest::ArchiveFixture { };

// The third argument turns question mode on, which would add an ask row for any query with text in
// it. A query of spaces, tabs or line breaks must count as no query.
TEST_F(CommandKResults, ABlankQueryFindsNothingAndHasNoAskRowEvenInQuestionMode)
{
    // The body holds three spaces in a row, so the query of three spaces would find it if it were
    // not trimmed first.
    const QList<Entry> haystack { pageEntry(QStringLiteral("Road map"), QStringLiteral("Topics"),
                                      QStringLiteral("body   text")),
        meetingEntry(QStringLiteral("Standup"), QStringLiteral("2025-03-14")) };
    for (const QString& query : { QString(), QStringLiteral("   "), QStringLiteral(" \n\t\r\n ") }) {
        const auto results = ::CommandKResults::compute(haystack, query, true);
        EXPECT_EQ(results.totalCount(), 0) << query.toStdString();
        EXPECT_FALSE(results.askQuestion.has_value()) << query.toStdString();
    }
}

// Searched over an empty haystack, so the ask row is the only row there can be.
TEST_F(CommandKResults, TheAskRowCarriesTheTrimmedQueryItsIdTheLowerCasedOne)
{
    const auto results = ::CommandKResults::compute({}, QStringLiteral("  Road Map "), true);
    ASSERT_TRUE(results.askQuestion.has_value());
    // Capitals are folded in the id only. The title keeps them as typed.
    EXPECT_EQ(results.askQuestion->id, QStringLiteral("ask-road map"));
    EXPECT_EQ(results.askQuestion->title, QStringLiteral("Ask local 2vo Vorez: Road Map"));
    EXPECT_EQ(
        results.askQuestion->subtitle, QStringLiteral("Runs in the Q&A bar with trace, sources, and token usage"));
    EXPECT_TRUE(results.askQuestion->isAskQuestion);
    // The total counts the ask row along with the four lists.
    EXPECT_EQ(results.totalCount(), 1);

    const auto attachMode = ::CommandKResults::compute({}, QStringLiteral("  Road Map "), false);
    EXPECT_FALSE(attachMode.askQuestion.has_value());
    EXPECT_EQ(attachMode.totalCount(), 0);
}

// Title, content and date are tried in that order and the first hit decides. A title hit leaves
// the subtitle as it is, the others add their label to it.
TEST_F(CommandKResults, AnEntryGivesOneRowWithItsBestHitAndTheHitInItsSubtitle)
{
    struct Case {
        const char* name;
        Entry entry;
        const char* query;
        std::optional<QString> subtitle;
    };
    // In "title and date folder" the query is in both places, and the missing label shows that the
    // title won. The last case has no subtitle, and a content hit must not make one out of the
    // label alone.
    const Case cases[] = {
        { "title and body",
            pageEntry(
                QStringLiteral("Roadmap review"), QStringLiteral("Topics"), QStringLiteral("the roadmap slipped")),
            "roadmap", QStringLiteral("Topics") },
        { "body only",
            pageEntry(QStringLiteral("Quarter plan"), QStringLiteral("People"), QStringLiteral("the roadmap slipped")),
            "ROADMAP", QStringLiteral("People \u2022 content match") },
        { "date folder", meetingEntry(QStringLiteral("Standup"), QStringLiteral("2025-03-14")), "2025-03",
            QStringLiteral("2025-03-14 \u2022 date match") },
        { "title and date folder", meetingEntry(QStringLiteral("Planning 2025"), QStringLiteral("2025-03-14")), "2025",
            QStringLiteral("2025-03-14") },
        { "no subtitle at any rank",
            Entry(QStringLiteral("Plain"), std::nullopt, Entry::searchForm(QStringLiteral("hidden words")), QString(),
                Kind::wiki(GeneratedWikiSidebarItem { QStringLiteral("Plain"), QStringLiteral("topic"),
                               QStringLiteral("/p.md") },
                    {})),
            "hidden", std::nullopt },
    };
    for (const Case& c : cases) {
        // The single entry was never prepared together with others, so this also covers entries
        // that hold their own title text.
        const auto results = ::CommandKResults::compute({ c.entry }, QString::fromUtf8(c.query), false);
        ASSERT_EQ(results.totalCount(), 1) << c.name;
        // The cases use pages and meetings only, so if the first list is empty the row must be in
        // the meetings.
        const CommandKItem& item = results.wiki.isEmpty() ? results.meetings.first() : results.wiki.first();
        EXPECT_EQ(item.id, c.entry.id()) << c.name;
        EXPECT_EQ(item.title, c.entry.title) << c.name;
        EXPECT_EQ(item.subtitle, c.subtitle) << c.name;
        EXPECT_FALSE(item.isAskQuestion) << c.name;
    }
}

TEST_F(CommandKResults, EachKindLandsInItsOwnListAndIndexEntriesMatchOnTheirTitleOnly)
{
    const IndexKind topics(QStringLiteral("research-topics"));
    // Prepared together because the people list is checked for its title order, which follows the
    // ranks given here.
    const QList<Entry> haystack = Entry::prepared({
        pageEntry(QStringLiteral("Sync page"), QStringLiteral("Topics"), QString()),
        personEntry(QStringLiteral("Sync Person"), IndexKind::people(), QStringLiteral("People")),
        personEntry(QStringLiteral("Sync Topic"), topics, QStringLiteral("Research Topics")),
        meetingEntry(QStringLiteral("Sync meeting"), QStringLiteral("2025-01-02")),
        Entry(QStringLiteral("Sync note"), QStringLiteral("2025-01-02"), QString(), QStringLiteral("2025-01-02"),
            Kind::note(askpaneltest::historyEntry(
                           QStringLiteral("/a/2025-01-02/quick-note-1.md"), QStringLiteral("Sync note")),
                QStringLiteral("2025-01-02"))),
    });
    const auto results = ::CommandKResults::compute(haystack, QStringLiteral("sync"), true);
    EXPECT_EQ(titlesOf(results.wiki), QStringList { QStringLiteral("Sync page") });
    EXPECT_EQ(titlesOf(results.people), (QStringList { QStringLiteral("Sync Person"), QStringLiteral("Sync Topic") }));
    EXPECT_EQ(results.people.at(1).subtitle, QStringLiteral("Research Topics"));
    EXPECT_EQ(titlesOf(results.meetings), QStringList { QStringLiteral("Sync meeting") });
    EXPECT_EQ(titlesOf(results.notes), QStringList { QStringLiteral("Sync note") });
    // Five rows and the ask row, as question mode is on.
    EXPECT_EQ(results.totalCount(), 6);
    // an index entry's subtitle is not searched
    EXPECT_EQ(::CommandKResults::compute(haystack, QStringLiteral("research"), false).totalCount(), 0);
}

TEST_F(CommandKResults, TwentyTitleMatchesGiveTheFirstTwelveInTitleOrder)
{
    QList<Entry> haystack;
    QStringList titles;
    for (int i = 1; i <= 20; ++i) {
        // Padded to two digits, so "Review 02" stands before "Review 10" under any ordering of
        // digits.
        titles << QStringLiteral("Review %1").arg(i, 2, 10, QLatin1Char('0'));
    }
    // newest first, as the archive lists them
    for (auto it = titles.crbegin(); it != titles.crend(); ++it) {
        // The haystack begins with "Review 20". Taking the first twelve hits without sorting would
        // give 20 down to 09.
        haystack << meetingEntry(*it, QStringLiteral("2025-02-01"));
    }
    const auto results = ::CommandKResults::compute(Entry::prepared(haystack), QStringLiteral("review"), false);
    // The cut has to come after the ordering: the twelve kept are "Review 01" to "Review 12",
    // which are the last ones in the haystack.
    EXPECT_EQ(titlesOf(results.meetings), titles.mid(0, 12));
}

// The titles work against the ranks: "Aardvark notes" and "Aaron sync" come first by name but
// match only by content or date, so they must stand below "Zulu launch" and "Zed launch".
TEST_F(CommandKResults, TitleMatchesComeFirstThenContentThenDateWhateverTheTitles)
{
    const QList<Entry> pages = Entry::prepared({
        pageEntry(QStringLiteral("Aardvark notes"), QStringLiteral("Topics"), QStringLiteral("about the launch")),
        pageEntry(QStringLiteral("Zulu launch"), QStringLiteral("Topics"), QString()),
        pageEntry(QStringLiteral("Beta"), QStringLiteral("Topics"), QStringLiteral("launch day")),
        meetingEntry(QStringLiteral("Aaron sync"), QStringLiteral("launch-week")),
        meetingEntry(QStringLiteral("Zed launch"), QStringLiteral("2025-01-01")),
    });
    const auto results = ::CommandKResults::compute(pages, QStringLiteral("launch"), false);
    // "Zulu launch" has rank 0. The other two have rank 1 and are ordered by title among
    // themselves.
    EXPECT_EQ(titlesOf(results.wiki),
        (QStringList { QStringLiteral("Zulu launch"), QStringLiteral("Aardvark notes"), QStringLiteral("Beta") }));
    EXPECT_EQ(titlesOf(results.meetings), (QStringList { QStringLiteral("Zed launch"), QStringLiteral("Aaron sync") }));
    // "launch-week" is no real date. A folder name is searched as plain text, which lets one query
    // hit a title and a folder.
    EXPECT_EQ(results.meetings.at(1).subtitle, QStringLiteral("launch-week \u2022 date match"));
}

// "Alpha" and "alpha" get the same title rank, so only their place in the haystack can part them.
// Each order is tried, as one alone could come out right by chance.
TEST_F(CommandKResults, TitlesThatDifferOnlyInCaseKeepTheirHaystackOrder)
{
    const Entry upper = meetingEntry(QStringLiteral("Alpha"), QStringLiteral("2025-01-01"), QStringLiteral("/a/1.md"));
    const Entry lower = meetingEntry(QStringLiteral("alpha"), QStringLiteral("2025-01-01"), QStringLiteral("/a/2.md"));
    // Sorts before the two others but is put last in the haystack, which shows that the titles
    // were ordered at all.
    const Entry before = meetingEntry(QStringLiteral("ALPH"), QStringLiteral("2025-01-01"), QStringLiteral("/a/3.md"));
    EXPECT_EQ(idsOf(::CommandKResults::compute(Entry::prepared({ upper, lower, before }), QStringLiteral("alph"), false)
                        .meetings),
        (QStringList { before.id(), upper.id(), lower.id() }));
    EXPECT_EQ(idsOf(::CommandKResults::compute(Entry::prepared({ lower, upper, before }), QStringLiteral("alph"), false)
                        .meetings),
        (QStringList { before.id(), lower.id(), upper.id() }));
}

// Both sides are brought to the same composed, lower-case form: the text when the entry is made,
// the query when it is searched.
TEST_F(CommandKResults, CanonicallyEquivalentTextsMatchEachOther)
{
    const QString composed = QStringLiteral("caf\u00E9");
    const QString decomposed = QStringLiteral("cafe\u0301");
    struct Case {
        const char* name;
        QString body;
        QString query;
    };
    const Case cases[] = {
        { "decomposed body, composed query", QStringLiteral("the ") + decomposed + QStringLiteral(" order"), composed },
        { "composed body, decomposed query", QStringLiteral("the ") + composed + QStringLiteral(" order"), decomposed },
        { "upper-case composed body", QStringLiteral("THE CAF\u00C9 ORDER"), decomposed },
    };
    for (const Case& c : cases) {
        const auto results = ::CommandKResults::compute(
            { pageEntry(QStringLiteral("Orders"), QStringLiteral("Topics"), c.body) }, c.query, false);
        EXPECT_EQ(results.wiki.size(), 1) << c.name;
    }
    // a title in the other form too
    const auto byTitle = ::CommandKResults::compute(
        { meetingEntry(QStringLiteral("Caf\u00E9 Sync"), QStringLiteral("x")) }, decomposed, false);
    ASSERT_EQ(byTitle.meetings.size(), 1);
    // A subtitle without a label means the hit was in the title.
    EXPECT_EQ(byTitle.meetings.first().subtitle, QStringLiteral("x"));
    // no folding of diacritics: a plain "e" does not find "é"
    EXPECT_EQ(::CommandKResults::compute(
                  { meetingEntry(QStringLiteral("Caf\u00E9"), QStringLiteral("x")) }, QStringLiteral("cafe"), false)
                  .totalCount(),
        0);
}

// A page's body is found where its lower-cased text holds the query, whatever the characters:
// two- to four-byte ones in UTF-8, a query that begins or ends inside a word of them, or a query
// of half a surrogate pair.
TEST_F(CommandKResults, APageBodyIsFoundWhereItsTextHoldsTheQueryWhateverTheCharacters)
{
    // Letters of one, two, three and four bytes in UTF-8 side by side, the four-byte one being a
    // surrogate pair in the query's UTF-16.
    const QString body = QStringLiteral("Na\u00EFve \u65E5\u672C\u8A9E notes \U0001F600 done, \u00DFtra\u00DFe");
    struct Case {
        const char* name;
        QString query;
        bool found;
    };
    // U+65E5 and U+65E6 are E6 97 A5 and E6 97 A6 in UTF-8, so a search that stopped at the
    // leading bytes would find the wrong one. A lone half of a pair has no UTF-8 form of its own,
    // so it cannot be looked for as bytes in the stored text and still has to be found.
    const Case cases[] = {
        { "two-byte letter", QStringLiteral("\u00EF"), true },
        { "inside three-byte words", QStringLiteral("\u672C\u8A9E no"), true },
        { "across a four-byte one", QStringLiteral("s \U0001F600 d"), true },
        { "upper case of a two-byte letter", QStringLiteral("NA\u00CFVE"), true },
        { "a letter not there", QStringLiteral("\u00E8"), false },
        { "another ideograph sharing a lead byte", QStringLiteral("\u65E6"), false },
        { "a word in another order", QStringLiteral("\u8A9E\u672C"), false },
        { "the high half of the pair", QString(QChar(0xD83D)), true },
        { "the low half then the rest", QString(QChar(0xDE00)) + QStringLiteral(" done"), true },
        { "a half that is not there", QString(QChar(0xD83E)), false },
    };
    const QList<Entry> haystack { pageEntry(QStringLiteral("Page"), QStringLiteral("Topics"), body) };
    for (const Case& c : cases) {
        // the same as the text's own substring test
        ASSERT_EQ(Entry::searchForm(body).contains(Entry::searchForm(c.query)), c.found) << c.name;
        const auto results = ::CommandKResults::compute(haystack, c.query, false);
        ASSERT_EQ(results.wiki.size(), c.found ? 1 : 0) << c.name;
        if (c.found) {
            EXPECT_EQ(results.wiki.first().subtitle, QStringLiteral("Topics \u2022 content match")) << c.name;
        }
    }
}

// The score is only the rank and its label. Titles are no part of it, so two hits of the same rank
// compare as equal and are left to the title order.
TEST_F(CommandKResults, EqualScoresOrderTheirRowsByTitleAlone)
{
    // The arguments are title, content and date, and the first true one decides: all three true
    // still give rank 0.
    const CommandKMatchScore title = CommandKMatchScore::from(true, true, true);
    const CommandKMatchScore content = CommandKMatchScore::from(false, true, true);
    const CommandKMatchScore date = CommandKMatchScore::from(false, false, true);
    EXPECT_EQ(title, (CommandKMatchScore { 0, QStringLiteral("title match") }));
    EXPECT_EQ(content, (CommandKMatchScore { 1, QStringLiteral("content match") }));
    EXPECT_EQ(date, (CommandKMatchScore { 2, QStringLiteral("date match") }));
    EXPECT_TRUE(title < content && content < date);
    // An equal score must not be less than itself, as sorting needs a strict order.
    EXPECT_FALSE(content < content);
}

// Uses real files because the rows open what their payload points at. The order of the calls
// matters, since each count below builds on the tabs opened before.
TEST_F(CommandKResults, ChoosingARowOpensItsPageDossierOrNoteInTheWindow)
{
    const QString pagePath = writePage(QStringLiteral("topics"), QStringLiteral("road.md"), QStringLiteral("topic"),
        QStringLiteral("# Road\n\nThe road ahead.\n"));
    // The slug "sam" is repeated in the entry's payload below. It is what ties the row to this
    // dossier.
    writeDossier(QStringLiteral("people"), QStringLiteral("sam"), QStringLiteral("Sam Road"));
    const QString notePath = writeNote(QStringLiteral("2025-03-14/road-sync.md"), QStringLiteral("Road sync"));
    const QList<Entry> haystack = Entry::prepared({
        pageEntry(QStringLiteral("Road"), QStringLiteral("Topics"), QString(), pagePath),
        Entry(QStringLiteral("Sam Road"), QStringLiteral("People"), QString(), QString(),
            Kind::person(IndexKind::people(),
                IndexHistoryItem {
                    IndexKind::people(), QStringLiteral("sam"), QStringLiteral("Sam Road"), QString() })),
        meetingEntry(QStringLiteral("Road sync"), QStringLiteral("2025-03-14"), notePath),
    });
    const auto results = ::CommandKResults::compute(haystack, QStringLiteral("road"), true);
    // One page, one index entry, one meeting and the ask row.
    ASSERT_EQ(results.totalCount(), 4);

    // Starts with no tabs, so the counts below are owed to the rows alone.
    MeetingWindowState state;
    results.wiki.first().activate(state);
    ASSERT_EQ(state.indexTabs().size(), 1);
    // The new tab must also be the selected one, not merely be added.
    EXPECT_EQ(state.selectedSurface(), MeetingSurface::indexTab(state.indexTabs().last()->id()));
    results.people.first().activate(state);
    ASSERT_EQ(state.indexTabs().size(), 2);
    results.meetings.first().activate(state);
    // Meetings are counted in tabs(), pages and dossiers in indexTabs().
    ASSERT_EQ(state.tabs().size(), 1);
    EXPECT_EQ(state.tabs().first()->fileURL(), notePath);
    // choosing the page again selects its tab instead of opening another
    results.wiki.first().activate(state);
    // The count stays at 2 and the selection goes back to the first index tab, the one opened for
    // the page.
    EXPECT_EQ(state.indexTabs().size(), 2);
    EXPECT_EQ(state.selectedSurface(), MeetingSurface::indexTab(state.indexTabs().first()->id()));
    // the ask row opens nothing
    results.askQuestion->activate(state);
    // Two index tabs and one meeting tab, the same as before the call.
    EXPECT_EQ(state.indexTabs().size() + state.tabs().size(), 3);
}

// Typing on narrows the entries tested to those the last query matched; every answer is the one
// a fresh search gives, also when the text is erased, replaced by one that does not hold the last,
// typed with spaces and capitals, or searched in a new haystack of the same size.
TEST_F(CommandKResults, NarrowingByTheLastQueryGivesTheAnswersOfAFreshSearch)
{
    QList<Entry> haystack;
    const QStringList words { QStringLiteral("Road"), QStringLiteral("map"), QStringLiteral("Review"),
        QStringLiteral("roadmap"), QStringLiteral("Rev\u00E9"), QStringLiteral("budget") };
    for (int i = 0; i < 60; ++i) {
        // Pairs the words by turns and ends in the number, so titles overlap in their words yet
        // stay distinct: 0 gives "Road Road 0", 1 gives "map Road 1", 6 gives "Road map 6".
        const QString title = words[i % 6] + u' ' + words[(i / 6) % 6] + u' ' + QString::number(i);
        switch (i % 3) {
        case 0:
            haystack.append(
                pageEntry(title, QStringLiteral("Topics"), words[(i + 2) % 6] + QStringLiteral(" review notes")));
            break;
        case 1:
            haystack.append(meetingEntry(title, QStringLiteral("2025-03-%1").arg(10 + i % 20)));
            break;
        default:
            haystack.append(personEntry(title, IndexKind::people(), QStringLiteral("People")));
        }
    }
    Entry::prepare(haystack);
    // The order is part of the test, as each query meets what the one before left. "road " trims
    // to "road", "road ma" after "road map" widens the set again, "review" after " road 1" shares
    // nothing with it, and "x" leaves no hits before the blank query.
    const QStringList typed { "r", "ro", "roa", "road", "road ", "road m", "road ma", "road map", "road ma", "road",
        "ROAD", " road 1", "review", "rev", "rev\u00E9", "2025-03-1", "2025-03-15", "budget", "x", "" };
    // from nothing kept, and from the titles' text made ahead (as the sheet makes it off the
    // main thread), which the searches then use as it is
    const ::CommandKResults::Narrowing ahead = ::CommandKResults::Narrowing::of(haystack);
    // One start for each entry, so that a position in the common text can be led back to the entry
    // it belongs to.
    ASSERT_EQ(ahead.titleStarts.size(), size_t(haystack.size()));
    for (const bool madeAhead : { false, true }) {
        ::CommandKResults::Narrowing narrowing = madeAhead ? ahead : ::CommandKResults::Narrowing {};
        // The addresses are noted before the first search. If a search built the text or the
        // starts again, they would differ afterwards, even with equal contents.
        const QString* titles = narrowing.titles.get();
        const qsizetype* starts = narrowing.titleStarts.data();
        for (const QString& query : typed) {
            SCOPED_TRACE(query.toStdString() + (madeAhead ? " (made ahead)" : ""));
            const auto fresh = ::CommandKResults::compute(haystack, query, true);
            const auto narrowed = ::CommandKResults::compute(haystack, query, true, &narrowing);
            EXPECT_EQ(rowLines(narrowed), rowLines(fresh));
            // Compared by itself, as the row lines cover the four lists only.
            EXPECT_EQ(narrowed.askQuestion.has_value(), fresh.askQuestion.has_value());
        }
        if (madeAhead) {
            EXPECT_EQ(narrowing.titles.get(), titles) << "looked up again";
            EXPECT_EQ(narrowing.titleStarts.data(), starts) << "made again";
        }
    }
    ::CommandKResults::Narrowing narrowing;
    // a new haystack (the sheet resets the narrowing; a kept one is still not misused)
    ::CommandKResults::compute(haystack, QStringLiteral("road"), false, &narrowing);
    // Same size as the haystack just searched, but with the entries in reverse and the first one
    // replaced, so a check of the size alone could not tell them apart.
    QList<Entry> other = haystack;
    std::reverse(other.begin(), other.end());
    other[0] = meetingEntry(QStringLiteral("Road trip"), QStringLiteral("2025-04-01"));
    // its titles out of their text's order first, then in a text of their own
    ASSERT_EQ(Entry::sharedTitles(other), nullptr);
    // "road t" extends the last query "road", the very case in which only the last hits would be
    // tested. Those hits belong to the other list and must not be used here.
    EXPECT_EQ(rowLines(::CommandKResults::compute(other, QStringLiteral("road t"), false, &narrowing)),
        rowLines(::CommandKResults::compute(other, QStringLiteral("road t"), false)));
    // Forgets the search of the old text before the entries are given a new one by the next call.
    narrowing.reset();
    Entry::prepare(other);
    ASSERT_NE(Entry::sharedTitles(other), nullptr);
    // The first two extend one another and can narrow, while "a" holds neither and has to start
    // over.
    for (const QString& query : { QStringLiteral("road"), QStringLiteral("road t"), QStringLiteral("a") }) {
        EXPECT_EQ(rowLines(::CommandKResults::compute(other, query, false, &narrowing)),
            rowLines(::CommandKResults::compute(other, query, false)))
            << query.toStdString();
    }
}

// Over titles that differ in case, accents, digits and punctuation, in every kind, the lists are
// the first rows of a stable sort of all hits by rank, then title in the locale's
// case-insensitive order: the order of the titles' collation keys.
TEST_F(CommandKResults, ListsFollowTheLocaleOrderOfTheTitlesAsTheirCollationKeysGiveIt)
{
    const QStringList stems { QStringLiteral("Review"), QStringLiteral("review"), QStringLiteral("R\u00E9view"),
        QStringLiteral("R\u00C9VIEW"), QStringLiteral("Reviews"), QStringLiteral("Re-view"),
        QStringLiteral("Revi\u00EB"), QStringLiteral("Zeta review"), QStringLiteral("\u00C5ngstr\u00F6m review"),
        QStringLiteral("_review") };
    QList<Entry> haystack;
    for (int i = 0; i < 120; ++i) {
        // The steps 7 and 37 share no factor with 10 and 23, so stems and numbers are mixed
        // without repeating a pair within 230 entries: 0 gives "Review 0", 1 gives "Zeta review
        // 14", 2 gives "Reviews 5".
        const QString title = stems[(i * 7) % stems.size()] + u' ' + QString::number((i * 37) % 23);
        switch (i % 4) {
        case 0:
            haystack.append(pageEntry(title, QStringLiteral("Topics"), QStringLiteral("a review of it")));
            break;
        case 1:
            haystack.append(meetingEntry(title, QStringLiteral("2025-03-%1").arg(10 + i % 20)));
            break;
        case 2:
            haystack.append(personEntry(title, IndexKind::people(), QStringLiteral("People")));
            break;
        default:
            haystack.append(Entry(title, QStringLiteral("2025-01-02"), QString(), QStringLiteral("2025-01-02"),
                Kind::note(askpaneltest::historyEntry(QStringLiteral("/a/2025-01-02/quick-note-%1.md").arg(i), title),
                    QStringLiteral("2025-01-02"))));
        }
    }
    // The search orders by the ranks given here, while the expectation below goes by the collation
    // keys themselves, so the two are worked out independently.
    Entry::prepare(haystack);
    const QCollator collator = LocalizedStandardOrder::caseInsensitiveCollator();
    // "rev" and "review 1" hit titles, "2025-03" only date folders, "of it" only page bodies. The
    // last is an accented letter that must also find its capital form. Each kind has 30 entries,
    // more than a list can show.
    for (const QString& query : { QStringLiteral("rev"), QStringLiteral("review 1"), QStringLiteral("2025-03"),
             QStringLiteral("of it"), QStringLiteral("\u00E9") }) {
        SCOPED_TRACE(query.toStdString());
        const QString q = Entry::searchForm(query);
        // every hit with its score's rank and its title's key, kind by kind, in haystack order
        struct Hit {
            int rank;
            QCollatorSortKey key;
            QString id;
        };
        std::vector<Hit> byKind[4];
        for (const Entry& entry : haystack) {
            // The chain stops at the first hit, so a title hit is never counted again as content
            // or date. The content is decoded back to text, which makes this a plain substring
            // test that owes nothing to the search's own way.
            const int rank = entry.titleLower().contains(q)             ? 0
                : QString::fromUtf8(entry.contentLowerUtf8).contains(q) ? 1
                : entry.dateFolderLower.contains(q)                     ? 2
                                                                        : -1;
            if (rank >= 0) {
                // The alternatives of the kind are numbered page, index entry, meeting, note. The
                // four checks at the end rely on that order.
                byKind[entry.kind.value().index()].push_back({ rank, collator.sortKey(entry.title), entry.id() });
            }
        }
        const auto expected = [](std::vector<Hit> hits) {
            // Equal hits must stay in haystack order, which only a stable sort keeps. The cut
            // below comes after it.
            std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
                return a.rank != b.rank ? a.rank < b.rank : a.key.compare(b.key) < 0;
            });
            QStringList ids;
            for (size_t i = 0; i < hits.size() && i < size_t(::CommandKResults::maximumItemsPerList); ++i) {
                ids << hits[i].id;
            }
            return ids;
        };
        const auto results = ::CommandKResults::compute(haystack, query, false);
        EXPECT_EQ(idsOf(results.wiki), expected(byKind[0]));
        EXPECT_EQ(idsOf(results.people), expected(byKind[1]));
        EXPECT_EQ(idsOf(results.meetings), expected(byKind[2]));
        EXPECT_EQ(idsOf(results.notes), expected(byKind[3]));
        // Two empty results would also be equal, so each query has to find something.
        EXPECT_GT(results.totalCount(), 0);
    }
}

// A generated archive of every kind, many entries sharing a title and date folders in runs (as an
// archive's days give them): what a search finds, fresh, with the narrowing made ahead, and
// narrowed key by key as typed, is what testing every entry and cutting a stable sort of all its
// hits gives (the search as it was before it kept only the first rows, read the entries' facts
// and went through the entries in pieces on several threads).
TEST_F(CommandKResults, EverySearchPathGivesTheRowsOfAStableSortOfAllHits)
{
    const QStringList words { QStringLiteral("Roadmap"), QStringLiteral("review"), QStringLiteral("Standup"),
        QStringLiteral("Platform"), QStringLiteral("budget"), QStringLiteral("Caf\u00E9"), QStringLiteral("ro"),
        QStringLiteral("ad") };
    // within one piece of the search, and over three (the last one short)
    for (const int size : { 3'000, int(::CommandKResults::entriesPerChunk) * 2 + 1'500 }) {
        SCOPED_TRACE(size);
        QList<Entry> haystack;
        // Shared titles depend only on the number modulo 40: 1 and 41 both give "review ad1". Such
        // ties make the haystack order visible, also across the borders of the pieces.
        for (int i = 0; i < size; ++i) {
            // a title of its own every third entry, else one of 40 shared titles
            const QString title = i % 3 == 0
                ? QString(words[i % 8] + u' ' + words[(i / 8) % 8] + u' ' + QString::number(i))
                : QString(words[i % 5] + u' ' + words[(i * 7) % 8] + QString::number(i % 8));
            // Twelve entries in a row share a date: 0 to 11 get 2025-01-01, 12 to 23 get
            // 2025-01-02, and 300 begins with 2025-02-01, as 25 days of twelve entries fill a
            // month.
            const QString date = QStringLiteral("2025-%1-%2")
                                     .arg(1 + (i / 300) % 12, 2, 10, QLatin1Char('0'))
                                     .arg(1 + (i / 12) % 25, 2, 10, QLatin1Char('0'));
            // The kind changes after every seven entries, so hits of one kind come in short runs
            // with the other kinds between them.
            switch ((i / 7) % 4) {
            case 0:
                // Only even numbers get a body. The pages without one must not turn up for a query
                // that is found in bodies.
                haystack.append(pageEntry(title, QStringLiteral("Topics"),
                    i % 2 == 0 ? words[(i + 3) % 8] + QStringLiteral(" notes of the review") : QString()));
                break;
            case 1:
                // The number is added to the title because the slug, and with it the id, is made
                // from the name. Shared titles would otherwise give equal ids, and a swapped row
                // could go unnoticed.
                haystack.append(
                    personEntry(title + u' ' + QString::number(i), IndexKind::people(), QStringLiteral("People")));
                break;
            case 2:
                // The number in the path keeps the ids apart where title and date are the same.
                haystack.append(meetingEntry(title, date, QStringLiteral("/a/%1/meeting-%2.md").arg(date).arg(i)));
                break;
            default:
                haystack.append(Entry(title, date, QString(), Entry::searchForm(date),
                    Kind::note(
                        askpaneltest::historyEntry(QStringLiteral("/a/%1/quick-note-%2.md").arg(date).arg(i), title),
                        date)));
            }
        }
        // Must come before any expectation is worked out, as the reference sort below reads the
        // title ranks set here.
        Entry::prepare(haystack);
        // every entry tested, every hit made a row, each list stably sorted and cut
        qsizetype mostHitsInAList = 0;
        const auto expected = [&](const QString& query) {
            // Trimmed like a typed query. Without it "ad " would be looked for with its space.
            const QString q = Entry::searchForm(query.trimmed());
            struct Hit {
                int rank;
                int titleRank;
                CommandKItem item;
            };
            std::vector<Hit> byKind[4];
            for (const Entry& entry : haystack) {
                const bool title = entry.titleLower().contains(q);
                // Each test leaves out what an earlier one has hit, so at most one of the three is
                // true and the score gets its best rank.
                const bool content = !title && QString::fromUtf8(entry.contentLowerUtf8).contains(q);
                const bool date = !title && !content && entry.dateFolderLower.contains(q);
                // An empty text is contained in every string, so a blank query has to be turned
                // away explicitly or all entries would be hits.
                if (q.isEmpty() || (!title && !content && !date)) {
                    continue;
                }
                const CommandKMatchScore score = CommandKMatchScore::from(title, content, date);
                CommandKItem item;
                item.id = entry.id();
                item.title = entry.title;
                // The label is added only to a subtitle that exists and only below rank 0.
                if (entry.subtitle) {
                    item.subtitle = score.rank == 0 ? *entry.subtitle
                                                    : *entry.subtitle + QStringLiteral(" \u2022 ") + score.matchLabel;
                }
                // Title ranks stand in for the collation keys here, which keeps the sort of many
                // thousand hits to comparing integers.
                byKind[entry.kind.value().index()].push_back({ score.rank, entry.titleRank, item });
            }
            ::CommandKResults results;
            QList<CommandKItem>* lists[] = { &results.wiki, &results.people, &results.meetings, &results.notes };
            for (int kind = 0; kind < 4; ++kind) {
                std::vector<Hit>& hits = byKind[kind];
                // Taken before the cut, and kept over all queries of this size for the check at
                // the end.
                mostHitsInAList = std::max(mostHitsInAList, qsizetype(hits.size()));
                std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
                    return a.rank != b.rank ? a.rank < b.rank : a.titleRank < b.titleRank;
                });
                for (size_t i = 0; i < hits.size() && i < size_t(::CommandKResults::maximumItemsPerList); ++i) {
                    lists[kind]->append(hits[i].item);
                }
            }
            // Returns whole rows, so a wrong subtitle or title fails as well as a wrong order.
            return rowLines(results);
        };
        // Typed as a user would: letters added, erased one by one, a blank in between, then new
        // words. "d" after "ad " is shorter and matches more, "oadm" lies in the middle of a word,
        // and "xy" extends a query that found nothing.
        const QStringList typed { "r", "ro", "roa", "road", "roadm", "roadmap", "roadmap r", "roadmap re", "roadmap r",
            "roadmap", "road", "ro", "r", "", "a", "ad", "ad ", "d", "2025-0", "2025-03", "2025-03-1", "2025-03", "caf",
            "caf\u00E9", "CAF\u00C9 ", "notes of", "notes of the review", "e", "oadm", "x", "xy", "p", "pl", "pla" };
        ::CommandKResults::Narrowing typing = ::CommandKResults::Narrowing::of(haystack);
        for (const QString& query : typed) {
            SCOPED_TRACE(query.toStdString());
            // Worked out once and used for all three searches, as it goes through the whole
            // haystack.
            const QStringList wanted = expected(query);
            EXPECT_EQ(rowLines(::CommandKResults::compute(haystack, query, false)), wanted) << "fresh";
            ::CommandKResults::Narrowing ahead = ::CommandKResults::Narrowing::of(haystack);
            // A new narrowing for each query, so it brings the prepared titles but no hits of an
            // earlier query.
            EXPECT_EQ(rowLines(::CommandKResults::compute(haystack, query, false, &ahead)), wanted) << "made ahead";
            // The same narrowing goes through all queries in turn. An error in what one query
            // leaves behind shows up in a later one, so a failure here can have its cause further
            // up the list.
            EXPECT_EQ(rowLines(::CommandKResults::compute(haystack, query, false, &typing)), wanted) << "typed on";
        }
        // the lists were cut, not only short
        EXPECT_GT(mostHitsInAList, 500);
    }
}

} // namespace resultstest
