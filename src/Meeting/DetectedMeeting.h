#pragma once
#include <QString>

#include <optional>

// A call the call detector found: the application, service or site, the frontmost application's
// identifier (the browser for a meeting or video in a browser), the proposed meeting name, and
// for a video site its address. A value; any thread.
struct DetectedMeeting {
    QString appName;
    QString bundleIdentifier;
    QString suggestedName;
    bool isVideo = false;
    std::optional<QString> sourceURL;

    friend bool operator==(const DetectedMeeting&, const DetectedMeeting&) = default;
};
