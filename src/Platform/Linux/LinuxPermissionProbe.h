#pragma once
#include "Platform/PermissionProbe.h"

#include <QByteArray>
#include <QString>

// Linux answers for the app's permissions: a PulseAudio source (microphone), the AT-SPI bus
// (accessibility), an X display with XInput2 (input monitoring), an X display whose root window
// can be read (screen recording).
class LinuxPermissionProbe : public PermissionProbe {
public:
    struct Options {
        // PulseAudio server; empty: the default ($PULSE_SERVER or the user's server).
        QByteArray pulseServer;
        // X display; empty: $DISPLAY.
        QByteArray display;
        // The session bus address that carries org.a11y.Bus; empty: the session bus.
        QString sessionBusAddress;
        int timeoutMs = 2000;
    };

    LinuxPermissionProbe();
    explicit LinuxPermissionProbe(Options options);

    bool microphoneReachable() override;
    bool accessibilityAvailable() override;
    void enableAccessibility() override;
    bool inputMonitoringAvailable() override;
    bool screenCaptureAllowed() override;

private:
    Options options_;
};
