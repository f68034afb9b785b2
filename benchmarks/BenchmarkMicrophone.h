/*
 * Plays a clip and then a constant value into the installed tap from a thread of its own. start()
 * launches that thread and stop() joins it, while one mutex guards the tap and the buffer size.
 * The tap runs with the mutex held, so its handler must not call installTap, removeTap or stop.
 */
#pragma once
#include "Platform/MicrophoneCapture.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// A 16 kHz mono device for the road benchmarks: the clip in 20 ms buffers, one every
// millisecond (as fast as the app takes it), then buffers of `fill` in real time.
class BenchmarkMicrophone final : public MicrophoneCapture {
public:
    explicit BenchmarkMicrophone(std::vector<float> clip = {}, float fill = 0.0f)
        : clip_(std::move(clip))
        , fill_(fill)
    {
    }
    ~BenchmarkMicrophone() override { stop(); }
    int setCurrentDevice(std::uint32_t) override { return 0; }
    Format inputFormat() override { return Format { 16000, 1, QStringLiteral("<benchmark 16 kHz>") }; }
    void installTap(std::uint32_t frames, TapHandler handler) override
    {
        std::lock_guard lock(mutex_);
        frames_ = frames;
        tap_ = std::move(handler);
    }
    // Waits for a tap call in progress, so the old handler is not called after this returns.
    void removeTap() override
    {
        std::lock_guard lock(mutex_);
        tap_ = nullptr;
    }
    void prepare() override { }
    std::expected<void, QString> start() override
    {
        running_ = true;
        // Assigning over a joinable thread ends the process, so a second start() needs a stop()
        // first.
        thread_ = std::thread([this] {
            std::vector<float> samples;
            std::size_t at = 0;
            auto next = std::chrono::steady_clock::now();
            std::unique_lock lock(mutex_);
            while (running_) {
                // Fill deadlines build on the previous one, so time spent in the tap does not add
                // up as drift.
                next = at < clip_.size() ? std::chrono::steady_clock::now() + std::chrono::milliseconds(1)
                                         : next + std::chrono::milliseconds(20);
                // a stop wakes the device at once, as a real device stops between buffers
                if (wake_.wait_until(lock, next, [this] { return !running_; })) {
                    break;
                }
                if (tap_) {
                    samples.assign(frames_, fill_);
                    // With 320 frames, a clip of 500 samples fills one buffer and 180 samples of
                    // the next, whose last 140 keep the fill value.
                    for (std::size_t i = 0; i < frames_ && at < clip_.size(); ++i) {
                        samples[i] = clip_[at++];
                    }
                    tap_(Buffer { samples.data(), frames_, inputFormat() });
                }
            }
        });
        return {};
    }
    void stop() override
    {
        {
            // Set under the mutex, so the thread cannot miss the notify between checking the flag
            // and going to sleep.
            std::lock_guard lock(mutex_);
            running_ = false;
        }
        wake_.notify_all();
        if (thread_.joinable()) {
            thread_.join();
        }
    }

private:
    const std::vector<float> clip_;
    const float fill_;
    std::mutex mutex_;
    std::condition_variable wake_;
    TapHandler tap_;
    std::uint32_t frames_ = 320;
    std::atomic<bool> running_ { false };
    std::thread thread_;
};
