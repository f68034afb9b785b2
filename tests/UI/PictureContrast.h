#pragma once
// How a text or a picture reads on a window's picture: the strongest WCAG contrast of a pixel of
// an area against the area's most common colour (its background); the glyphs' or the symbol's
// core gives it.
#include "UI/Components/ContrastRatio.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>

#include <algorithm>

namespace picturecontrast {

inline double strongestOnCommonest(const QImage& picture, const QRect& area)
{
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            ++counts[picture.pixel(x, y)];
        }
    }
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        best = std::max(best, ContrastRatio::between(QColor(it.key()), QColor(background)));
    }
    return best;
}

inline double strongestOnCommonest(const QImage& picture)
{
    return strongestOnCommonest(picture, picture.rect());
}

} // namespace picturecontrast
