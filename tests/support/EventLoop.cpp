/*
 * Reads the wait scale, and times each pause both on the monotonic clock and by the scheduler's
 * per-thread count. The overrun is kept per thread, so it must be read on the thread that paused.
 */
#include "support/EventLoop.h"

#include <QByteArray>

#include <cmath>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

double testWaitScale()
{
    static const double scale = [] {
        bool ok = false;
        const double value = qEnvironmentVariable("VS_TEST_WAIT_SCALE").toDouble(&ok);
        return ok && std::isfinite(value) && value > 0 ? value : 1.0;
    }();
    return scale;
}

std::chrono::milliseconds scaledWaitLimit(std::chrono::milliseconds limit)
{
    // Rounds to the nearest millisecond: 25 ms at a scale of 1.5 becomes 38 ms.
    return std::chrono::milliseconds(std::llround(double(limit.count()) * testWaitScale()));
}

namespace {

qint64 monotonicNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The calling thread's time in the run queue so far (the kernel's count), in nanoseconds; 0
// where it is not kept.
qint64 runQueueWaitNs()
{
    // Opened once per thread, as thread-self names the thread that opens it; pread at offset 0
    // then fetches new counts each time.
    thread_local const int schedstat = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    char text[128];
    const ssize_t length = schedstat < 0 ? -1 : pread(schedstat, text, sizeof text - 1, 0);
    if (length <= 0) {
        return 0;
    }
    text[length] = 0;
    char* rest = nullptr;
    // Skips the first field: "5000 700 12" yields 700.
    std::strtoll(text, &rest, 10);
    return std::strtoll(rest, nullptr, 10);
}

thread_local qint64 overrunNs = 0;

} // namespace

void idlePause(std::chrono::milliseconds duration)
{
    const qint64 waitedBefore = runQueueWaitNs();
    const qint64 before = monotonicNs();
    QThread::msleep(static_cast<unsigned long>(duration.count()));
    const qint64 slept = monotonicNs() - before;
    const qint64 waited = runQueueWaitNs() - waitedBefore;
    const qint64 asked = qint64(duration.count()) * 1000000;
    // A 1 ms pause that took 108 ms, 39 of them queued, adds 68 ms.
    if (slept > asked + waited) {
        overrunNs += slept - asked - waited;
    }
}

qint64 idleOverrunNs()
{
    return overrunNs;
}
