/*
 * Switches a window between translucent and masked opaque drawing as the compositor comes and
 * goes. follow() records the state and has refresh() set or clear the mask; the event filter
 * renews the mask on a resize and fills the background before the window paints.
 */
#include "UI/Components/TranslucentWindowBackdrop.h"

#include "Platform/CompositingManager.h"
#include "Platform/DesktopPlatform.h"

#include <QEvent>
#include <QPainter>
#include <QRegion>

TranslucentWindowBackdrop::TranslucentWindowBackdrop(QWidget* window, std::function<QPainterPath()> shape,
    std::function<QColor()> fill, Cut cut, std::shared_ptr<CompositingManager> compositor)
    : QObject(window)
    , window_(window)
    , shape_(std::move(shape))
    , fill_(std::move(fill))
    , cut_(cut)
    , compositor_(compositor ? std::move(compositor) : DesktopPlatform::services().compositor)
{
    window_->installEventFilter(this);
    if (compositor_) {
        connect(compositor_.get(), &CompositingManager::runningChanged, this, &TranslucentWindowBackdrop::follow);
    }
    follow(!compositor_ || compositor_->isRunning());
}

void TranslucentWindowBackdrop::follow(bool compositorRunning)
{
    // Set first, because refresh() and the paint filter both read it.
    opaque_ = !compositorRunning;
    refresh();
    window_->update();
}

void TranslucentWindowBackdrop::refresh()
{
    if (opaque_ || cut_ == Cut::always) {
        // the antialiased rim of a rounded shape is inside the cut, painted onto the opaque fill
        window_->setMask(QRegion(shape_().toFillPolygon().toPolygon(), Qt::WindingFill));
        masked_ = true;
    } else if (masked_) {
        // Reached only for a mask set above, so one the window set itself is left alone.
        window_->clearMask();
        masked_ = false;
    }
}

bool TranslucentWindowBackdrop::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_) {
        if (event->type() == QEvent::Resize) {
            refresh();
        } else if (event->type() == QEvent::Paint && opaque_) {
            // runs inside the window's paint, before its own paintEvent and its children
            QPainter painter(window_);
            // The fill may cover the whole rectangle, as the mask trims it to the shape.
            painter.fillRect(window_->rect(), fill_());
        }
    }
    return QObject::eventFilter(watched, event);
}
