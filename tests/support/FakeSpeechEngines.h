#pragma once
#include "Transcription/ParakeetRecognizer.h"
#include "Transcription/Qwen3StreamingRecognizer.h"
#include "Transcription/WhisperRecognizer.h"

#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// A Whisper engine that answers with scripted segment lists (or an error), records the
// settings of every call and can hold calls until the test opens its gate.
class FakeWhisperRecognizer : public WhisperRecognizer {
public:
    std::expected<QStringList, QString> transcribe(
        const std::vector<float>& samples, const WhisperDecodingOptions& options) override
    {
        std::unique_lock lock(mutex);
        calls.push_back({ samples.size(), options });
        ++running;
        maxConcurrent = std::max(maxConcurrent, running);
        events.push_back(QStringLiteral("start %1").arg(samples.size()));
        changed.notify_all();
        changed.wait(lock, [this] { return gateOpen; });
        --running;
        events.push_back(QStringLiteral("end %1").arg(samples.size()));
        if (!error.isEmpty()) {
            return std::unexpected(error);
        }
        if (echoSampleCount) {
            return QStringList { QStringLiteral(" %1 samples ").arg(samples.size()) };
        }
        return segments;
    }

    // Counts the holds asked for and those still alive.
    std::shared_ptr<void> keepReady() override
    {
        ++holdsAsked;
        ++*liveHolds;
        return std::shared_ptr<void>(new int(0), [alive = liveHolds](void* hold) {
            --*alive;
            delete static_cast<int*>(hold);
        });
    }

    void setGateOpen(bool open)
    {
        std::lock_guard lock(mutex);
        gateOpen = open;
        changed.notify_all();
    }
    bool waitForRunning(int count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return running >= count; });
    }

    struct Call {
        size_t sampleCount;
        WhisperDecodingOptions options;
    };
    std::mutex mutex;
    std::condition_variable changed;
    bool gateOpen = true;
    int running = 0;
    int maxConcurrent = 0;
    std::vector<Call> calls;
    QStringList events;
    QStringList segments { QStringLiteral(" Hello.") };
    std::atomic<int> holdsAsked = 0;
    std::shared_ptr<std::atomic<int>> liveHolds = std::make_shared<std::atomic<int>>(0);
    // answer with the call's sample count instead of `segments`
    bool echoSampleCount = false;
    QString error;
};

// A Parakeet engine with a scripted text (or error) that records the sample counts it saw.
class FakeParakeetRecognizer : public ParakeetRecognizer {
public:
    std::expected<QString, QString> transcribe(const std::vector<float>& samples) override
    {
        std::lock_guard lock(mutex);
        sampleCounts.push_back(samples.size());
        if (!error.isEmpty()) {
            return std::unexpected(error);
        }
        return text;
    }
    std::mutex mutex;
    std::vector<size_t> sampleCounts;
    QString text = QStringLiteral("  parakeet text \n");
    QString error;
};

// A Qwen3-ASR streaming recognizer with scripted answers that records its calls in order.
class FakeQwen3StreamingRecognizer : public Qwen3StreamingRecognizer {
public:
    std::expected<std::optional<QString>, QString> addAudio(const std::vector<float>& samples) override
    {
        std::lock_guard lock(mutex);
        calls.push_back(QStringLiteral("add %1").arg(samples.size()));
        if (partials.empty()) {
            return std::optional<QString>();
        }
        auto next = partials.front();
        partials.pop_front();
        return next;
    }
    std::expected<QString, QString> finish() override
    {
        std::lock_guard lock(mutex);
        calls.push_back(QStringLiteral("finish"));
        return finalText;
    }
    void reset() override
    {
        std::lock_guard lock(mutex);
        calls.push_back(QStringLiteral("reset"));
    }
    QStringList callsSoFar()
    {
        std::lock_guard lock(mutex);
        return calls;
    }

    std::mutex mutex;
    QStringList calls;
    // per addAudio: none (no result), a text, or an error
    std::deque<std::expected<std::optional<QString>, QString>> partials;
    std::expected<QString, QString> finalText = QString();
};
