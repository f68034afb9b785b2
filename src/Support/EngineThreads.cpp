/*
 * Picks the thread count from the usable CPUs and sets the spin throttle from the load measured by
 * one shared watch.
 */
#include "Support/EngineThreads.h"

#include "Support/EngineSpinThrottle.h"
#include "Support/UsableCpus.h"

#include <QLoggingCategory>

#include <algorithm>

namespace {

Q_LOGGING_CATEGORY(engineThreadsLog, "vorntsaffel.engines.threads")

UsableCpus::Watch& watch()
{
    static UsableCpus::Watch instance;
    return instance;
}

} // namespace

int EngineThreads::threadsFor(int usableCpus)
{
    // One CPU gives 0, raised to 1; 6 give 3; 16 give 8, cut to 4.
    return std::clamp(usableCpus / 2, 1, most);
}

// With 8 CPUs and 4 threads, more than 4.5 busy CPUs throttle. A single thread has no others to
// wait for.
bool EngineThreads::throttles(int usableCpus, int threads, std::optional<double> busyElsewhere)
{
    // (half a CPU of slack: a desktop's own small work is no reason to throttle)
    return threads > 1 && busyElsewhere && *busyElsewhere > double(usableCpus - threads) + 0.5;
}

int EngineThreads::forNextComputation()
{
    const int cpus = UsableCpus::count();
    const int threads = threadsFor(cpus);
    if (threads > 1) {
        const auto busy = watch().busyElsewhere();
        const bool throttled = throttles(cpus, threads, busy);
        if (throttled != EngineSpinThrottle::throttled()) {
            qCInfo(engineThreadsLog, "Engine threads: %d of %d CPUs, other work keeps %.1f busy: the spin %s.", threads,
                cpus, busy.value_or(0), throttled ? "throttled" : "as set");
        }
        // Called even without a change, since setting the current state again returns at once.
        EngineSpinThrottle::set(throttled);
    }
    return threads;
}

void EngineThreads::watchFromNow()
{
    watch().restart();
}
