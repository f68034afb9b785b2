#pragma once
#include "Platform/MicrophonePermissionStatus.h"

#include <QFuture>
#include <QString>
#include <QStringList>

#include <functional>

// The one place that checks and requests the app's permissions: Microphone, Accessibility,
// Input Monitoring and Screen Recording. On Linux each answers whether the service that grants
// the capability is reachable (PermissionProbe); a missing service reads as refused. Refusal is
// never an error here: the callers decide what to show.
//
// The microphone and Accessibility operations go through `current`, which tests replace (for
// example with testClient(), which never reaches the system).
class PermissionChecker {
public:
    struct Client {
        std::function<bool()> checkAccessibility;
        std::function<void()> promptAccessibility;
        std::function<MicrophonePermissionStatus()> microphoneStatus;
        std::function<QFuture<bool>()> requestMicrophoneAccess;
        std::function<void()> openAccessibilitySettings;
        std::function<void()> openMicrophoneSettings;

        // Over the installed PermissionProbe; everything refused without one.
        static Client live();
        // Inert: false, denied, nothing opened.
        static Client testClient();
    };

    enum class Pane {
        microphone,
        accessibility,
        inputMonitoring,
        screenRecording,
    };

    static Client& current();
    static const Client& defaultClient();

    static bool checkAccessibility();
    static void promptAccessibility();
    static MicrophonePermissionStatus microphoneStatus();
    // granted: true; denied: false; notDetermined: asks once and gives the answer.
    static QFuture<bool> checkMicrophone();
    static void openAccessibilitySettings();
    static void openMicrophoneSettings();

    static bool checkInputMonitoring();
    // Whether the desktop session is Wayland's, where global key chords cannot be read.
    static bool isWaylandSession();
    static void promptInputMonitoring();
    static void openInputMonitoringSettings();
    static bool hasScreenRecordingPermission();
    static bool requestScreenRecordingPermission();
    static void openScreenRecordingSettings();

    // What the capability is called on this desktop, where it is a service rather than a
    // permission: "Microphone", "Window Text (AT-SPI)" (reading other windows through the
    // accessibility bus), "Global Keys (X Server)" (key events of every window, XInput 2.1),
    // "Window Capture (X Server)" (reading a window's picture).
    static QString capabilityName(Pane pane);
    // The desktop has no permission panes: "opening" one shows this explanation instead.
    static QString settingsPaneExplanation(Pane pane);
    // What this desktop offers now, one line per capability and one for the Secret Service:
    // "Microphone: available" or "Microphone: missing. <what is missing and how to fix it>".
    // Asks the installed PermissionProbe (bounded, but slow when a service hangs): call it off
    // the main thread.
    static QStringList availabilityReport();
    // Shows the explanation (the UI installs a dialog); default: written to the log.
    static std::function<void(Pane, const QString&)>& settingsPaneHandler();

private:
    static void openSystemSettingsPane(Pane pane);
};
