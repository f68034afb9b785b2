#pragma once
#include <QString>

// The application's fixed names.
struct AppIdentity {
    // Folder name under the data, config and cache locations.
    static QString name() { return QStringLiteral("VorntSaffel"); }
    // The service name of the secrets the application keeps.
    static QString bundleIdentifier() { return QStringLiteral("com.vorntsaffel.VorntSaffel"); }
    // The running version: the build's project version ("0.1.0").
    static QString version();

    // Where releases are announced: the feed of releases that the update check reads and the page
    // that "Check for Updates" opens. The project's own addresses go here, and only here; until
    // it has them these are placeholders under a reserved name that resolves nowhere, so the
    // check stays quiet. A user or a test overrides them in the preferences (see
    // UpdaterController).
    static QString updateFeedAddress() { return QStringLiteral("https://updates.vorntsaffel.example/appcast.xml"); }
    static QString releasePageAddress() { return QStringLiteral("https://vorntsaffel.example/releases"); }
};
