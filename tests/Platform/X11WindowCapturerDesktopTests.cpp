// Window frames and images from the headless session's X server.
#include "Platform/Linux/X11WindowCapturer.h"

#include "support/EventLoop.h"

#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Filled with one solid colour, so a single pixel of a captured image tells whether the capture
// shows this window. The constructor shows and raises it at once, but painting happens later
// through the event loop, hence waitUntilShown.
class ColouredWindow : public QWidget {
public:
    ColouredWindow(QColor colour, QSize size)
    {
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, colour);
        setPalette(p);
        resize(size);
        move(60, 60);
        show();
        raise();
    }
    // Spins the event loop until the window is exposed and a capture at its own size has the given
    // colour in the centre. Exposure alone does not say that the pixels can be read yet, so the
    // image itself is checked.
    bool waitUntilShown(X11WindowCapturer& capturer, QColor colour)
    {
        return spinUntil([&] {
            if (windowHandle() == nullptr || !windowHandle()->isExposed()) {
                return false;
            }
            const auto image = capturer.captureWindow(quint32(winId()), size());
            return image && QColor(image->pixel(width() / 2, height() / 2)) == colour;
        });
    }
};

} // namespace

TEST(X11WindowCapturer, ReadsTheFrameAndTheScaledImageOfAWindow)
{
    X11WindowCapturer capturer;
    ColouredWindow window(QColor(200, 30, 40), QSize(320, 180));
    ASSERT_TRUE(window.waitUntilShown(capturer, QColor(200, 30, 40)));

    const auto frame = capturer.onScreenWindowFrame(quint32(window.winId()));
    ASSERT_TRUE(frame && *frame);
    EXPECT_EQ((*frame)->size(), QSizeF(320, 180));

    // Asking for twice the window's size makes the capturer scale up. The two pixels lie near
    // opposite corners, (634, 354) being five in from the last pixel (639, 359), so a picture that
    // filled just part of the image would show up.
    const auto image = capturer.captureWindow(quint32(window.winId()), QSize(640, 360));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(640, 360));
    EXPECT_EQ(QColor(image->pixel(5, 5)), QColor(200, 30, 40));
    EXPECT_EQ(QColor(image->pixel(634, 354)), QColor(200, 30, 40));

    const auto single = capturer.captureWindow(quint32(window.winId()), QSize(1, 1));
    ASSERT_TRUE(single);
    EXPECT_EQ(single->size(), QSize(1, 1));
    EXPECT_FALSE(capturer.captureWindow(quint32(window.winId()), QSize(0, 5)));
}

TEST(X11WindowCapturer, AWindowThatIsGoneIsNotOnScreen)
{
    X11WindowCapturer capturer;
    // Declared outside the block because the number is looked up again after the widget is
    // destroyed.
    quint32 id = 0;
    {
        ColouredWindow window(QColor(20, 160, 60), QSize(200, 120));
        ASSERT_TRUE(window.waitUntilShown(capturer, QColor(20, 160, 60)));
        id = quint32(window.winId());
        window.hide();
        drainEvents();
        // The result has two levels: the outer one says that the server could be asked, the inner
        // one holds a frame when the window is on screen. A hidden window gives the first without
        // the second.
        ASSERT_TRUE(spinUntil([&] {
            const auto frame = capturer.onScreenWindowFrame(id);
            return frame && !*frame;
        }));
        EXPECT_FALSE(capturer.captureWindow(id, QSize(400, 240)));
    }
    drainEvents();
    // Destroyed, and a number that was never a window: no frame, no crash.
    const auto destroyed = capturer.onScreenWindowFrame(id);
    ASSERT_TRUE(destroyed);
    EXPECT_FALSE(*destroyed);
    const auto never = capturer.onScreenWindowFrame(0x7ffffff);
    ASSERT_TRUE(never);
    EXPECT_FALSE(*never);
}

TEST(X11WindowCapturer, CapturesFromSeveralThreadsAtOnce)
{
    X11WindowCapturer capturer;
    ColouredWindow window(QColor(10, 20, 200), QSize(240, 160));
    ASSERT_TRUE(window.waitUntilShown(capturer, QColor(10, 20, 200)));
    const quint32 id = quint32(window.winId());
    std::atomic<int> right = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            for (int n = 0; n < 10; ++n) {
                const auto image = capturer.captureWindow(id, QSize(480, 320));
                if (image && QColor(image->pixel(240, 160)) == QColor(10, 20, 200)) {
                    ++right;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // 4 threads times 10 captures: each one has to succeed and show the colour at (240, 160), the
    // centre of the doubled image.
    EXPECT_EQ(right, 40);
}

TEST(X11WindowCapturer, WithoutADisplayItReportsAnError)
{
    X11WindowCapturer capturer(":97");
    const auto frame = capturer.onScreenWindowFrame(1);
    ASSERT_FALSE(frame);
    EXPECT_FALSE(frame.error().localizedDescription.isEmpty());
    EXPECT_FALSE(capturer.captureWindow(1, QSize(2, 2)));
}
