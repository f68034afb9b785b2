// The speaker strip as it is painted: included spans in their speaker's colour with a white name,
// spans left out of the transcript faded with the name in the text colour, the ninth speaker blue
// again, and a timeline without spans as an empty outlined capsule without a legend.
#include "UI/SettingsWindow/TranscriptionLabDiarizationSummaryView.h"

#include <QImage>
#include <QLabel>
#include <QScrollArea>

#include <gtest/gtest.h>

#include "UI/LabViewTestWindow.h"
#include "UI/Screenshots.h"
#include "support/QtPrinters.h"

namespace {

using View = TranscriptionLabDiarizationSummaryView;
using Visualization = View::Visualization;
using Span = Visualization::Span;

// The strip of a shown summary view, painted.
struct PaintedStrip {
    // Held in device pixels, so its width can exceed the strip's width in widget units.
    QImage picture;
    // Device pixels per widget unit, measured by paint(); the 1 is just a starting value.
    double scale = 1;
    // The colour behind the capsule, needed to work out what a faded span should look like.
    QColor background;

    // Takes widget coordinates and truncates after scaling: at a scale of 2 the point (10, 11)
    // reads pixel (20, 22). The point must lie inside the strip, since QImage gives an invalid
    // colour for one outside.
    QColor at(double x, double y) const { return picture.pixelColor(int(x * scale), int(y * scale)); }
    // Whether any pixel of the strip's rows between x0 and x1 passes `test`.
    template <typename Test> bool anyBetween(double x0, double x1, Test test) const
    {
        // Scans the full height of the half-open range [x0, x1) in device pixels. One matching
        // pixel is enough, which suits thin glyph strokes but says nothing about how much of the
        // range matches.
        for (int x = int(x0 * scale); x < int(x1 * scale); ++x) {
            for (int y = 0; y < picture.height(); ++y) {
                if (test(picture.pixelColor(x, y))) {
                    return true;
                }
            }
        }
        return false;
    }
};

// Renders the strip into an image rather than reading the screen. The view must already be laid
// out in a ready window, because the scale divides by the strip's width.
PaintedStrip paint(View& view)
{
    PaintedStrip strip;
    strip.picture = view.strip()->grab().toImage();
    strip.scale = strip.picture.width() / double(view.strip()->width());
    strip.background = view.strip()->palette().color(view.strip()->backgroundRole());
    return strip;
}

QColor over(const QColor& colour, double opacity, const QColor& background)
{
    const auto mix = [&](int top, int bottom) { return int(std::lround(top * opacity + bottom * (1 - opacity))); };
    return QColor(mix(colour.red(), background.red()), mix(colour.green(), background.green()),
        mix(colour.blue(), background.blue()));
}

// Allows 14 of 255 per channel for rounding and blending. The three checks are non-fatal, so one
// bad sample reports each channel that is off.
void expectColourNear(const QColor& painted, const QColor& expected, const char* what)
{
    EXPECT_NEAR(painted.red(), expected.red(), 14)
        << what << ": " << painted.name().toStdString() << " for " << expected.name().toStdString();
    EXPECT_NEAR(painted.green(), expected.green(), 14)
        << what << ": " << painted.name().toStdString() << " for " << expected.name().toStdString();
    EXPECT_NEAR(painted.blue(), expected.blue(), 14)
        << what << ": " << painted.name().toStdString() << " for " << expected.name().toStdString();
}

// All three channels must exceed 225. A saturated blue such as (0, 122, 255) fails on red and
// green, so a coloured fill isn't taken for a white name.
bool isNearWhite(const QColor& colour)
{
    return colour.red() > 225 && colour.green() > 225 && colour.blue() > 225;
}

TEST(TranscriptionLabDiarizationSummaryViewStrip,
    AnIncludedSpanIsWholeWithAWhiteNameAndAnExcludedOneFadedWithTheTextColour)
{
    Visualization visualization;
    visualization.audioDuration = 10;
    // Two halves of a 10 s recording. Ann has both flags set and Bob has neither, so the same
    // strip shows both ways of painting.
    visualization.spans = { Span { QStringLiteral("S1"), QStringLiteral("Ann"), 0, 5, true, true },
        Span { QStringLiteral("S2"), QStringLiteral("Bob"), 5, 10, false, false } };
    visualization.targetSpeakerID = QStringLiteral("S1");
    visualization.keptAudioDuration = 5;
    auto* view = new View(visualization);
    LabViewTestWindow window(view);
    ASSERT_TRUE(window.isReady());
    const PaintedStrip strip = paint(*view);
    // Asks the view for the rectangles at the strip's real size, so the sample points below follow
    // the layout instead of assuming a window width.
    const QList<QRectF> segments = View::segmentRects(visualization, view->strip()->width(), view->strip()->height());
    ASSERT_EQ(segments.size(), 2);
    const double middle = view->strip()->height() / 2.0;
    const auto& palette = View::speakerPalette();

    // Sampled at mid height and 10 in from the segment's left edge, to hit the fill and stay clear
    // of the name in the middle.
    expectColourNear(strip.at(segments[0].left() + 10, middle), palette[0], "the included span");
    expectColourNear(strip.at(segments[1].left() + 10, middle),
        over(palette[1], View::excludedSegmentOpacity, strip.background), "the excluded span");
    EXPECT_TRUE(strip.anyBetween(segments[0].center().x() - 20, segments[0].center().x() + 20, isNearWhite))
        << "the included span's name is white";
    const QColor text = view->strip()->palette().color(QPalette::WindowText);
    // Within 40 per channel still counts as text colour, which leaves room for smoothed glyph
    // edges.
    const auto isText = [&](const QColor& colour) {
        return std::abs(colour.red() - text.red()) < 40 && std::abs(colour.green() - text.green()) < 40
            && std::abs(colour.blue() - text.blue()) < 40;
    };
    EXPECT_TRUE(strip.anyBetween(segments[1].center().x() - 20, segments[1].center().x() + 20, isText))
        << "the excluded span's name is in the text colour";
    // Covers the fill as well as the name: a fade that came out above 225 in all three channels
    // would fail here too.
    EXPECT_FALSE(strip.anyBetween(segments[1].center().x() - 20, segments[1].center().x() + 20, isNearWhite));
    EXPECT_FALSE(strip.anyBetween(segments[0].left() + 4, segments[0].left() + 20, isText)) << "the name is centred";
    EXPECT_TRUE(saveScreenshot(window.window()->grab(), QStringLiteral("lab-diarization-strip")));
}

TEST(TranscriptionLabDiarizationSummaryViewStrip, TheNinthSpeakersSegmentAndChipAreBlueAgain)
{
    Visualization visualization;
    visualization.audioDuration = 9;
    // Nine spans of one second fill the 9 s recording, each with a speaker of its own, one more
    // than the palette holds before it repeats.
    for (int n = 1; n <= 9; ++n) {
        const QString id = QStringLiteral("S%1").arg(n);
        visualization.spans << Span { id, id, double(n - 1), double(n), true, true };
    }
    auto* view = new View(visualization);
    LabViewTestWindow window(view, 900);
    ASSERT_TRUE(window.isReady());
    const PaintedStrip strip = paint(*view);
    const QList<QRectF> segments = View::segmentRects(visualization, view->strip()->width(), view->strip()->height());
    ASSERT_EQ(segments.size(), 9);
    const double middle = view->strip()->height() / 2.0;
    const auto& palette = View::speakerPalette();
    // The eighth speaker is checked next to the ninth to pin where the palette wraps: index 7 is
    // still a colour of its own and index 8 returns to 0.
    expectColourNear(strip.at(segments[7].left() + 8, middle), palette[7], "the eighth speaker");
    expectColourNear(strip.at(segments[8].left() + 8, middle), palette[0], "the ninth speaker");

    // Stops the test here if there is no legend, since the next line dereferences it.
    ASSERT_NE(view->legend(), nullptr);
    const auto chips = view->legend()->widget()->findChildren<QWidget*>(
        QStringLiteral("diarizationLegendChip"), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(chips.size(), 9);
    // Scrolls the legend to the ninth chip before that chip is grabbed.
    view->legend()->ensureWidgetVisible(chips[8]);
    const QImage chip = chips[8]->grab().toImage();
    // The chip is a picture of its own, so it gets its own scale. The dot's centre is at 8 + 8 / 2
    // = 12, which is pixel 24 at a scale of 2.
    const double chipScale = chip.width() / double(chips[8]->width());
    // the dot sits first in the chip, after 8 of padding, 8 wide and centred in the height
    const QColor dot = chip.pixelColor(int(12 * chipScale), int(chips[8]->height() / 2.0 * chipScale));
    expectColourNear(dot, palette[0], "the ninth chip's dot");
}

TEST(TranscriptionLabDiarizationSummaryViewStrip, WithoutSpansTheStripIsAnEmptyOutlinedCapsuleAndThereIsNoLegend)
{
    Visualization visualization;
    visualization.audioDuration = 4;
    auto* view = new View(visualization);
    LabViewTestWindow window(view);
    ASSERT_TRUE(window.isReady());
    EXPECT_EQ(view->strip()->height(), View::stripHeight);
    // Without spans legend() is null; the search below also rules out chips placed anywhere else
    // in the view.
    EXPECT_EQ(view->legend(), nullptr);
    EXPECT_EQ(view->findChildren<QWidget*>(QStringLiteral("diarizationLegendChip")).size(), 0);
    QStringList footer;
    for (auto* label : view->findChildren<QLabel*>(QStringLiteral("diarizationFooterText"))) {
        footer << label->text();
    }
    // Comparing the whole list shows that no target, transcript or fallback text joins the kept
    // duration, which is 0 by default.
    EXPECT_EQ(footer, QStringList { QStringLiteral("Kept 0.0s") });

    const PaintedStrip strip = paint(*view);
    const double width = view->strip()->width();
    // Sampled at half the width, far from the capsule's rounded ends, where the background would
    // show through at the corners.
    expectColourNear(strip.at(width / 2, View::stripHeight / 2.0), strip.background, "inside the empty capsule");
    const QColor outline = view->strip()->palette().color(QPalette::Mid);
    expectColourNear(strip.at(width / 2, 0), outline, "the outline along the top");
    // Row stripHeight - 1 is the last one in widget units; at a scale of 2 the sample reads the
    // first of its two device rows.
    expectColourNear(strip.at(width / 2, View::stripHeight - 1), outline, "the outline along the bottom");
}

} // namespace
