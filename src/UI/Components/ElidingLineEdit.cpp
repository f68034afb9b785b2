#include "UI/Components/ElidingLineEdit.h"

#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolTip>

namespace {

// QLineEdit's own inset of the text inside its contents rectangle
constexpr int elidingLineEditMargin = 2;

} // namespace

ElidingLineEdit::ElidingLineEdit(const QString& text, QWidget* parent)
    : QLineEdit(text, parent)
{
}

bool ElidingLineEdit::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        // the whole text under the pointer, while it is shown cut
        if (showsElided()) {
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QLineEdit::event(event);
}

QRect ElidingLineEdit::textArea() const
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    return contents.marginsRemoved(textMargins()).adjusted(elidingLineEditMargin, 0, -elidingLineEditMargin, 0);
}

bool ElidingLineEdit::showsElided() const
{
    return !(editing_ && hasFocus()) && !text().isEmpty() && echoMode() == QLineEdit::Normal
        && fontMetrics().horizontalAdvance(text()) > textArea().width();
}

QString ElidingLineEdit::shownText() const
{
    return showsElided() ? fontMetrics().elidedText(text(), Qt::ElideRight, textArea().width()) : text();
}

void ElidingLineEdit::focusInEvent(QFocusEvent* event)
{
    // a focus the window hands on by itself (its first field, a return to the window) is no edit
    const Qt::FocusReason reason = event->reason();
    editing_ = editing_ || reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason
        || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
    QLineEdit::focusInEvent(event);
    update();
}

void ElidingLineEdit::focusOutEvent(QFocusEvent* event)
{
    // a menu or a popup over the field keeps the edit going
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason) {
        editing_ = false;
    }
    QLineEdit::focusOutEvent(event);
    update();
}

void ElidingLineEdit::keyPressEvent(QKeyEvent* event)
{
    if (!editing_) {
        editing_ = true;
        update();
    }
    QLineEdit::keyPressEvent(event);
}

void ElidingLineEdit::mousePressEvent(QMouseEvent* event)
{
    // the click places the cursor in the whole text, as it is shown from now on
    if (!editing_) {
        editing_ = true;
        update();
    }
    QLineEdit::mousePressEvent(event);
}

void ElidingLineEdit::paintEvent(QPaintEvent* event)
{
    if (!showsElided()) {
        QLineEdit::paintEvent(event);
        return;
    }
    // the frame and background as the style draws them, then the cut text where the field's
    // own would start
    QPainter painter(this);
    QStyleOptionFrame option;
    initStyleOption(&option);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    const QRect area = textArea();
    painter.setFont(font());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.drawText(area, int(Qt::AlignLeft | Qt::AlignVCenter) | Qt::TextSingleLine, shownText());
}
