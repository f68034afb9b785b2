#pragma once
#include "App/AppTheme.h"

#include <QColor>
#include <QList>
#include <QPalette>

// Theme colours as the widgets draw them: sRGB colours as they are, the desktop's own colours
// from the application palette, and the standard system hues.
struct ThemeColors {
    static QColor color(const ThemeColor& color);

    static QColor systemOrange() { return QColor::fromRgbF(1.0f, 0.584f, 0.0f); }
    static QColor systemRed() { return QColor::fromRgbF(1.0f, 0.231f, 0.188f); }
    static QColor systemBlue() { return QColor::fromRgbF(0.0f, 0.478f, 1.0f); }
    static QColor systemGreen() { return QColor::fromRgbF(0.204f, 0.780f, 0.349f); }

    // WCAG contrast ratio of two opaque colours (1 to 21).
    static double contrastRatio(const QColor& first, const QColor& second);
    // `color` darkened on a light background, lightened on a dark one, in its own hue, until its
    // contrast with `background` reaches `minimumRatio` (text that reads on either palette).
    static QColor readableOn(const QColor& color, const QColor& background, double minimumRatio = 4.5);
    // The shade of `fill` that white text (a prominent button's, a badge's) sits on: `fill`
    // darkened in its own hue until white keeps 4.5:1 on it.
    static QColor underWhiteText(const QColor& fill) { return readableOn(fill, QColor(Qt::white)); }
    // `color` (at its opacity) as it shows on the opaque `ground`.
    static QColor over(const QColor& color, const QColor& ground);
    // A text colour for a surface that shows each of `grounds` somewhere under the text (a
    // gradient's ends): `color` as it is where, at its opacity, it keeps `minimumRatio` on every
    // one of them; otherwise its shade on the ground it reads worst on, opaque, made lighter or
    // darker in its own hue until it keeps the ratio on all of them.
    static QColor readableOver(const QColor& color, const QList<QColor>& grounds, double minimumRatio = 4.5);
    // A text colour for the main window's surfaces under `skin`: `color` made readable (as
    // `readableOver`) on the window and base of `palette` and the skin's window and text
    // backgrounds, which the window paints under its views. The default ratio keeps a margin
    // over 4.5:1 for the 8-bit shades the text is drawn in.
    static QColor readableInSkin(
        const QColor& color, const QPalette& palette, const AppTheme& skin, double minimumRatio = 4.6);
    // The same under the skin the user chose (the "appTheme" preference, read now).
    static QColor readableInChosenSkin(const QColor& color, const QPalette& palette, double minimumRatio = 4.6);
};
