#pragma once
#include <QImage>
#include <QList>

#include <utility>

// Horizontal strips of an image of text that can be read one by one: each cut runs along rows of
// a single colour (the gaps between lines of text), so no glyph is cut.
class TextImageStrips {
public:
    // A row is blank when its grey levels lie within this many steps of each other.
    static constexpr int blankRowTolerance = 8;

    // Row ranges [top, bottom) that cover an 8-bit grey image from top to bottom: at most
    // `maxStrips`, none lower than `minimumHeight` (an image lower than two of them stays whole).
    // Each cut lies in the middle of the highest run of blank rows within half a strip of its
    // even share of the height, nearest that share among equals; a share without blank rows
    // nearby gets no cut.
    static QList<std::pair<int, int>> rows(const QImage& gray, int maxStrips, int minimumHeight);
};
