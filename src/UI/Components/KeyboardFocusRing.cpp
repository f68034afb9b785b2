/*
 * Watches the whole application's events and keeps one overlay widget around the control that got
 * its focus by the keyboard. A focus event decides between showAround and hideRing; while a target
 * is set, its own move, resize and hide events and a repeating timer call follow, which recomputes
 * the overlay's place and colour. The target and the overlay are held by guarded pointers, since
 * either can be destroyed with its window at any time.
 */
#include "UI/Components/KeyboardFocusRing.h"

#include "UI/ThemeColors.h"

#include <QApplication>
#include <QFocusEvent>
#include <QMenu>
#include <QPainter>
#include <QWidget>

namespace {

constexpr int focusRingWidth = 2;
// the ring stands this far outside the control's edge
constexpr int focusRingGap = 1;

// A child widget stacked over the window's content, so it must stay out of the way: mouse events
// pass through to the controls below, it takes no focus itself, and no background is filled, which
// leaves the inside of the ring see-through.
class FocusRingOverlay : public QWidget {
public:
    explicit FocusRingOverlay(QWidget* window)
        : QWidget(window)
    {
        setObjectName(QStringLiteral("keyboardFocusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }
    void setColour(const QColor& colour)
    {
        // follow sets the colour on every timer tick; only a real change is worth a repaint.
        if (colour != colour_) {
            colour_ = colour;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(colour_, focusRingWidth));
        painter.setBrush(Qt::NoBrush);
        // The pen is centred on its path, so moving the path in by half its width keeps the whole
        // stroke inside the widget instead of clipping its outer half.
        const qreal inset = focusRingWidth / 2.0;
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 4, 4);
    }

private:
    QColor colour_;
};

bool focusRingByKeyboard(Qt::FocusReason reason)
{
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}

} // namespace

// The object name set in the constructor is what a second call finds, so the two strings must stay
// the same. The application is the parent and owns the ring's keeper.
KeyboardFocusRing* KeyboardFocusRing::install(QApplication* application)
{
    if (auto* existing = application->findChild<KeyboardFocusRing*>(
            QStringLiteral("keyboardFocusRingOwner"), Qt::FindDirectChildrenOnly)) {
        return existing;
    }
    return new KeyboardFocusRing(application);
}

KeyboardFocusRing::KeyboardFocusRing(QApplication* application)
    : QObject(application)
{
    setObjectName(QStringLiteral("keyboardFocusRingOwner"));
    application->installEventFilter(this);
    // a control in a scrolled area moves without an event of its own
    follower_.setInterval(60);
    connect(&follower_, &QTimer::timeout, this, &KeyboardFocusRing::follow);
}

QWidget* KeyboardFocusRing::ring() const
{
    return ring_;
}

bool KeyboardFocusRing::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::FocusIn: {
        auto* control = qobject_cast<QWidget*>(watched);
        // Only the widget that really holds the focus counts; a focus event sent to another object
        // changes nothing.
        if (control == nullptr || control != QApplication::focusWidget()) {
            break;
        }
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // A keyboard reason starts the ring. Once it is on, other reasons, such as a setFocus call
        // from code, carry it along to the new control, except for the mouse and a popup.
        if (focusRingByKeyboard(reason)
            || (target_ && reason != Qt::MouseFocusReason && reason != Qt::PopupFocusReason)) {
            showAround(control);
        } else if (reason != Qt::ActiveWindowFocusReason || control != target_) {
            hideRing();
        }
        break;
    }
    case QEvent::MouseButtonPress:
        // the pointer takes over: a click that keeps the focus where it is hides the ring too
        if (target_ && qobject_cast<QWidget*>(watched) != nullptr) {
            hideRing();
        }
        break;
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
        if (watched == target_) {
            follow();
        }
        break;
    default:
        break;
    }
    // The filter only observes: answering true here would keep the event from its receiver.
    return false;
}

void KeyboardFocusRing::showAround(QWidget* control)
{
    // a menu marks its own entry
    if (qobject_cast<QMenu*>(control->window()) != nullptr) {
        hideRing();
        return;
    }
    target_ = control;
    QWidget* window = control->window();
    // The overlay is clipped to its parent window and uses its coordinates, so a control in
    // another window needs a new one. If the old window is gone, the pointer is already null and
    // the delete does nothing.
    if (!ring_ || ring_->parentWidget() != window) {
        delete ring_.data();
        ring_ = new FocusRingOverlay(window);
    }
    follower_.start();
    follow();
}

// Clearing the target also turns off the carry-along rule in eventFilter, so the next ring needs a
// keyboard reason again. The overlay is kept for reuse.
void KeyboardFocusRing::hideRing()
{
    target_ = nullptr;
    follower_.stop();
    if (ring_) {
        ring_->hide();
    }
}

void KeyboardFocusRing::follow()
{
    if (!target_ || !ring_) {
        return;
    }
    QWidget* window = target_->window();
    // Only the part not clipped by its parents is ringed, so a control half scrolled out of view
    // gets a ring around the half that shows.
    const QRect visible = target_->visibleRegion().boundingRect();
    // Target and timer stay set, so the ring comes back at a later tick once the control is in
    // view again.
    if (!target_->isVisible() || visible.isEmpty() || ring_->parentWidget() != window) {
        ring_->hide();
        return;
    }
    // 2 of width and 1 of gap make 3 on each side: a control of 100 by 30 at (50, 20) gets a ring
    // of 106 by 36 at (47, 17).
    const int out = focusRingWidth + focusRingGap;
    const QRect around
        = QRect(target_->mapTo(window, visible.topLeft()), visible.size()).adjusted(-out, -out, out, out);
    // the window's colours: a control's own (a style sheet's) may be older than the window's
    const QPalette& palette = window->palette();
    static_cast<FocusRingOverlay*>(ring_.data())
        ->setColour(ThemeColors::readableOn(palette.color(QPalette::Highlight), palette.color(QPalette::Window), 3.0));
    if (ring_->geometry() != around) {
        ring_->setGeometry(around);
    }
    // Siblings created or raised later would otherwise cover the ring.
    ring_->raise();
    ring_->show();
}
