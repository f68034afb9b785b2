/*
 * Runs the Qt scheduler on a real event loop and checks that work is deferred, runs once, can be
 * cancelled by its handle and is dropped along with its scheduler.
 */
#include "App/OverlayDismissScheduler.h"

#include "support/EventLoop.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(QtOverlayDismissScheduler, RunsWorkOnceAfterItsDelayUnlessCancelled)
{
    QtOverlayDismissScheduler scheduler;
    int ran = 0;
    int cancelledRan = 0;
    const auto cancelled = scheduler.schedule(20ms, [&] { ++cancelledRan; });
    scheduler.schedule(30ms, [&] { ++ran; });
    scheduler.cancel(cancelled);
    scheduler.cancel(12345); // unknown: nothing happens
    EXPECT_EQ(ran, 0); // never synchronously
    ASSERT_TRUE(spinUntil([&] { return ran == 1; }));
    drainEvents();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(cancelledRan, 0);
}

TEST(QtOverlayDismissScheduler, DestroyingTheSchedulerDropsPendingWork)
{
    int ran = 0;
    {
        QtOverlayDismissScheduler scheduler;
        scheduler.schedule(1ms, [&] { ++ran; });
    }
    int marker = 0;
    QtOverlayDismissScheduler later;
    // The marker is due well after the 1 ms work, so work that had survived its scheduler would
    // have run by then.
    later.schedule(50ms, [&] { ++marker; });
    ASSERT_TRUE(spinUntil([&] { return marker == 1; }));
    EXPECT_EQ(ran, 0);
}
