#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include <execinfo.h>
#include <pthread.h>

// The longest stretch the main thread was held while the watchdog ran: a 10 ms timer on the
// main thread notes the largest gap between its ticks (a free main thread keeps it near 10 ms).
// largestHeldMs() is the same without the time the main thread waited for a processor (the
// kernel's run-queue delay of the thread, /proc/thread-self/schedstat): on a loaded machine what
// is left is what the process held it for, working or waiting.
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
    {
        void* warmUp[1];
        backtrace(warmUp, 1); // loads the unwinder outside the signal handler
        (void)frames();       // and makes the handler's buffer
        struct sigaction action = {};
        action.sa_handler = [](int) { frames().count = backtrace(frames().addresses, kMaxFrames); frames().taken = true; };
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(signalNumber(), &action, &previous_);
        lastRunDelayNs_ = runDelayNs();
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        clock_.start();
        timer_.start(10);
        sampler_ = std::thread([this] { sample(); });
    }
    ~MainThreadWatchdog()
    {
        stop_ = true;
        sampler_.join();
        sigaction(signalNumber(), &previous_, nullptr);
    }

    // The largest gap so far, in milliseconds (the current one included).
    qint64 largestGapMs() const { return std::max(largest_, clock_.elapsed() - lastTick_.load()); }
    // The largest gap without the main thread's waits for a processor, in milliseconds (ticks
    // that have come; ask after a turn of the event loop). Where the kernel keeps no such count,
    // the gap itself.
    qint64 largestHeldMs() const { return largestHeld_; }
    QStringList largestHeldStack() const { return largestHeldStack_; }
    // Where the main thread was during the largest sampled gap; empty when none passed the threshold.
    QStringList largestGapStack() const { return largestStack_; }
    // Starts over.
    void reset()
    {
        largest_ = 0;
        largestStack_.clear();
        largestHeld_ = 0;
        largestHeldStack_.clear();
        lastTick_ = clock_.elapsed();
        lastRunDelayNs_ = runDelayNs();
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
    // The calling thread's time spent runnable but waiting for a processor, in ns; -1 unknown.
    static qint64 runDelayNs()
    {
        std::FILE* stat = std::fopen("/proc/thread-self/schedstat", "r");
        if (stat == nullptr) {
            return -1;
        }
        unsigned long long onCpu = 0;
        unsigned long long waiting = 0;
        const int read = std::fscanf(stat, "%llu %llu", &onCpu, &waiting);
        std::fclose(stat);
        return read == 2 ? qint64(waiting) : -1;
    }

    void tick()
    {
        const qint64 now = clock_.elapsed();
        const qint64 gap = now - lastTick_.load();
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
        const qint64 runDelay = runDelayNs();
        const qint64 waited = runDelay >= 0 && lastRunDelayNs_ >= 0 ? (runDelay - lastRunDelayNs_) / 1000000 : 0;
        if (const qint64 held = std::max<qint64>(gap - waited, 0); held > largestHeld_) {
            largestHeld_ = held;
            largestHeldStack_ = stack;
        }
        lastRunDelayNs_ = runDelay;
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
    qint64 largestHeld_ = 0;
    QStringList largestHeldStack_;
    qint64 lastRunDelayNs_ = -1;
    qint64 sampleAfterMs_;
    pthread_t mainThread_;
    struct sigaction previous_ = {};
    std::mutex mutex_;
    QStringList gapStack_;
    bool sampledThisGap_ = false;
    std::atomic<bool> stop_{false};
    std::thread sampler_;
};
