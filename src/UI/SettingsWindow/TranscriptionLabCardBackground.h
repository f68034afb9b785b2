#pragma once
#include <QColor>

class QWidget;

// The backdrop of the lab's cards: a rounded rectangle (radius 10) across the whole widget,
// filled with the control background at the card's opacity and, for most cards, outlined with a
// 1-px separator line. Call from the card's paintEvent.
struct TranscriptionLabCardBackground {
    static constexpr double cornerRadius = 10;

    static void paint(QWidget& card, double fillOpacity, bool bordered, double radius = cornerRadius);
    // The fill of a card on this widget's palette.
    static QColor fill(const QWidget& card, double fillOpacity);
};
