#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

// The longest stretch the main thread was held while the watchdog ran: a 10 ms timer on the
// main thread notes the largest gap between its ticks (a free main thread keeps it near 10 ms).
class MainThreadWatchdog {
public:
    MainThreadWatchdog()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        clock_.start();
        timer_.start(10);
    }

    // The largest gap so far, in milliseconds (the current one included).
    qint64 largestGapMs() const { return std::max(largest_, clock_.elapsed() - lastTick_); }
    // Starts over.
    void reset()
    {
        largest_ = 0;
        lastTick_ = clock_.elapsed();
    }

private:
    void tick()
    {
        const qint64 now = clock_.elapsed();
        largest_ = std::max(largest_, now - lastTick_);
        lastTick_ = now;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 lastTick_ = 0;
    qint64 largest_ = 0;
};
