#pragma once
#include "Platform/PermissionProbe.h"

#include <QByteArray>
#include <QString>

// Linux answers for the app's permissions: a PulseAudio source (microphone), the AT-SPI bus
// (accessibility), an X11 session whose display offers XInput 2.1, exactly as the key-chord
// listener needs it (input monitoring), an X display whose root window can be read (screen
// recording); and whether the Secret Service is there. Each "problem" says what is missing and
// how to fix it.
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
    QString microphoneProblem() override;
    QString accessibilityProblem() override;
    QString inputMonitoringProblem() override;
    QString screenCaptureProblem() override;
    QString secretStoreProblem() override;
    // The key-chord listener's own test (XInput2KeyEventSource::Environment).
    bool waylandSession() override;

private:
    Options options_;
};
