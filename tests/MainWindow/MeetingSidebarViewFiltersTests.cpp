#include "MainWindow/MeetingSidebarViewFilters.h"

#include "MainWindow/MeetingSidebarFixture.h"

#include <gtest/gtest.h>

using namespace sidebarfixture;

namespace {

struct SidebarSearchCase {
    const char* searchText;
    const char* meetings;
    const char* tables;
    const char* folders;
    qsizetype pageCount;
    qsizetype tableCount;
};

} // namespace

TEST(MeetingSidebarViewFilters, TheSearchKeepsMatchingNamesOfEachListAndCountsOnlyThem)
{
    const SidebarSearchCase cases[] = {
        // no query: everything, the empty folders too
        { "", "Standup with Alex, Café chat | Airtable review", "Contacts, Deals 2026-07 | Candidates",
            "meetings: Standup 2026-07-14 overview | people: Alex Kim, Sam Lee | companies: Acme | concepts: | topics: "
            "Roadmap | claims:",
            5, 3 },
        // a date: no note by its date folder, but pages and tables whose names hold it
        { "2026-07", "", "Deals 2026-07", "meetings: Standup 2026-07-14 overview", 1, 1 },
        // every group key begins "Airtable: ": all tables stay; notes only by name
        { "airtable", "Airtable review", "Contacts, Deals 2026-07 | Candidates", "", 0, 3 },
        // a base's name keeps the whole base
        { "hiring", "", "Candidates", "", 0, 1 },
        // a folder title without a matching page keeps the folder whole
        { "people", "", "", "people: Alex Kim, Sam Lee", 2, 0 },
        // one matching page shows only that page, though the folder's title would match too
        { "sam", "", "", "people: Sam Lee", 1, 0 },
        { "PeoPLE", "", "", "people: Alex Kim, Sam Lee", 2, 0 },
        // one space is a query: every name that holds a space
        // (the group keys hold one too, so every table stays)
        { " ", "Standup with Alex, Café chat | Airtable review", "Contacts, Deals 2026-07 | Candidates",
            "meetings: Standup 2026-07-14 overview | people: Alex Kim, Sam Lee", 3, 3 },
        // not trimmed: the trailing space must be in the name ("Standup with Alex" ends there)
        { "alex ", "", "", "people: Alex Kim", 1, 0 },
        // accents are not folded, either way
        { "cafe", "", "", "", 0, 0 },
        { "CAFÉ", "Café chat", "", "", 0, 0 },
        { "álex", "", "", "", 0, 0 },
        // an empty folder whose title matches stays, with nothing in it
        { "claims", "", "", "claims:", 0, 0 },
        { "zzz", "", "", "", 0, 0 },
    };
    for (const SidebarSearchCase& c : cases) {
        const QString text = QString::fromUtf8(c.searchText);
        const auto meetings = MeetingSidebarViewFilters::meetingGroups(history(), text);
        const auto tables = MeetingSidebarViewFilters::airtableGroups(history(), text);
        const auto folders = MeetingSidebarViewFilters::filteredWikiFolders(wikiFolders(), text);
        EXPECT_EQ(names(meetings), QString::fromUtf8(c.meetings)) << '"' << c.searchText << '"';
        EXPECT_EQ(names(tables), QString::fromUtf8(c.tables)) << '"' << c.searchText << '"';
        EXPECT_EQ(names(folders), QString::fromUtf8(c.folders)) << '"' << c.searchText << '"';
        EXPECT_EQ(MeetingSidebarViewFilters::wikiPageCount(folders), c.pageCount) << '"' << c.searchText << '"';
        EXPECT_EQ(MeetingSidebarViewFilters::airtableItemCount(tables), c.tableCount) << '"' << c.searchText << '"';
    }
}

TEST(MeetingSidebarViewFilters, GroupsKeepTheirOrderAndSourceAndDropWhenLeftEmpty)
{
    const auto meetings = MeetingSidebarViewFilters::meetingGroups(history(), QStringLiteral("chat"));
    ASSERT_EQ(meetings.size(), 1);
    EXPECT_EQ(meetings.first().date, QStringLiteral("2026-07-14"));
    EXPECT_TRUE(meetings.first().entries.first().isGranola());
    // a group that mixes notes and tables gives each list its own part
    QList<MeetingHistory::Group> mixed { group(QStringLiteral("2026-05-01"),
        { note(QStringLiteral("2026-05-01"), QStringLiteral("Sync")),
            table(QStringLiteral("Ops"), QStringLiteral("Sync log")) }) };
    EXPECT_EQ(names(MeetingSidebarViewFilters::meetingGroups(mixed, QString())), QStringLiteral("Sync"));
    EXPECT_EQ(
        names(MeetingSidebarViewFilters::airtableGroups(mixed, QStringLiteral("sync"))), QStringLiteral("Sync log"));
    EXPECT_TRUE(MeetingSidebarViewFilters::meetingGroups({}, QStringLiteral("x")).isEmpty());
    EXPECT_TRUE(MeetingSidebarViewFilters::filteredWikiFolders({}, QString()).isEmpty());
}

TEST(MeetingSidebarViewFilters, BaseTitlesLoseEveryAirtablePrefix)
{
    const std::pair<const char*, const char*> cases[] = {
        { "Airtable: CRM", "CRM" },
        { "Airtable: Airtable: Legacy", "Legacy" },
        { "Airtable: Old Airtable: export", "Old export" },
        { "Airtable: airtable: lower", "airtable: lower" },
        { "Airtable:CRM", "Airtable:CRM" },
    };
    for (const auto& [key, title] : cases) {
        EXPECT_EQ(MeetingSidebarViewFilters::airtableBaseTitle(QString::fromUtf8(key)), QString::fromUtf8(title))
            << key;
    }
}

TEST(MeetingSidebarViewFilters, SuggestionTextNamesOneProposalAndCountsSeveral)
{
    const QList<WikiKindProposal> one { proposal(QStringLiteral("projects"), QStringLiteral("Projects")) };
    const QList<WikiKindProposal> two { proposal(QStringLiteral("projects"), QStringLiteral("Projects")),
        proposal(QStringLiteral("vendors"), QStringLiteral("Vendors")) };
    EXPECT_EQ(MeetingSidebarViewFilters::suggestionText(one), QStringLiteral("Suggested 2vo Vorez: Projects"));
    EXPECT_EQ(MeetingSidebarViewFilters::suggestionText(two), QStringLiteral("2 suggested 2vo Vorezs"));
}
