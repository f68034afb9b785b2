#pragma once

// Answers whether the capabilities behind the app's permissions are there. Linux has no privacy
// permissions of its own: each answer says whether the service that grants the capability is
// reachable. Each call is bounded in time.
class PermissionProbe {
public:
    virtual ~PermissionProbe() = default;

    // Microphone: a PulseAudio source is reachable.
    virtual bool microphoneReachable() = 0;
    // Accessibility: the AT-SPI bus answers.
    virtual bool accessibilityAvailable() = 0;
    // Turns the desktop's accessibility switch on (org.a11y.Status IsEnabled), so that
    // applications expose their accessibility trees.
    virtual void enableAccessibility() = 0;
    // Input Monitoring: an X display with the XInput2 extension.
    virtual bool inputMonitoringAvailable() = 0;
    // Screen Recording: the X display allows reading window contents.
    virtual bool screenCaptureAllowed() = 0;
};
