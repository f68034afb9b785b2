/*
 * Lets Return press push buttons through one event filter on the application. Qt offers an
 * unaccepted key press to the focused widget and then to its parents, so the filter can see the
 * same press several times: it acts at the focused widget if that is a button, or later at the
 * window on its default button. Returning true consumes the key; false lets Qt deliver it as
 * usual.
 */
#include "UI/Components/ReturnKeyButtons.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>

namespace {

// The application owns the filter and deletes it; the QPointer then turns null, so isInstalled()
// never relies on a dead object.
QPointer<ReturnKeyButtons>& installedFilter()
{
    static QPointer<ReturnKeyButtons> filter;
    return filter;
}

bool isReturnKey(const QKeyEvent& key)
{
    // The keypad's Enter carries KeypadModifier, so that one is ignored; Shift+Return still does
    // not count.
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) && modifiers == Qt::NoModifier;
}

bool takesTypedText(const QWidget* widget)
{
    return qobject_cast<const QLineEdit*>(widget) != nullptr || qobject_cast<const QTextEdit*>(widget) != nullptr
        || qobject_cast<const QPlainTextEdit*>(widget) != nullptr
        || qobject_cast<const QAbstractSpinBox*>(widget) != nullptr
        || qobject_cast<const QComboBox*>(widget) != nullptr;
}

bool isPressable(const QPushButton* button)
{
    return button != nullptr && button->isVisible() && button->isEnabled();
}

} // namespace

ReturnKeyButtons::ReturnKeyButtons(QObject* parent)
    : QObject(parent)
{
}

void ReturnKeyButtons::install()
{
    if (installedFilter() || qApp == nullptr) {
        return;
    }
    installedFilter() = new ReturnKeyButtons(qApp);
    qApp->installEventFilter(installedFilter());
}

bool ReturnKeyButtons::isInstalled()
{
    return !installedFilter().isNull();
}

QPushButton* ReturnKeyButtons::defaultButton(QWidget* window)
{
    if (window == nullptr) {
        return nullptr;
    }
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        // findChildren also goes into nested dialogs, whose buttons report the dialog as their
        // window; the last test leaves them out.
        if (button->isDefault() && isPressable(button) && button->window() == window) {
            return button;
        }
    }
    return nullptr;
}

bool ReturnKeyButtons::eventFilter(QObject* watched, QEvent* event)
{
    // An application filter sees the events of all objects in its thread, so the type is checked
    // before the cast to QWidget below.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    if (!isReturnKey(*key)) {
        return false;
    }
    auto* widget = static_cast<QWidget*>(watched);
    QWidget* focus = QApplication::focusWidget();
    // the focused button, when the key first reaches it
    if (widget == focus) {
        if (auto* button = qobject_cast<QPushButton*>(widget); isPressable(button)) {
            button->animateClick();
            return true;
        }
        // The focused widget gets the key first; only if it leaves it unaccepted does the press
        // come up to the window.
        return false;
    }
    // Return that every widget below passed up reaches the window
    if (widget->isWindow() && qobject_cast<QDialog*>(widget) == nullptr && focus != nullptr && focus->window() == widget
        && !takesTypedText(focus)) {
        if (QPushButton* button = defaultButton(widget)) {
            button->animateClick();
            return true;
        }
    }
    return false;
}
