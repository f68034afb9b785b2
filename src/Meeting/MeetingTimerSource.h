#pragma once
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

// Where a meeting session's timers come from: the main thread's event loop in the app, a source a
// test fires by hand. A timer calls its work on the main thread until it is invalidated (or once,
// when it does not repeat); dropping the handle does not stop it.
class MeetingTimerSource {
public:
    class Timer {
    public:
        virtual ~Timer() = default;
        virtual void invalidate() = 0;
    };

    virtual ~MeetingTimerSource() = default;
    // `work` is called only while `context` lives.
    virtual std::shared_ptr<Timer> schedule(
        std::chrono::milliseconds interval, bool repeats, QObject* context, std::function<void()> work)
        = 0;

    // QTimer on the main thread; waits under 2 s are never shorter than asked.
    static std::shared_ptr<MeetingTimerSource> mainRunLoop();
};
