// Where an image of text is cut into strips: synthetic grey images with dark bands for lines,
// crossed by rulings (a border, a scrollbar) and specks as real captures are.
#include "Plugins/TesseractTextRecognizer/TextImageStrips.h"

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
            // text is not solid: dark pixels among light ones, never the same column for long
            uchar* row = image.scanLine(y);
            for (int x = y % 3; x < image.width(); x += 3) {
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
        lines.append({ top, top + 30 });
    }
    return lines;
}

void expectCoverWithoutCuttingText(
    const QList<std::pair<int, int>>& strips, int height, const QList<std::pair<int, int>>& text)
{
    ASSERT_FALSE(strips.isEmpty());
    EXPECT_EQ(strips.first().first, 0);
    EXPECT_EQ(strips.last().second, height);
    for (qsizetype i = 1; i < strips.size(); ++i) {
        EXPECT_EQ(strips[i].first, strips[i - 1].second) << "strips follow each other";
        const int cut = strips[i].first;
        for (const auto& [top, bottom] : text) {
            EXPECT_FALSE(cut > top && cut < bottom)
                << "cut at " << cut << " through the line " << top << ".." << bottom;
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
    const QList<std::pair<int, int>> text { { 20, 297 }, { 300, 352 }, { 368, 580 } };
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
        { "lower than two minimum strips", bands(399, evenLines(399)), 4, 200 },
        { "one strip asked for", bands(1000, evenLines(1000)), 1, 200 },
        { "not a grey image", bands(1000, evenLines(1000)).convertToFormat(QImage::Format_RGB32), 4, 200 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto strips = TextImageStrips::rows(c.image, c.maxStrips, c.minimumHeight);
        ASSERT_EQ(strips.size(), 1);
        EXPECT_EQ(strips.first(), std::make_pair(0, c.image.height()));
    }
}

TEST(TextImageStrips, ARowIsBlankWithinTheToleranceOnly)
{
    // two strips of 600 rows, share at 300: a high gap there whose rows carry a faint shade, and a
    // low clean gap further off; the high gap wins while its shade is background
    const QList<std::pair<int, int>> text { { 0, 290 }, { 310, 380 }, { 384, 600 } };
    QImage image = bands(600, text);
    for (int y = 290; y < 310; ++y) {
        image.scanLine(y)[7] = uchar(255 - TextImageStrips::blankRowTolerance);
    }
    EXPECT_EQ(TextImageStrips::rows(image, 2, 200).first().second, 300);
    for (int y = 290; y < 310; ++y) {
        image.scanLine(y)[7] = uchar(255 - TextImageStrips::blankRowTolerance - 1);
    }
    EXPECT_EQ(TextImageStrips::rows(image, 2, 200).first().second, 382);
}

TEST(TextImageStrips, InkPerRowLeavesOutBackgroundAndRulings)
{
    struct Case {
        const char* name;
        int strokeHeight; // a vertical stroke in column 50 from row 100
        int expectedInk; // in each row of the stroke
    };
    const Case cases[] = {
        { "lower than a ruling: ink (the stem of a large glyph)", TextImageStrips::rulingMinimumHeight - 1, 1 },
        { "as high as a ruling: none", TextImageStrips::rulingMinimumHeight, 0 },
        { "the whole height: none (a border)", 300, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image(120, 400, QImage::Format_Grayscale8);
        // a light background that is not white, and a two-pixel scrollbar track at the right edge
        image.fill(230);
        for (int y = 0; y < image.height(); ++y) {
            image.scanLine(y)[118] = 180;
            image.scanLine(y)[119] = 180;
        }
        for (int y = 100; y < std::min(100 + c.strokeHeight, image.height()); ++y) {
            image.scanLine(y)[50] = 30;
        }
        const std::vector<int> ink = TextImageStrips::inkPerRow(image);
        ASSERT_EQ(ink.size(), std::size_t(image.height()));
        EXPECT_EQ(ink[0], 0);
        EXPECT_EQ(ink[100], c.expectedInk);
        EXPECT_EQ(ink[std::size_t(100 + c.strokeHeight - 1)], c.expectedInk);
        EXPECT_EQ(ink[399], 0);
    }
    EXPECT_TRUE(TextImageStrips::inkPerRow(bands(100, {}).convertToFormat(QImage::Format_RGB32)).empty());
    const std::vector<int> text = TextImageStrips::inkPerRow(bands(100, { { 10, 40 } }));
    EXPECT_EQ(text[9], 0);
    EXPECT_EQ(text[10], 40) << "every third pixel of a 120-pixel row";
}

namespace {

// A vertical line `width` pixels wide of grey `level` over the whole height from column `left`.
QImage withRuling(QImage image, int left, int width, uchar level)
{
    for (int y = 0; y < image.height(); ++y) {
        std::fill_n(image.scanLine(y) + left, width, level);
    }
    return image;
}

// One dark speck in every row, each in another column (never the last, where a border runs): no
// row is blank.
QImage withSpecks(QImage image)
{
    for (int y = 0; y < image.height(); ++y) {
        image.scanLine(y)[(y * 37) % (image.width() - 1)] = 0;
    }
    return image;
}

// A scrollbar at the right edge: a track with a darker thumb from row 300 to row 520.
QImage withScrollbar(QImage image)
{
    image = withRuling(std::move(image), image.width() - 12, 12, 210);
    for (int y = 300; y < 520; ++y) {
        std::fill_n(image.scanLine(y) + image.width() - 10, 8, 140);
    }
    return image;
}

} // namespace

TEST(TextImageStrips, CutsPagesWithoutABlankRowBetweenTheirLines)
{
    struct Case {
        const char* name;
        QImage image;
        QList<std::pair<int, int>> text;
        bool cutsInGaps; // every cut in the middle of a gap between lines
    };
    const auto lines = evenLines(1000);
    const Case cases[] = {
        { "a 1-pixel border down the page", withRuling(bands(1000, lines), 119, 1, 0), lines, true },
        { "a border on each side", withRuling(withRuling(bands(1000, lines), 0, 1, 90), 119, 1, 90), lines, true },
        { "a scrollbar with its thumb", withScrollbar(bands(1000, lines)), lines, true },
        { "a speck in every row", withSpecks(bands(1000, lines)), lines, true },
        { "a border and a speck in every row", withSpecks(withRuling(bands(1000, lines), 119, 1, 0)), lines, true },
        // nothing to choose: the cuts still come, at bounded heights
        { "text from top to bottom", bands(1000, { { 0, 1000 } }), {}, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto strips = TextImageStrips::rows(c.image, 4, 200);
        ASSERT_EQ(strips.size(), 4);
        expectCoverWithoutCuttingText(strips, 1000, c.text);
        for (qsizetype i = 0; i < strips.size(); ++i) {
            const int height = strips[i].second - strips[i].first;
            EXPECT_GE(height, 200);
            EXPECT_LE(height, 2 * 250) << "no strip taller than twice its share";
            if (c.cutsInGaps && i > 0) {
                EXPECT_EQ(strips[i].first % 50, 0) << strips[i].first;
            }
        }
    }
}

TEST(TextImageStrips, AShareWithoutAGapNearbyIsCutWhereTheLeastInkIs)
{
    // text from 0 to 480 and from 500 to 1000 with one thin line inside each block, set tight:
    // the cuts near 250 and 750 take those thin lines, the one near 500 the only gap
    QImage image = bands(1000, { { 0, 480 }, { 500, 1000 } });
    for (const int y : { 231, 232, 771 }) {
        std::fill_n(image.scanLine(y), image.width(), uchar(255));
        image.scanLine(y)[(y * 7) % image.width()] = 20;
    }
    const auto strips = TextImageStrips::rows(image, 4, 200);
    EXPECT_EQ(strips, (QList<std::pair<int, int>> { { 0, 232 }, { 232, 490 }, { 490, 771 }, { 771, 1000 } }));
}
