#pragma once
#include <QPainterPath>
#include <QRectF>

// The wedge of a download's progress: from the centre of a rectangle, a slice of the largest
// circle it holds, starting at 12 o'clock and growing clockwise on screen. The fraction is kept
// within 0 (nothing) and 1 (the whole disc).
struct PieSliceShape {
    double progress = 0;

    QPainterPath path(const QRectF& rect) const;
};
