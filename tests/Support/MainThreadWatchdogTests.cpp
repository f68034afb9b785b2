// The tests' measure of a held main thread: its own work and waits count, the time a busy
// machine keeps it from a core does not.
#include "support/MainThreadWatchdog.h"

#include "support/EventLoop.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;

TEST(MainThreadWatchdog, AMainThreadBlockedInTheProgramCountsAndAFreeOneStaysNearItsTick)
{
    MainThreadWatchdog watchdog;
    runEventsFor(300ms);
    EXPECT_LT(watchdog.largestGapMs(), 100) << "a free event loop";

    std::this_thread::sleep_for(300ms);
    // the current gap counts before the next tick
    EXPECT_GE(watchdog.largestGapMs(), 290);
    runEventsFor(50ms);
    EXPECT_GE(watchdog.largestGapMs(), 290) << "and is kept after it";

    watchdog.reset();
    runEventsFor(100ms);
    EXPECT_LT(watchdog.largestGapMs(), 100) << "a reset starts over";

    // a waiting test's pause counts the time it asked for; only a late wake-up is the machine's
    watchdog.reset();
    idlePause(300ms);
    runEventsFor(50ms);
    EXPECT_GE(watchdog.largestGapMs(), 290);
}

TEST(MainThreadWatchdog, AMainThreadBusyInTheProgramCounts)
{
    MainThreadWatchdog watchdog;
    const auto until = std::chrono::steady_clock::now() + 250ms;
    volatile unsigned long spins = 0;
    while (std::chrono::steady_clock::now() < until) {
        spins = spins + 1;
    }
    runEventsFor(30ms);
    // on a machine whose cores are all taken the spin itself waits for a core: only the time
    // it ran counts, which is never less than a small part of it
    EXPECT_GE(watchdog.largestGapMs(), 25);
    EXPECT_LE(watchdog.largestGapMs(), 400);
}

TEST(MainThreadWatchdog, AGapPastTheThresholdKeepsItsFiguresAndWhereTheMainThreadWas)
{
    MainThreadWatchdog watchdog;
    runEventsFor(100ms);
    std::this_thread::sleep_for(300ms);
    runEventsFor(50ms);
    const QStringList stack = watchdog.largestGapStack();
    ASSERT_FALSE(stack.isEmpty());
    EXPECT_TRUE(stack.first().startsWith(QStringLiteral("largest gap: %1 ms held, ").arg(watchdog.largestGapMs())))
        << stack.first().toStdString();
    // the sleep's frames and the test's below them
    EXPECT_GT(stack.size(), 4) << stack.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(stack.filter(QStringLiteral("libc.so")).isEmpty()) << stack.join(QLatin1Char('\n')).toStdString();
}
