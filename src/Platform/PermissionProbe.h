#pragma once
#include <QString>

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
    // Input Monitoring: what the key-chord listener needs: an X11 session (not Wayland) whose
    // display offers XInput 2.1.
    virtual bool inputMonitoringAvailable() = 0;
    // Screen Recording: the X display allows reading window contents.
    virtual bool screenCaptureAllowed() = 0;
    // The desktop session is a Wayland one (even where XWayland gives it an X display). Reads the
    // environment only: cheap enough for the main thread.
    virtual bool waylandSession() { return false; }

    // What is missing and how to get it, in the user's words; empty when the capability is there.
    // Bounded in time like the checks; keep them off the main thread.
    virtual QString microphoneProblem()
    {
        return microphoneReachable() ? QString() : QStringLiteral("No microphone is reachable.");
    }
    virtual QString accessibilityProblem()
    {
        return accessibilityAvailable() ? QString() : QStringLiteral("The accessibility service does not answer.");
    }
    virtual QString inputMonitoringProblem()
    {
        return inputMonitoringAvailable() ? QString() : QStringLiteral("Global keys cannot be read.");
    }
    virtual QString screenCaptureProblem()
    {
        return screenCaptureAllowed() ? QString() : QStringLiteral("Window contents cannot be read.");
    }
    // The store of the app's secrets (the Secret Service); empty when it answers.
    virtual QString secretStoreProblem() { return {}; }
};
