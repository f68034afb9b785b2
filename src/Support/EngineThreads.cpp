#include "Support/EngineThreads.h"

#include "Support/EngineSpinThrottle.h"
#include "Support/UsableCpus.h"

#include <algorithm>

namespace {

UsableCpus::Watch& watch()
{
    static UsableCpus::Watch instance;
    return instance;
}

}  // namespace

int EngineThreads::threadsFor(int usableCpus)
{
    return std::clamp(usableCpus / 2, 1, most);
}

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
        EngineSpinThrottle::set(throttles(cpus, threads, watch().busyElsewhere()));
    }
    return threads;
}

void EngineThreads::watchFromNow()
{
    watch().restart();
}
