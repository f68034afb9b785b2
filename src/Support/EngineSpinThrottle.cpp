#include "Support/EngineSpinThrottle.h"

#include "Support/UsableCpus.h"

#include <omp.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// While throttled, a thread of its own holds an OpenMP team (a team belongs to the thread that
// starts it, so never one of the engines' threads); the team's threads sleep between teams and
// end with the thread that holds them.
class Throttle {
public:
    ~Throttle() { set(false); }

    void set(bool throttled)
    {
        std::unique_lock lock(mutex_);
        if (holder_.joinable() == throttled) {
            return;
        }
        if (throttled) {
            release_ = false;
            held_ = false;
            holder_ = std::thread([this] { hold(); });
            changed_.wait(lock, [this] { return held_; });
        } else {
            release_ = true;
            changed_.notify_all();
            std::thread holder = std::move(holder_);
            lock.unlock();
            holder.join();
        }
    }

    bool throttled()
    {
        std::lock_guard lock(mutex_);
        return holder_.joinable();
    }

private:
    void hold()
    {
        const int team = UsableCpus::count() + 1;
#pragma omp parallel num_threads(team)
        {
            if (omp_get_thread_num() == 0) {
                std::lock_guard lock(mutex_);
                held_ = true;
            }
        }
        std::unique_lock lock(mutex_);
        changed_.notify_all();
        changed_.wait(lock, [this] { return release_; });
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread holder_;
    bool held_ = false;
    bool release_ = false;
};

Throttle& throttle()
{
    static Throttle instance;
    return instance;
}

} // namespace

void EngineSpinThrottle::set(bool throttled)
{
    throttle().set(throttled);
}

bool EngineSpinThrottle::throttled()
{
    return throttle().throttled();
}
