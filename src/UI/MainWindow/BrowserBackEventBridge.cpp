/*
 * Watches wheel and swipe events for the whole application and turns a rightward gesture in the
 * bridge's own window into a call to go back. An event passes from the application filter through
 * eventRecord, which reduces it to a small record, to the coordinator, which returns the record to
 * let the event through or nothing to swallow it. The bridge is an empty widget that keeps the
 * coordinator's window current and removes the filter while hidden. Nothing is watched until
 * update has been called once.
 */
#include "UI/MainWindow/BrowserBackEventBridge.h"

#include <QCoreApplication>
#include <QNativeGestureEvent>
#include <QWheelEvent>
#include <QWindow>

#include <cmath>

namespace {

// The limits are strict: a horizontal sum of exactly 70 or a swipe of exactly 0.35 does not go
// back.
constexpr double kScrollThreshold = 70.0;
constexpr double kDominance = 1.8;
constexpr double kSwipeThreshold = 0.35;
constexpr std::chrono::milliseconds kCoolDown { 350 };

// Feeds the application's wheel and swipe events, as their windows receive them, to a coordinator
// that it holds weakly; a discarded event never reaches the window.
class Monitor : public QObject {
public:
    explicit Monitor(std::weak_ptr<BrowserBackEventBridge::Coordinator> coordinator)
        : coordinator_(std::move(coordinator))
    {
    }

    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        // The lock also keeps the coordinator alive until handle returns, even if going back
        // destroys the bridge.
        const auto coordinator = coordinator_.lock();
        if (!coordinator) {
            return false;
        }
        const auto record = BrowserBackEventBridge::eventRecord(receiver, event);
        if (!record) {
            return false;
        }
        return !coordinator->handle(*record).has_value();
    }

private:
    std::weak_ptr<BrowserBackEventBridge::Coordinator> coordinator_;
};

} // namespace

BrowserBackEventBridge::Coordinator::Coordinator(Clock clock)
    : clock_(std::move(clock))
{
}

std::optional<BrowserBackEventBridge::Event> BrowserBackEventBridge::Coordinator::handle(const Event& event)
{
    if (!canGoBack) {
        return event;
    }
    // Records made by eventRecord carry a window that is not null, so a bridge without a native
    // window yet matches none of them.
    if (event.window != window.data()) {
        return event;
    }
    if (event.modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        return event;
    }
    switch (event.kind) {
    case EventKind::ScrollWheel:
        return handleScrollWheel(event);
    case EventKind::Swipe:
        // Only positive values count; a swipe the other way is passed on.
        if (event.deltaX > kSwipeThreshold) {
            goBack();
            return std::nullopt;
        }
        return event;
    case EventKind::Other:
        break;
    }
    return event;
}

// Sums the deltas of one gesture and decides when it ends. Earlier events are passed on, so the
// content still scrolls during the gesture and only the closing event can be swallowed. Events
// without a phase are neither added nor judged.
std::optional<BrowserBackEventBridge::Event> BrowserBackEventBridge::Coordinator::handleScrollWheel(const Event& event)
{
    if (event.phase.testFlag(Phase::Began)) {
        accumulatedHorizontalScroll = 0;
        accumulatedVerticalScroll = 0;
    }
    if (event.phase.testFlag(Phase::Changed) || event.phase.testFlag(Phase::MayBegin)) {
        accumulatedHorizontalScroll += event.scrollingDeltaX;
        accumulatedVerticalScroll += event.scrollingDeltaY;
    }
    if (!event.phase.testFlag(Phase::Ended) && !event.phase.testFlag(Phase::Cancelled)) {
        return event;
    }
    // Sums of 90 across and 40 down go back, as 1.8 * 40 = 72 is below 90 and 90 is above 70. With
    // 60 down, 108 exceeds 90 and nothing happens. The across sum is compared with its sign, so
    // leftward scrolling never qualifies.
    const bool back = kDominance * std::abs(accumulatedVerticalScroll) < std::abs(accumulatedHorizontalScroll)
        && accumulatedHorizontalScroll > kScrollThreshold;
    accumulatedHorizontalScroll = 0;
    accumulatedVerticalScroll = 0;
    if (back) {
        goBack();
        return std::nullopt;
    }
    return event;
}

void BrowserBackEventBridge::Coordinator::goBack()
{
    const auto now = clock_();
    // A second gesture up to and including 350 ms after the last accepted one is dropped, though
    // its event is still swallowed. A dropped gesture does not extend the wait.
    if (lastBackAt && now - *lastBackAt <= kCoolDown) {
        return;
    }
    // Recorded before the callback, so a call that comes back here from inside it falls within the
    // cool-down.
    lastBackAt = now;
    if (onBack) {
        onBack();
    }
}

BrowserBackEventBridge::BrowserBackEventBridge(QWidget* parent)
    : QWidget(parent)
    , coordinator_(std::make_shared<Coordinator>())
{
    setObjectName(QStringLiteral("BrowserBackEventBridge"));
    // The widget exists only to follow its window through the widget tree; it takes no space,
    // clicks or focus.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(0, 0);
    windowChanged();
}

BrowserBackEventBridge::~BrowserBackEventBridge()
{
    uninstallMonitor();
}

void BrowserBackEventBridge::update(bool canGoBack, std::function<void()> onBack)
{
    // The coordinator is changed in place, so an update in mid-gesture keeps the sums gathered so
    // far.
    coordinator_->canGoBack = canGoBack;
    coordinator_->onBack = std::move(onBack);
    updated_ = true;
    installMonitorIfNeeded();
}

void BrowserBackEventBridge::installMonitorIfNeeded()
{
    // At most one filter is installed; a second would count each delta twice.
    if (monitor_ != nullptr || QCoreApplication::instance() == nullptr) {
        return;
    }
    monitor_ = new Monitor(coordinator_);
    QCoreApplication::instance()->installEventFilter(monitor_);
}

void BrowserBackEventBridge::uninstallMonitor()
{
    if (monitor_ == nullptr) {
        return;
    }
    // The application object may already be gone at shutdown. The monitor has no parent, so it
    // must be deleted here in either case.
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeEventFilter(monitor_);
    }
    delete monitor_;
    monitor_ = nullptr;
}

std::optional<BrowserBackEventBridge::Event> BrowserBackEventBridge::eventRecord(QObject* receiver, QEvent* event)
{
    // Only the window's own delivery is read: the same event is passed on to widgets (and up to
    // their parents) afterwards, and must be counted once.
    auto* window = qobject_cast<QWindow*>(receiver);
    if (window == nullptr) {
        return std::nullopt;
    }
    if (event->type() == QEvent::Wheel) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        Event record;
        record.kind = EventKind::ScrollWheel;
        record.window = window;
        record.modifiers = wheel->modifiers();
        switch (wheel->phase()) {
        case Qt::ScrollBegin:
            record.phase = Phase::Began;
            break;
        case Qt::ScrollUpdate:
            record.phase = Phase::Changed;
            break;
        case Qt::ScrollEnd:
            record.phase = Phase::Ended;
            break;
        // Momentum events after the fingers lift set no phase, so they cannot add to a gesture.
        case Qt::NoScrollPhase:
        case Qt::ScrollMomentum:
            break;
        }
        // Qt's deltas grow when the content is to move right, as a rightward finger movement does.
        const QPointF delta
            = wheel->pixelDelta().isNull() ? QPointF(wheel->angleDelta()) / 8.0 : QPointF(wheel->pixelDelta());
        // Without a pixel delta the angle is used, which Qt gives in eighths of a degree: 120
        // becomes 15.
        record.scrollingDeltaX = delta.x();
        record.scrollingDeltaY = delta.y();
        record.deltaX = delta.x();
        return record;
    }
    if (event->type() == QEvent::NativeGesture) {
        const auto* gesture = static_cast<QNativeGestureEvent*>(event);
        // Other native gestures, such as zooming or rotating, are left alone.
        if (gesture->gestureType() != Qt::SwipeNativeGesture) {
            return std::nullopt;
        }
        Event record;
        record.kind = EventKind::Swipe;
        record.window = window;
        record.modifiers = gesture->modifiers();
        record.deltaX = gesture->delta().x();
        return record;
    }
    return std::nullopt;
}

bool BrowserBackEventBridge::event(QEvent* event)
{
    const bool result = QWidget::event(event);
    switch (event->type()) {
    case QEvent::Show:
        // Shown again after an update: the filter comes back.
        windowChanged();
        if (updated_) {
            installMonitorIfNeeded();
        }
        break;
    case QEvent::Hide:
        // Another surface took the window's place: no more events are watched.
        uninstallMonitor();
        break;
    case QEvent::ParentChange:
    case QEvent::WinIdChange:
        // A new parent or window id can mean another native window, and events are matched against
        // the stored one.
        windowChanged();
        break;
    default:
        break;
    }
    return result;
}

void BrowserBackEventBridge::windowChanged()
{
    // The bridge's window is the native window of its top-level widget (none until it is shown).
    QWidget* top = window();
    coordinator_->window = top != nullptr ? static_cast<QObject*>(top->windowHandle()) : nullptr;
}
