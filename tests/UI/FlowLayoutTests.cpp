#include "UI/Components/FlowLayout.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr qreal unbounded = std::numeric_limits<qreal>::infinity();

}  // namespace

TEST(FlowLayout, ArrangeWrapsOnlyWhenTheNextItemWouldPassTheWidth)
{
    struct Case {
        const char* name;
        QList<QSize> sizes;
        qreal width;
        QList<QPoint> positions;
        QSize size;
    };
    const Case cases[] = {
        {"both fit: 56 + 44 is not over 100", {{50, 20}, {44, 20}}, 100, {{0, 0}, {56, 0}}, {106, 20}},
        {"the second wraps: 56 + 45 is over 100", {{50, 20}, {45, 20}}, 100, {{0, 0}, {0, 26}}, {56, 46}},
        {"the trailing spacing counts in the width", {{50, 10}, {30, 10}}, 200, {{0, 0}, {56, 0}}, {92, 10}},
        {"an oversize first item stays at the origin", {{150, 12}, {10, 12}}, 100, {{0, 0}, {0, 18}}, {156, 30}},
        {"an oversize later item gets a row of its own", {{10, 12}, {150, 12}, {10, 12}}, 100, {{0, 0}, {0, 18}, {0, 36}}, {156, 48}},
        {"no items", {}, 100, {}, {0, 0}},
        {"no width: one row, one spacing per item", {{50, 10}, {30, 10}, {500, 10}}, unbounded, {{0, 0}, {56, 0}, {92, 0}}, {598, 10}},
    };
    for (const Case& c : cases) {
        const FlowLayout::Arrangement arrangement = FlowLayout::arrange(c.sizes, c.width, 6);
        EXPECT_EQ(arrangement.positions, c.positions) << c.name;
        EXPECT_EQ(arrangement.size, c.size) << c.name;
    }
}

TEST(FlowLayout, EachRowIsAsTallAsItsTallestItemAndShorterOnesSitAtItsTop)
{
    const FlowLayout::Arrangement arrangement = FlowLayout::arrange({{40, 10}, {40, 30}, {40, 20}, {40, 5}}, 90, 4);
    EXPECT_EQ(arrangement.positions, (QList<QPoint>{{0, 0}, {44, 0}, {0, 34}, {44, 34}}));
    EXPECT_EQ(arrangement.size, QSize(88, 54));
}

TEST(FlowLayout, ARowMayFillTheWidthExactly)
{
    const FlowLayout::Arrangement arrangement = FlowLayout::arrange({{47, 10}, {47, 10}}, 100, 6);
    EXPECT_EQ(arrangement.positions, (QList<QPoint>{{0, 0}, {53, 0}}));
    EXPECT_EQ(arrangement.size, QSize(106, 10)) << "the reported width can pass the proposal by one spacing";
}
