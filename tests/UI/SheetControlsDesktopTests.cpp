// The prominent (orange) buttons as a keyboard user meets them: Tab moves the focus from one to
// the next, and the focused one shows it.
#include "UI/Components/ContrastRatio.h"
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
    const QColor orange = ThemeColors::underWhiteText(ThemeColors::systemOrange());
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

// White on the app's orange: the label of a prominent button keeps 4.5:1 on its fill, as its
// picture shows it, for each of the tints the windows give them.
TEST(SheetControlsDesktop, AProminentButtonsWhiteLabelKeepsItsContrastOnItsTint)
{
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    QList<QPushButton*> buttons;
    for (const auto& [name, tint] : { std::pair { "orangeProminent", ThemeColors::systemOrange() },
             std::pair { "blueProminent", ThemeColors::systemBlue() },
             std::pair { "redProminent", ThemeColors::systemRed() },
             std::pair { "greenProminent", ThemeColors::systemGreen() } }) {
        QPushButton* button = SheetControls::button(QString::fromLatin1(name), QStringLiteral("Continue"));
        SheetControls::makeProminent(button, tint);
        button->setMinimumHeight(32);
        row->addWidget(button);
        buttons << button;
    }
    window.show();
    ASSERT_TRUE(spinUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    drainEvents();
    EXPECT_TRUE(saveScreenshot(window.grab(), QStringLiteral("prominent-button-tints")));
    for (QPushButton* button : buttons) {
        SCOPED_TRACE(button->objectName().toStdString());
        const QImage picture = button->grab().toImage();
        // the fill is the colour at the middle of the left edge, inside the ring's width; the
        // label's core the pixel farthest from it in luminance
        const QColor fill = picture.pixelColor(int(picture.width() * 0.08), picture.height() / 2);
        double best = 1;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                best = std::max(best, ContrastRatio::between(picture.pixelColor(x, y), fill));
            }
        }
        EXPECT_GE(best, 4.5) << "fill " << fill.name().toStdString();
        EXPECT_GE(ContrastRatio::between(Qt::white, fill), 4.5) << fill.name().toStdString();
    }
}
