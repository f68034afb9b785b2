#pragma once
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <thread>
#include <vector>

#include <execinfo.h>
#include <pthread.h>
#include <unistd.h>

// The longest stretch the main thread was held while the watchdog ran: a 10 ms timer on the
// main thread notes the largest gap between its ticks (a free main thread keeps it near 10 ms).
// The time the main thread spent ready but waiting for a core (the kernel's run-queue delay of
// the thread, /proc/<pid>/task/<tid>/schedstat) is not counted: on a busy machine that wait is
// the scheduler's, while a main thread busy or blocked in the program's own work still counts.
// It also says where the main thread was: once a gap passes `sampleAfterMs`, a thread of the
// watchdog interrupts the main thread once and keeps its stack; largestGapStack() gives the
// stack of the largest gap, for a gap that lasts well past the threshold (addresses as
// backtrace_symbols prints them; `addr2line -f -C -e`
// turns the executable's offsets into functions).
class MainThreadWatchdog {
public:
    explicit MainThreadWatchdog(qint64 sampleAfterMs = 50)
        : sampleAfterMs_(sampleAfterMs)
        , mainThread_(pthread_self())
        , schedstatPath_(QStringLiteral("/proc/self/task/%1/schedstat").arg(gettid()))
    {
        void* warmUp[1];
        backtrace(warmUp, 1); // loads the unwinder outside the signal handler
        (void)frames();       // and makes the handler's buffer
        struct sigaction action = {};
        action.sa_handler = [](int) { frames().count = backtrace(frames().addresses, kMaxFrames); frames().taken = true; };
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(signalNumber(), &action, &previous_);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        clock_.start();
        lastWaitMs_ = runQueueWaitMs();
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
        return std::max(largest_, clock_.elapsed() - lastTick_.load() - (runQueueWaitMs() - lastWaitMs_));
    }
    // Where the main thread was during the largest sampled gap; empty when none passed the threshold.
    QStringList largestGapStack() const { return largestStack_; }
    // Starts over.
    void reset()
    {
        largest_ = 0;
        largestStack_.clear();
        lastTick_ = clock_.elapsed();
        lastWaitMs_ = runQueueWaitMs();
    }

private:
    static constexpr int kMaxFrames = 48;
    struct Frames {
        void* addresses[kMaxFrames];
        int count = 0;
        volatile bool taken = false;
    };
    static Frames& frames()
    {
        static Frames f;
        return f;
    }
    static int signalNumber() { return SIGRTMIN + 7; }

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
        const qint64 gap = now - lastTick_.load() - (waited - lastWaitMs_);
        lastWaitMs_ = waited;
        QStringList stack;
        {
            const std::lock_guard lock(mutex_);
            stack = std::move(gapStack_);
            gapStack_.clear();
            sampledThisGap_ = false;
        }
        if (gap > largest_) {
            largest_ = gap;
            largestStack_ = stack;
        }
        lastTick_ = now;
    }

    void sample()
    {
        while (!stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (clock_.elapsed() - lastTick_.load() < sampleAfterMs_) {
                continue;
            }
            {
                const std::lock_guard lock(mutex_);
                if (sampledThisGap_) {
                    continue;
                }
                sampledThisGap_ = true;
            }
            frames().taken = false;
            pthread_kill(mainThread_, signalNumber());
            for (int i = 0; i < 100 && !frames().taken; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (!frames().taken) {
                continue;
            }
            QStringList lines;
            if (char** symbols = backtrace_symbols(frames().addresses, frames().count)) {
                for (int i = 0; i < frames().count; ++i) {
                    lines << QString::fromLocal8Bit(symbols[i]);
                }
                free(symbols);
            }
            const std::lock_guard lock(mutex_);
            gapStack_ = lines;
        }
    }

    QTimer timer_;
    QElapsedTimer clock_;
    std::atomic<qint64> lastTick_{0};
    qint64 largest_ = 0;
    QStringList largestStack_;
    qint64 lastWaitMs_ = 0;
    qint64 sampleAfterMs_;
    pthread_t mainThread_;
    QString schedstatPath_;
    struct sigaction previous_ = {};
    std::mutex mutex_;
    QStringList gapStack_;
    bool sampledThisGap_ = false;
    std::atomic<bool> stop_{false};
    std::thread sampler_;
};
