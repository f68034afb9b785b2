// The notice beside an option that needs screen capture while it is refused.
#include "UI/Components/ScreenRecordingRecoveryView.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

TEST(ScreenRecordingRecoveryView, ShowsTheNoticeAndItsButtonRunsTheAction)
{
    int opened = 0;
    ScreenRecordingRecoveryView notice([&] { ++opened; });
    auto* message = notice.findChild<QLabel*>(QStringLiteral("screenRecordingMessage"));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text(),
              QStringLiteral("Vornt Saffel needs Screen Recording access. Grant it in System Settings, then return to Vornt Saffel."));
    auto* open = notice.findChild<QPushButton*>(QStringLiteral("openScreenRecordingSettings"));
    ASSERT_TRUE(open);
    EXPECT_EQ(open->text(), QStringLiteral("Open Screen Recording Settings"));
    open->click();
    EXPECT_EQ(opened, 1);
}
