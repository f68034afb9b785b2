// The keyboard's focus as a keyboard user meets it: Tab moves it from control to control, and
// each one, whatever its style sheet, shows a ring that reads on the window; a click hides it.
#include "UI/Components/KeyboardFocusRing.h"

#include "DarkPalette.h"
#include "Screenshots.h"
#include "UI/Components/ContrastRatio.h"
#include "UI/Components/SheetControls.h"
#include "UI/ThemeColors.h"
#include "support/EventLoop.h"
#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>
#include <QWindow>

#include <X11/keysym.h>

#include <gtest/gtest.h>

namespace {

// Four controls stand in one window, and the focus is moved over them with key and pointer events
// sent through the X server. ready() builds the window and waits until it can receive keys; a test
// then gives one control the focus with a mouse reason, as a start without a ring, and goes on
// with Tab. ringAround() judges the result twice: by the target and geometry the ring reports, and
// by the pixels of a grabbed picture. The loops over the controls rely on controls() listing them
// in Tab order.
class KeyboardFocusRingDesktop : public ::testing::Test {
protected:
    // The window and its controls, made in the palette the application has now.
    void build()
    {
        ring = KeyboardFocusRing::install(qApp);
        auto* row = new QHBoxLayout(&window);
        row->setContentsMargins(16, 16, 16, 16);
        row->setSpacing(16);
        // the strip's flat buttons, a borderless field, an orange button, a check box
        flat = new QToolButton;
        flat->setObjectName(QStringLiteral("flatButton"));
        flat->setText(QStringLiteral("Home"));
        flat->setAutoRaise(true);
        flat->setStyleSheet(QStringLiteral("QToolButton { padding: 7px 12px; border: none; }"));
        // By default a tool button takes the focus from Tab but not from a click; StrongFocus
        // accepts both.
        flat->setFocusPolicy(Qt::StrongFocus);
        field = new QLineEdit(QStringLiteral("Weekly sync"));
        field->setObjectName(QStringLiteral("borderlessField"));
        field->setFrame(false);
        field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
        prominent = SheetControls::button(QStringLiteral("prominentButton"), QStringLiteral("Add to Brain"));
        SheetControls::makeProminent(prominent, ThemeColors::systemOrange());
        prominent->setFocusPolicy(Qt::StrongFocus);
        check = new QCheckBox(QStringLiteral("Float while recording"));
        check->setObjectName(QStringLiteral("checkBox"));
        // The four pointers have to be set by now. Adding the controls hands them to the window,
        // which deletes them, and the order of adding becomes their Tab order.
        for (QWidget* control : controls()) {
            row->addWidget(control);
        }
        window.show();
        window.activateWindow();
    }

    QList<QWidget*> controls() const { return { flat, field, prominent, check }; }
    bool ready()
    {
        build();
        // isActiveWindow() is Qt's own view, while hasInputFocus() asks about the X focus. Both
        // are needed, because synthetic keys go to whichever window holds the X focus, and an
        // early Tab would be lost to another one.
        return spinUntil([&] {
            return window.windowHandle() && window.windowHandle()->isExposed() && window.isActiveWindow()
                && keys.hasInputFocus(window.winId());
        });
    }
    // The ring stands around the control, and its pixels read on the window (3:1) in the picture.
    ::testing::AssertionResult ringAround(QWidget* control)
    {
        drainEvents();
        xtestpointer::pumpEvents(100);
        if (ring->target() != control || ring->ring() == nullptr || !ring->ring()->isVisible()) {
            return ::testing::AssertionFailure() << "no ring around " << control->objectName().toStdString();
        }
        // The control's corner is translated to window coordinates before the comparison. A ring
        // exactly as large as the control would still pass here; the pixel check below asks for
        // colour outside it.
        const QRect controlRect(control->mapTo(&window, QPoint(0, 0)), control->size());
        if (!ring->ring()->geometry().contains(controlRect)) {
            return ::testing::AssertionFailure() << "the ring does not enclose the control";
        }
        const QImage picture = window.grab().toImage();
        // A grabbed picture is in device pixels: a window 600 wide grabbed as 1200 gives a scale
        // of 2, and the coordinates below are multiplied by it.
        const double scale = picture.width() / double(window.width());
        const QColor background = window.palette().color(QPalette::Window);
        // the column two pixels left of the control, along its middle third
        int strong = 0;
        const int x = int((controlRect.left() - 2) * scale);
        // For a control with top 16 and height 30 at scale 1, bottom() is 45, so y runs from 26 to
        // 34: nine samples, well away from the ring's corners.
        for (int y = int((controlRect.top() + controlRect.height() / 3) * scale);
             y < int((controlRect.bottom() - controlRect.height() / 3) * scale); ++y) {
            strong += ContrastRatio::between(picture.pixelColor(x, y), background) >= 3.0 ? 1 : 0;
        }
        if (strong < 3) {
            return ::testing::AssertionFailure()
                << "the ring does not show beside " << control->objectName().toStdString();
        }
        return ::testing::AssertionSuccess();
    }

    KeyboardFocusRing* ring = nullptr;
    QWidget window;
    QToolButton* flat = nullptr;
    QLineEdit* field = nullptr;
    QPushButton* prominent = nullptr;
    QCheckBox* check = nullptr;
    XTestKeyboard keys;
};

TEST_F(KeyboardFocusRingDesktop, TabShowsARingOnEveryControlAndAClickHidesIt)
{
    ASSERT_TRUE(ready());
    flat->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(spinUntil([&] { return flat->hasFocus(); }));
    drainEvents();
    EXPECT_EQ(ring->target(), nullptr) << "no ring before the keyboard moved the focus";
    // The flat button already has the focus, so the walk starts at the field, and one Tab is sent
    // for each remaining control.
    for (QWidget* control : controls().mid(1)) {
        keys.tapKeysym(XK_Tab);
        ASSERT_TRUE(spinUntil([&] { return control->hasFocus(); })) << control->objectName().toStdString();
        EXPECT_TRUE(ringAround(control));
        saveScreenshot(window.grab(), QStringLiteral("focus-ring-") + control->objectName());
    }
    // Shift+Tab back to the flat button
    for (int i = 0; i < 3; ++i) {
        // From the check box the three steps lead over the orange button and the field to the flat
        // button; only the final stop is waited for.
        keys.tapKeysym(XK_Tab, XK_Shift_L);
    }
    ASSERT_TRUE(spinUntil([&] { return flat->hasFocus(); }));
    EXPECT_TRUE(ringAround(flat));

    // the pointer takes over
    clickAt(field->mapToGlobal(field->rect().center()));
    ASSERT_TRUE(spinUntil([&] { return field->hasFocus(); }));
    drainEvents();
    EXPECT_EQ(ring->target(), nullptr);
    EXPECT_FALSE(ring->ring()->isVisible());
}

TEST_F(KeyboardFocusRingDesktop, TheRingReadsOnADarkPalette)
{
    // The palette must be dark before ready() builds the controls, and it stays so until the test
    // body ends.
    const darkpalette::Scoped dark;
    ASSERT_TRUE(ready());
    field->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(spinUntil([&] { return field->hasFocus(); }));
    keys.tapKeysym(XK_Tab);
    ASSERT_TRUE(spinUntil([&] { return prominent->hasFocus(); }));
    EXPECT_TRUE(ringAround(prominent));
    EXPECT_TRUE(saveScreenshot(window.grab(), QStringLiteral("focus-ring-dark-palette")));
}

} // namespace
