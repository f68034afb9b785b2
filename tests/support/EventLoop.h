#pragma once
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>
#include <QThread>

#include <chrono>

#include <gtest/gtest.h>

// Runs the main thread's event loop until `done()` holds or the time is up; returns `done()`.
template <class Predicate>
bool spinUntil(Predicate done, std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    QDeadlineTimer deadline(timeout);
    while (!done()) {
        if (deadline.hasExpired()) {
            return done();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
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
template <class T>
T awaitResult(QFuture<T> future, std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    EXPECT_TRUE(spinUntil([&future] { return future.isFinished(); }, timeout)) << "the operation did not finish";
    return future.result();
}
