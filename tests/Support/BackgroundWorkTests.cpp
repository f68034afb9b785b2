#include "Support/BackgroundWork.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QSemaphore>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

// Qt's raster painting runs the pieces of a large fill on Qt's global pool and waits for them:
// a window repaints only while that pool has a thread free. The app's background work, however
// long it waits, must leave every one of them free.
TEST(BackgroundWork, LongRunsOnEveryThreadLeaveTheWindowsPaintingFree)
{
    QThreadPool* pool = BackgroundWork::pool();
    ASSERT_NE(pool, QThreadPool::globalInstance());
    EXPECT_GE(pool->maxThreadCount(), BackgroundWork::leastThreads);

    // as many runs as either pool has threads, each waiting until the fill below is done
    const int runs = std::max(pool->maxThreadCount(), QThreadPool::globalInstance()->maxThreadCount());
    QSemaphore started;
    QSemaphore painted;
    std::atomic<int> waitedInVain = 0;
    for (int i = 0; i < runs; ++i) {
        pool->start([&] {
            started.release();
            // (the limit only keeps a failing test from hanging: the fill takes milliseconds)
            if (!painted.tryAcquire(1, 20000)) {
                ++waitedInVain;
            }
        });
    }
    // those the pool had threads for are running
    ASSERT_TRUE(started.tryAcquire(std::min(runs, pool->maxThreadCount()), 20000));

    QImage window(1600, 1200, QImage::Format_ARGB32_Premultiplied);
    window.fill(Qt::white);
    {
        QPainter painter(&window);
        painter.fillRect(window.rect(), QColor(20, 40, 60, 128));
    }
    painted.release(runs);
    pool->waitForDone();

    EXPECT_EQ(waitedInVain.load(), 0) << "the fill waited for the background work to give up its threads";
    EXPECT_NE(window.pixel(800, 600), qRgb(255, 255, 255));
}
