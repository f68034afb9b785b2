/*
 * Pins what each theme looks like and how a stored identifier leads to it. A raw value goes
 * through AppTheme::resolve to a theme, whose colour methods are then compared one by one. The
 * current theme answers mostly with desktop colour roles, while the other two answer with fixed
 * sRGB values. Text that is no raw value falls back to the current theme, so resolving still
 * yields a usable one.
 */
#include "App/AppTheme.h"

#include <gtest/gtest.h>

namespace {

using System = ThemeColor::System;

// Alpha is left at 1 unless given, so the three-number colours below are expected to be fully
// opaque.
ThemeColor srgb(double r, double g, double b, double a = 1)
{
    return ThemeColor::srgb(r, g, b, a);
}

} // namespace

TEST(AppTheme, IdentifiersNamesAndOrder)
{
    const std::array<AppThemeID, 3> order { AppThemeID::current, AppThemeID::windows95, AppThemeID::space };
    EXPECT_EQ(allCases<AppThemeID>(), order);
    // The raw value is what resolve accepts; the name and subtitle are display text and may be
    // worded differently, as "current" and "Default" show.
    struct Row {
        AppThemeID id;
        const char* raw;
        const char* name;
        const char* subtitle;
    };
    for (const Row& row :
        { Row { AppThemeID::current, "current", "Default", "The current Vornt Saffel skin." },
            Row { AppThemeID::windows95, "windows95", "Windows 95",
                "Classic gray chrome, navy accents, and square edges." },
            Row { AppThemeID::space, "space", "Space", "Deep starfield panels with electric blue-violet accents." } }) {
        EXPECT_EQ(rawValue(row.id), QLatin1String(row.raw));
        EXPECT_EQ(AppThemeIDs::id(row.id), QLatin1String(row.raw));
        EXPECT_EQ(AppThemeIDs::displayName(row.id), QLatin1String(row.name));
        EXPECT_EQ(AppThemeIDs::subtitle(row.id), QLatin1String(row.subtitle));
        EXPECT_EQ(AppTheme::resolve(QLatin1String(row.raw)).id, row.id);
    }
}

TEST(AppTheme, AnythingButARawValueResolvesToCurrent)
{
    // Display names are not accepted in place of raw values: "Windows 95" and "Space" fall back
    // just as the unknown "dark" does, and a leading space is not trimmed.
    for (const QString& text : { QString(), QStringLiteral("Windows 95"), QStringLiteral("Space"),
             QStringLiteral("windows 95"), QStringLiteral("dark"), QStringLiteral(" space") }) {
        EXPECT_EQ(AppTheme::resolve(text).id, AppThemeID::current) << text.toStdString();
    }
}

TEST(AppTheme, OnlyWindows95UsesDarkText)
{
    EXPECT_FALSE(AppTheme { AppThemeID::current }.usesDarkText());
    EXPECT_TRUE(AppTheme { AppThemeID::windows95 }.usesDarkText());
    EXPECT_FALSE(AppTheme { AppThemeID::space }.usesDarkText());
}

// Most expectations name a desktop role instead of numbers, so they hold whatever palette the
// desktop uses. The accent text and the bubble gradient are the fixed exceptions.
TEST(AppTheme, CurrentFollowsTheDesktopColours)
{
    const AppTheme theme { AppThemeID::current };
    EXPECT_EQ(theme.accent(), ThemeColor::desktop(System::orange));
    EXPECT_EQ(theme.accentText(), ThemeColor::black());
    EXPECT_EQ(theme.windowBackground(), ThemeColor::desktop(System::windowBackground));
    EXPECT_EQ(theme.textBackground(), ThemeColor::desktop(System::textBackground));
    EXPECT_EQ(theme.controlBackground(), ThemeColor::desktop(System::controlBackground));
    EXPECT_EQ(theme.separator(), ThemeColor::desktop(System::separator));
    EXPECT_EQ(theme.selectedFill(), ThemeColor::desktop(System::selectedContentBackground, 0.22));
    EXPECT_EQ(theme.contextBubbleBackground(), (ThemeGradient { srgb(0.10, 0.10, 0.10), srgb(0.12, 0.09, 0.06) }));
}

TEST(AppTheme, Windows95Colours)
{
    const AppTheme theme { AppThemeID::windows95 };
    EXPECT_EQ(theme.accent(), srgb(0, 0, 0.5));
    EXPECT_EQ(theme.accentText(), srgb(0, 0, 0));
    EXPECT_EQ(theme.windowBackground(), srgb(0.78, 0.78, 0.72));
    EXPECT_EQ(theme.textBackground(), srgb(0.86, 0.86, 0.80));
    EXPECT_EQ(theme.controlBackground(), srgb(0.75, 0.75, 0.70));
    EXPECT_EQ(theme.separator(), srgb(0, 0, 0, 0.42));
    // The selection is the navy accent again, at 0.18 alpha, so a changed accent has to be changed
    // here too.
    EXPECT_EQ(theme.selectedFill(), srgb(0, 0, 0.5, 0.18));
    // The gradient starts at the window background and darkens from there.
    EXPECT_EQ(theme.contextBubbleBackground(), (ThemeGradient { srgb(0.78, 0.78, 0.72), srgb(0.68, 0.68, 0.63) }));
}

TEST(AppTheme, SpaceColours)
{
    const AppTheme theme { AppThemeID::space };
    EXPECT_EQ(theme.accent(), srgb(0.45, 0.78, 1.0));
    // Text on the accent has the same dark blue as the window background.
    EXPECT_EQ(theme.accentText(), srgb(0.02, 0.03, 0.12));
    EXPECT_EQ(theme.windowBackground(), srgb(0.02, 0.03, 0.12));
    EXPECT_EQ(theme.textBackground(), srgb(0.05, 0.07, 0.18));
    EXPECT_EQ(theme.controlBackground(), srgb(0.08, 0.10, 0.26));
    // The separator is the accent colour at 0.28 alpha, whereas the selection below has a violet
    // of its own.
    EXPECT_EQ(theme.separator(), srgb(0.45, 0.78, 1.0, 0.28));
    EXPECT_EQ(theme.selectedFill(), srgb(0.45, 0.22, 0.90, 0.28));
    EXPECT_EQ(theme.contextBubbleBackground(), (ThemeGradient { srgb(0.02, 0.03, 0.14), srgb(0.15, 0.07, 0.32) }));
}
