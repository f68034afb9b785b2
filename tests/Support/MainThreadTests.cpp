/*
 * Checks that a call posted to the main thread waits for the event loop and is dropped once its
 * target is gone.
 */
#include "Support/MainThread.h"

#include "support/EventLoop.h"

#include <QObject>

#include <gtest/gtest.h>

#include <thread>

TEST(MainThread, PostFromAWorkerRunsOnTheMainThreadWhileTheTargetLives)
{
    auto* target = new QObject;
    int calls = 0;
    bool onMain = false;
    std::thread worker([&] {
        EXPECT_FALSE(MainThread::isCurrent());
        MainThread::post(QPointer<QObject>(target), [&](QObject&) {
            ++calls;
            onMain = MainThread::isCurrent();
        });
    });
    // After the join the post has been made, but no events have run yet, so the count must still
    // be 0.
    worker.join();
    EXPECT_EQ(calls, 0); // never inline
    ASSERT_TRUE(spinUntil([&] { return calls == 1; }));
    EXPECT_TRUE(onMain);
    delete target;
}

TEST(MainThread, PostToADestroyedTargetDoesNothing)
{
    auto* target = new QObject;
    int calls = 0;
    MainThread::post(QPointer<QObject>(target), [&](QObject&) { ++calls; });
    delete target;
    drainEvents();
    EXPECT_EQ(calls, 0);
}
