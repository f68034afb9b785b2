/*
 * Gives the settings the name and the one-line description of each theme; both are display text,
 * separate from the raw value that the preference stores.
 */
#include "App/AppThemeID.h"

QString AppThemeIDs::displayName(AppThemeID theme)
{
    switch (theme) {
    case AppThemeID::current:
        return QStringLiteral("Default");
    case AppThemeID::windows95:
        return QStringLiteral("Windows 95");
    case AppThemeID::space:
        return QStringLiteral("Space");
    }
    // Reached only for a value outside the enumerators, which gets a null string.
    return {};
}

QString AppThemeIDs::subtitle(AppThemeID theme)
{
    switch (theme) {
    case AppThemeID::current:
        return QStringLiteral("The current Vornt Saffel skin.");
    case AppThemeID::windows95:
        return QStringLiteral("Classic gray chrome, navy accents, and square edges.");
    case AppThemeID::space:
        return QStringLiteral("Deep starfield panels with electric blue-violet accents.");
    }
    return {};
}
