#pragma once
#include "Platform/DesktopPlatform.h"
#include "Platform/PermissionProbe.h"

#include <memory>

struct FakePermissionProbe : PermissionProbe {
    bool microphone = false;
    bool accessibility = false;
    bool inputMonitoring = false;
    bool screenCapture = false;
    bool wayland = false;
    int enableCalls = 0;
    int microphoneChecks = 0;

    bool microphoneReachable() override
    {
        ++microphoneChecks;
        return microphone;
    }
    bool accessibilityAvailable() override { return accessibility; }
    void enableAccessibility() override { ++enableCalls; }
    bool inputMonitoringAvailable() override { return inputMonitoring; }
    bool screenCaptureAllowed() override { return screenCapture; }
    bool waylandSession() override { return wayland; }
};

// A Wayland session for its scope: the desktop platform's permission probe says so (and nothing
// else of the platform is installed); the platform is uninstalled at the end.
struct ScopedWaylandSession {
    std::shared_ptr<FakePermissionProbe> probe = std::make_shared<FakePermissionProbe>();

    ScopedWaylandSession()
    {
        probe->wayland = true;
        DesktopPlatform::Services services;
        services.permissions = probe;
        DesktopPlatform::install(services);
    }
    ~ScopedWaylandSession() { DesktopPlatform::install({}); }
    ScopedWaylandSession(const ScopedWaylandSession&) = delete;
    ScopedWaylandSession& operator=(const ScopedWaylandSession&) = delete;
};
