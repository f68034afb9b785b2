/*
 * Checks how the window titles of one application are read from a running-applications service,
 * either passed as a pointer or taken from the services installed in DesktopPlatform. Two calls
 * are compared: all() turns a failed read into an empty list, while read() gives nullopt for it,
 * so that a caller can tell a failure from an application without titles. The last test changes
 * process-wide state, and therefore clears the installed services at both ends.
 */
#include "Meeting/AccessibilityWindowTitles.h"

#include "Platform/DesktopPlatform.h"
#include "support/FakeRunningApplications.h"

#include <gtest/gtest.h>

namespace {

const RunningApplicationsService::RunningApplication zoom { 42, QStringLiteral("us.zoom.xos"), QStringLiteral("zoom") };

} // namespace

TEST(AccessibilityWindowTitles, GivesTheNonEmptyTitlesInOrder)
{
    FakeRunningApplications apps;
    apps.run(42, QStringLiteral("us.zoom.xos"),
        { QStringLiteral("Zoom Meeting"), QString(), QStringLiteral("Zoom Workplace") });
    EXPECT_EQ(AccessibilityWindowTitles::all(zoom, &apps),
        (QStringList { QStringLiteral("Zoom Meeting"), QStringLiteral("Zoom Workplace") }));
    EXPECT_EQ(AccessibilityWindowTitles::read(zoom, &apps),
        (QStringList { QStringLiteral("Zoom Meeting"), QStringLiteral("Zoom Workplace") }));
}

TEST(AccessibilityWindowTitles, AnUnreadableDesktopIsEmptyForAllAndUnknownForRead)
{
    FakeRunningApplications apps;
    apps.run(42, QStringLiteral("us.zoom.xos"), { QStringLiteral("Zoom Meeting") });
    apps.failTitles = true;
    EXPECT_TRUE(AccessibilityWindowTitles::all(zoom, &apps).isEmpty());
    EXPECT_EQ(AccessibilityWindowTitles::read(zoom, &apps), std::nullopt);

    apps.failTitles = false;
    apps.titles[42] = {};
    EXPECT_EQ(AccessibilityWindowTitles::read(zoom, &apps), QStringList()) << "no titles is an answer";
}

TEST(AccessibilityWindowTitles, UsesTheInstalledServiceAndNoneWithoutOne)
{
    // Clears whatever services are installed at this point, so that read() has nothing to ask.
    DesktopPlatform::install({});
    EXPECT_EQ(AccessibilityWindowTitles::read(zoom), std::nullopt);

    auto apps = std::make_shared<FakeRunningApplications>();
    apps->run(42, QStringLiteral("us.zoom.xos"), { QStringLiteral("Weekly Sync - Zoom") });
    DesktopPlatform::Services services;
    services.runningApplications = apps;
    DesktopPlatform::install(services);
    EXPECT_EQ(AccessibilityWindowTitles::all(zoom), QStringList { QStringLiteral("Weekly Sync - Zoom") });
    // Installed services outlive the test that set them, so they are emptied again here.
    DesktopPlatform::install({});
}
