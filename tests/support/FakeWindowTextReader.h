#pragma once
#include "Platform/WindowTextReader.h"

#include "Support/MainThread.h"

#include <atomic>
#include <mutex>

// A window whose text the test sets: an answer (text or error) for every read, each read counted
// with the thread it came from.
class FakeWindowTextReader : public WindowTextReader {
public:
    explicit FakeWindowTextReader(std::expected<QString, PlatformError> answer)
        : answer_(std::move(answer))
    {
    }

    std::expected<QString, PlatformError> frontmostWindowText() override
    {
        reads.fetch_add(1);
        readOnMainThread = readOnMainThread || MainThread::isCurrent();
        std::lock_guard lock(mutex_);
        return answer_;
    }

    std::atomic<int> reads { 0 };
    std::atomic<bool> readOnMainThread { false };

private:
    std::mutex mutex_;
    std::expected<QString, PlatformError> answer_;
};
