// Quick-search entries taken from a window state over a real archive folder: their order, texts
// and ids, the page files read whole, unreadable pages, the notes' file-name rule and the index
// kinds' names.
#include "MainWindow/CommandKHaystackEntry.h"

#include "App/MainWindow/MeetingWindowState.h"
#include "App/MeetingWindowStateTestSupport.h"
#include "AskPanelTestSupport.h"
#include "MainWindow/CommandKResults.h"
#include "Support/LocalizedStandardOrder.h"
#include "support/QtPrinters.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QStringList>

#include <iterator>
#include <map>
#include <set>

#include <gtest/gtest.h>

namespace haystacktest {

using Entry = ::CommandKHaystackEntry;
using Kind = ::CommandKHaystackEntry::Kind;

// Pages must be on disk before loadPages() is called, while index entries and notes go straight
// into the state through its setters. A snapshot then joins all three sources. Inside this
// namespace the fixture hides the class of the same name, so the tests reach that class through
// the aliases Entry and Kind, which are qualified from the global namespace.
class CommandKHaystackEntry : public windowstatetest::ArchiveFixture {
protected:
    // The page folders as the sidebar reads them from the archive.
    void loadPages() { state.setGeneratedWikiFolders(MeetingWindowState::makeGeneratedWikiFolders(root())); }

    static const Entry* find(const QList<Entry>& entries, const QString& title)
    {
        for (const Entry& entry : entries) {
            if (entry.title == title) {
                return &entry;
            }
        }
        return nullptr;
    }

    // Made anew for each test, as GoogleTest builds one fixture object per TEST_F, so no folders,
    // index items or groups carry over between tests.
    MeetingWindowState state;
};

// One entry of each source is enough to fix the order, so the checks below go by position: 0 and 1
// are pages, 2 and 3 index entries, 4 the note. Adding a source here shifts those positions.
TEST_F(CommandKHaystackEntry, ASnapshotListsPagesThenIndexEntriesThenNotesWithTheirTextsAndIds)
{
    // Written raw rather than with writePage because the front matter needs a source_meeting_path,
    // whose value must turn up in the searchable text.
    const QString roadmap = write(QStringLiteral("wikis/topics/roadmap.md"),
        QStringLiteral("---\ntype: topic\nsource_meeting_path: 2025-03-14/Planning.md\n---\n\n"
                       "# Roadmap\n\nThe LAUNCH moves to May.\n"));
    const QString sam = writePage(
        QStringLiteral("people"), QStringLiteral("sam.md"), QStringLiteral("person"), QStringLiteral("# Sam\n"));
    // The folders are built from the disk at this point, so a page written after this call would
    // be absent from the state and from the snapshot.
    loadPages();
    const IndexKind topics(QStringLiteral("research-topics"));
    state.setIndexItems(
        { { IndexKind::people(),
              { IndexHistoryItem { IndexKind::people(), QStringLiteral("ada"), QStringLiteral("Ada"), {} } } },
            { topics, { IndexHistoryItem { topics, QStringLiteral("qubits"), QStringLiteral("Qubits"), {} } } } });
    const QString standup = path(QStringLiteral("2025-03-14/standup.md"));
    state.setHistoryGroups({ MeetingHistory::Group {
        QStringLiteral("2025-03-14"), { askpaneltest::historyEntry(standup, QStringLiteral("Standup")) } } });

    const QList<Entry> entries = Entry::snapshot(state);
    QStringList titles;
    for (const Entry& entry : entries) {
        titles << entry.title;
    }
    // the sidebar's folder order (People before Topics), the kinds by name, then the notes
    EXPECT_EQ(titles,
        (QStringList { QStringLiteral("Sam"), QStringLiteral("Roadmap"), QStringLiteral("Ada"),
            QStringLiteral("Qubits"), QStringLiteral("Standup") }));

    // A reference into the list, good only while entries is alive and unchanged.
    const Entry& page = entries.at(1);
    EXPECT_EQ(page.subtitle, QStringLiteral("Topics"));
    EXPECT_EQ(page.titleLower().toString(), QStringLiteral("roadmap"));
    // The text is the body without its front matter, then the source path, then the type, each on
    // its own line and all in lower case. Only one newline stands between "may." and the path,
    // although the body itself ends in one.
    EXPECT_EQ(
        page.contentLowerUtf8.toStdString(), "# roadmap\n\nthe launch moves to may.\n2025-03-14/planning.md\ntopic");
    // With no date folder, a page cannot be found through a date match.
    EXPECT_TRUE(page.dateFolderLower.isEmpty());
    // The id is the prefix plus the full path that write() returned, so two pages with the same
    // title in different folders still have different ids.
    EXPECT_EQ(page.id(), QStringLiteral("wiki-") + roadmap);
    ASSERT_NE(page.kind.as<Kind::Wiki>(), nullptr);
    EXPECT_EQ(page.kind.as<Kind::Wiki>()->folderTitle, QStringLiteral("Topics"));
    EXPECT_EQ(entries.at(0).id(), QStringLiteral("wiki-") + sam);
    EXPECT_EQ(entries.at(0).subtitle, QStringLiteral("People"));

    const Entry& ada = entries.at(2);
    EXPECT_EQ(ada.subtitle, QStringLiteral("People"));
    // Made of the prefix, the kind's slug and the item's slug: "person-", "people", "-", "ada".
    // The kind is part of it, so the same item slug under two kinds gives two ids.
    EXPECT_EQ(ada.id(), QStringLiteral("person-people-ada"));
    // An index entry brings no text of its own, which leaves its title as the only thing a query
    // can hit.
    EXPECT_TRUE(ada.contentLowerUtf8.isEmpty());
    // a custom kind without a stored definition is named after its slug, and still an index entry
    const Entry& qubits = entries.at(3);
    EXPECT_EQ(qubits.subtitle, QStringLiteral("Research Topics"));
    EXPECT_EQ(qubits.id(), QStringLiteral("person-research-topics-qubits"));
    ASSERT_NE(qubits.kind.as<Kind::Person>(), nullptr);
    // The payload keeps the custom kind itself, not the people kind, even though the id prefix and
    // the result list are shared with people.
    EXPECT_EQ(qubits.kind.as<Kind::Person>()->kind, topics);

    const Entry& note = entries.at(4);
    EXPECT_EQ(note.subtitle, QStringLiteral("2025-03-14"));
    EXPECT_EQ(note.dateFolderLower, QStringLiteral("2025-03-14"));
    EXPECT_EQ(note.id(), QStringLiteral("file-") + standup);
    ASSERT_NE(note.kind.as<Kind::Meeting>(), nullptr);
    EXPECT_EQ(note.kind.as<Kind::Meeting>()->dateFolder, QStringLiteral("2025-03-14"));

    // the people list of a search holds both kinds
    const auto results = CommandKResults::compute(entries, QStringLiteral("u"), false);
    ASSERT_EQ(results.people.size(), 1);
    EXPECT_EQ(results.people.first().subtitle, QStringLiteral("Research Topics"));
}

// A page whose bytes cannot be decoded must stay in the haystack with what is known without its
// body, instead of being dropped.
TEST_F(CommandKHaystackEntry, AnUnreadablePageIsStillFoundByItsTitleAndItsType)
{
    // The bytes 0xFF and 0xFE occur nowhere in valid UTF-8, so decoding the file fails whatever
    // stands around them.
    writeBytes(
        QStringLiteral("wikis/concepts/broken.md"), QByteArray("---\ntype: concept\n---\n\n# Broken \xff\xfe page\n"));
    loadPages();
    const QList<Entry> entries = Entry::snapshot(state);
    ASSERT_EQ(entries.size(), 1);
    const Entry& broken = entries.first();
    // The title is the file name without its suffix, in lower case as on disk. The heading "#
    // Broken ..." is not used.
    EXPECT_EQ(broken.title, QStringLiteral("broken"));
    // The text is the folder's name "concepts", not the "concept" of the front matter, since
    // nothing inside the file could be read.
    EXPECT_EQ(broken.contentLowerUtf8, QByteArrayLiteral("concepts"));
    // The first query hits the title whatever its case, the second hits the text that holds only
    // the type.
    for (const QString& query : { QStringLiteral("BROKEN"), QStringLiteral("concepts") }) {
        EXPECT_EQ(CommandKResults::compute(entries, query, false).wiki.size(), 1) << query.toStdString();
    }
    // The word "page" stands in the file after the bad bytes. Finding it would mean that part of
    // an undecodable body had been kept.
    EXPECT_EQ(CommandKResults::compute(entries, QStringLiteral("page"), false).totalCount(), 0);
}

// The sentence searched for is the very last one of a long body, so a limit on how much of a page
// is read, up to about 200,000 characters, would lose it.
TEST_F(CommandKHaystackEntry, APageBodyIsReadWholeAndKeptInComposedForm)
{
    QString body = QStringLiteral("# Long\n\n");
    // Starts at 8 characters and adds 29 a round, so it stops after 6,897 rounds at 200,021
    // characters.
    while (body.size() < 200'000) {
        body += QStringLiteral("filler line of the long page\n");
    }
    // The accent is a separate combining character here, so "Cafe" with it takes five code units.
    // The search form joins the last two into one, which is what the next checks look for.
    body += QStringLiteral("The Cafe\u0301 order closes the page.\n");
    writePage(QStringLiteral("topics"), QStringLiteral("long.md"), QStringLiteral("topic"), body);
    loadPages();
    const QList<Entry> entries = Entry::snapshot(state);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_TRUE(
        QString::fromUtf8(entries.first().contentLowerUtf8).contains(QStringLiteral("the caf\u00E9 order closes")));
    // The query is composed and in capitals, the file decomposed and in mixed case. They meet
    // because both sides go through the same search form.
    EXPECT_EQ(CommandKResults::compute(entries, QStringLiteral("CAF\u00C9 ORDER"), false).wiki.size(), 1);
    // held at its size: the sheet keeps every page's text while it is open
    EXPECT_EQ(entries.first().contentLowerUtf8.capacity(), entries.first().contentLowerUtf8.size());
}

// No file is written for these cases: whether an entry becomes a note or a meeting is decided from
// its path alone.
TEST_F(CommandKHaystackEntry, OnlyAFileNameBeginningWithLowerCaseQuickNoteMakesANote)
{
    struct Case {
        const char* fileName;
        bool isNote;
    };
    // The rule is a plain prefix test that respects case. "quick-notes.md" passes although no
    // hyphen follows the prefix, "my-quick-note.md" fails because the prefix is not at the start.
    const Case cases[] = {
        { "quick-note-0930.md", true },
        { "quick-notes.md", true },
        { "Quick-note-0930.md", false },
        { "QUICK-NOTE.md", false },
        { "my-quick-note.md", false },
    };
    for (const Case& c : cases) {
        // The folder's name begins with the prefix too. A test made on the whole path or on the
        // folder would turn all five cases into notes.
        const QString file = path(QStringLiteral("quick-note-folder/")) + QString::fromUtf8(c.fileName);
        // Setting the groups replaces those of the round before, which is why each snapshot below
        // holds exactly one entry.
        state.setHistoryGroups({ MeetingHistory::Group {
            QStringLiteral("Today"), { askpaneltest::historyEntry(file, QStringLiteral("Entry")) } } });
        const QList<Entry> entries = Entry::snapshot(state);
        ASSERT_EQ(entries.size(), 1) << c.fileName;
        // Checked together with the next line so that an entry is one of the two kinds and not
        // both or neither.
        EXPECT_EQ(entries.first().kind.as<Kind::Note>() != nullptr, c.isNote) << c.fileName;
        EXPECT_EQ(entries.first().kind.as<Kind::Meeting>() != nullptr, !c.isNote) << c.fileName;
        const auto results = CommandKResults::compute(entries, QStringLiteral("entry"), false);
        EXPECT_EQ(results.notes.size(), c.isNote ? 1 : 0) << c.fileName;
        EXPECT_EQ(results.meetings.size(), c.isNote ? 0 : 1) << c.fileName;
    }
}

// The quick form gives a haystack before any page file has been read. It must agree with the whole
// one in everything but the page text.
TEST_F(CommandKHaystackEntry, ASnapshotWithoutPageReadsKeepsTitlesAndTypesOnly)
{
    writePage(QStringLiteral("topics"), QStringLiteral("road.md"), QStringLiteral("topic"),
        QStringLiteral("# Road\n\nBody words.\n"));
    loadPages();
    // The sources are taken from the state once, and both snapshots are made from them without
    // touching the state again.
    const auto sources = Entry::sources(state);
    const QList<Entry> quick = Entry::snapshot(sources, Entry::PageReading::skipped);
    const QList<Entry> whole = Entry::snapshot(sources);
    ASSERT_EQ(quick.size(), 1);
    ASSERT_EQ(whole.size(), 1);
    // The type comes from the folders loaded earlier, so it is known even though this snapshot
    // opens no page.
    EXPECT_EQ(quick.first().contentLowerUtf8, QByteArrayLiteral("topic"));
    EXPECT_TRUE(whole.first().contentLowerUtf8.contains("body words"));
    // An id must not depend on whether the body was read, or a row could not be matched up between
    // the two haystacks.
    EXPECT_EQ(quick.first().id(), whole.first().id());
}

} // namespace haystacktest

namespace haystacktest {

// The haystack with the page files read, made from the one without: the same entries in the same
// order as a snapshot that reads them, the notes' and dossiers' texts the very strings of the
// first (one copy of the archive's titles held, not two).
TEST_F(CommandKHaystackEntry, PagesReadIntoAnEarlierSnapshotGiveTheWholeSnapshotAndShareTheRest)
{
    // The word "budget" is in this body and also in a note's title below. The query for it
    // therefore hits the page only once its file has been read, and the note in either case.
    writePage(QStringLiteral("topics"), QStringLiteral("road.md"), QStringLiteral("topic"),
        QStringLiteral("# Road\n\nBody words about the budget.\n"));
    writePage(QStringLiteral("people"), QStringLiteral("sam.md"), QStringLiteral("person"), QStringLiteral("# Sam\n"));
    loadPages();
    state.setIndexItems({ { IndexKind::people(),
        { IndexHistoryItem { IndexKind::people(), QStringLiteral("ada"), QStringLiteral("Ada"), {} } } } });
    // The file name "quick-note-1.md" makes one of these a note and the other two meetings, so all
    // four kinds are present: two pages, one index entry and three history entries, six in all.
    state.setHistoryGroups({
        MeetingHistory::Group { QStringLiteral("2025-03-14"),
            { askpaneltest::historyEntry(path(QStringLiteral("2025-03-14/standup.md")), QStringLiteral("Standup")),
                askpaneltest::historyEntry(
                    path(QStringLiteral("2025-03-14/quick-note-1.md")), QStringLiteral("Budget Ideas")) } },
        MeetingHistory::Group { QStringLiteral("2025-03-13"),
            { askpaneltest::historyEntry(path(QStringLiteral("2025-03-13/review.md")), QStringLiteral("Review")) } },
    });
    // All three lists come from the same sources, so a difference between them can only come from
    // how they were made.
    const auto sources = Entry::sources(state);
    const QList<Entry> skipped = Entry::snapshot(sources, Entry::PageReading::skipped);
    const QList<Entry> whole = Entry::snapshot(sources);
    const QList<Entry> read = Entry::withPagesRead(skipped, sources);

    // Puts the fields of an entry into one line, the index of the kind's alternative included, so
    // that a failed comparison shows which field differs. Title ranks are left out and compared on
    // their own below.
    const auto described = [](const QList<Entry>& entries) {
        QStringList lines;
        for (const Entry& entry : entries) {
            lines << entry.id() + u'|' + entry.title + u'|' + entry.titleLower() + u'|'
                    + entry.subtitle.value_or(QStringLiteral("-")) + u'|' + QString::fromUtf8(entry.contentLowerUtf8)
                    + u'|' + entry.dateFolderLower + u'|' + QString::number(entry.kind.value().index());
        }
        return lines;
    };
    ASSERT_EQ(read.size(), 6);
    EXPECT_EQ(described(read), described(whole));
    // Position 1 is the Topics page, as the People folder comes first in the sidebar's order.
    EXPECT_TRUE(read.at(1).contentLowerUtf8.contains("body words"));
    for (qsizetype i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read.at(i).titleRank, whole.at(i).titleRank) << i;
    }
    // the pages' titles too: the haystack keeps the one text of the titles of the first
    for (qsizetype i = 0; i < read.size(); ++i) {
        // Compares addresses, not characters: equal text in a second copy would fail here.
        EXPECT_EQ(read.at(i).titleLower().data(), skipped.at(i).titleLower().data()) << read.at(i).title.toStdString();
    }
    // Checked first because two null pointers would also compare equal in the next line.
    ASSERT_NE(Entry::sharedTitles(skipped), nullptr);
    EXPECT_EQ(Entry::sharedTitles(read), Entry::sharedTitles(skipped));
    // the same answers to a query
    const auto ids = [](const CommandKResults& results) {
        QStringList list;
        for (const auto* items : { &results.wiki, &results.people, &results.meetings, &results.notes }) {
            for (const CommandKItem& item : *items) {
                list << item.id + u'|' + item.subtitle.value_or(QString());
            }
        }
        return list;
    };
    // The first query hits a body and a title, the second hits titles of several kinds, the third
    // hits only the date folders of the history entries.
    for (const QString& query : { QStringLiteral("budget"), QStringLiteral("a"), QStringLiteral("2025-03") }) {
        EXPECT_EQ(ids(CommandKResults::compute(read, query, false)), ids(CommandKResults::compute(whole, query, false)))
            << query.toStdString();
    }
}

} // namespace haystacktest

namespace haystacktest {

// A title's rank stands for its collation key: for every two titles the ranks compare as their
// keys in the locale's case-insensitive order do, titles equal in that order sharing one; a snapshot's
// entries come ranked, the pages read into it keeping theirs.
TEST_F(CommandKHaystackEntry, RanksCompareAsTheTitlesInTheLocaleOrder)
{
    // The list mixes case, composed and decomposed accents, punctuation, digits, an empty title
    // and another script. "Review" is in it twice, so at least two entries must share a rank.
    const QStringList titles { QStringLiteral("Review"), QStringLiteral("review"), QStringLiteral("REVIEW"),
        QStringLiteral("R\u00E9view"), QStringLiteral("Re\u0301view"), QStringLiteral("Reviews"),
        QStringLiteral("Re-view"), QStringLiteral("Review 2"), QStringLiteral("Review 10"), QStringLiteral(""),
        QStringLiteral("\u00C5ngstr\u00F6m"), QStringLiteral("Zeta"), QStringLiteral("zeta"), QStringLiteral("_x"),
        QStringLiteral("\u65E5\u672C"), QStringLiteral("Review") };
    QList<Entry> entries;
    for (const QString& title : titles) {
        entries.append(askpaneltest::meetingEntry(QStringLiteral("/a/") + title + QStringLiteral(".md"), title));
    }
    // Ranks are given over the whole list at once and in place. They mean something only among
    // entries prepared together.
    Entry::prepare(entries);
    const QCollator collator = LocalizedStandardOrder::caseInsensitiveCollator();
    // A rank difference and a key comparison agree in sign but not in size, so both are brought
    // down to -1, 0 or 1 before they are compared.
    const auto sign = [](int value) { return (value > 0) - (value < 0); };
    std::set<int> ranks;
    for (const Entry& a : entries) {
        ranks.insert(a.titleRank);
        // Runs over all ordered pairs, an entry with itself included: 16 titles give 256
        // comparisons, and each pair is tried in both directions.
        for (const Entry& b : entries) {
            EXPECT_EQ(
                sign(a.titleRank - b.titleRank), sign(collator.sortKey(a.title).compare(collator.sortKey(b.title))))
                << a.title.toStdString() << " / " << b.title.toStdString();
        }
    }
    // dense from 0
    EXPECT_EQ(*ranks.begin(), 0);
    // With the lowest rank at 0 and n different ranks, a highest rank of n - 1 leaves no room for
    // a gap.
    EXPECT_EQ(*ranks.rbegin(), int(ranks.size()) - 1);
    EXPECT_LT(ranks.size(), size_t(titles.size()));

    writePage(QStringLiteral("topics"), QStringLiteral("zeta.md"), QStringLiteral("topic"), QStringLiteral("# Zeta\n"));
    writePage(
        QStringLiteral("topics"), QStringLiteral("alpha.md"), QStringLiteral("topic"), QStringLiteral("# Alpha\n"));
    loadPages();
    // "beta" is in lower case on purpose of the order: by code units it would come after "Zeta",
    // by rank it belongs between "Alpha" and "Middle".
    state.setHistoryGroups({ MeetingHistory::Group { QStringLiteral("2025-03-14"),
        { askpaneltest::historyEntry(path(QStringLiteral("2025-03-14/m.md")), QStringLiteral("Middle")),
            askpaneltest::historyEntry(path(QStringLiteral("2025-03-14/b.md")), QStringLiteral("beta")) } } });
    const auto sources = Entry::sources(state);
    const QList<Entry> skipped = Entry::snapshot(sources, Entry::PageReading::skipped);
    for (const QList<Entry>& snapshot : { Entry::snapshot(sources), skipped, Entry::withPagesRead(skipped, sources) }) {
        QStringList byRank;
        std::map<int, QString> ordered;
        for (const Entry& entry : snapshot) {
            // A map keeps the first title given for a rank. If two of these four titles shared
            // one, the second would be lost and the list below would come out short.
            ordered.emplace(entry.titleRank, entry.title);
        }
        for (const auto& [rank, title] : ordered) {
            byRank << title;
        }
        EXPECT_EQ(byRank,
            (QStringList {
                QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("Middle"), QStringLiteral("Zeta") }));
    }
}

// Prepared together, the entries hold their titles' search forms in one text, in order, each
// followed by U+0000, also where a form is longer or shorter than its title (the text is made at
// the titles' length) and for an empty title; an entry made alone has its own.
TEST_F(CommandKHaystackEntry, PreparedEntriesHoldTheirTitlesInOneTextInOrder)
{
    const QStringList titles { QStringLiteral("Road Map"), QStringLiteral("\u0130stanbul \u0130\u0130\u0130"),
        QString(), QStringLiteral("Cafe\u0301 Sync"), QStringLiteral("\U0001D400 Bold"), QStringLiteral("plain") };
    QList<Entry> entries;
    for (const QString& title : titles) {
        entries.append(askpaneltest::meetingEntry(QStringLiteral("/a/") + title + QStringLiteral(".md"), title));
    }
    EXPECT_EQ(entries.first().titleLower().toString(), QStringLiteral("road map"));
    // Entries made one by one have no common text, and null says so.
    EXPECT_EQ(Entry::sharedTitles(entries), nullptr);
    const QList<Entry> prepared = Entry::prepared(entries);
    const std::shared_ptr<const QString> text = Entry::sharedTitles(prepared);
    ASSERT_NE(text, nullptr);
    // Grows along with the loop, so that its size before each append is the offset where the next
    // title must begin: 0, then 9 after "road map" and its U+0000, then 26 after the 16 units of
    // the second.
    QString expected;
    for (qsizetype i = 0; i < prepared.size(); ++i) {
        EXPECT_EQ(prepared.at(i).titleLower().toString(), Entry::searchForm(titles.at(i))) << i;
        // The address shows that the view points into the shared text at the right place, which
        // equal characters alone would not.
        EXPECT_EQ(prepared.at(i).titleLower().data(), text->constData() + expected.size()) << i;
        expected += Entry::searchForm(titles.at(i)) + QChar(u'\0');
    }
    EXPECT_EQ(*text, expected);
    // Makes sure that the samples really hold a form longer than its title, and in the next line a
    // shorter one. Otherwise the offsets above would prove little.
    EXPECT_GT(Entry::searchForm(titles.at(1)).size(), titles.at(1).size());
    EXPECT_LT(Entry::searchForm(titles.at(3)).size(), titles.at(3).size());
    // the answers of a search of every entry, in the one text and entry by entry
    CommandKResults::Narrowing narrowing;
    for (const QString& query : { QStringLiteral("i\u0307"), QStringLiteral("caf\u00E9"), QStringLiteral("o"),
             QStringLiteral("\U0001D400"), QStringLiteral("n i\u0307") }) {
        // Drops what the query before left behind, so each query is searched over all entries in
        // the one text.
        narrowing.reset();
        const auto titlesOf = [](const CommandKResults& results) {
            QStringList list;
            for (const CommandKItem& item : results.meetings) {
                list << item.title;
            }
            return list;
        };
        EXPECT_EQ(titlesOf(CommandKResults::compute(prepared, query, false, &narrowing)),
            titlesOf(CommandKResults::compute(prepared, query, false)))
            << query.toStdString();
    }
}

// An entry's id is made from its payload when asked for; `hasID` tells the same without making it.
TEST_F(CommandKHaystackEntry, HasIDAgreesWithTheIDOfEveryKind)
{
    const QString page = QStringLiteral("/archive/wikis/topics/road.md");
    const QString note = QStringLiteral("/archive/2025-03-14/standup.md");
    // Built by hand from paths that need not exist, one entry for each kind. The last two share a
    // path to show that a meeting and a note form their ids alike.
    const Entry entries[] = {
        Entry(QStringLiteral("Road"), QStringLiteral("Topics"), QString(), QString(),
            Kind::wiki(GeneratedWikiSidebarItem { QStringLiteral("Road"), QStringLiteral("topic"), page },
                QStringLiteral("Topics"))),
        Entry(QStringLiteral("Ada"), QStringLiteral("People"), QString(), QString(),
            Kind::person(IndexKind::people(),
                IndexHistoryItem { IndexKind::people(), QStringLiteral("ada"), QStringLiteral("Ada"), {} })),
        Entry(QStringLiteral("Standup"), QStringLiteral("2025-03-14"), QString(), QStringLiteral("2025-03-14"),
            Kind::meeting(askpaneltest::historyEntry(note, QStringLiteral("Standup")), QStringLiteral("2025-03-14"))),
        Entry(QStringLiteral("Idea"), QStringLiteral("2025-03-14"), QString(), QStringLiteral("2025-03-14"),
            Kind::note(askpaneltest::historyEntry(note, QStringLiteral("Idea")), QStringLiteral("2025-03-14"))),
    };
    const QString expected[] = { QStringLiteral("wiki-") + page, QStringLiteral("person-people-ada"),
        QStringLiteral("file-") + note, QStringLiteral("file-") + note };
    for (size_t i = 0; i < std::size(entries); ++i) {
        const Entry& entry = entries[i];
        EXPECT_EQ(entry.id(), expected[i]) << i;
        EXPECT_TRUE(entry.hasID(expected[i])) << i;
        // Near misses: nothing at all, one character short, one too many at either end, and the
        // prefix of one kind before the path of another. A check of only the prefix or only the
        // ending would accept some of them.
        for (const QString& other :
            QStringList { QString(), expected[i].chopped(1), expected[i] + u'x', QStringLiteral("x") + expected[i],
                QStringLiteral("wiki-") + note, QStringLiteral("file-") + page, QStringLiteral("person-people-ad") }) {
            // The wanted answer is worked out from the strings themselves, so a probe that
            // happened to equal the id would still be judged rightly.
            EXPECT_EQ(entry.hasID(other), other == expected[i]) << i << ' ' << other.toStdString();
        }
    }
}

} // namespace haystacktest
