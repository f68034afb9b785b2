#pragma once

#include <sched.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

// The CPUs this process may run on: its affinity mask (which `taskset`, a cpuset or a container
// narrow), not every CPU of the machine; and how much of them other work takes.
class UsableCpus {
public:
    // How many CPUs the affinity mask holds; the machine's count when the mask cannot be read.
    // At least 1.
    static int count();

    // The busy time (user, nice, system, interrupts, stolen; not idle or waiting for the disk) of
    // the mask's CPUs in a /proc/stat text, in clock ticks; none when a CPU of the mask has no line.
    static std::optional<std::uint64_t> busyTicks(std::string_view procStat, const cpu_set_t& mask);

    // What /proc/stat and this process's clock said at one moment.
    struct Sample {
        std::chrono::steady_clock::time_point at;
        std::uint64_t busyTicks = 0; // the mask's CPUs
        double ownSeconds = 0; // this process's CPU time
    };
    // The CPUs' worth that other processes kept busy between two samples: the mask's busy time
    // less this process's own, over the wall time between them, 0 to `cpus`.
    static double busyElsewhereBetween(const Sample& from, const Sample& to, long ticksPerSecond, int cpus);

    // How many CPUs of the mask other processes kept busy lately (CPUs' worth, 0 to count()):
    // their busy time less this process's own, over the wall time since the window began. A
    // window lasts at least `shortestWindow`: until then the last figure is kept (the first call
    // has none and starts the window). None when /proc/stat cannot be read. Thread-safe.
    class Watch {
    public:
        explicit Watch(std::chrono::milliseconds shortestWindow = std::chrono::milliseconds(250));
        std::optional<double> busyElsewhere();
        // Starts a new window now, keeping the last figure until it is long enough: what the next
        // figure covers begins here (a figure over minutes of the past says little of now).
        void restart();

    private:
        std::optional<Sample> take() const;

        std::chrono::milliseconds shortestWindow_;
        std::mutex mutex_;
        std::optional<Sample> windowStart_;
        std::optional<double> last_;
    };
};
