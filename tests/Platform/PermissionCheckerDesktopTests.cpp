// The Linux permission answers in the headless session, and "denied" where the service is absent.
#include "Platform/DesktopPlatform.h"
#include "Platform/Linux/LinuxPermissionProbe.h"
#include "Platform/PermissionChecker.h"

#include <gtest/gtest.h>

TEST(PermissionChecker, AnswersFromTheRealSession)
{
    DesktopPlatform::Services services;
    services.permissions = std::make_shared<LinuxPermissionProbe>();
    DesktopPlatform::install(services);
    // current() hands out an assignable client that other tests use too, so a copy is taken here
    // and put back at the end.
    const PermissionChecker::Client saved = PermissionChecker::current();
    PermissionChecker::current() = PermissionChecker::Client::live();
    EXPECT_EQ(PermissionChecker::microphoneStatus(), MicrophonePermissionStatus::granted) << "virtmic is a source";
    EXPECT_TRUE(PermissionChecker::checkAccessibility()) << "the AT-SPI bus answers";
    EXPECT_TRUE(PermissionChecker::checkInputMonitoring()) << "Xvfb has XInput2";
    EXPECT_TRUE(PermissionChecker::hasScreenRecordingPermission());
    PermissionChecker::current() = saved;
    // Installing an empty Services drops the probe, so a later test does not ask it by accident.
    DesktopPlatform::install({});
}

TEST(PermissionChecker, DeniedWhereTheServiceIsAbsent)
{
    // Each service gets an address where nothing is expected to listen, so the checks below fail
    // for want of a service and not because a running session refused.
    LinuxPermissionProbe::Options options;
    options.pulseServer = "unix:/nonexistent/pulse/native";
    options.display = ":4711";
    options.sessionBusAddress = QStringLiteral("unix:path=/nonexistent/bus");
    options.timeoutMs = 1000;
    DesktopPlatform::Services services;
    services.permissions = std::make_shared<LinuxPermissionProbe>(options);
    DesktopPlatform::install(services);
    const PermissionChecker::Client saved = PermissionChecker::current();
    PermissionChecker::current() = PermissionChecker::Client::live();
    // An unreachable service reads as denied, not as notDetermined, which would make
    // checkMicrophone send a request.
    EXPECT_EQ(PermissionChecker::microphoneStatus(), MicrophonePermissionStatus::denied);
    EXPECT_FALSE(PermissionChecker::checkAccessibility());
    EXPECT_FALSE(PermissionChecker::checkInputMonitoring());
    EXPECT_FALSE(PermissionChecker::hasScreenRecordingPermission());
    PermissionChecker::current() = saved;
    DesktopPlatform::install({});
}
