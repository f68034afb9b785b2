/*
 * Hands out exclusive turns through one flag and one queue that share a mutex: acquire takes the
 * flag or queues its continuation, and release clears the flag or dequeues the next.
 */
#include "Cleanup/CleanupProbeExecutionGate.h"

#include "Support/MainThread.h"

void CleanupProbeExecutionGate::acquire(Continuation holder)
{
    {
        std::lock_guard lock(mutex_);
        if (isRunning_) {
            waiters_.push_back(std::move(holder));
            return;
        }
        isRunning_ = true;
    }
    // Called with the mutex unlocked, because a holder may call release before it returns.
    holder();
}

void CleanupProbeExecutionGate::release()
{
    Continuation next;
    {
        std::lock_guard lock(mutex_);
        if (waiters_.empty()) {
            isRunning_ = false;
            return;
        }
        // the gate stays held: it passes straight to the oldest waiter
        next = std::move(waiters_.front());
        waiters_.pop_front();
    }
    MainThread::post(std::move(next));
}

bool CleanupProbeExecutionGate::isRunning() const
{
    std::lock_guard lock(mutex_);
    return isRunning_;
}

std::size_t CleanupProbeExecutionGate::waiterCount() const
{
    std::lock_guard lock(mutex_);
    return waiters_.size();
}
