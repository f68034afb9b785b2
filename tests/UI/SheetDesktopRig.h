#pragma once
// Include it after the Qt headers.
// A sheet shown over a plain parent window and driven as a user would: controls found by object
// name, real clicks once the window manager has given the sheet the size Qt asked for, real keys.
#include "Screenshots.h"
#include "support/ClickArrival.h"
#include "support/EventLoop.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWindow>

#include <gtest/gtest.h>

// last: it leaves Xlib's macros undefined behind it
#include "support/XTestPointer.h"

class SheetDesktopRig {
public:
    SheetDesktopRig()
    {
        // a combo box's list opens at once, not sliding
        QApplication::setEffectEnabled(Qt::UI_AnimateCombo, false);
        parent.setObjectName(QStringLiteral("parentWindow"));
        parent.resize(720, 560);
        parent.show();
    }

    void present(QDialog* sheet)
    {
        sheet_ = sheet;
        sheet->open();
        sheet->activateWindow();
        ASSERT_TRUE(spinUntil([sheet] { return sheet->isVisible() && sheet->isActiveWindow(); }));
        drainEvents();
    }

    template <class T = QWidget> T* control(const QString& name) const
    {
        T* found = sheet_->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    template <class T = QWidget> T* control(QWidget* inside, const QString& name) const
    {
        T* found = inside->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    bool shown(const QString& name) const
    {
        auto* widget = sheet_->findChild<QWidget*>(name);
        return widget != nullptr && widget->isVisible();
    }
    QString text(const QString& labelName) const
    {
        auto* label = control<QLabel>(labelName);
        return label ? label->text() : QString();
    }
    QString buttonText(const QString& buttonName) const
    {
        auto* button = control<QPushButton>(buttonName);
        return button ? button->text() : QString();
    }

    // Opens the combo box's list with a real click and clicks its row `index`.
    void choose(QComboBox* box, int index)
    {
        ASSERT_NE(box, nullptr);
        click(box);
        QAbstractItemView* list = box->view();
        ASSERT_TRUE(spinUntil([list] { return list->isVisible(); }));
        const QModelIndex item = list->model()->index(index, 0);
        list->scrollTo(item);
        // the list settles where the style puts it (over the current row) before it is clicked
        QPoint last;
        ASSERT_TRUE(spinUntil([&] {
            // a row may be wider than a narrow list (rows of icons only): aim at the list's middle
            const QPoint now = list->viewport()->mapToGlobal(
                QPoint(list->viewport()->rect().center().x(), list->visualRect(item).center().y()));
            const bool still = now == last;
            last = now;
            xtestpointer::pumpEvents(30);
            return still;
        }));
        ::clickAt(last);
        ASSERT_TRUE(spinUntil([list] { return !list->isVisible(); }));

        drainEvents();
    }

    // A real click at the widget's centre, once the widget has received it.
    void click(QWidget* widget)
    {
        ASSERT_NE(widget, nullptr);
        const QString name = widget->objectName();
        ASSERT_TRUE(spinUntil([widget] { return widget->isVisible(); })) << name.toStdString();
        waitForServerSize();
        const ClickArrival arrival(widget);
        ::clickAt(widget->mapToGlobal(widget->rect().center()));
        ASSERT_TRUE(arrival.wait()) << "the click never reached " << name.toStdString();
        drainEvents();
    }
    void click(const QString& name) { click(control(name)); }

    // Types into the field on the real keyboard (clicking it first unless it has the focus).
    void typeInto(QLineEdit* field, const QByteArray& text)
    {
        ASSERT_NE(field, nullptr);
        if (!field->hasFocus()) {
            click(field);
            ASSERT_TRUE(spinUntil([field] { return field->hasFocus(); }));
        }
        const QString expected = field->text() + QString::fromLatin1(text);
        keyboard.typeText(text);
        ASSERT_TRUE(spinUntil([&] { return field->text() == expected; })) << field->text().toStdString();
    }

    // A real key press and release, then the events it caused.
    void tapKey(unsigned long keysym)
    {
        keyboard.tapKeysym(keysym);
        xtestpointer::pumpEvents(50);
        drainEvents();
    }

    void screenshot(const QString& name) const
    {
        drainEvents();
        EXPECT_TRUE(saveScreenshot(sheet_->grab(), name));
    }

    QWidget parent;
    XTestKeyboard keyboard;

private:
    // The sheet grows and shrinks with its content and the window manager places it over its
    // parent; both reach the X server (and Qt) a little later.
    void waitForServerSize() const
    {
        ASSERT_TRUE(spinUntil([this] {
            return serverSize() == sheet_->size() && serverOrigin() == sheet_->mapToGlobal(QPoint(0, 0));
        })) << "the window manager never placed the sheet where Qt has it";
    }

    QPoint serverOrigin() const
    {
        Display* display = xtestpointer::display();
        int x = 0;
        int y = 0;
        Window child = 0;
        XTranslateCoordinates(
            display, static_cast<Window>(sheet_->winId()), DefaultRootWindow(display), 0, 0, &x, &y, &child);
        return QPoint(x, y);
    }

    QSize serverSize() const
    {
        Display* display = xtestpointer::display();
        Window root = 0;
        int x = 0;
        int y = 0;
        unsigned width = 0;
        unsigned height = 0;
        unsigned border = 0;
        unsigned depth = 0;
        XGetGeometry(display, static_cast<Window>(sheet_->winId()), &root, &x, &y, &width, &height, &border, &depth);
        return QSize(int(width), int(height));
    }

    QDialog* sheet_ = nullptr;
};
