#pragma once
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>
#include <QThread>

#include <chrono>
#include <utility>

#include <gtest/gtest.h>

// How much longer the tests' waits may take: the environment variable VS_TEST_WAIT_SCALE (a
// number above 0, default 1) multiplies every limit of spinUntil and awaitResult, for a machine
// slower or busier than usual. Read once.
double testWaitScale();
// `limit` times testWaitScale().
std::chrono::milliseconds scaledWaitLimit(std::chrono::milliseconds limit);

// The limit of a wait on the window system, another process or a worker: long enough to hold on
// a loaded machine (load 8 to 18 on eight cores). A wait that is met returns at once, so a
// generous limit costs nothing when the test passes.
inline constexpr std::chrono::milliseconds defaultWaitLimit = std::chrono::seconds(20);
// The scaled limit in milliseconds, for Qt's waits that take an int (QProcess::waitForStarted,
// QTest::qWaitForWindowExposed).
inline int scaledWaitMs(std::chrono::milliseconds limit = defaultWaitLimit)
{
    return int(scaledWaitLimit(limit).count());
}

// The pause between two turns of a waiting event loop: sleeps `duration`. A loaded machine may
// wake the sleeper many times later than asked, and the kernel counts only part of that as the
// thread's wait for a CPU (a 1 ms sleep was seen to take 108 ms of which 39 ms counted): the rest
// is added to idleOverrunNs(), so that MainThreadWatchdog takes none of it for the program's.
void idlePause(std::chrono::milliseconds duration);
// The calling thread's idlePause time past what it asked, less the kernel's count of its wait
// for a CPU meanwhile, in nanoseconds so far.
qint64 idleOverrunNs();

// Runs the main thread's event loop for `duration`, or until `happened()` holds; returns
// `happened()`. For a check that something does not happen within a time the code under test
// sets (EXPECT_FALSE(happensWithin(…))): the time is never scaled.
template <class Predicate> bool happensWithin(Predicate happened, std::chrono::milliseconds duration)
{
    QDeadlineTimer deadline(duration);
    while (!happened()) {
        if (deadline.hasExpired()) {
            return happened();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        idlePause(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs the main thread's event loop until `done()` holds or the scaled `timeout` is up; returns
// `done()`. For something that must happen; a check that something does not happen within a
// time takes happensWithin.
template <class Predicate> bool spinUntil(Predicate done, std::chrono::milliseconds timeout = defaultWaitLimit)
{
    return happensWithin(std::move(done), scaledWaitLimit(timeout));
}

// Runs the main thread's event loop for `duration` (never scaled): lets a time of the code under
// test pass.
inline void runEventsFor(std::chrono::milliseconds duration)
{
    happensWithin([] { return false; }, duration);
}

// Runs every event already queued on the main thread.
inline void drainEvents()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// The future's result once it is there; the main thread runs its events meanwhile. A future that
// is not finished in time is a failed expectation.
template <class T> T awaitResult(QFuture<T> future, std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    EXPECT_TRUE(spinUntil([&future] { return future.isFinished(); }, timeout)) << "the operation did not finish";
    return future.result();
}
