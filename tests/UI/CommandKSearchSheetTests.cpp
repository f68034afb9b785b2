// The quick-search sheet's rules without a display: the clamped highlight, the arrow moves and
// their bounds, the section headers and the empty state's texts.
#include "UI/CommandKSearchSheet/CommandKSearchSheet.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

// Calls the sheet's static functions on plain values and compares the results, so no sheet object
// is built. One table pins an index into the list, the next applies a step on top of that pinned
// place, and the last test fixes the exact wording of the visible texts. The tests share no state,
// and a failing table row prints its inputs.
TEST(CommandKSearchSheet, TheHighlightIsClampedIntoTheList)
{
    // With a count of 0 there is no valid index, and 0 is expected whatever the selection.
    // Otherwise the result lies between 0 and count - 1: 7 of 7 gives 6, and -1 of 7 gives 0.
    struct Case {
        int selected;
        qsizetype count;
        int clamped;
    };
    const Case cases[] = {
        { 0, 0, 0 },
        { 5, 0, 0 },
        { -3, 0, 0 },
        { 0, 1, 0 },
        { 4, 1, 0 },
        { 3, 7, 3 },
        { 6, 7, 6 },
        { 7, 7, 6 },
        { 99, 7, 6 },
        { -1, 7, 0 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CommandKSearchSheet::clampedIndex(c.selected, c.count), c.clamped) << c.selected << " of " << c.count;
    }
}

TEST(CommandKSearchSheet, TheArrowsMoveOneRowWithoutWrappingAndAreNotHandledOnAnEmptyList)
{
    struct Case {
        int selected;
        qsizetype count;
        int step;
        // An empty optional means the key was not handled, which differs from a move that stays
        // put: row 0 of 5 with step -1 gives 0, row 0 of 0 gives no value.
        std::optional<int> moved;
    };
    const Case cases[] = {
        { 0, 0, 1, std::nullopt },
        { 0, 0, -1, std::nullopt },
        { 0, 5, -1, 0 },
        { 0, 5, 1, 1 },
        { 4, 5, 1, 4 },
        { 4, 5, -1, 3 },
        // a selection left beyond a shorter list moves from its clamped place
        { 9, 5, -1, 3 },
        { 9, 5, 1, 4 },
        { 0, 1, 1, 0 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CommandKSearchSheet::movedSelection(c.selected, c.count, c.step), c.moved)
            << c.selected << " of " << c.count << " by " << c.step;
    }
}

TEST(CommandKSearchSheet, TextsOfTheSearchRowTheSectionsAndTheEmptyState)
{
    EXPECT_EQ(
        CommandKSearchSheet::placeholder(false), QStringLiteral("Search 2vo Vorez, people, meetings, notes\u2026"));
    EXPECT_EQ(CommandKSearchSheet::placeholder(true),
        QStringLiteral("Attach context: search 2vo Vorez, people, meetings, notes\u2026"));
    EXPECT_EQ(CommandKSearchSheet::sectionHeader(QStringLiteral("2vo Vorez"), 3), QStringLiteral("2VO VOREZ (3)"));
    EXPECT_EQ(CommandKSearchSheet::sectionHeader(QStringLiteral("Ask"), 1), QStringLiteral("ASK (1)"));
    EXPECT_EQ(CommandKSearchSheet::emptyStateText(QString()),
        QStringLiteral("Type to search across 2vo Vorez, people, meetings, and notes."));
    EXPECT_EQ(CommandKSearchSheet::emptyStateSymbol(QString()), QStringLiteral("magnifyingglass"));
    // the query as typed, blanks kept
    EXPECT_EQ(CommandKSearchSheet::emptyStateText(QStringLiteral(" zq ")), QStringLiteral("No matches for \" zq \""));
    // A single blank already counts as a query, so it gets the no-match symbol and not the one of
    // the untouched field.
    EXPECT_EQ(CommandKSearchSheet::emptyStateSymbol(QStringLiteral(" ")), QStringLiteral("questionmark.circle"));
}
