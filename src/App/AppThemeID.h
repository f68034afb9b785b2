#pragma once
#include "Support/RawValue.h"

#include <QHashFunctions>
#include <QString>

#include <array>
#include <string_view>
#include <utility>

// The selectable colour themes (skins). The raw value is what the "appTheme" preference holds;
// the identity is the raw value. allCases() is the order in which the settings list them.
enum class AppThemeID {
    current,
    windows95,
    space,
};

template <> struct RawValues<AppThemeID> {
    static constexpr std::array table {
        std::pair { AppThemeID::current, std::u16string_view { u"current" } },
        std::pair { AppThemeID::windows95, std::u16string_view { u"windows95" } },
        std::pair { AppThemeID::space, std::u16string_view { u"space" } },
    };
};

struct AppThemeIDs {
    static QString id(AppThemeID theme) { return rawValue(theme); }
    static QString displayName(AppThemeID theme);
    static QString subtitle(AppThemeID theme);
};

inline size_t qHash(AppThemeID theme, size_t seed = 0) noexcept
{
    return qHash(int(theme), seed);
}
