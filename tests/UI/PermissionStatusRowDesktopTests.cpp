// A permission line: its status symbol and the "Grant" button only while the permission is missing.
#include "UI/Components/PermissionStatusRow.h"

#include "support/EventLoop.h"

#include <QLabel>
#include <QPushButton>
#include <QWindow>

#include "support/XTestPointer.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(PermissionStatusRow, AGrantedPermissionShowsACheckAndNoButton)
{
    // Counts the requests made through the row's callback; building and showing a granted row must
    // make none.
    int asked = 0;
    ::PermissionStatusRow row(QStringLiteral("Accessibility"), true, [&] { ++asked; });
    row.show();
    EXPECT_FALSE(row.grantButton()->isVisible());
    EXPECT_EQ(row.statusIcon()->accessibleName(), QStringLiteral("Granted"));
    EXPECT_FALSE(row.statusIcon()->pixmap().isNull());
    EXPECT_EQ(row.accessibleName(), QStringLiteral("Accessibility"));
    EXPECT_EQ(asked, 0);
}

TEST(PermissionStatusRow, AMissingPermissionShowsACrossAndGrantAsksOnce)
{
    int asked = 0;
    ::PermissionStatusRow row(QStringLiteral("Input Monitoring"), false, [&] { ++asked; });
    row.resize(360, row.sizeHint().height());
    row.show();
    // The click below goes through the real pointer, so the window has to be on screen first.
    ASSERT_TRUE(spinUntil([&] { return row.windowHandle() && row.windowHandle()->isExposed(); }));
    ASSERT_TRUE(row.grantButton()->isVisible());
    EXPECT_EQ(row.grantButton()->text(), QStringLiteral("Grant"));
    EXPECT_EQ(row.statusIcon()->accessibleName(), QStringLiteral("Not granted"));
    // Kept as an image, because the label's picture is replaced when the state changes.
    const QImage cross = row.statusIcon()->pixmap().toImage();

    QPushButton* grant = row.grantButton();
    clickAt(grant->mapToGlobal(grant->rect().center()));
    ASSERT_TRUE(spinUntil([&] { return asked > 0; }));
    // The wait above ends at the first request. Processing the remaining events gives a second one
    // time to arrive, so that the count of 1 means something.
    drainEvents();
    EXPECT_EQ(asked, 1);

    // The same row is updated in place: the button goes and the symbol changes.
    row.setGranted(true);
    EXPECT_FALSE(row.grantButton()->isVisible());
    EXPECT_NE(row.statusIcon()->pixmap().toImage(), cross) << "the cross became a check";
}
