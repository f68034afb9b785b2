#pragma once
#include <QApplication>
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QWidget>

// The text styles of the settings window, in pixels of the desktop's own font: body 13, callout 12,
// subheadline 11, caption 10, caption 2 10, title 3 20, and the header title 28; with the secondary
// colour for notes and the standard red for errors.
struct SettingsFonts {
    static QFont sized(int pixels, QFont::Weight weight = QFont::Normal)
    {
        QFont font = QApplication::font();
        font.setPixelSize(pixels);
        font.setWeight(weight);
        return font;
    }
    static QFont body(QFont::Weight weight = QFont::Normal) { return sized(13, weight); }
    static QFont callout() { return sized(12); }
    static QFont subheadline(QFont::Weight weight = QFont::Normal) { return sized(11, weight); }
    static QFont caption(QFont::Weight weight = QFont::Normal) { return sized(10, weight); }
    static QFont caption2() { return sized(10); }
    static QFont title3(QFont::Weight weight = QFont::Normal) { return sized(20, weight); }
    static QFont headerTitle() { return sized(28, QFont::DemiBold); }

    // Text in the secondary style: the surrounding text colour at 60 % (again after a theme change).
    static void makeSecondary(QWidget* widget)
    {
        QPalette palette = widget->palette();
        const QWidget* parent = widget->parentWidget();
        QColor text = parent != nullptr ? parent->palette().color(QPalette::WindowText)
                                        : QApplication::palette().color(QPalette::WindowText);
        text.setAlphaF(0.6f);
        palette.setColor(QPalette::WindowText, text);
        widget->setPalette(palette);
    }
    static void makeColored(QWidget* widget, const QColor& color)
    {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::WindowText, color);
        palette.setColor(QPalette::ButtonText, color);
        widget->setPalette(palette);
    }
};
