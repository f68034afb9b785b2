/*
 * Checks two pure layout calculations against tables of widths, mostly at the exact pixel where
 * the answer changes.
 */
#include "UI/SettingsWindow/AdaptiveRowLayout.h"

#include <gtest/gtest.h>

namespace {

TEST(AdaptiveRowLayout, TheRowFitsWhenItsWidthsAndSpacingFit)
{
    struct Case {
        QList<int> widths;
        int spacing;
        int width;
        bool fits;
    };
    // Spacing counts only between items: 3 * 100 + 2 * 16 = 332 fits exactly, while a single item
    // needs none.
    const Case cases[] = {
        { { 100, 100, 100 }, 16, 332, true },
        { { 100, 100, 100 }, 16, 331, false },
        { { 500 }, 16, 500, true },
        { {}, 16, 0, true },
    };
    for (const auto& [widths, spacing, width, fits] : cases) {
        EXPECT_EQ(AdaptiveRowLayout::rowFits(widths, spacing, width), fits) << width;
    }
}

TEST(AdaptiveRowLayout, TheGridTakesAsManyColumnsOfTheMinimumWidthAsFitAndAtLeastOne)
{
    struct Case {
        int width;
        int columns;
    };
    // columns of 180 with 16 between
    const Case cases[]
        = { { 600, 3 }, { 571, 2 }, { 572, 3 }, { 1200, 6 }, { 375, 1 }, { 376, 2 }, { 100, 1 }, { 0, 1 } };
    for (const auto& [width, columns] : cases) {
        EXPECT_EQ(AdaptiveRowLayout::gridColumnCount(width, 180, 16), columns) << width;
    }
}

} // namespace
