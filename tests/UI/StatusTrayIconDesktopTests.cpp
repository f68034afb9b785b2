#include "UI/StatusTrayIcon.h"

#include <QSystemTrayIcon>

#include <gtest/gtest.h>

TEST(StatusTrayIcon, WithoutAStatusAreaHostItSaysSoAndTheAppGoesOn)
{
    // The test session has no status-area host (nobody owns the StatusNotifierWatcher name).
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    StatusTrayIcon tray;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(tray.show());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("no status area"), std::string::npos) << said;
}
