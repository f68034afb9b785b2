// Where an image of text is cut into strips: synthetic grey images with dark bands for lines.
#include "Platform/Linux/TextImageStrips.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace {

// A white image `height` rows high with dark bands over the given row ranges.
QImage bands(int height, const QList<std::pair<int, int>>& dark)
{
    QImage image(120, height, QImage::Format_Grayscale8);
    image.fill(255);
    for (const auto& [top, bottom] : dark) {
        for (int y = top; y < bottom; ++y) {
            // text is not solid: dark pixels among light ones
            uchar* row = image.scanLine(y);
            for (int x = 0; x < image.width(); x += 3) {
                row[x] = 20;
            }
        }
    }
    return image;
}

// Lines of text 30 rows high every 50 rows, from row 10.
QList<std::pair<int, int>> evenLines(int height)
{
    QList<std::pair<int, int>> lines;
    for (int top = 10; top + 30 <= height; top += 50) {
        lines.append({top, top + 30});
    }
    return lines;
}

void expectCoverWithoutCuttingText(const QList<std::pair<int, int>>& strips, int height, const QList<std::pair<int, int>>& text)
{
    ASSERT_FALSE(strips.isEmpty());
    EXPECT_EQ(strips.first().first, 0);
    EXPECT_EQ(strips.last().second, height);
    for (qsizetype i = 1; i < strips.size(); ++i) {
        EXPECT_EQ(strips[i].first, strips[i - 1].second) << "strips follow each other";
        const int cut = strips[i].first;
        for (const auto& [top, bottom] : text) {
            EXPECT_FALSE(cut > top && cut < bottom) << "cut at " << cut << " through the line " << top << ".." << bottom;
        }
    }
}

} // namespace

TEST(TextImageStrips, CutsAnEvenPageIntoAsManyStripsBetweenItsLines)
{
    const auto text = evenLines(1000);
    const QImage image = bands(1000, text);
    const auto strips = TextImageStrips::rows(image, 4, 200);
    ASSERT_EQ(strips.size(), 4);
    expectCoverWithoutCuttingText(strips, 1000, text);
    // each cut in the middle of a gap (gaps run from 40 to 60, 90 to 110, ...)
    for (qsizetype i = 1; i < strips.size(); ++i) {
        EXPECT_EQ(strips[i].first % 50, 0) << strips[i].first;
    }
}

TEST(TextImageStrips, TakesTheHighestGapWithinReachOverANarrowOneAtTheShare)
{
    // two strips of a 600-row image: the share is row 300; a 3-row gap lies there (as between
    // the dot and the stem of an i), a 16-row gap between two lines lies at 352..368
    const QList<std::pair<int, int>> text{{20, 297}, {300, 352}, {368, 580}};
    const auto strips = TextImageStrips::rows(bands(600, text), 2, 200);
    ASSERT_EQ(strips.size(), 2);
    EXPECT_EQ(strips[0], std::make_pair(0, 360));
    expectCoverWithoutCuttingText(strips, 600, text);
}

TEST(TextImageStrips, LeavesWholeWhatCannotBeCut)
{
    struct Case {
        const char* name;
        QImage image;
        int maxStrips;
        int minimumHeight;
    };
    const Case cases[] = {
        {"lower than two minimum strips", bands(399, evenLines(399)), 4, 200},
        {"one strip asked for", bands(1000, evenLines(1000)), 1, 200},
        {"no blank row anywhere", bands(1000, {{0, 1000}}), 4, 200},
        {"not a grey image", bands(1000, evenLines(1000)).convertToFormat(QImage::Format_RGB32), 4, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto strips = TextImageStrips::rows(c.image, c.maxStrips, c.minimumHeight);
        ASSERT_EQ(strips.size(), 1);
        EXPECT_EQ(strips.first(), std::make_pair(0, c.image.height()));
    }
    // a share without a gap within half a strip gets no cut; the others still do
    const QList<std::pair<int, int>> text{{0, 480}, {500, 1000}};
    const auto strips = TextImageStrips::rows(bands(1000, text), 4, 200);
    EXPECT_EQ(strips, (QList<std::pair<int, int>>{{0, 490}, {490, 1000}}));
}

TEST(TextImageStrips, ARowIsBlankWithinTheToleranceOnly)
{
    // two text blocks; the gap rows between them carry a faint shade, then a single darker pixel
    QImage image = bands(600, {{0, 290}, {310, 600}});
    for (int y = 290; y < 310; ++y) {
        image.scanLine(y)[7] = uchar(255 - TextImageStrips::blankRowTolerance);
    }
    EXPECT_EQ(TextImageStrips::rows(image, 2, 200).size(), 2);
    for (int y = 290; y < 310; ++y) {
        image.scanLine(y)[7] = uchar(255 - TextImageStrips::blankRowTolerance - 1);
    }
    EXPECT_EQ(TextImageStrips::rows(image, 2, 200).size(), 1);
}
