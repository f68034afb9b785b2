#pragma once
#include <QString>
#include <QUuid>

// Where the application keeps its files. Only the application's wiring asks for these: every
// store takes its folder or file as a constructor argument.
struct AppPaths {
    // ~/.local/share/VorntSaffel: models, the debug log, the lab, voice prints.
    static QString applicationSupport();
    // ~/.config/VorntSaffel: the settings file.
    static QString configuration();
    // ~/.cache/VorntSaffel: what can be made again (evaluated prompts).
    static QString cache();
    // ~/Documents (the archive folder's default parent).
    static QString documents();
    // ~/.cache/VorntSaffel/meeting-<UPPER-CASE UUID>/chunks: one meeting's chunk audio, kept in
    // the user's own cache (not the shared temporary folder, where other users could read it).
    static QString meetingChunkDirectory(const QUuid& sessionID);
};
