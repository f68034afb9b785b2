#pragma once
#include "Platform/PermissionProbe.h"

struct FakePermissionProbe : PermissionProbe {
    bool microphone = false;
    bool accessibility = false;
    bool inputMonitoring = false;
    bool screenCapture = false;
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
};
