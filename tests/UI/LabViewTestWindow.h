#pragma once
// A test window for one small view of the lab: the view in a padded column with a spare button
// below it (somewhere else for the pointer and the keyboard focus), shown, exposed and active.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleHints>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <memory>

#include "support/EventLoop.h"
#include "support/XTestPointer.h"

class LabViewTestWindow {
public:
    explicit LabViewTestWindow(QWidget* view, int width = 640)
        : window_(std::make_unique<QWidget>())
    {
        window_->setObjectName(QStringLiteral("labViewTestWindow"));
        auto* column = new QVBoxLayout(window_.get());
        column->setContentsMargins(20, 20, 20, 20);
        column->setSpacing(20);
        column->addWidget(view);
        elsewhere_ = new QPushButton(QStringLiteral("Elsewhere"), window_.get());
        elsewhere_->setObjectName(QStringLiteral("elsewhere"));
        column->addWidget(elsewhere_);
        column->addStretch(1);
        window_->resize(width, std::max(200, window_->sizeHint().height()));
        window_->show();
        window_->raise();
        window_->activateWindow();
    }

    // Whether the window came up and took the keyboard focus in time.
    bool isReady() const
    {
        using namespace std::chrono_literals;
        return spinUntil([this] {
            return window_->windowHandle() && window_->windowHandle()->isExposed() && window_->isActiveWindow();
        });
    }

    QWidget* window() const { return window_.get(); }
    QPushButton* elsewhere() const { return elsewhere_; }

private:
    std::unique_ptr<QWidget> window_;
    QPushButton* elsewhere_ = nullptr;
};

// Clicks into a text field and waits for its focus. A wait of one double-click interval first
// keeps two clicks of one test from making a double click (which would select a word).
inline bool clickIntoField(QLineEdit* field)
{
    using namespace std::chrono_literals;
    xtestpointer::pumpEvents(QApplication::styleHints()->mouseDoubleClickInterval() + 50);
    clickAt(field->mapToGlobal(QPoint(field->width() - 8, field->height() / 2)));
    const bool focused = spinUntil([&] { return field->hasFocus(); });
    xtestpointer::pumpEvents();
    return focused;
}

// Selects the field's whole text with Ctrl+A, then types `text` (an empty text clears the field);
// true once the field shows it.
inline bool replaceFieldText(QLineEdit* field, XTestKeyboard& keyboard, const QByteArray& text)
{
    using namespace std::chrono_literals;
    if (!field->text().isEmpty()) {
        keyboard.tapKeysym(XK_a, XK_Control_L);
        if (!spinUntil([&] { return field->selectedText() == field->text(); })) {
            return false;
        }
    }
    if (text.isEmpty()) {
        keyboard.tapKeysym(XK_BackSpace);
    } else {
        keyboard.typeText(text);
    }
    return spinUntil([&] { return field->text() == QString::fromUtf8(text); });
}

// Tab out of the field; true once it lost the focus.
inline bool tabOutOf(QLineEdit* field, XTestKeyboard& keyboard)
{
    using namespace std::chrono_literals;
    keyboard.tapKeysym(XK_Tab);
    const bool left = spinUntil([&] { return !field->hasFocus(); });
    drainEvents();
    return left;
}

// Opens a picker's list with a click on the picker and clicks the entry showing `text`; true once
// the list has closed again.
inline bool pickComboEntry(QComboBox* picker, const QString& text)
{
    using namespace std::chrono_literals;
    clickAt(picker->mapToGlobal(picker->rect().center()));
    if (!spinUntil([&] { return picker->view()->isVisible(); })) {
        return false;
    }
    const int index = picker->findText(text);
    if (index < 0) {
        return false;
    }
    QAbstractItemView* list = picker->view();
    const QModelIndex entry = list->model()->index(index, 0);
    list->scrollTo(entry);
    drainEvents();
    clickAt(list->viewport()->mapToGlobal(list->visualRect(entry).center()));
    return spinUntil([&] { return !list->isVisible(); });
}
