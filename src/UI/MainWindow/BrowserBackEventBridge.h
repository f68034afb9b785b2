#pragma once
#include <QFlags>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QEvent;

// Turns a rightward two-finger scroll (or a swipe, where the platform gives one) into Back for an
// index tab, the way a web browser does. The bridge is an invisible widget placed in the tab; while
// it is installed an application event filter hands every wheel and swipe event of the application
// to its coordinator, which sums one gesture's deltas and decides. Main thread.
class BrowserBackEventBridge : public QWidget {
public:
    enum class EventKind { ScrollWheel, Swipe, Other };
    enum class Phase { Began = 1, Stationary = 2, Changed = 4, Ended = 8, Cancelled = 16, MayBegin = 32 };
    using Phases = QFlags<Phase>;

    // What the recognizer reads of a window-system event.
    struct Event {
        EventKind kind = EventKind::Other;
        const QObject* window = nullptr;
        Qt::KeyboardModifiers modifiers;
        Phases phase;
        double scrollingDeltaX = 0;
        double scrollingDeltaY = 0;
        double deltaX = 0;
    };

    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // The recognizer: one per bridge, kept for the bridge's life.
    class Coordinator {
    public:
        explicit Coordinator(Clock clock = &std::chrono::steady_clock::now);

        QPointer<QObject> window;
        bool canGoBack = false;
        std::function<void()> onBack;
        double accumulatedHorizontalScroll = 0;
        double accumulatedVerticalScroll = 0;
        // None is the distant past: the first Back is never held back.
        std::optional<std::chrono::steady_clock::time_point> lastBackAt;

        // The event to pass it on, or none to discard it.
        std::optional<Event> handle(const Event& event);
        std::optional<Event> handleScrollWheel(const Event& event);
        // Calls onBack unless the last Back was no more than 0.35 s ago.
        void goBack();

    private:
        Clock clock_;
    };

    explicit BrowserBackEventBridge(QWidget* parent = nullptr);
    ~BrowserBackEventBridge() override;

    // Hands the coordinator the tab's state and installs the application filter (at most once).
    // Hiding the bridge removes the filter; showing it again after an update puts it back.
    void update(bool canGoBack, std::function<void()> onBack);
    Coordinator& coordinator() { return *coordinator_; }
    bool monitorInstalled() const { return monitor_ != nullptr; }

    void installMonitorIfNeeded();
    void uninstallMonitor();

    // The record of a Qt event, or none for an event the recognizer does not read.
    static std::optional<Event> eventRecord(QObject* receiver, QEvent* event);

protected:
    bool event(QEvent* event) override;

private:
    void windowChanged();

    std::shared_ptr<Coordinator> coordinator_;
    QObject* monitor_ = nullptr;
    bool updated_ = false;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(BrowserBackEventBridge::Phases)
