// Return on the app's buttons, typed through XTest into shown windows: a focused button takes it
// (the first-run window's "Start Using Vornt Saffel" is a button of the sheets' kind, which is not
// auto-default), a window's default button takes it from a control that does not, and a text
// field keeps it.
#include "UI/Components/ReturnKeyButtons.h"

#include "UI/Components/SheetControls.h"

#include "support/EventLoop.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"

namespace {

using namespace std::chrono_literals;

// A shown, active window (a plain one or a dialog) with a sheet button, a default button, a check
// box and a text field; counts each button's clicks.
struct ButtonsWindow {
    std::unique_ptr<QWidget> window;
    QPushButton* finish = nullptr;
    QPushButton* defaultButton = nullptr;
    QCheckBox* check = nullptr;
    QLineEdit* field = nullptr;
    int finishClicks = 0;
    int defaultClicks = 0;

    explicit ButtonsWindow(bool dialog)
        : window(dialog ? std::make_unique<QDialog>() : std::make_unique<QWidget>())
    {
        auto* column = new QVBoxLayout(window.get());
        finish = SheetControls::button(QStringLiteral("doneFinish"), QStringLiteral("Start Using Vornt Saffel"));
        defaultButton = SheetControls::button(QStringLiteral("run"), QStringLiteral("Run"));
        defaultButton->setDefault(true);
        check = new QCheckBox(QStringLiteral("Option"));
        field = new QLineEdit;
        for (QWidget* widget : std::initializer_list<QWidget*> { finish, check, field, defaultButton }) {
            column->addWidget(widget);
        }
        QObject::connect(finish, &QPushButton::clicked, [this] { ++finishClicks; });
        QObject::connect(defaultButton, &QPushButton::clicked, [this] { ++defaultClicks; });
        window->resize(320, 200);
        window->show();
        window->raise();
        window->activateWindow();
    }
    bool isReady() const
    {
        return spinUntil(
            [this] {
                return window->windowHandle() && window->windowHandle()->isExposed() && window->isActiveWindow();
            },
            10s);
    }
};

class ReturnKeyButtonsDesktop : public ::testing::Test {
protected:
    void SetUp() override { ::ReturnKeyButtons::install(); }

    void press(unsigned long keysym)
    {
        keys.tapKeysym(keysym);
        xtestpointer::pumpEvents(400); // the click's pressed look lasts a moment
        drainEvents();
    }

    XTestKeyboard keys;
};

// The suite is named after the type; inside the tests the type itself is ::ReturnKeyButtons.
using ReturnKeyButtons = ReturnKeyButtonsDesktop;

} // namespace

TEST_F(ReturnKeyButtonsDesktop, AFocusedButtonTakesReturnAndEnterAsItTakesSpace)
{
    ASSERT_TRUE(keys.isAvailable());
    for (const bool dialog : { false, true }) {
        SCOPED_TRACE(dialog ? "in a dialog" : "in a window");
        ButtonsWindow shown(dialog);
        ASSERT_TRUE(shown.isReady());
        shown.finish->setFocus();
        ASSERT_TRUE(spinUntil([&] { return shown.finish->hasFocus(); }));
        press(XK_space);
        EXPECT_EQ(shown.finishClicks, 1) << "Space, as before";
        press(XK_Return);
        EXPECT_EQ(shown.finishClicks, 2);
        press(XK_KP_Enter);
        EXPECT_EQ(shown.finishClicks, 3);
        EXPECT_EQ(shown.defaultClicks, 0) << "the focused button, not the default one";
    }
}

TEST_F(ReturnKeyButtonsDesktop, TheDefaultButtonTakesReturnFromAControlButNotFromATextField)
{
    ASSERT_TRUE(keys.isAvailable());
    ButtonsWindow shown(false);
    ASSERT_TRUE(shown.isReady());
    shown.check->setFocus();
    ASSERT_TRUE(spinUntil([&] { return shown.check->hasFocus(); }));
    press(XK_Return);
    EXPECT_EQ(shown.defaultClicks, 1);

    shown.field->setFocus();
    ASSERT_TRUE(spinUntil([&] { return shown.field->hasFocus(); }));
    keys.typeText("x");
    press(XK_Return);
    EXPECT_EQ(shown.defaultClicks, 1) << "the text field keeps its Return";
    EXPECT_EQ(shown.field->text(), QStringLiteral("x"));

    // a hidden or disabled default button is not pressed
    shown.check->setFocus();
    shown.defaultButton->setEnabled(false);
    press(XK_Return);
    EXPECT_EQ(shown.defaultClicks, 1);
    EXPECT_EQ(shown.finishClicks, 0);
}
