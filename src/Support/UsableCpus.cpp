/*
 * Counts the CPUs this process may use and estimates how much of them other processes occupy.
 * Watch::busyElsewhere takes a sample of tick counts and own CPU time, busyElsewhereBetween turns
 * the difference from the window's start into a number of CPUs, and the new sample opens the next
 * window. restart moves only the window's start.
 */
#include "Support/UsableCpus.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// Zero asks for the calling thread's mask. On failure count falls back to the hardware's number,
// while take gives no sample.
bool readMask(cpu_set_t& mask)
{
    CPU_ZERO(&mask);
    return sched_getaffinity(0, sizeof mask, &mask) == 0;
}

// This clock sums user and system time over all threads of the process.
double ownCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

} // namespace

int UsableCpus::count()
{
    cpu_set_t mask;
    if (readMask(mask)) {
        return std::max(CPU_COUNT(&mask), 1);
    }
    return std::max(int(std::thread::hardware_concurrency()), 1);
}

std::optional<std::uint64_t> UsableCpus::busyTicks(std::string_view procStat, const cpu_set_t& mask)
{
    std::uint64_t busy = 0;
    int found = 0;
    while (!procStat.empty()) {
        const auto end = procStat.find('\n');
        std::string_view line = procStat.substr(0, end);
        procStat = end == std::string_view::npos ? std::string_view() : procStat.substr(end + 1);
        // "cpuN user nice system idle iowait irq softirq steal guest guest_nice" (guest time is
        // counted in user already)
        if (line.size() < 4 || !line.starts_with("cpu") || line[3] < '0' || line[3] > '9') {
            // Requiring a digit after "cpu" drops the total line, which would otherwise count
            // every CPU a second time.
            continue;
        }
        int cpu = -1;
        const char* at = line.data() + 3;
        const char* lineEnd = line.data() + line.size();
        auto parsed = std::from_chars(at, lineEnd, cpu);
        if (parsed.ec != std::errc() || cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &mask)) {
            continue;
        }
        at = parsed.ptr;
        std::uint64_t fields[8] = {};
        int read = 0;
        for (; read < 8; ++read) {
            // from_chars does not skip leading blanks itself.
            while (at < lineEnd && *at == ' ') {
                ++at;
            }
            parsed = std::from_chars(at, lineEnd, fields[read]);
            if (parsed.ec != std::errc()) {
                break;
            }
            at = parsed.ptr;
        }
        // Fields after the fourth may be absent and count as 0; fewer than four numbers void the
        // whole result.
        if (read < 4) {
            return std::nullopt;
        }
        // user nice system [idle iowait] irq softirq steal
        busy += fields[0] + fields[1] + fields[2] + fields[5] + fields[6] + fields[7];
        ++found;
    }
    // A CPU of the mask without a line would make the sum too low, so no figure is given.
    if (found != CPU_COUNT(&mask)) {
        return std::nullopt;
    }
    return busy;
}

double UsableCpus::busyElsewhereBetween(const Sample& from, const Sample& to, long ticksPerSecond, int cpus)
{
    const double wall = std::chrono::duration<double>(to.at - from.at).count();
    if (wall <= 0 || ticksPerSecond <= 0) {
        return 0;
    }
    // The min keeps the unsigned subtraction from wrapping: from 100 to 90 ticks gives 90 - 90 =
    // 0.
    const double busy = double(to.busyTicks - std::min(to.busyTicks, from.busyTicks)) / double(ticksPerSecond);
    const double own = std::max(to.ownSeconds - from.ownSeconds, 0.0);
    // For example, 300 ticks at 100 per second are 3 s busy; less 1 s of our own, over 2 s of wall
    // time, that is 1 CPU.
    return std::clamp((busy - own) / wall, 0.0, double(cpus));
}

UsableCpus::Watch::Watch(std::chrono::milliseconds shortestWindow)
    : shortestWindow_(shortestWindow)
{
}

std::optional<UsableCpus::Sample> UsableCpus::Watch::take() const
{
    cpu_set_t mask;
    if (!readMask(mask)) {
        return std::nullopt;
    }
    std::ifstream file("/proc/stat");
    if (!file) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << file.rdbuf();
    const auto ticks = busyTicks(text.view(), mask);
    if (!ticks) {
        return std::nullopt;
    }
    return Sample { std::chrono::steady_clock::now(), *ticks, ownCpuSeconds() };
}

std::optional<double> UsableCpus::Watch::busyElsewhere()
{
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (windowStart_ && now - windowStart_->at < shortestWindow_) {
        return last_;
    }
    const auto sample = take();
    if (!sample) {
        // The old window start stays, so the next good sample measures from there.
        return last_ = std::nullopt;
    }
    if (windowStart_) {
        last_ = busyElsewhereBetween(*windowStart_, *sample, sysconf(_SC_CLK_TCK), count());
    }
    windowStart_ = sample;
    return last_;
}

void UsableCpus::Watch::restart()
{
    std::lock_guard lock(mutex_);
    // If sampling fails, the current window simply goes on.
    if (const auto sample = take()) {
        windowStart_ = sample;
    }
}
