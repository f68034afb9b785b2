#pragma once
#include <QString>

// Where the application keeps its files. Only the application's wiring asks for these: every
// store takes its folder or file as a constructor argument.
struct AppPaths {
    // ~/.local/share/VorntSaffel: models, the debug log, the lab, voice prints.
    static QString applicationSupport();
    // ~/.config/VorntSaffel: the settings file.
    static QString configuration();
    // ~/Documents (the archive folder's default parent).
    static QString documents();
};
