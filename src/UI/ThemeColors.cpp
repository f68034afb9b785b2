/*
 * Turns theme colour descriptions into concrete colours and shifts text colours until they read on
 * their backgrounds. The readability functions build on each other: readableInChosenSkin() looks
 * up the skin, readableInSkin() gathers the surfaces, and readableOver() measures the colour on
 * each of them and lets readableOn() move it. Nothing is cached, so a result reflects the palette
 * and preference at the time of the call.
 */
#include "UI/ThemeColors.h"

#include "App/AppSettings.h"
#include "Support/UserDefaults.h"
#include "UI/Components/ContrastRatio.h"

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
    // The opacity multiplies the alpha already there: a palette colour with alpha 0.8 and opacity
    // 0.5 ends at 0.4.
    result.setAlphaF(float(result.alphaF() * color.opacity));
    return result;
}

double ThemeColors::contrastRatio(const QColor& first, const QColor& second)
{
    return ContrastRatio::between(first, second);
}

QColor ThemeColors::readableOn(const QColor& color, const QColor& background, double minimumRatio)
{
    // Around luminance 0.18 black and white contrast about equally (1.05 / 0.23 and 0.23 / 0.05
    // are both near 4.6), so the shade moves towards the end that offers more contrast.
    const bool darkBackground = ContrastRatio::relativeLuminance(background) < 0.18;
    QColor result = color.toHsl();
    // A hundred steps of 0.01 span the whole lightness range, so the loop ends even when the ratio
    // cannot be reached; the result is then about black or white. Any step also makes the colour
    // opaque, as setHslF() resets alpha.
    for (int step = 0; step < 100 && contrastRatio(result, background) < minimumRatio; ++step) {
        const float lightness = result.lightnessF();
        const float next = darkBackground ? std::min(1.0f, lightness + 0.01f) : std::max(0.0f, lightness - 0.01f);
        result.setHslF(result.hslHueF(), result.hslSaturationF(), next);
    }
    return result.toRgb();
}

QColor ThemeColors::over(const QColor& color, const QColor& ground)
{
    const float a = color.alphaF();
    return QColor::fromRgbF(color.redF() * a + ground.redF() * (1 - a), color.greenF() * a + ground.greenF() * (1 - a),
        color.blueF() * a + ground.blueF() * (1 - a));
}

QColor ThemeColors::readableOver(const QColor& color, const QList<QColor>& grounds, double minimumRatio)
{
    if (grounds.isEmpty()) {
        return color;
    }
    const auto worst = [&](const QColor& shade, bool composite) {
        qsizetype index = 0;
        // Above the highest possible ratio of 21, so the first ground always replaces it.
        double lowest = 22;
        for (qsizetype i = 0; i < grounds.size(); ++i) {
            const double ratio = contrastRatio(composite ? over(shade, grounds.at(i)) : shade, grounds.at(i));
            if (ratio < lowest) {
                lowest = ratio;
                index = i;
            }
        }
        return std::pair { index, lowest };
    };
    if (worst(color, true).second >= minimumRatio) {
        return color;
    }
    // From here on the shade is opaque, which is why the passes below measure it without
    // compositing.
    QColor shade = over(color, grounds.at(worst(color, true).first));
    // each pass moves the shade away from the ground it reads worst on; grounds of one lightness
    // (a surface's gradient) need one pass
    for (qsizetype pass = 0; pass < grounds.size(); ++pass) {
        const auto [index, lowest] = worst(shade, false);
        if (lowest >= minimumRatio) {
            break;
        }
        shade = readableOn(shade, grounds.at(index), minimumRatio);
    }
    return shade;
}

QColor ThemeColors::readableInSkin(
    const QColor& color, const QPalette& palette, const AppTheme& skin, double minimumRatio)
{
    return readableOver(color,
        { palette.color(QPalette::Window), palette.color(QPalette::Base), ThemeColors::color(skin.windowBackground()),
            ThemeColors::color(skin.textBackground()) },
        minimumRatio);
}

// The skin falls back to "current" when no preference is stored.
QColor ThemeColors::readableInChosenSkin(const QColor& color, const QPalette& palette, double minimumRatio)
{
    const AppTheme skin = AppTheme::resolve(
        UserDefaults::standard()->string(AppSettings::Keys::appTheme).value_or(QStringLiteral("current")));
    return readableInSkin(color, palette, skin, minimumRatio);
}
