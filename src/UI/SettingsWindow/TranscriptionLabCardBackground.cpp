/*
 * Paints a card's rounded backdrop in palette colours, multiplying the button colour's own alpha
 * by the card's opacity, so 0.5 on an opaque colour gives half transparency.
 */
#include "UI/SettingsWindow/TranscriptionLabCardBackground.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

QColor TranscriptionLabCardBackground::fill(const QWidget& card, double fillOpacity)
{
    QColor color = card.palette().color(QPalette::Button);
    color.setAlphaF(float(color.alphaF() * fillOpacity));
    return color;
}

void TranscriptionLabCardBackground::paint(QWidget& card, double fillOpacity, bool bordered, double radius)
{
    QPainter painter(&card);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-px outline on pixel centres, so it stays sharp and inside
    // the widget.
    const QRectF frame = QRectF(card.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(frame, radius, radius);
    painter.fillPath(path, fill(card, fillOpacity));
    if (bordered) {
        painter.setPen(QPen(card.palette().color(QPalette::Mid), 1));
        painter.drawPath(path);
    }
}
