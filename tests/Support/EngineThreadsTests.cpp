#include "Support/EngineThreads.h"

#include <gtest/gtest.h>

TEST(EngineThreads, TakesHalfTheUsableCpusUpToFour)
{
    const struct {
        int cpus;
        int threads;
    } cases[] = { { 1, 1 }, { 2, 1 }, { 3, 1 }, { 4, 2 }, { 6, 3 }, { 8, 4 }, { 15, 4 }, { 64, 4 } };
    for (const auto& c : cases) {
        EXPECT_EQ(EngineThreads::threadsFor(c.cpus), c.threads) << c.cpus << " CPUs";
    }
}

TEST(EngineThreads, ThrottlesTheSpinOnlyWhenOtherWorkLeavesTooFewFreeCpus)
{
    const struct {
        int cpus;
        int threads;
        std::optional<double> busyElsewhere;
        bool throttles;
    } cases[] = {
        // idle, or the load unknown
        { 8, 4, 0.0, false },
        { 8, 4, std::nullopt, false },
        // the desktop's own small work, or enough free CPUs left
        { 8, 4, 1.2, false },
        { 8, 4, 4.4, false },
        // fewer free CPUs than threads
        { 8, 4, 4.6, true },
        { 8, 4, 8.0, true },
        { 4, 2, 2.6, true },
        { 4, 2, 2.4, false },
        // one thread waits for nobody
        { 2, 1, 2.0, false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EngineThreads::throttles(c.cpus, c.threads, c.busyElsewhere), c.throttles)
            << c.cpus << " CPUs, " << c.threads << " threads, busy " << c.busyElsewhere.value_or(-1);
    }
}
