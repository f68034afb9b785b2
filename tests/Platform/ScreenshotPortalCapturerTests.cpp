// A window's picture through the screenshot portal: the real portal frontend (xdg-desktop-portal)
// on a bus of the test's own, a fake desktop behind it whose screen is a known picture.
#include "Platform/Linux/ScreenshotPortalCapturer.h"

#include "support/EventLoop.h"
#include "support/FakePortalBackend.h"
#include "support/FakeWindowList.h"

#include <QFileInfo>
#include <QPainter>

#include <gtest/gtest.h>

#include <future>
#include <memory>

namespace {

class ScreenshotPortalCapturerFixture : public PortalDesktopTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startDesktop());
        // a grey screen with the window's red rectangle at (40, 30), 100 × 50
        desktop->backend->screen = QImage(400, 300, QImage::Format_RGB32);
        desktop->backend->screen.fill(Qt::gray);
        QPainter(&desktop->backend->screen).fillRect(QRect(40, 30, 100, 50), Qt::red);
        windows->windows = { { { QString::fromLatin1(WindowListService::Key::windowNumber), 7u },
            { QString::fromLatin1(WindowListService::Key::bounds),
                QVariantMap { { QStringLiteral("X"), 40 }, { QStringLiteral("Y"), 30 },
                    { QStringLiteral("Width"), 100 }, { QStringLiteral("Height"), 50 } } } } };
    }

    // Runs `capture` on a worker, as the window capture does, while this thread serves the fake.
    template <class F> auto onWorker(F capture)
    {
        auto result = std::async(std::launch::async, std::move(capture));
        spinUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        return result.get();
    }

    std::shared_ptr<FakeWindowList> windows = std::make_shared<FakeWindowList>();
};

using ScreenshotPortalCapturer = ScreenshotPortalCapturerFixture;

TEST_F(ScreenshotPortalCapturer, CutsTheWindowOutOfTheDesktopsScreenshotAndRemovesItsFile)
{
    ::ScreenshotPortalCapturer capturer(windows, app);
    const auto frame = capturer.onScreenWindowFrame(7);
    ASSERT_TRUE(frame && *frame);
    EXPECT_EQ(**frame, QRectF(40, 30, 100, 50));

    const auto image = onWorker([&] { return capturer.captureWindow(7, QSize(200, 100)); });
    ASSERT_TRUE(image) << image.error().localizedDescription.toStdString();
    EXPECT_EQ(image->size(), QSize(200, 100));
    for (const QPoint point : { QPoint(0, 0), QPoint(199, 0), QPoint(0, 99), QPoint(199, 99), QPoint(100, 50) }) {
        EXPECT_EQ(QColor(image->pixel(point)), QColor(Qt::red)) << point.x() << "," << point.y();
    }
    ASSERT_EQ(desktop->backend->screenshotFiles.size(), 1);
    EXPECT_FALSE(desktop->backend->screenshotOptions.front().value(QStringLiteral("interactive")).toBool());
    EXPECT_FALSE(QFileInfo::exists(desktop->backend->screenshotFiles.front())) << "the portal's file stays behind";
}

TEST_F(ScreenshotPortalCapturer, SaysWhyThereIsNoPicture)
{
    ::ScreenshotPortalCapturer capturer(windows, app);
    const auto unlisted = capturer.onScreenWindowFrame(8);
    ASSERT_TRUE(unlisted);
    EXPECT_FALSE(*unlisted) << "a window the list does not hold";
    const auto gone = onWorker([&] { return capturer.captureWindow(8, QSize(10, 10)); });
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().localizedDescription, QStringLiteral("The window is no longer on screen."));
    EXPECT_TRUE(desktop->backend->screenshotFiles.isEmpty());

    // the user says no in the desktop's consent dialog
    desktop->backend->response = 1;
    const auto refused = onWorker([&] { return capturer.captureWindow(7, QSize(10, 10)); });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().localizedDescription, QStringLiteral("No screenshot: the desktop refused."));

    const auto onMainThread = capturer.takeScreenshot();
    EXPECT_FALSE(onMainThread) << "never waited for on the main thread";
}

} // namespace
