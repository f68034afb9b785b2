#pragma once

// Whether the engines' worker threads (OpenMP) wait between computations by spinning the app's
// spin count or only briefly before they sleep. Spinning is fastest while the threads have CPUs
// of their own; once other work takes those CPUs, a spinning thread takes turns with that work
// while the others wait for it, and a dictation takes many times as long (docs/DEVELOPING.md,
// engine threads).
//
// OpenMP reads its spin count once, at load, but spins only 100 rounds while the process holds
// more OpenMP threads than it has CPUs. So, while throttled, a thread of its own holds a team of
// one more thread than there are CPUs (they sleep: they take no CPU); unthrottled, that thread and
// its team end and the spin count applies again.
class EngineSpinThrottle {
public:
    // Sets the waiting for the computations that start from now on; returns once it applies.
    static void set(bool throttled);
    static bool throttled();
};
