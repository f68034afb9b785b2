/*
 * Checks a queue that runs callables on a thread of its own: one at a time, in the order given,
 * under a thread name taken from its label. The tests hand work over with async, or with sync
 * where they need its effects before going on, and collect what happened in variables captured by
 * reference.
 */
#include "Support/SerialQueue.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <vector>

#include <pthread.h>

TEST(SerialQueue, RunsTasksOneAtATimeInOrderOnItsOwnThread)
{
    // The vector and the pointer need no lock because they are read only after the block below has
    // destroyed the queue.
    std::vector<int> order;
    std::atomic<int> running { 0 };
    std::atomic<bool> overlapped { false };
    QThread* seen = nullptr;
    {
        SerialQueue queue(QStringLiteral("VorntSaffel.Test.order"));
        for (int i = 0; i < 50; ++i) {
            queue.async([&, i] {
                // fetch_add returns the count before the addition, so anything but 0 means another
                // task was still between its add and its sub.
                if (running.fetch_add(1) != 0) {
                    overlapped = true;
                }
                order.push_back(i);
                seen = QThread::currentThread();
                running.fetch_sub(1);
            });
        }
    } // the destructor runs what was queued
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(order[size_t(i)], i);
    }
    EXPECT_FALSE(overlapped);
    EXPECT_NE(seen, QThread::currentThread());
}

TEST(SerialQueue, NamesItsThreadAfterTheLabel)
{
    SerialQueue queue(QStringLiteral("VorntSaffel.HotkeyMonitor.events"));
    QString qtName;
    char osName[32] = {};
    ASSERT_TRUE(queue.sync([&] {
        qtName = QThread::currentThread()->objectName();
        pthread_getname_np(pthread_self(), osName, sizeof osName);
    }));
    EXPECT_EQ(qtName, QStringLiteral("VorntSaffel.HotkeyMonitor.events"));
    // Linux keeps 15 bytes of a thread name plus the terminator, so the part before the first dot
    // is left out and the rest is cut inside `events`.
    EXPECT_STREQ(osName, "HotkeyMonitor.e"); // 15 bytes
}

TEST(SerialQueue, SyncFromInsideTheQueueIsRefused)
{
    SerialQueue queue(QStringLiteral("VorntSaffel.Test.sync"));
    bool innerRan = false;
    bool innerAccepted = true;
    // The inner call runs on the queue's own thread, where waiting for a later task could not end;
    // it has to return false at once.
    ASSERT_TRUE(queue.sync([&] { innerAccepted = queue.sync([&] { innerRan = true; }); }));
    EXPECT_FALSE(innerAccepted);
    EXPECT_FALSE(innerRan);
    EXPECT_TRUE(queue.isCurrent() == false);
}

TEST(SerialQueue, TimersOnItsContextFireOnTheQueue)
{
    SerialQueue queue(QStringLiteral("VorntSaffel.Test.timer"));
    std::atomic<bool> fired { false };
    std::atomic<bool> onQueue { false };
    queue.async([&] {
        QTimer::singleShot(10, queue.context(), [&] {
            onQueue = queue.isCurrent();
            fired = true;
        });
    });
    // Sleeps for at most 500 times 5 ms; onQueue is stored before fired, so it is final once fired
    // is seen.
    for (int i = 0; i < 500 && !fired; ++i) {
        QThread::msleep(5);
    }
    EXPECT_TRUE(fired);
    EXPECT_TRUE(onQueue);
}
