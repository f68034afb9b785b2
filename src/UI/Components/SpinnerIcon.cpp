/*
 * Draws a three-quarter arc, turned clockwise by 30 degrees per step.
 */
#include "UI/Components/SpinnerIcon.h"

#include <QPainter>
#include <QPixmap>

QIcon SpinnerIcon::frame(int step, const QColor& color)
{
    QPixmap pixmap(32, 32);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
    // Angles count sixteenths of a degree, so step 3 starts at -90 × 16 = -1440.
    painter.drawArc(QRectF(2, 2, 12, 12), -step * (360 / steps) * 16, 270 * 16);
    return QIcon(pixmap);
}
