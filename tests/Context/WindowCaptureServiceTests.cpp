/*
 * Covers the way from the active application to a picture of its window: the pixel size, the
 * choice from the window list, and the whole capture with a fake list and capturer. A capture ends
 * in one of three ways, which callers must tell apart: an image, no image because there is no
 * suitable window, or a platform error. The list is read front to back, so its order decides which
 * window is taken.
 */
#include "Context/WindowCaptureService.h"

#include "support/FakeWindowCapturer.h"
#include "support/FakeWindowList.h"

#include <gtest/gtest.h>

namespace {
using Key = WindowListService::Key;

// Builds a raw list entry, so that a case can leave out a field or give it the wrong type.
QVariantMap entry(std::initializer_list<std::pair<const char*, QVariant>> fields)
{
    QVariantMap map;
    for (const auto& [key, value] : fields) {
        map.insert(QLatin1String(key), value);
    }
    return map;
}
} // namespace

// Doubled sizes lose their fraction and are then raised to at least 1: 10.3 gives 20.6 and so 20,
// 0.4 gives 0.8, which drops to 0 and becomes 1, and -5 becomes 1 as well.
TEST(WindowCaptureService, CapturesAtTwiceThePointSizeAndAtLeastOnePixel)
{
    const QList<std::pair<QSizeF, QSize>> cases {
        { QSizeF(500, 300), QSize(1000, 600) },
        { QSizeF(0.4, 0.4), QSize(1, 1) },
        { QSizeF(0.7, 10.3), QSize(1, 20) },
        { QSizeF(0, 0), QSize(1, 1) },
        { QSizeF(-5, 2), QSize(1, 4) },
        { QSizeF(1280, 800), QSize(2560, 1600) },
    };
    for (const auto& [points, pixels] : cases) {
        EXPECT_EQ(WindowCaptureService::captureSize(points), pixels) << points.width() << "x" << points.height();
    }
}

// A window qualifies when its owner matches, its layer is 0 and its alpha is above zero; 0.5 still
// counts as visible. Missing or unusable layer and alpha values count in the window's favour,
// while a missing owner or number rules it out.
TEST(WindowCaptureService, FindsTheFirstVisibleNormalWindowOfTheProcess)
{
    const qint64 pid = 4242;
    struct Case {
        const char* name;
        QList<QVariantMap> list;
        // Empty when no entry in the list qualifies.
        std::optional<quint32> id;
    };
    // In the layer case both windows qualify, so 20 wins by coming first, which shows that the
    // text "top" was read as 0. In the 32-bit case the owner is 4242 plus 2 to the power of 32;
    // cut to its low 32 bits that is 4242 again.
    const QList<Case> cases {
        { "front to back, first match wins",
            { FakeWindowList::window(pid, 11, {}), FakeWindowList::window(pid, 12, {}) }, 11 },
        { "other processes are skipped", { FakeWindowList::window(7, 10, {}), FakeWindowList::window(pid, 12, {}) },
            12 },
        { "other layers are skipped", { FakeWindowList::window(pid, 10, {}, 3), FakeWindowList::window(pid, 12, {}) },
            12 },
        { "transparent windows are skipped",
            { FakeWindowList::window(pid, 10, {}, 0, 0.0), FakeWindowList::window(pid, 12, {}, 0, 0.5) }, 12 },
        { "a missing alpha counts as visible", { FakeWindowList::window(pid, 10, {}, 0, std::nullopt) }, 10 },
        { "a missing or non-integer layer counts as 0",
            { entry({ { Key::ownerPID, pid }, { Key::windowNumber, 20u }, { Key::layer, QStringLiteral("top") } }),
                entry({ { Key::ownerPID, pid }, { Key::windowNumber, 21u } }) },
            20 },
        { "entries without an owner or a number are skipped",
            { entry({ { Key::windowNumber, 30u } }), entry({ { Key::ownerPID, pid } }),
                entry({ { Key::ownerPID, pid }, { Key::windowNumber, 31u } }) },
            31 },
        { "the owner compares as a 32-bit number",
            { entry({ { Key::ownerPID, pid + (qint64(1) << 32) }, { Key::windowNumber, 40u } }) }, 40 },
        { "only other layers and transparent windows: none",
            { FakeWindowList::window(pid, 10, {}, 20), FakeWindowList::window(pid, 11, {}, 0, 0.0) }, std::nullopt },
        { "an empty list: none", {}, std::nullopt },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WindowCaptureService::frontmostWindowID(c.list, pid), c.id) << c.name;
    }
}

// The steps build on each other: the same fakes gain an application, then a suitable window, then
// its frame, and each step gets one stage further. Changing their order would change which stage
// is tested.
TEST(WindowCaptureService, CapturesTheFrontmostWindowOfTheActiveApplication)
{
    auto windows = std::make_shared<FakeWindowList>();
    auto capturer = std::make_shared<FakeWindowCapturer>();
    WindowCaptureService service(windows, capturer);

    // No active application, or none of its windows qualifies: no image, no error.
    auto none = service.captureFrontmostWindowImage();
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    // The application is active now, but its only window is on layer 20, and the window on the
    // normal layer belongs to process 98.
    windows->active = FakeWindowList::application(99, QStringLiteral("editor"));
    windows->windows
        = { FakeWindowList::window(99, 5, QRect(0, 0, 500, 300), 20), FakeWindowList::window(98, 6, QRect()) };
    auto noWindow = service.captureFrontmostWindowImage();
    ASSERT_TRUE(noWindow);
    EXPECT_FALSE(*noWindow);
    // The search ended without a window, so the capturer must not have been asked for a picture.
    EXPECT_TRUE(capturer->captures().isEmpty());

    // The window closed between the list and the frame read: no image, no error.
    windows->windows.append(FakeWindowList::window(99, 7, QRect(10, 10, 500, 300)));
    auto closed = service.captureFrontmostWindowImage();
    ASSERT_TRUE(closed);
    EXPECT_FALSE(*closed);

    // With a frame known for window 7 the capture can go through; 500 by 300 points become 1000 by
    // 600 pixels.
    capturer->frames.insert(7, QRectF(10, 10, 500, 300));
    auto image = service.captureFrontmostWindowImage();
    ASSERT_TRUE(image && *image);
    EXPECT_EQ((*image)->size(), QSize(1000, 600));
    // A single capture in total, so the attempt on the closed window stopped before taking a
    // picture.
    ASSERT_EQ(capturer->captures().size(), 1);
    EXPECT_EQ(capturer->captures().first().windowID, 7u);
    EXPECT_EQ(capturer->captures().first().pixelSize, QSize(1000, 600));
}

// An error must come out as an error with its text unchanged, not as "no window". The frame read
// and the capture are made to fail in turn.
TEST(WindowCaptureService, PassesThePlatformErrorsOn)
{
    auto windows = std::make_shared<FakeWindowList>();
    windows->active = FakeWindowList::application(99, QStringLiteral("editor"));
    windows->windows = { FakeWindowList::window(99, 7, QRect(0, 0, 100, 100)) };
    auto capturer = std::make_shared<FakeWindowCapturer>();
    WindowCaptureService service(windows, capturer);

    capturer->frameError = PlatformError { QStringLiteral("no display") };
    auto frameFailed = service.captureFrontmostWindowImage();
    ASSERT_FALSE(frameFailed);
    EXPECT_EQ(frameFailed.error().localizedDescription, QStringLiteral("no display"));

    // The frame is read before the picture is taken, so its error has to be cleared and a frame
    // supplied; otherwise the capture error would not be reached.
    capturer->frameError.reset();
    capturer->frames.insert(7, QRectF(0, 0, 100, 100));
    capturer->captureError = PlatformError { QStringLiteral("grab refused") };
    auto captureFailed = service.captureFrontmostWindowImage();
    ASSERT_FALSE(captureFailed);
    EXPECT_EQ(captureFailed.error().localizedDescription, QStringLiteral("grab refused"));

    // Without platform services the capture says so rather than pretending there is no window.
    EXPECT_FALSE(WindowCaptureService(nullptr, nullptr).captureFrontmostWindowImage());
}
