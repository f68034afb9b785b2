#pragma once
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include "support/EventLoop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

#include <execinfo.h>
#include <pthread.h>
#include <unistd.h>

// The longest stretch the main thread was held while the watchdog ran: a 10 ms timer on the
// main thread notes the largest gap between its ticks (a free main thread keeps it near 10 ms).
// The time the main thread spent ready but waiting for a core (the kernel's run-queue delay of
// the thread, /proc/<pid>/task/<tid>/schedstat) is not counted, nor is the time a waiting test's
// idle pauses overran what they asked beyond that count (idlePause, EventLoop.h): on a busy
// machine those waits are the scheduler's, while a main thread busy or blocked in the program's
// own work still counts.
// It also says where the main thread was: once a gap passes `sampleAfterMs`, a thread of the
// watchdog interrupts the main thread once and the handler keeps its stack; the tick that ends the
// gap takes it (both on the main thread, so a slow watchdog thread on a loaded machine cannot
// hand it to the wrong gap or lose it). largestGapStack() gives the largest gap's figures (held,
// wall and run-queue milliseconds) and its stack, for a gap that lasts well past the threshold
// (addresses as backtrace_symbols prints them; `addr2line -f -C -e` turns the executable's
// offsets into functions).
class MainThreadWatchdog {
public:
    explicit MainThreadWatchdog(qint64 sampleAfterMs = 50)
        : sampleAfterMs_(sampleAfterMs)
        , mainThread_(pthread_self())
        , schedstatPath_(QStringLiteral("/proc/self/task/%1/schedstat").arg(gettid()))
    {
        void* warmUp[1];
        backtrace(warmUp, 1); // loads the unwinder outside the signal handler
        (void)frames(); // and makes the handler's buffer
        frames().taken = false;
        struct sigaction action = {};
        action.sa_handler = [](int) {
            if (!frames().taken) {
                frames().count = backtrace(frames().addresses, kMaxFrames);
                frames().taken = true;
            }
        };
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(signalNumber(), &action, &previous_);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        clock_.start();
        lastWaitMs_ = runQueueWaitMs();
        lastOverrunNs_ = idleOverrunNs();
        timer_.start(10);
        sampler_ = std::thread([this] { sample(); });
    }
    ~MainThreadWatchdog()
    {
        stop_ = true;
        sampler_.join();
        sigaction(signalNumber(), &previous_, nullptr);
    }

    // The largest gap so far, in milliseconds (the current one included), less the time the
    // main thread waited for a core during it. Call it on the main thread.
    qint64 largestGapMs() const
    {
        return std::max(largest_.heldMs,
            clock_.elapsed() - lastTick_.load() - (runQueueWaitMs() - lastWaitMs_)
                - (idleOverrunNs() - lastOverrunNs_) / 1000000);
    }
    // The largest gap's figures and where the main thread was during it; empty when no gap was
    // noted, no stack lines when it did not pass the threshold.
    QStringList largestGapStack() const
    {
        if (largest_.heldMs == 0) {
            return {};
        }
        QStringList lines { QStringLiteral(
            "largest gap: %1 ms held, %2 ms wall, %3 ms waiting for a CPU, %4 ms of idle pauses overrun")
                                .arg(largest_.heldMs)
                                .arg(largest_.wallMs)
                                .arg(largest_.waitMs)
                                .arg(largest_.overrunMs) };
        if (char** symbols = backtrace_symbols(largest_.addresses.data(), int(largest_.addresses.size()))) {
            for (size_t i = 0; i < largest_.addresses.size(); ++i) {
                lines << QString::fromLocal8Bit(symbols[i]);
            }
            free(symbols);
        }
        return lines;
    }
    // Starts over.
    void reset()
    {
        largest_ = {};
        lastTick_ = clock_.elapsed();
        lastWaitMs_ = runQueueWaitMs();
        lastOverrunNs_ = idleOverrunNs();
        frames().taken = false;
        sampledThisGap_ = false;
    }

private:
    static constexpr int kMaxFrames = 48;
    struct Frames {
        void* addresses[kMaxFrames];
        int count = 0;
        volatile sig_atomic_t taken = false;
    };
    static Frames& frames()
    {
        static Frames f;
        return f;
    }
    static int signalNumber() { return SIGRTMIN + 7; }

    struct Gap {
        qint64 heldMs = 0;
        qint64 wallMs = 0;
        qint64 waitMs = 0;
        qint64 overrunMs = 0;
        std::vector<void*> addresses;
    };

    // The main thread's time in the run queue so far, in milliseconds (0 where the kernel does
    // not keep it).
    qint64 runQueueWaitMs() const
    {
        QFile file(schedstatPath_);
        if (!file.open(QIODevice::ReadOnly)) {
            return 0;
        }
        const QList<QByteArray> fields = file.readAll().simplified().split(' ');
        return fields.size() >= 2 ? fields.at(1).toLongLong() / 1000000 : 0;
    }

    void tick()
    {
        const qint64 now = clock_.elapsed();
        const qint64 waited = runQueueWaitMs();
        const qint64 overrun = idleOverrunNs();
        const qint64 wall = now - lastTick_.load();
        const qint64 wait = waited - lastWaitMs_;
        const qint64 overrunMs = (overrun - lastOverrunNs_) / 1000000;
        const qint64 gap = wall - wait - overrunMs;
        lastWaitMs_ = waited;
        lastOverrunNs_ = overrun;
        // (the handler runs on this thread: what it took belongs to the gap this tick ends)
        const bool sampled = frames().taken;
        if (gap > largest_.heldMs) {
            largest_.heldMs = gap;
            largest_.wallMs = wall;
            largest_.waitMs = wait;
            largest_.overrunMs = overrunMs;
            largest_.addresses.clear();
            if (sampled) {
                largest_.addresses.assign(frames().addresses, frames().addresses + frames().count);
            }
        }
        // (no lock the main thread could wait on behind a watchdog thread that lost its CPU)
        frames().taken = false;
        lastTick_ = now;
        sampledThisGap_ = false;
    }

    void sample()
    {
        while (!stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (sampledThisGap_ || clock_.elapsed() - lastTick_.load() < sampleAfterMs_
                || sampledThisGap_.exchange(true)) {
                continue;
            }
            // a tick between the look and the claim began a new gap: leave that one to its time
            if (clock_.elapsed() - lastTick_.load() < sampleAfterMs_) {
                sampledThisGap_ = false;
                continue;
            }
            pthread_kill(mainThread_, signalNumber());
        }
    }

    QTimer timer_;
    QElapsedTimer clock_;
    std::atomic<qint64> lastTick_ { 0 };
    Gap largest_;
    qint64 lastWaitMs_ = 0;
    qint64 lastOverrunNs_ = 0;
    qint64 sampleAfterMs_;
    pthread_t mainThread_;
    QString schedstatPath_;
    struct sigaction previous_ = {};
    std::atomic<bool> sampledThisGap_ { false };
    std::atomic<bool> stop_ { false };
    std::thread sampler_;
};
