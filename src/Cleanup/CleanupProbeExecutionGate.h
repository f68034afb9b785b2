#pragma once
#include <deque>
#include <functional>
#include <mutex>

// The first-come-first-served lock that every run of the loaded model (prefill, probe, streamed
// completion) holds from its start to its end. A release hands the gate straight to the oldest
// waiter, so no newcomer can take it in between. Waiting cannot be cancelled: a waiter gets the
// gate in its turn and must release it.
//
// Callable from any thread; a waiter's continuation runs on the main thread.
class CleanupProbeExecutionGate {
public:
    using Continuation = std::function<void()>;

    // Runs `holder` once the caller holds the gate: at once (on the calling thread) when the gate
    // is free, otherwise later on the main thread, after every earlier waiter.
    void acquire(Continuation holder);
    // Gives the gate up: to the oldest waiter, or free when nobody waits.
    void release();

    bool isRunning() const;
    std::size_t waiterCount() const;

private:
    mutable std::mutex mutex_;
    bool isRunning_ = false;
    std::deque<Continuation> waiters_;
};
