#pragma once
#include <QImage>
#include <QList>

#include <utility>
#include <vector>

// Horizontal strips of an image of text that can be read one by one. A cut runs along a row that
// holds nothing but the row's background and rulings (the gap between two lines of text, crossed
// by a window border or a scrollbar), so no glyph is cut; where no such row lies near a cut's
// place, along the row with the least ink there (between lines set too tightly for a gap).
class TextImageStrips {
public:
    // A pixel is background when its grey level lies within this many steps of the row's most
    // common one; two pixels one above the other are of one level within it too.
    static constexpr int blankRowTolerance = 8;
    // A pixel inside a vertical stretch of one level at least this many rows high is part of a
    // ruling (a border, a scrollbar, the edge of a panel), taller than any glyph's stroke.
    static constexpr int rulingMinimumHeight = 96;

    // Row ranges [top, bottom) that cover an 8-bit grey image from top to bottom: as many as
    // `maxStrips`, none lower than `minimumHeight` (an image lower than two of them stays whole).
    // Each cut lies within half a strip of its even share of the height, in the run of rows of
    // least ink there (blank rows when there are any; the highest such run, nearest the share
    // among equals): in its middle, or nearest the share when the run is higher than that half
    // strip. So no strip is taller than twice its share.
    static QList<std::pair<int, int>> rows(const QImage& gray, int maxStrips, int minimumHeight);

    // Per row, how many of its pixels are ink: neither background nor part of a ruling.
    // Empty for an image that is not 8-bit grey.
    static std::vector<int> inkPerRow(const QImage& gray);
};
