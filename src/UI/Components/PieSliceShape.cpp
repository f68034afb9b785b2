#include "UI/Components/PieSliceShape.h"

#include <algorithm>
#include <cmath>

QPainterPath PieSliceShape::path(const QRectF& rect) const
{
    const double fraction = std::isnan(progress) ? 0.0 : std::clamp(progress, 0.0, 1.0);
    const QPointF centre = rect.center();
    const double radius = std::min(rect.width(), rect.height()) / 2.0;
    const QRectF circle(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    QPainterPath path;
    path.moveTo(centre);
    // Qt counts angles counter-clockwise on screen from 3 o'clock: 12 o'clock is 90 degrees, and a
    // negative sweep turns clockwise
    path.arcTo(circle, 90.0, -fraction * 360.0);
    path.closeSubpath();
    return path;
}
