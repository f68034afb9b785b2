#pragma once
#include "App/AppThemeID.h"

#include <QString>

// One colour of a theme: either an opaque sRGB colour (components 0 to 1) or one of the desktop's
// own colours, which follow the user's light or dark appearance and are resolved by the widgets
// that draw them; either one at an opacity.
struct ThemeColor {
    enum class System {
        // Not a desktop colour: the sRGB components hold.
        none,
        orange,
        windowBackground,
        textBackground,
        controlBackground,
        separator,
        selectedContentBackground,
    };

    System system = System::none;
    double red = 0;
    double green = 0;
    double blue = 0;
    double opacity = 1;

    static constexpr ThemeColor srgb(double r, double g, double b, double opacity = 1)
    {
        return ThemeColor { System::none, r, g, b, opacity };
    }
    static constexpr ThemeColor desktop(System system, double opacity = 1)
    {
        return ThemeColor { system, 0, 0, 0, opacity };
    }
    static constexpr ThemeColor black(double opacity = 1) { return srgb(0, 0, 0, opacity); }

    bool isDesktopColor() const { return system != System::none; }

    friend bool operator==(const ThemeColor&, const ThemeColor&) = default;
};

// A linear gradient of two stops, from the top-leading corner to the bottom-trailing corner.
struct ThemeGradient {
    ThemeColor topLeading;
    ThemeColor bottomTrailing;

    friend bool operator==(const ThemeGradient&, const ThemeGradient&) = default;
};

// The colours of one theme; everything follows from `id`. No object caches the user's choice:
// whatever draws themed colours resolves the "appTheme" preference each time it draws.
struct AppTheme {
    AppThemeID id = AppThemeID::current;

    // The theme whose raw value equals `raw`; any other text, the empty one included, gives
    // `current`.
    static AppTheme resolve(const QString& raw);

    // Text over theme backgrounds is drawn black when true, white otherwise.
    bool usesDarkText() const { return id == AppThemeID::windows95; }

    ThemeColor accent() const;
    // Text on an accent fill.
    ThemeColor accentText() const;
    ThemeColor windowBackground() const;
    ThemeColor textBackground() const;
    ThemeColor controlBackground() const;
    ThemeColor separator() const;
    // A selected row.
    ThemeColor selectedFill() const;
    // Backdrop of the voice-chat context bubble and of the theme swatches in the settings.
    ThemeGradient contextBubbleBackground() const;

    friend bool operator==(const AppTheme&, const AppTheme&) = default;
};
