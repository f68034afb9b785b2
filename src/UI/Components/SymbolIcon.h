#pragma once
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

class QWidget;

// The windows name their pictures by symbol ("gearshape", "checkmark.circle.fill"); this is the one
// table from those symbol names to freedesktop icon names. An icon comes from the desktop's icon
// theme, with Adwaita as the fallback theme, and when neither has the name, from a small picture
// drawn here: a symbol never gives an empty icon, also an unknown one. Every view that shows a
// symbol asks here and adds its names to the table. Main thread (icons need the GUI application).
struct SymbolIcon {
    // The freedesktop icon name for a symbol; empty for a symbol the table does not know.
    static QString themeIconName(const QString& symbol);
    // Every symbol of the table, in table order.
    static QStringList symbols();

    // The theme's icon for the symbol, else the drawn one.
    static QIcon icon(const QString& symbol);
    // The drawn picture alone: a ring around the symbol's first letter, in the palette's text colour.
    static QIcon drawnIcon(const QString& symbol);
    // The symbol at `size` pixels, every opaque pixel painted in `tint` (a status colour). Kept in
    // the pixmap cache per symbol, tint, size and icon themes: lists paint many of the same.
    static QPixmap tinted(const QString& symbol, const QColor& tint, int size);

    // Marks a widget that shows a symbol: the symbol is kept as its "symbol" property (what it
    // shows), and its accessible name is `words`: empty for a picture that only decorates the
    // text beside it, so that a screen reader passes over it; a symbol's name is never read out.
    static void describe(QWidget* picture, const QString& symbol, const QString& words = {});

    // Makes Adwaita the fallback icon theme when the desktop names none of its own (called by icon()).
    static void useFallbackTheme();
};
