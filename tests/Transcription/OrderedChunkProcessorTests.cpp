/*
 * Queues closures on a processor and checks, through tallies kept under one mutex, that they run
 * one at a time, in queue order and away from the calling thread. The closures hold references to
 * the test's locals, so the drain is awaited before anything is read. A second case drains a
 * processor that was never given work.
 */
#include "Transcription/OrderedChunkProcessor.h"

#include "support/EventLoop.h"

#include <QThread>

#include <mutex>
#include <thread>

#include <gtest/gtest.h>

TEST(OrderedChunkProcessor, RunsWorkOneAtATimeInOrderOffTheCallerAndDrains)
{
    OrderedChunkProcessor processor;
    std::mutex mutex;
    QList<int> order;
    int running = 0;
    int mostAtOnce = 0;
    bool onCaller = false;
    const auto caller = std::this_thread::get_id();
    for (int item = 0; item < 200; ++item) {
        processor.enqueue([&, item] {
            {
                std::lock_guard lock(mutex);
                // Counted in here and out under a second lock, so an overlapping closure would
                // raise the peak to 2.
                mostAtOnce = std::max(mostAtOnce, ++running);
                onCaller = onCaller || std::this_thread::get_id() == caller;
            }
            if (item % 50 == 0) {
                QThread::msleep(2);
            }
            std::lock_guard lock(mutex);
            order.append(item);
            --running;
        });
    }
    awaitResult(processor.waitForDrain().then([] { return true; }));
    std::lock_guard lock(mutex);
    ASSERT_EQ(order.size(), 200);
    for (int item = 0; item < 200; ++item) {
        EXPECT_EQ(order[item], item);
    }
    EXPECT_EQ(mostAtOnce, 1);
    EXPECT_FALSE(onCaller);
}

TEST(OrderedChunkProcessor, DrainsAtOnceWhenNothingIsQueued)
{
    OrderedChunkProcessor processor;
    EXPECT_TRUE(awaitResult(processor.waitForDrain().then([] { return true; })));
}
