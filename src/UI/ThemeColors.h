#pragma once
#include "App/AppTheme.h"

#include <QColor>

// Theme colours as the widgets draw them: sRGB colours as they are, the desktop's own colours
// from the application palette, and the standard system hues.
struct ThemeColors {
    static QColor color(const ThemeColor& color);

    static QColor systemOrange() { return QColor::fromRgbF(1.0f, 0.584f, 0.0f); }
    static QColor systemRed() { return QColor::fromRgbF(1.0f, 0.231f, 0.188f); }
    static QColor systemBlue() { return QColor::fromRgbF(0.0f, 0.478f, 1.0f); }
    static QColor systemGreen() { return QColor::fromRgbF(0.204f, 0.780f, 0.349f); }
};
