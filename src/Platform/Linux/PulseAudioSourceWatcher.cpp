/*
 * Reports from its own thread whether the server can be reached, whether it has an input that is
 * not a monitor, and which source is the default. run() connects, subscribes, reads the state and
 * waits on the main loop until onEvent() or stop() signals it; after a failure it waits for
 * backoff() and connects again. report() passes on changes only. The thread can sleep in two
 * places, so stop() signals both the main loop and the condition variable before it joins.
 */
#include "Platform/Linux/PulseAudioSourceWatcher.h"

#include "Platform/Linux/PulseAudioConnection.h"

#include <algorithm>

namespace {

// Shared by onEvent() on the main loop's thread and run(), under the main loop's lock. It is a
// local of run(), which removes the callback before it goes.
struct Subscription {
    pa_threaded_mainloop* loop = nullptr;
    bool changed = false;
};

void onEvent(pa_context*, pa_subscription_event_type_t, std::uint32_t, void* userdata)
{
    auto* subscription = static_cast<Subscription*>(userdata);
    subscription->changed = true;
    pa_threaded_mainloop_signal(subscription->loop, 0);
}

} // namespace

PulseAudioSourceWatcher::PulseAudioSourceWatcher(QString server, std::chrono::milliseconds maximumBackoff)
    : server_(std::move(server))
    , maximumBackoff_(maximumBackoff)
{
}

PulseAudioSourceWatcher::~PulseAudioSourceWatcher()
{
    stop();
}

std::chrono::milliseconds PulseAudioSourceWatcher::backoff(int failedAttempts, std::chrono::milliseconds maximum)
{
    std::chrono::milliseconds wait(250);
    // With a maximum of 4,000 ms, failures 1 to 5 wait 250, 500, 1,000, 2,000 and 4,000 ms. Ending
    // the loop at the maximum also keeps a long outage from overflowing the value.
    for (int i = 1; i < failedAttempts && wait < maximum; ++i) {
        wait *= 2;
    }
    return std::min(wait, maximum);
}

void PulseAudioSourceWatcher::start(Handler handler)
{
    // Once the old thread is joined, handler_ and last_ can be changed without a lock. Clearing
    // last_ makes the first state count as a change.
    stop();
    handler_ = std::move(handler);
    last_.reset();
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }
    thread_ = std::thread([this] { run(); });
}

void PulseAudioSourceWatcher::stop()
{
    if (!thread_.joinable()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // run() tests stopping_ and begins its wait under the main loop's lock, so a signal sent
        // under that lock cannot fall between the two. Holding mutex_ keeps the loop alive
        // meanwhile, as run() clears watchedLoop_ under it before closing the connection.
        if (watchedLoop_ != nullptr) {
            auto* loop = static_cast<pa_threaded_mainloop*>(watchedLoop_);
            pa_threaded_mainloop_lock(loop);
            pa_threaded_mainloop_signal(loop, 0);
            pa_threaded_mainloop_unlock(loop);
        }
    }
    wake_.notify_all();
    // The handler runs on this thread, so it must not call start() or stop(): the thread would
    // join itself.
    thread_.join();
}

bool PulseAudioSourceWatcher::sleepUnlessStopped(std::chrono::milliseconds duration)
{
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, duration, [this] { return stopping_.load(); });
}

void PulseAudioSourceWatcher::report(const Availability& availability)
{
    if (last_ == availability) {
        return;
    }
    last_ = availability;
    if (handler_) {
        handler_(availability);
    }
}

void PulseAudioSourceWatcher::run()
{
    int failedAttempts = 0;
    for (;;) {
        if (stopping_) {
            return;
        }
        auto opened = PulseAudioConnection::open(server_, "VorntSaffel source watcher", 2 * PA_USEC_PER_SEC);
        if (!opened) {
            report(Availability { false, false, opened.error() });
            if (sleepUnlessStopped(backoff(++failedAttempts, maximumBackoff_))) {
                return;
            }
            continue;
        }
        failedAttempts = 0;
        std::unique_ptr<PulseAudioConnection> pulse = std::move(*opened);
        pa_threaded_mainloop* loop = pulse->mainloop();
        // Starts as changed, so the first turn reads the state without waiting for an event.
        Subscription subscription { loop, true };
        {
            PulseAudioConnection::Lock lock(loop);
            pa_context_set_subscribe_callback(pulse->context(), onEvent, &subscription);
            pulse->waitFor(pa_context_subscribe(pulse->context(),
                pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER), nullptr, nullptr));
        }
        {
            std::lock_guard lock(mutex_);
            // Set before the loop below tests stopping_, so a stop() that came too early to find
            // the main loop is still noticed.
            watchedLoop_ = loop;
        }
        bool connected = true;
        while (connected) {
            {
                PulseAudioConnection::Lock lock(loop);
                for (;;) {
                    if (stopping_) {
                        break;
                    }
                    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(pulse->context()))) {
                        connected = false;
                        break;
                    }
                    if (subscription.changed) {
                        // Cleared before the state is read, so an event that arrives during the
                        // reading causes another turn.
                        subscription.changed = false;
                        break;
                    }
                    pa_threaded_mainloop_wait(loop);
                }
                if (!connected) {
                    report(Availability { false, false, pulse->lastError() });
                }
            }
            if (stopping_) {
                break;
            }
            if (!connected) {
                break;
            }
            const auto sources = pulse->sources();
            const auto info = pulse->serverInfo();
            if (!sources || !info) {
                continue; // the connection is failing: the next turn sees it
            }
            const bool input = std::ranges::any_of(*sources, [](const auto& source) { return !source.isMonitor; });
            report(Availability { true, input, input ? info->defaultSourceName : QString() });
        }
        {
            PulseAudioConnection::Lock lock(loop);
            pa_context_set_subscribe_callback(pulse->context(), nullptr, nullptr);
        }
        {
            std::lock_guard lock(mutex_);
            watchedLoop_ = nullptr;
        }
        pulse.reset();
        if (stopping_) {
            return;
        }
        // The count went back to 0 on connecting, so a lost connection is retried after 250 ms,
        // and after 500 ms if that attempt fails.
        if (sleepUnlessStopped(backoff(++failedAttempts, maximumBackoff_))) {
            return;
        }
    }
}
