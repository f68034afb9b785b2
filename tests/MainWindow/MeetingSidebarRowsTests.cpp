/*
 * Checks which sidebar rows come out of a library, a view state and a search text, and in what
 * order. Most tests start from libraryInput(), adjust the input or the view, build the rows and
 * compare them as the short lines that sidebarLines() writes. The two memo tests compare a build
 * that keeps a search memo with one that has none, so they state no expected rows of their own.
 * The last test passes the same input through the list model and compares its rows with the built
 * ones, then watches what the model announces as the input changes.
 */
#include "MainWindow/MeetingSidebarRows.h"

#include "MainWindow/MeetingSidebarFixture.h"
#include "MainWindow/MeetingSidebarListModel.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace sidebarfixture;

namespace {

using RowKind = MeetingSidebarRow::Kind;

// There is no default case, so a compiler that checks switches over enums can point out a kind
// added later. A value outside the listed kinds gives an empty name.
QString sidebarKindName(RowKind kind)
{
    switch (kind) {
    case RowKind::indexKind:
        return QStringLiteral("kind");
    case RowKind::suggestion:
        return QStringLiteral("suggestion");
    case RowKind::topLevel:
        return QStringLiteral("top");
    case RowKind::wikiFolder:
        return QStringLiteral("folder");
    case RowKind::wikiPage:
        return QStringLiteral("page");
    case RowKind::airtableBase:
        return QStringLiteral("base");
    case RowKind::airtableTable:
        return QStringLiteral("table");
    case RowKind::noAirtableImports:
        return QStringLiteral("empty");
    case RowKind::noMatches:
        return QStringLiteral("none");
    case RowKind::meetingsHeading:
        return QStringLiteral("heading");
    case RowKind::dateHeading:
        return QStringLiteral("date");
    case RowKind::meeting:
        return QStringLiteral("note");
    }
    return {};
}

// One line per row: "kind title (count) v|>" with the chevron's state and "*" when open.
QStringList sidebarLines(const QList<MeetingSidebarRow>& rows)
{
    QStringList lines;
    for (const MeetingSidebarRow& row : rows) {
        QString line = sidebarKindName(row.kind) + u' ' + row.title;
        // The count is optional, and a count of zero is still a count: the row prints "(0)", while
        // a row without one prints nothing.
        if (row.count) {
            line += QStringLiteral(" (") + QString::number(*row.count) + u')';
        }
        // Three states are told apart: no chevron at all, " v" for an expanded row and " >" for a
        // collapsed one. The outer test asks whether there is a chevron, the inner one reads its
        // value.
        if (row.expanded) {
            line += *row.expanded ? QStringLiteral(" v") : QStringLiteral(" >");
        }
        if (row.isOpen) {
            line += QStringLiteral(" *");
        }
        lines << line;
    }
    return lines;
}

// Three index kinds are declared, but only two have an entry in the index items. "people" has
// items, "projects" has an empty list and "vendors" has no entry, which is the difference the
// first test relies on.
MeetingSidebarRows::Input libraryInput()
{
    MeetingSidebarRows::Input input;
    input.historyGroups = history();
    input.generatedWikiFolders = wikiFolders();
    input.kinds = { { IndexKind::people(), QStringLiteral("People"), QStringLiteral("person.3") },
        { IndexKind(QStringLiteral("projects")), QStringLiteral("Projects"), QStringLiteral("folder") },
        { IndexKind(QStringLiteral("vendors")), QStringLiteral("Vendors"), QStringLiteral("tag") } };
    // One item stands in the list twice to give a count of 2. The count is of list entries, so the
    // repeated item is not merged.
    IndexHistoryItem alex { IndexKind::people(), QStringLiteral("alex"), QStringLiteral("Alex"),
        QStringLiteral("/a.md") };
    input.indexItems = { { IndexKind::people(), { alex, alex } }, { IndexKind(QStringLiteral("projects")), {} } };
    // "vendors" is both a declared kind and a proposal, so it appears as a suggestion row while
    // its kind row is absent.
    input.wikiProposals = { proposal(QStringLiteral("vendors"), QStringLiteral("Vendors")) };
    return input;
}

} // namespace

// A default view state means no search and nothing expanded. The sections then show only their
// totals, 5 pages and 3 tables (2 in CRM and 1 in Hiring), while the notes are listed under their
// dates without any expanding.
TEST(MeetingSidebarRows, WithoutSearchTheSectionsStandInOrderAndStartCollapsed)
{
    const QStringList expected {
        "kind People (2)",
        // a kind whose folder is empty still has its row; one without a folder has none
        "kind Projects (0)",
        "suggestion Suggested 2vo Vorez: Vendors",
        "top 2vo Vorez (5) >",
        "top Airtable (3) >",
        "heading Meetings",
        "date 2026-07-14",
        "note Standup with Alex",
        "note Café chat",
        "date 2026-06-30",
        "note Airtable review",
    };
    EXPECT_EQ(sidebarLines(MeetingSidebarRows::build(libraryInput(), {})), expected);
}

TEST(MeetingSidebarRows, ExpansionShowsFoldersPagesBasesAndTablesWithTheirChevrons)
{
    MeetingSidebarViewState view;
    view.expandedLibraryFolders = { MeetingSidebarRows::wikiID, MeetingSidebarRows::airtableID };
    view.expandedWikiFolders = { QStringLiteral("people") };
    // A base is expanded by the whole key of its group, prefix included, although its row shows
    // only "Hiring".
    view.expandedAirtableFolders = { QStringLiteral("Airtable: Hiring") };
    const QList<MeetingSidebarRow> rows = MeetingSidebarRows::build(libraryInput(), view);
    const QStringList lines = sidebarLines(rows);
    const QStringList expected {
        "top 2vo Vorez (5) v",
        "folder Meeting Overviews (1) >",
        "folder People (2) v",
        "page Alex Kim",
        "page Sam Lee",
        "folder Companies (1) >",
        "folder Concepts (0) >",
        "folder Topics (1) >",
        "folder Claims (0) >",
        "top Airtable (3) v",
        "base CRM (2) >",
        "base Hiring (1) v",
        "table Candidates",
    };
    // Skips the two kind rows and the suggestion, then takes as many lines as are expected. The
    // meeting rows that follow are left out of the comparison.
    EXPECT_EQ(lines.mid(3, expected.size()), expected);
    // pages of a meeting overview show the rich-text icon, every other type the plain one
    MeetingSidebarViewState all = view;
    // This replaces the expanded folders of the copied view, so "people" is closed here. The pages
    // the loop sees are the meeting overview and "Acme", whose empty type must give the plain
    // icon.
    all.expandedWikiFolders = { QStringLiteral("meetings"), QStringLiteral("companies") };
    for (const MeetingSidebarRow& row : MeetingSidebarRows::build(libraryInput(), all)) {
        if (row.kind == RowKind::wikiPage) {
            EXPECT_EQ(row.icon,
                row.title.startsWith(QStringLiteral("Standup")) ? QStringLiteral("doc.richtext")
                                                                : QStringLiteral("doc.text"))
                << row.title.toStdString();
        }
    }
}

// With the query "a", pages are listed under folders whose chevron still says collapsed, because
// the search does not write to the view state. "Concepts" is gone: it has no page and no "a" in
// its title. The base "Hiring" stays listed but closed, since only "CRM" was expanded, so bases
// follow their chevron even during a search.
TEST(MeetingSidebarRows, SearchingOpensEveryListedFolderButNoBaseAndLeavesTheChevronsAlone)
{
    MeetingSidebarViewState view;
    view.searchText = QStringLiteral("a");
    view.expandedLibraryFolders = { MeetingSidebarRows::airtableID };
    view.expandedAirtableFolders = { QStringLiteral("Airtable: CRM") };
    const QStringList expected {
        "kind People (2)",
        "kind Projects (0)",
        "suggestion Suggested 2vo Vorez: Vendors",
        "top 2vo Vorez (5) >",
        "folder Meeting Overviews (1) >",
        "page Standup 2026-07-14 overview",
        "folder People (2) >",
        "page Alex Kim",
        "page Sam Lee",
        "folder Companies (1) >",
        "page Acme",
        "folder Topics (1) >",
        "page Roadmap",
        // empty, but its title holds the query
        "folder Claims (0) >",
        "top Airtable (3) v",
        "base CRM (2) v",
        "table Contacts",
        "table Deals 2026-07",
        "base Hiring (1) >",
        "heading Meetings",
        "date 2026-07-14",
        "note Standup with Alex",
        "note Café chat",
        "date 2026-06-30",
        "note Airtable review",
    };
    EXPECT_EQ(sidebarLines(MeetingSidebarRows::build(libraryInput(), view)), expected);
}

// The search does not filter the kind and suggestion rows, so those three lines open each expected
// list and do not count as matches. A query without any hit also removes the headings of both
// library sections and of the meetings.
TEST(MeetingSidebarRows, NoMatchesAppearsOnlyWhenNothingButEmptyFoldersAndKindsRemain)
{
    struct Case {
        const char* searchText;
        bool withClaimsNote;
        QStringList expected;
    };
    const QStringList kinds { "kind People (2)", "kind Projects (0)", "suggestion Suggested 2vo Vorez: Vendors" };
    const Case cases[] = {
        { "zzz", false, kinds + QStringList { "none No matches" } },
        // the empty "Claims" folder matches by title: its section stays, and so does the line
        { "claims", false, kinds + QStringList { "top 2vo Vorez (0) >", "folder Claims (0) >", "none No matches" } },
        { "claims", true,
            kinds
                + QStringList { "top 2vo Vorez (0) >", "folder Claims (0) >", "heading Meetings", "date 2026-08-01",
                    "note Insurance claims call" } },
    };
    for (const Case& c : cases) {
        MeetingSidebarRows::Input input = libraryInput();
        if (c.withClaimsNote) {
            // The input is made anew for each case, so the added note does not reach another one.
            // It is a real match for "claims", which is what makes the "No matches" line go away.
            input.historyGroups.prepend(group(QStringLiteral("2026-08-01"),
                { note(QStringLiteral("2026-08-01"), QStringLiteral("Insurance claims call")) }));
        }
        MeetingSidebarViewState view;
        view.searchText = QString::fromUtf8(c.searchText);
        EXPECT_EQ(sidebarLines(MeetingSidebarRows::build(input, view)), c.expected)
            << c.searchText << " " << c.withClaimsNote;
    }
}

// The folders stay but lose their pages, so the first section counts 0, and being collapsed it
// lists none of them. Airtable is expanded without any base, which is what brings up its line
// about missing imports. With no notes there is no "Meetings" heading either.
TEST(MeetingSidebarRows, AnEmptyArchiveShowsBothSectionsAtZeroAndTheEmptyAirtableLine)
{
    MeetingSidebarRows::Input input;
    input.generatedWikiFolders = wikiFolders();
    for (auto& folder : input.generatedWikiFolders) {
        folder.items.clear();
    }
    MeetingSidebarViewState view;
    view.expandedLibraryFolders = { MeetingSidebarRows::airtableID };
    const QStringList expected { "top 2vo Vorez (0) >", "top Airtable (0) v", "empty No Airtable imports" };
    EXPECT_EQ(sidebarLines(MeetingSidebarRows::build(input, view)), expected);
}

// Notes and pages are marked open by their file path, index kinds by their slug. The helpers
// derive the path from folder and name, so calling them again with the same arguments gives the
// path held in the library.
TEST(MeetingSidebarRows, OpenRowsFollowWhatTheTabsShow)
{
    MeetingSidebarRows::Input input = libraryInput();
    input.openMeetingFiles = { note(QStringLiteral("2026-06-30"), QStringLiteral("Airtable review")).fileURL };
    input.openIndexKinds = { QStringLiteral("projects") };
    input.openPageFiles
        = { page(QStringLiteral("people"), QStringLiteral("Sam Lee"), QStringLiteral("person")).fileURL };
    MeetingSidebarViewState view;
    // No folder is expanded, so the search is what brings the page rows into the list. "e" is in
    // "Sam Lee" and in "Airtable review", and it also lists "Alex Kim", which must stay unmarked.
    view.searchText = QStringLiteral("e");
    QStringList open;
    for (const QString& line : sidebarLines(MeetingSidebarRows::build(input, view))) {
        if (line.endsWith(QStringLiteral(" *"))) {
            open << line;
        }
    }
    EXPECT_EQ(open, (QStringList { "kind Projects (0) *", "page Sam Lee *", "note Airtable review *" }));
}

TEST(MeetingSidebarRows, ToggleAddsThenRemovesAKey)
{
    QSet<QString> set;
    MeetingSidebarViewState::toggle(set, QStringLiteral("wiki"));
    EXPECT_TRUE(set.contains(QStringLiteral("wiki")));
    MeetingSidebarViewState::toggle(set, QStringLiteral("wiki"));
    EXPECT_TRUE(set.isEmpty());
}

// The memo the sidebar keeps between keystrokes changes no row: typing on, erasing, a text that
// does not hold the last, capitals and accents, and a new list of notes in the same place all
// give the rows of a search without it.
TEST(MeetingSidebarRows, TheKeptSearchMemoGivesTheRowsOfAFreshSearch)
{
    MeetingSidebarRows::Input input = libraryInput();
    // An open note adds the " *" mark to the comparison, so a wrongly matched or misplaced row
    // shows up there as well.
    input.openMeetingFiles = { note(QStringLiteral("2026-07-14"), QStringLiteral("Café chat")).fileURL };
    MeetingSidebarViewState view;
    view.expandedLibraryFolders = { MeetingSidebarRows::airtableID };
    // One memo serves the whole sequence, so each text is searched with whatever the text before
    // it left behind. A new memo inside the loop would test nothing but first searches.
    MeetingSidebarViewFilters::NoteSearchMemo memo;
    // The order matters. "s", "st", "sta" grow, the next ones shrink to nothing, "alex" to "ALEX"
    // changes only the case, and "x" is held by the text before it without being a longer form of
    // it. "café" extends "caf", but "cafe" does not hold "café", so results for the accented text
    // cannot be narrowed to get it.
    const QStringList typed { "s", "st", "sta", "st", "s", "", "a", "al", "ale", "alex", "ALEX", "x", "c", "ca", "caf",
        "café", "cafe", " ", "airtable", "2026", "" };
    for (const QString& text : typed) {
        SCOPED_TRACE(text.toStdString());
        view.searchText = text;
        EXPECT_EQ(sidebarLines(MeetingSidebarRows::build(input, view, &memo)),
            sidebarLines(MeetingSidebarRows::build(input, view)));
    }
    view.searchText = QStringLiteral("a");
    // Called only to fill the memo for "a", when the first note is still "Standup with Alex". The
    // returned rows are not needed.
    MeetingSidebarRows::build(input, view, &memo);
    // The old name holds "al" and the new one does not. If the memo went on using the old names,
    // narrowing "a" to "al" would still list this note, while a fresh search drops it.
    input.historyGroups[0].entries[0].name = QStringLiteral("Retro with Sam");
    view.searchText = QStringLiteral("al");
    EXPECT_EQ(sidebarLines(MeetingSidebarRows::build(input, view, &memo)),
        sidebarLines(MeetingSidebarRows::build(input, view)));
}

// The memo lower-cases every name in one text: names whose lower-cased form is longer than they
// are ("İ" becomes two units) and a name holding U+0000 (the mark between names) still match as
// each name on its own does.
TEST(MeetingSidebarRows, TheKeptSearchMemoMatchesNamesThatCaseMappingLengthens)
{
    MeetingSidebarRows::Input input = libraryInput();
    // The character is added as a QChar between two literals, so the name really has U+0000 in the
    // middle and goes on after it.
    const QString nul = QStringLiteral("Zero") + QChar(u'\0') + QStringLiteral("Day");
    for (const bool withMark : { false, true }) {
        SCOPED_TRACE(withMark ? "a name holds U+0000" : "no name holds U+0000");
        input.historyGroups[0].entries = {
            note(QStringLiteral("2026-07-14"), QStringLiteral("İSTANBUL trip")),
            note(QStringLiteral("2026-07-14"), QStringLiteral("ΣΟΦΙΑ standup")),
            note(QStringLiteral("2026-07-14"), withMark ? nul : QStringLiteral("Zero day")),
            note(QStringLiteral("2026-07-14"), QStringLiteral("Istanbul notes")),
        };
        // View and memo are new in each pass, so nothing remembered from the names without the
        // mark is used for the names with it.
        MeetingSidebarViewState view;
        MeetingSidebarViewFilters::NoteSearchMemo memo;
        // Some texts carry the combining dot after "i", as the lower-cased "İ" does, and others do
        // not. The two with U+0000 check the joints: "o" plus the mark occurs within "Zero" U+0000
        // "Day", but in the pass without such a name neither text may match, even though the
        // joined text has the mark between names.
        for (const QString& text : QStringList { "i", "i̇s", "i̇stanbul", "stanbul", "istanbul", "σ", "σοφια", "day",
                 QStringLiteral("o") + QChar(u'\0'), QString(QChar(u'\0')), "trip", "" }) {
            SCOPED_TRACE(text.toStdString());
            view.searchText = text;
            EXPECT_EQ(sidebarLines(MeetingSidebarRows::build(input, view, &memo)),
                sidebarLines(MeetingSidebarRows::build(input, view)));
        }
    }
}

// The list model holds the notes' rows as places in the listing and makes each when asked: the
// rows it gives are those built, a tab opened announces only its note's row, and a search that
// moves rows resets the model.
TEST(MeetingSidebarRowList, TheListModelGivesTheBuiltRowsAndAnnouncesOnlyWhatChanged)
{
    MeetingSidebarRows::Input input = libraryInput();
    MeetingSidebarViewState view;
    view.expandedLibraryFolders = { MeetingSidebarRows::airtableID, MeetingSidebarRows::wikiID };
    MeetingSidebarListModel model;
    // list() is the form meant for the model, build() gives the finished rows. Both get the same
    // input and view, so they must agree in number, content and kind.
    model.setRows(MeetingSidebarRows::list(input, view));
    const QList<MeetingSidebarRow> built = MeetingSidebarRows::build(input, view);
    ASSERT_EQ(model.rowCount(), built.size());
    EXPECT_EQ(model.rows(), built);
    // The kind of a row can be asked for without asking for the row, so it is compared on its own.
    for (int i = 0; i < model.rowCount(); ++i) {
        EXPECT_EQ(model.kind(i), built[i].kind) << i;
    }

    sidebarfixture::ModelAnnouncements announced(model);
    const int& resets = announced.resets;
    const QList<std::pair<int, int>>& changes = announced.changes;
    model.setRows(MeetingSidebarRows::list(input, view));
    EXPECT_EQ(resets, 0);
    EXPECT_TRUE(changes.isEmpty()) << "the same rows again: nothing announced";

    const QString cafe = note(QStringLiteral("2026-07-14"), QStringLiteral("Café chat")).fileURL;
    input.openMeetingFiles = { cafe };
    model.setRows(MeetingSidebarRows::list(input, view));
    const int cafeRow = model.rowOf(MeetingSidebarRow::Kind::meeting, QStringLiteral("Café chat"));
    // Stops the test if the note was not found, since the lines below use the number as a row.
    ASSERT_GE(cafeRow, 0);
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(changes, (QList<std::pair<int, int>> { { cafeRow, cafeRow } }));
    EXPECT_TRUE(model.row(cafeRow).isOpen);
    EXPECT_EQ(model.rows(), MeetingSidebarRows::build(input, view));

    // the same notes in a listing read afresh (an equal list, not the same one): still in place
    MeetingSidebarRows::Input reread = input;
    // A plain copy of a QList shares its storage with the first. Building the list from a range of
    // elements gives it storage of its own with equal content, and the next line makes sure of
    // that.
    reread.historyGroups = QList<MeetingHistory::Group>(input.historyGroups.cbegin(), input.historyGroups.cend());
    ASSERT_NE(reread.historyGroups.constData(), input.historyGroups.constData());
    model.setRows(MeetingSidebarRows::list(reread, view));
    EXPECT_EQ(resets, 0);
    // The recorder adds up over the whole test, so this 1 is the announcement for the opened note.
    // The list read afresh added none.
    EXPECT_EQ(changes.size(), 1);

    // The search lists pages of collapsed folders and drops rows that do not match, so the rows no
    // longer stand in the same places. That costs one reset instead of row announcements.
    view.searchText = QStringLiteral("a");
    model.setRows(MeetingSidebarRows::list(input, view));
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(model.rows(), MeetingSidebarRows::build(input, view));
}
