/*
 * Maps a theme's identity to the colours that the interface draws with. The raw preference text is
 * resolved to an AppTheme first, and each colour method then derives its answer from the id alone,
 * with no state kept between calls. In the colour switches the default theme mostly takes the
 * desktop's own colours, which follow light or dark appearance, while the other two themes use
 * fixed sRGB values. A new theme therefore needs a case in each switch, or it silently gets the
 * fallback after it.
 */
#include "App/AppTheme.h"

namespace {

using System = ThemeColor::System;

constexpr ThemeColor navy = ThemeColor::srgb(0, 0, 0.5);
constexpr ThemeColor electricBlue = ThemeColor::srgb(0.45, 0.78, 1.0);
constexpr ThemeColor deepSpace = ThemeColor::srgb(0.02, 0.03, 0.12);
constexpr ThemeColor windowsGray = ThemeColor::srgb(0.78, 0.78, 0.72);

} // namespace

AppTheme AppTheme::resolve(const QString& raw)
{
    return AppTheme { fromRawValue<AppThemeID>(raw).value_or(AppThemeID::current) };
}

ThemeColor AppTheme::accent() const
{
    switch (id) {
    case AppThemeID::current:
        return ThemeColor::desktop(System::orange);
    case AppThemeID::windows95:
        return navy;
    case AppThemeID::space:
        return electricBlue;
    }
    // Reached only for an id outside the enumerators; the same orange as the default theme keeps
    // the result defined.
    return ThemeColor::desktop(System::orange);
}

ThemeColor AppTheme::accentText() const
{
    return id == AppThemeID::space ? deepSpace : ThemeColor::black();
}

ThemeColor AppTheme::windowBackground() const
{
    switch (id) {
    case AppThemeID::current:
        break;
    case AppThemeID::windows95:
        return windowsGray;
    case AppThemeID::space:
        return deepSpace;
    }
    // The default theme breaks out of the switch to share this return with ids outside the
    // enumerators.
    return ThemeColor::desktop(System::windowBackground);
}

ThemeColor AppTheme::textBackground() const
{
    switch (id) {
    case AppThemeID::current:
        break;
    case AppThemeID::windows95:
        return ThemeColor::srgb(0.86, 0.86, 0.80);
    case AppThemeID::space:
        return ThemeColor::srgb(0.05, 0.07, 0.18);
    }
    return ThemeColor::desktop(System::textBackground);
}

ThemeColor AppTheme::controlBackground() const
{
    switch (id) {
    case AppThemeID::current:
        break;
    case AppThemeID::windows95:
        return ThemeColor::srgb(0.75, 0.75, 0.70);
    case AppThemeID::space:
        return ThemeColor::srgb(0.08, 0.10, 0.26);
    }
    return ThemeColor::desktop(System::controlBackground);
}

ThemeColor AppTheme::separator() const
{
    switch (id) {
    case AppThemeID::current:
        break;
    case AppThemeID::windows95:
        return ThemeColor::black(0.42);
    case AppThemeID::space:
        // These are the components of electricBlue at 0.28 opacity, written out again, so changing
        // that constant does not change the separator.
        return ThemeColor::srgb(0.45, 0.78, 1.0, 0.28);
    }
    return ThemeColor::desktop(System::separator);
}

ThemeColor AppTheme::selectedFill() const
{
    switch (id) {
    case AppThemeID::current:
        break;
    case AppThemeID::windows95:
        return ThemeColor::srgb(0, 0, 0.5, 0.18);
    case AppThemeID::space:
        return ThemeColor::srgb(0.45, 0.22, 0.90, 0.28);
    }
    // The selection colour is laid on at 0.22 opacity, which leaves the background under a
    // selected row showing through.
    return ThemeColor::desktop(System::selectedContentBackground, 0.22);
}

ThemeGradient AppTheme::contextBubbleBackground() const
{
    switch (id) {
    case AppThemeID::current:
        break;
    case AppThemeID::windows95:
        return { windowsGray, ThemeColor::srgb(0.68, 0.68, 0.63) };
    case AppThemeID::space:
        return { ThemeColor::srgb(0.02, 0.03, 0.14), ThemeColor::srgb(0.15, 0.07, 0.32) };
    }
    // Plain red, green and blue components.
    return { ThemeColor::srgb(0.10, 0.10, 0.10), ThemeColor::srgb(0.12, 0.09, 0.06) };
}
