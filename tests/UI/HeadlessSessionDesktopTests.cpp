// The desktop session that the test script starts: a real X display with a window manager.
#include "support/EventLoop.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

TEST(HeadlessSession, RunsOnXcbWithAWindowManager)
{
    EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
    EXPECT_GT(QGuiApplication::primaryScreen()->geometry().width(), 0);
}

TEST(HeadlessSession, GrabOfAShownWindowHoldsItsPixels)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("VorntSaffel grab check"));
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(200, 30, 30));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    auto* label = new QLabel(QStringLiteral("Hold the chord and speak"), &window);
    label->move(20, 20);
    window.resize(320, 120);
    window.show();
    ASSERT_TRUE(
        spinUntil([&] { return window.isVisible() && window.windowHandle() && window.windowHandle()->isExposed(); }));
    drainEvents();

    QImage grab;
    // the compositor-free X server shows the window once it has been painted
    ASSERT_TRUE(spinUntil([&] {
        grab = QGuiApplication::primaryScreen()->grabWindow(window.winId()).toImage();
        return !grab.isNull() && grab.pixelColor(grab.width() - 5, grab.height() - 5) == QColor(200, 30, 30);
    }));
    EXPECT_GE(grab.width(), 320);
    EXPECT_GE(grab.height(), 120);

    // the label's text drew something other than the background
    bool sawText = false;
    for (int y = 20; y < 45 && !sawText; ++y) {
        for (int x = 20; x < 200 && !sawText; ++x) {
            sawText = grab.pixelColor(x, y) != QColor(200, 30, 30);
        }
    }
    EXPECT_TRUE(sawText);
}
