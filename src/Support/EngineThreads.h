#pragma once

#include <optional>

// How whisper.cpp and llama.cpp compute: how many threads, and how those wait between the
// engines' many small computations, chosen afresh before each computation from the CPUs this
// process may use (its affinity mask, not the machine's count) and how many of them other work
// kept busy since the dictation began (or since the last computation).
//
// The threads: half the usable CPUs, at most 4. Their waiting: a short spin while they have CPUs
// of their own, fastest on an idle machine; once other work leaves them fewer free CPUs than
// threads, the spin is throttled (`EngineSpinThrottle`): a spinning thread that shares its CPU
// keeps the others waiting for it, and the engines slow down many times over instead of by the
// share the other work takes. The figures behind the rule are in docs/DEVELOPING.md (engine
// threads).
class EngineThreads {
public:
    static constexpr int most = 4;

    // The threads for `usableCpus`.
    static int threadsFor(int usableCpus);
    // Whether `threads` threads must not spin: other work keeps more than the rest of the
    // `usableCpus` busy (`busyElsewhere`, in CPUs; none: unknown, taken as none).
    static bool throttles(int usableCpus, int threads, std::optional<double> busyElsewhere);

    // The rule for this process now, the spin throttled or not accordingly (reads the affinity
    // mask and /proc/stat: cheap enough before every computation, the load being measured over
    // windows of at least a quarter second). Returns the threads.
    static int forNextComputation();
    // What the next choice looks at begins now (a dictation's recording begins).
    static void watchFromNow();
};
