#include "UI/ThemeColors.h"

#include <QGuiApplication>
#include <QPalette>

QColor ThemeColors::color(const ThemeColor& color)
{
    QColor result;
    const QPalette palette = QGuiApplication::palette();
    switch (color.system) {
    case ThemeColor::System::none:
        result = QColor::fromRgbF(float(color.red), float(color.green), float(color.blue));
        break;
    case ThemeColor::System::orange:
        result = systemOrange();
        break;
    case ThemeColor::System::windowBackground:
        result = palette.color(QPalette::Window);
        break;
    case ThemeColor::System::textBackground:
        result = palette.color(QPalette::Base);
        break;
    case ThemeColor::System::controlBackground:
        result = palette.color(QPalette::Button);
        break;
    case ThemeColor::System::separator:
        result = palette.color(QPalette::Mid);
        break;
    case ThemeColor::System::selectedContentBackground:
        result = palette.color(QPalette::Highlight);
        break;
    }
    result.setAlphaF(float(result.alphaF() * color.opacity));
    return result;
}
