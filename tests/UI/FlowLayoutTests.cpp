/*
 * Checks how a flow layout breaks items into rows, first through the static FlowLayout::arrange,
 * then through a layout object that holds stand-alone items. The arrange tests pass sizes, a width
 * and a spacing, and compare the positions and the reported size with numbers worked out by hand.
 * The last test turns on shrinking, calls setGeometry and reads back the rectangle each item was
 * given.
 */
#include "UI/Components/FlowLayout.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// As infinity, no sum of item widths is ever greater than it, so nothing wraps.
constexpr qreal unbounded = std::numeric_limits<qreal>::infinity();

// A shown item of a given size hint and minimum that keeps the rectangle it is given.
class SizedItem : public QLayoutItem {
public:
    SizedItem(QSize hint, QSize least)
        : hint_(hint)
        , least_(least)
    {
    }
    QSize sizeHint() const override { return hint_; }
    QSize minimumSize() const override { return least_; }
    QSize maximumSize() const override { return hint_; }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool isEmpty() const override { return false; }
    void setGeometry(const QRect& rect) override { at_ = rect; }
    QRect geometry() const override { return at_; }

private:
    QSize hint_;
    QSize least_;
    QRect at_;
};

} // namespace

TEST(FlowLayout, ArrangeWrapsOnlyWhenTheNextItemWouldPassTheWidth)
{
    struct Case {
        const char* name;
        QList<QSize> sizes;
        qreal width;
        QList<QPoint> positions;
        QSize size;
    };
    // An item starts one spacing after the one before it, here 50 + 6 = 56. Each item in a row
    // adds its width and one spacing to the reported width, 56 + 44 + 6 = 106, but the height has
    // spacing only between rows: 20 + 6 + 20 = 46.
    const Case cases[] = {
        { "both fit: 56 + 44 is not over 100", { { 50, 20 }, { 44, 20 } }, 100, { { 0, 0 }, { 56, 0 } }, { 106, 20 } },
        { "the second wraps: 56 + 45 is over 100", { { 50, 20 }, { 45, 20 } }, 100, { { 0, 0 }, { 0, 26 } },
            { 56, 46 } },
        { "the trailing spacing counts in the width", { { 50, 10 }, { 30, 10 } }, 200, { { 0, 0 }, { 56, 0 } },
            { 92, 10 } },
        { "an oversize first item stays at the origin", { { 150, 12 }, { 10, 12 } }, 100, { { 0, 0 }, { 0, 18 } },
            { 156, 30 } },
        { "an oversize later item gets a row of its own", { { 10, 12 }, { 150, 12 }, { 10, 12 } }, 100,
            { { 0, 0 }, { 0, 18 }, { 0, 36 } }, { 156, 48 } },
        { "no items", {}, 100, {}, { 0, 0 } },
        { "no width: one row, one spacing per item", { { 50, 10 }, { 30, 10 }, { 500, 10 } }, unbounded,
            { { 0, 0 }, { 56, 0 }, { 92, 0 } }, { 598, 10 } },
    };
    for (const Case& c : cases) {
        const FlowLayout::Arrangement arrangement = FlowLayout::arrange(c.sizes, c.width, 6);
        EXPECT_EQ(arrangement.positions, c.positions) << c.name;
        EXPECT_EQ(arrangement.size, c.size) << c.name;
    }
}

TEST(FlowLayout, EachRowIsAsTallAsItsTallestItemAndShorterOnesSitAtItsTop)
{
    // The third item would end at 88 + 40 = 128, over 90, so it wraps. The first row is 30 high,
    // which puts the second at 30 + 4 = 34 and the bottom at 34 + 20 = 54.
    const FlowLayout::Arrangement arrangement
        = FlowLayout::arrange({ { 40, 10 }, { 40, 30 }, { 40, 20 }, { 40, 5 } }, 90, 4);
    EXPECT_EQ(arrangement.positions, (QList<QPoint> { { 0, 0 }, { 44, 0 }, { 0, 34 }, { 44, 34 } }));
    EXPECT_EQ(arrangement.size, QSize(88, 54));
}

TEST(FlowLayout, ARowMayFillTheWidthExactly)
{
    // The second item ends at 53 + 47 = 100, equal to the width, and stays on the row.
    const FlowLayout::Arrangement arrangement = FlowLayout::arrange({ { 47, 10 }, { 47, 10 } }, 100, 6);
    EXPECT_EQ(arrangement.positions, (QList<QPoint> { { 0, 0 }, { 53, 0 } }));
    EXPECT_EQ(arrangement.size, QSize(106, 10)) << "the reported width can pass the proposal by one spacing";
}

TEST(FlowLayout, ShrinkingWideItemsCutsThemToTheWidthNotBelowTheirMinimumAndCentresEachRow)
{
    // a title that may shorten (no minimum width), a badge that may not, and a short tall one
    auto* title = new SizedItem({ 150, 12 }, { 0, 12 });
    auto* badge = new SizedItem({ 30, 10 }, { 30, 10 });
    auto* tall = new SizedItem({ 20, 20 }, { 20, 20 });
    FlowLayout flow(6);
    // By QLayout's convention the layout owns the items added to it, so the test does not delete
    // them.
    flow.addItem(title);
    flow.addItem(badge);
    flow.addItem(tall);
    EXPECT_EQ(flow.minimumSize(), QSize(0, 0)) << "off by default: any width will do";

    flow.setShrinksWideItems(true);
    EXPECT_EQ(flow.minimumSize(), QSize(30, 20)) << "the widest minimum";
    // The title's row ends at 5 + 12, so the next starts at 5 + 18 = 23. The badge, 10 high in a
    // row of 20, moves down by 5.
    flow.setGeometry(QRect(10, 5, 100, 200));
    EXPECT_EQ(title->geometry(), QRect(10, 5, 100, 12)) << "cut to the width, alone on its row";
    EXPECT_EQ(badge->geometry(), QRect(10, 5 + 18 + 5, 30, 10)) << "centred in the 20-high row it shares";
    EXPECT_EQ(tall->geometry(), QRect(10 + 36, 5 + 18, 20, 20));
    EXPECT_EQ(flow.heightForWidth(100), 12 + 6 + 20);

    // narrower than the badge: the badge keeps its minimum
    flow.setGeometry(QRect(0, 0, 25, 200));
    EXPECT_EQ(title->geometry().width(), 25);
    EXPECT_EQ(badge->geometry().width(), 30);
}
