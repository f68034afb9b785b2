// The notice beside an option that needs screen capture while it is refused.
#include "UI/Components/ScreenRecordingRecoveryView.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

// Children are looked up by object name, so renaming one stops the test at its ASSERT. Comparing
// with message() alone would pass for any wording, hence the separate "X11 session" check.
TEST(ScreenRecordingRecoveryView, ShowsTheNoticeAndItsButtonRunsTheAction)
{
    // Captured by reference, so declared before the notice to outlive it; expecting exactly 1
    // catches a doubled call too.
    int opened = 0;
    ScreenRecordingRecoveryView notice([&] { ++opened; });
    auto* message = notice.findChild<QLabel*>(QStringLiteral("screenRecordingMessage"));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text(), ScreenRecordingRecoveryView::message());
    EXPECT_TRUE(message->text().contains(QStringLiteral("X11 session")));
    auto* open = notice.findChild<QPushButton*>(QStringLiteral("openScreenRecordingSettings"));
    ASSERT_TRUE(open);
    EXPECT_EQ(open->text(), QStringLiteral("How to Allow Window Capture"));
    open->click();
    EXPECT_EQ(opened, 1);
}
