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
};
