#pragma once
#include "Platform/AudioSourceWatcher.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

// PulseAudio's subscription to source and server events on a connection of its own, on one
// thread. When the connection fails (the server went away) it is opened again after 250 ms,
// then after twice as long each time, at most `maximumBackoff` apart, until the server answers.
class PulseAudioSourceWatcher final : public AudioSourceWatcher {
public:
    // `server` empty: the default server.
    explicit PulseAudioSourceWatcher(
        QString server = {}, std::chrono::milliseconds maximumBackoff = std::chrono::seconds(4));
    ~PulseAudioSourceWatcher() override;

    void start(Handler handler) override;
    void stop() override;

    // The waits between attempts to reach a server that is gone: 250 ms doubling, capped.
    static std::chrono::milliseconds backoff(int failedAttempts, std::chrono::milliseconds maximum);

private:
    void run();
    // Waits up to `duration` unless stopped; true when stopped.
    bool sleepUnlessStopped(std::chrono::milliseconds duration);
    void report(const Availability& availability);

    QString server_;
    std::chrono::milliseconds maximumBackoff_;
    Handler handler_;
    std::optional<Availability> last_;

    // Taken before a main loop's lock, never while holding one.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<bool> stopping_ = false; // set under mutex_
    // the main loop of the connection being watched, to wake it on stop (guarded by mutex_)
    void* watchedLoop_ = nullptr;
    std::thread thread_;
};
