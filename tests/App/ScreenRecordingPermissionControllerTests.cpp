/*
 * Checks that the permission controller reads the grant through its first callback when
 * constructed, then serves that stored value until refresh() or requestAccess() reads again.
 */
#include "App/ScreenRecordingPermissionController.h"

#include <gtest/gtest.h>

TEST(ScreenRecordingPermissionController, ReadsAtOnceRefreshesAndRequestsThenReads)
{
    bool granted = false;
    QStringList calls;
    ScreenRecordingPermissionController controller(
        [&] {
            calls << QStringLiteral("has");
            return granted;
        },
        [&] { calls << QStringLiteral("request"); });
    EXPECT_FALSE(controller.isGranted());
    int changes = 0;
    QObject::connect(&controller, &ScreenRecordingPermissionController::isGrantedChanged, [&] { ++changes; });

    granted = true;
    EXPECT_FALSE(controller.isGranted()) << "only what it last read";
    controller.refresh();
    EXPECT_TRUE(controller.isGranted());
    EXPECT_EQ(changes, 1);

    // The request callback grants nothing, so the value drops to false only because
    // requestAccess() reads again after asking.
    granted = false;
    controller.requestAccess();
    EXPECT_FALSE(controller.isGranted());
    EXPECT_EQ(calls, QStringList({ "has", "has", "request", "has" }));
}
