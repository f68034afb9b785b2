#include "Support/UsableCpus.h"

#include "support/NarrowedAffinity.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

cpu_set_t maskOf(std::initializer_list<int> cpus)
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    for (const int cpu : cpus) {
        CPU_SET(cpu, &mask);
    }
    return mask;
}

// Asks the watch until it reports at least `atLeast` (or the bound passes); the last figure.
std::optional<double> watchUntil(
    UsableCpus::Watch& watch, double atLeast, std::chrono::seconds bound = std::chrono::seconds(20))
{
    const auto until = std::chrono::steady_clock::now() + bound;
    std::optional<double> busy;
    while (std::chrono::steady_clock::now() < until) {
        busy = watch.busyElsewhere();
        if (busy && *busy >= atLeast) {
            return busy;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return busy;
}

} // namespace

TEST(UsableCpus, CountsTheCpusOfTheAffinityMaskNotTheMachines)
{
    const int all = UsableCpus::count();
    ASSERT_GE(all, 1);
    EXPECT_LE(all, int(std::thread::hardware_concurrency()));
    for (const int cpus : { 1, 2 }) {
        NarrowedAffinity narrowed(cpus);
        ASSERT_TRUE(narrowed.applied());
        EXPECT_EQ(UsableCpus::count(), std::min(cpus, narrowed.available()));
    }
    EXPECT_EQ(UsableCpus::count(), all);
}

TEST(UsableCpus, BusyTicksAddTheBusyFieldsOfTheMasksCpusOnly)
{
    // user nice system idle iowait irq softirq steal guest guest_nice
    const std::string_view stat = "cpu  900 900 900 900 900 900 900 900 0 0\n"
                                  "cpu0 1 2 3 1000 2000 4 5 6 0 0\n"
                                  "cpu1 10 20 30 1000 2000 40 50 60 7 7\n"
                                  "cpu2 100 200 300 1000 2000 400 500 600 0 0\n"
                                  "cpu3 1000 0 0 5 5 0 0 0 0 0\n"
                                  "intr 12345 1 2 3\n"
                                  "ctxt 99999\n";
    const struct {
        cpu_set_t mask;
        std::optional<std::uint64_t> busy;
    } cases[] = {
        { maskOf({ 0 }), 21 },
        { maskOf({ 1, 2 }), 210 + 2100 },
        { maskOf({ 3 }), 1000 },
        { maskOf({ 0, 1, 2, 3 }), 21 + 210 + 2100 + 1000 },
        // a CPU of the mask without a line: no figure rather than a wrong one
        { maskOf({ 2, 5 }), std::nullopt },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UsableCpus::busyTicks(stat, c.mask), c.busy) << CPU_COUNT(&c.mask);
    }
    // a kernel with fewer fields (no steal time)
    EXPECT_EQ(UsableCpus::busyTicks("cpu0 1 2 3 4\n", maskOf({ 0 })), 6u);
    EXPECT_EQ(UsableCpus::busyTicks("cpu0 1 2\n", maskOf({ 0 })), std::nullopt);
    EXPECT_EQ(UsableCpus::busyTicks("", maskOf({ 0 })), std::nullopt);
}

TEST(UsableCpus, WatchSeesAnotherProcessBusyOnItsCpus)
{
    NarrowedAffinity narrowed(1);
    ASSERT_TRUE(narrowed.applied());
    UsableCpus::Watch watch(std::chrono::milliseconds(200));
    const pid_t busy = fork();
    ASSERT_GE(busy, 0);
    if (busy == 0) {
        // (on this thread's one CPU: the child inherits the mask)
        volatile unsigned x = 1;
        for (;;) {
            x = x * 3 + 1;
        }
    }
    const auto seen = watchUntil(watch, 0.4);
    kill(busy, SIGKILL);
    waitpid(busy, nullptr, 0);
    ASSERT_TRUE(seen.has_value());
    EXPECT_GE(*seen, 0.4);
}

TEST(UsableCpus, BusyElsewhereLeavesOutThisProcesssOwnWork)
{
    using namespace std::chrono_literals;
    const auto start = std::chrono::steady_clock::time_point();
    const struct {
        std::uint64_t busyTicks; // over one second, at 100 ticks a second
        double ownSeconds;
        double busyElsewhere;
    } cases[] = {
        { 0, 0, 0 }, { 400, 0, 4 }, // four CPUs' worth of other work
        { 400, 4, 0 }, // all of it this process's own
        { 650, 2.5, 4 }, // both
        { 300, 3.2, 0 }, // own time counted a little apart from the CPUs' ticks: never below none
        { 2000, 0, 8 }, // never beyond the mask's CPUs
    };
    for (const auto& c : cases) {
        const UsableCpus::Sample from { start, 1000, 10 };
        const UsableCpus::Sample to { start + 1s, 1000 + c.busyTicks, 10 + c.ownSeconds };
        EXPECT_DOUBLE_EQ(UsableCpus::busyElsewhereBetween(from, to, 100, 8), c.busyElsewhere)
            << c.busyTicks << " ticks, own " << c.ownSeconds;
    }
    // no time between the samples: no figure to divide by
    const UsableCpus::Sample at { start, 5, 1 };
    EXPECT_DOUBLE_EQ(UsableCpus::busyElsewhereBetween(at, at, 100, 8), 0);
}

TEST(UsableCpus, WatchKeepsItsFigureWithinAWindow)
{
    UsableCpus::Watch watch(std::chrono::hours(1));
    EXPECT_EQ(watch.busyElsewhere(), std::nullopt); // the first call starts the window
    EXPECT_EQ(watch.busyElsewhere(), std::nullopt);
}
