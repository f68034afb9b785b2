#include "UI/Components/FocusWheelComboBox.h"

#include <QWheelEvent>

FocusWheelComboBox::FocusWheelComboBox(QWidget* parent)
    : QComboBox(parent)
{
    // QComboBox's own policy is WheelFocus: the wheel would take focus and change the entry
    setFocusPolicy(Qt::StrongFocus);
}

void FocusWheelComboBox::wheelEvent(QWheelEvent* event)
{
    if (!hasFocus()) {
        event->ignore(); // to the parent: the page scrolls
        return;
    }
    QComboBox::wheelEvent(event);
}
