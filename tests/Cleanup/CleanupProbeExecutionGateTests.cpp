/*
 * Checks a gate that lets one holder in at a time and queues the rest in order of arrival. A free
 * gate runs the acquire callback at once, inside the call. With waiters queued, release passes the
 * gate on through the event loop, so tests call drainEvents before looking for the next holder.
 */
#include "Cleanup/CleanupProbeExecutionGate.h"

#include "support/EventLoop.h"

#include <QStringList>

#include <gtest/gtest.h>

TEST(CleanupProbeExecutionGate, WaitersGetTheGateInArrivalOrderAndNoLaterCallerOvertakes)
{
    CleanupProbeExecutionGate gate;
    QStringList order;
    gate.acquire([&] { order << QStringLiteral("A"); });
    gate.acquire([&] { order << QStringLiteral("B"); });
    gate.acquire([&] { order << QStringLiteral("C"); });
    EXPECT_EQ(order, QStringList { QStringLiteral("A") });
    // The holder A is not counted, only B and C.
    EXPECT_EQ(gate.waiterCount(), 2u);

    gate.release(); // A hands over to B; B has not run yet
    // The gate still counts as taken while the handover to B is pending, so D joins the queue
    // behind C instead of running now.
    gate.acquire([&] { order << QStringLiteral("D"); });
    drainEvents();
    EXPECT_EQ(order, (QStringList { QStringLiteral("A"), QStringLiteral("B") }));

    gate.release(); // B → C
    drainEvents();
    EXPECT_EQ(order, (QStringList { QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C") }));
    gate.release(); // C → D
    drainEvents();
    EXPECT_EQ(order.last(), QStringLiteral("D"));
    EXPECT_TRUE(gate.isRunning());
    // D was the last waiter, so this release has nobody to hand over to and frees the gate
    // immediately.
    gate.release();
    EXPECT_FALSE(gate.isRunning());
}

TEST(CleanupProbeExecutionGate, ReleaseWithoutWaitersFreesItForTheNextCallerAtOnce)
{
    CleanupProbeExecutionGate gate;
    bool first = false;
    gate.acquire([&] { first = true; });
    EXPECT_TRUE(first);
    EXPECT_TRUE(gate.isRunning());
    gate.release();
    EXPECT_FALSE(gate.isRunning());
    bool second = false;
    gate.acquire([&] { second = true; });
    EXPECT_TRUE(second); // no event loop needed
    gate.release();
}
