// The prominent (orange) buttons as a keyboard user meets them: Tab moves the focus from one to
// the next, and the focused one shows it.
#include "UI/Components/SheetControls.h"
#include "UI/ThemeColors.h"

#include "Screenshots.h"
#include "support/EventLoop.h"
#include "support/XTestKeyboard.h"

#include <QHBoxLayout>
#include <QImage>
#include <QPushButton>
#include <QWidget>
#include <QWindow>

#include <X11/keysym.h>

#include <gtest/gtest.h>

namespace {

// How many pixels of the button's two-pixel edge (its left and right sides, away from the rounded
// corners) are far from its orange: the focus ring.
int ringPixels(QPushButton* button)
{
    const QImage picture = button->grab().toImage();
    const QColor orange = ThemeColors::systemOrange();
    const double scale = picture.width() / double(button->width());
    int far = 0;
    for (int y = int(button->height() * 0.3 * scale); y < int(button->height() * 0.7 * scale); ++y) {
        for (int x : { 1, picture.width() - 2 }) {
            const QColor c = picture.pixelColor(x, y);
            const int distance = std::abs(c.red() - orange.red()) + std::abs(c.green() - orange.green())
                + std::abs(c.blue() - orange.blue());
            far += distance > 120 ? 1 : 0;
        }
    }
    return far;
}

} // namespace

TEST(SheetControlsDesktop, TheFocusedProminentButtonShowsARing)
{
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    QPushButton* first = SheetControls::button(QStringLiteral("firstProminent"), QStringLiteral("Continue"));
    QPushButton* second
        = SheetControls::button(QStringLiteral("secondProminent"), QStringLiteral("Start Using Vornt Saffel"));
    for (QPushButton* button : { first, second }) {
        SheetControls::makeProminent(button, ThemeColors::systemOrange());
        button->setMinimumHeight(32);
        button->setFocusPolicy(Qt::StrongFocus);
        row->addWidget(button);
    }
    window.show();
    window.activateWindow();
    ASSERT_TRUE(spinUntil(
        [&] { return window.windowHandle() && window.windowHandle()->isExposed() && window.isActiveWindow(); }));
    first->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(spinUntil([&] { return first->hasFocus(); }));
    XTestKeyboard keys;
    keys.tapKeysym(XK_Tab);
    ASSERT_TRUE(spinUntil([&] { return second->hasFocus(); }));
    drainEvents();
    EXPECT_TRUE(saveScreenshot(window.grab(), QStringLiteral("prominent-button-focus")));
    EXPECT_GT(ringPixels(second), 10) << "the focused button's edge";
    EXPECT_EQ(ringPixels(first), 0) << "the other one has none";
}
