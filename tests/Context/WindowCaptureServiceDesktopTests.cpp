// The real capture of the frontmost window in the headless session.
#include "Context/WindowCaptureService.h"

#include "Context/ShownTestWindow.h"
#include "Platform/Linux/X11WindowCapturer.h"
#include "Platform/Linux/X11WindowList.h"

#include <gtest/gtest.h>

TEST(WindowCaptureService, CapturesTheActiveWindowAtTwiceItsSize)
{
    ShownTestWindow window(QStringLiteral("Capture me"), QSize(500, 300));
    ASSERT_TRUE(window.waitUntilFrontmost());
    WindowCaptureService service(std::make_shared<X11WindowList>(), std::make_shared<X11WindowCapturer>());
    const auto image = service.captureFrontmostWindowImage();
    ASSERT_TRUE(image) << image.error().localizedDescription.toStdString();
    ASSERT_TRUE(*image);
    EXPECT_EQ((*image)->size(), QSize(1000, 600));
    // White background with dark text somewhere in the middle.
    EXPECT_EQ(QColor((*image)->pixel(20, 20)), QColor(Qt::white));
    bool dark = false;
    for (int x = 0; x < 1000 && !dark; ++x) {
        dark = qGray((*image)->pixel(x, 300)) < 100;
    }
    EXPECT_TRUE(dark);
}
