#pragma once
#include <QString>

// A failure reported by a platform service, passed on unchanged to whoever words it for the user
// or the debug log.
struct PlatformError {
    QString localizedDescription;

    friend bool operator==(const PlatformError&, const PlatformError&) = default;
};
