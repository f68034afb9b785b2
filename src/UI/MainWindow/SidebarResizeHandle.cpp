/*
 * Turns a left-button drag on a thin strip into horizontal offsets for its owner. The press stores
 * where inside the strip it was grabbed, each move reports the distance from that spot through
 * `onDrag`, and the release ends the drag; the strip never moves itself.
 */
#include "UI/MainWindow/SidebarResizeHandle.h"

#include "App/AppTheme.h"
#include "Support/UserDefaults.h"
#include "UI/ThemeColors.h"

#include <QMouseEvent>
#include <QPainter>

SidebarResizeHandle::SidebarResizeHandle(const QString& objectName, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(objectName);
    setAccessibleName(objectName);
    setFixedWidth(thickness);
    setCursor(Qt::SizeHorCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

void SidebarResizeHandle::paintEvent(QPaintEvent*)
{
    // Read at each paint, so a changed setting shows at the next repaint; without a stored value
    // "current" is resolved.
    const QString stored
        = UserDefaults::standard()->string(QStringLiteral("appTheme")).value_or(QStringLiteral("current"));
    QPainter painter(this);
    painter.fillRect(rect(), ThemeColors::color(AppTheme::resolve(stored).separator()));
}

void SidebarResizeHandle::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        dragging_ = true;
        grabX_ = event->position().toPoint().x();
    }
    event->accept();
}

void SidebarResizeHandle::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_) {
        return;
    }
    // the offset from where the handle was grabbed, in its own coordinates
    const int translation = event->position().toPoint().x() - grabX_;
    // Grabbed at x = 1 and now at x = 6 gives 5; once the owner has moved the handle by 5, the
    // pointer is at x = 1 again and the offset is 0.
    if (translation != 0 && onDrag) {
        onDrag(translation);
    }
    event->accept();
}

void SidebarResizeHandle::mouseReleaseEvent(QMouseEvent* event)
{
    dragging_ = false;
    event->accept();
}
