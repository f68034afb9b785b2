#pragma once
#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>

// Runs work on the main thread after a delay, and can call it off before it runs: the clock of
// the overlay's automatic dismissals. Main thread only.
class OverlayDismissScheduler {
public:
    using Ticket = std::uint64_t;

    virtual ~OverlayDismissScheduler() = default;

    // Runs `work` once, `delay` from now.
    virtual Ticket schedule(std::chrono::milliseconds delay, std::function<void()> work) = 0;
    // Drops the work if it has not run; an unknown or spent ticket does nothing.
    virtual void cancel(Ticket ticket) = 0;
};

// The scheduler over single-shot Qt timers on the main thread's event loop.
class QtOverlayDismissScheduler final : public OverlayDismissScheduler {
public:
    QtOverlayDismissScheduler();
    ~QtOverlayDismissScheduler() override;

    Ticket schedule(std::chrono::milliseconds delay, std::function<void()> work) override;
    void cancel(Ticket ticket) override;

private:
    QObject context_;
    Ticket next_ = 1;
    std::map<Ticket, class QTimer*> timers_;
};
