// The download wedge's outline: where it starts, which way it grows and how far.
#include "UI/Components/PieSliceShape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

// Its centre is (50, 50), and the largest circle in it has a radius of 50.
const QRectF pieSquare(0, 0, 100, 100);

// A point on the circle of radius 40 around the square's centre, `clockDegrees` clockwise on
// screen from 12 o'clock (y grows downwards).
QPointF onDial(double clockDegrees, const QRectF& rect = pieSquare)
{
    const double radians = clockDegrees * std::numbers::pi / 180.0;
    // Four fifths of the circle's radius, 40 here, keeps the test points clear of the rim, so that
    // the angle alone decides.
    const double radius = std::min(rect.width(), rect.height()) / 2.0 * 0.8;
    // The minus sign puts 0 degrees at the top: in the square, 0 gives (50, 10) and 90 gives (90,
    // 50).
    return rect.center() + QPointF(radius * std::sin(radians), -radius * std::cos(radians));
}

} // namespace

TEST(PieSliceShape, AQuarterCoversTwelveToThreeOClockOnScreen)
{
    const QPainterPath quarter = PieSliceShape { 0.25 }.path(pieSquare);
    EXPECT_TRUE(quarter.contains(onDial(10)));
    EXPECT_TRUE(quarter.contains(onDial(45)));
    EXPECT_TRUE(quarter.contains(onDial(80)));
    // not the other way round from 12, nor past 3 o'clock
    EXPECT_FALSE(quarter.contains(onDial(-45)));
    EXPECT_FALSE(quarter.contains(onDial(135)));
    EXPECT_FALSE(quarter.contains(onDial(270)));
}

TEST(PieSliceShape, TheFractionSetsHowFarItReaches)
{
    const struct {
        double progress;
        double insideUpTo; // degrees clockwise that lie inside
        double outsideFrom;
    } cases[] = {
        { 0.05, 15, 25 },
        { 0.5, 170, 190 },
        { 0.75, 260, 280 },
    };
    for (const auto& c : cases) {
        const QPainterPath wedge = PieSliceShape { c.progress }.path(pieSquare);
        // The true edges lie at 18, 180 and 270 degrees. With the offsets the points probed are 5
        // and 30, 160 and 195, 250 and 285, so none falls on an edge where rounding could decide.
        EXPECT_TRUE(wedge.contains(onDial(c.insideUpTo - 10))) << c.progress;
        EXPECT_FALSE(wedge.contains(onDial(c.outsideFrom + 5))) << c.progress;
    }
}

TEST(PieSliceShape, OutOfRangeFractionsAreKeptWithinNothingAndTheWholeDisc)
{
    for (double full : { 1.0, 1.5, std::numeric_limits<double>::infinity() }) {
        const QPainterPath disc = PieSliceShape { full }.path(pieSquare);
        // Twelve points from 5 to 335 degrees, none of them on the starting edge at 12 o'clock.
        for (double degrees = 5; degrees < 360; degrees += 30) {
            EXPECT_TRUE(disc.contains(onDial(degrees))) << full << " at " << degrees;
        }
    }
    // NaN compares false with both limits, yet it has to end up as an empty wedge like zero.
    for (double none : { 0.0, -0.5, std::numeric_limits<double>::quiet_NaN() }) {
        const QPainterPath empty = PieSliceShape { none }.path(pieSquare);
        for (double degrees = 5; degrees < 360; degrees += 30) {
            EXPECT_FALSE(empty.contains(onDial(degrees))) << none << " at " << degrees;
        }
    }
}

TEST(PieSliceShape, TheCircleIsTheLargestTheRectangleHoldsAroundItsCentre)
{
    const QRectF wide(10, 20, 200, 60);
    // The shorter side sets the diameter: 60 around the centre (110, 50), so the box runs from 80
    // to 140 across and from 20 to 80 down.
    const QRectF bounds = PieSliceShape { 1.0 }.path(wide).boundingRect();
    EXPECT_NEAR(bounds.width(), 60, 0.5);
    EXPECT_NEAR(bounds.height(), 60, 0.5);
    EXPECT_NEAR(bounds.center().x(), wide.center().x(), 0.5);
    EXPECT_NEAR(bounds.center().y(), wide.center().y(), 0.5);
}
