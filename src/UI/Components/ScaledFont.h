#pragma once
#include <QFont>
#include <QWidget>

// The reference widget's font at `scale` times its size, with the given weight: the relative text
// sizes of the meeting document's views.
inline QFont scaledFont(const QWidget* reference, double scale, QFont::Weight weight = QFont::Normal)
{
    QFont font = reference->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setWeight(weight);
    return font;
}
