#include "UI/ThemeColors.h"

#include <QGuiApplication>
#include <QPalette>

#include <cmath>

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

namespace {

double themeRelativeLuminance(const QColor& color)
{
    const auto channel = [](float value) {
        const double v = value;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

} // namespace

double ThemeColors::contrastRatio(const QColor& first, const QColor& second)
{
    const double a = themeRelativeLuminance(first);
    const double b = themeRelativeLuminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor ThemeColors::readableOn(const QColor& color, const QColor& background, double minimumRatio)
{
    const bool darkBackground = themeRelativeLuminance(background) < 0.18;
    QColor result = color.toHsl();
    for (int step = 0; step < 100 && contrastRatio(result, background) < minimumRatio; ++step) {
        const float lightness = result.lightnessF();
        const float next = darkBackground ? std::min(1.0f, lightness + 0.01f) : std::max(0.0f, lightness - 0.01f);
        result.setHslF(result.hslHueF(), result.hslSaturationF(), next);
    }
    return result.toRgb();
}
