#pragma once
#include "Transcription/Qwen3StreamingRecognizer.h"
#include "Transcription/SerialRecordingTranscriptionSession.h"

#include <memory>

// The live session of the Qwen3-ASR model: feeds every chunk to the streaming recognizer, keeps
// its latest non-empty text, and at the end returns the final text (or that latest text).
class QwenRecordingTranscriptionSession : public SerialRecordingTranscriptionSession {
public:
    explicit QwenRecordingTranscriptionSession(std::shared_ptr<Qwen3StreamingRecognizer> streamingManager);
    ~QwenRecordingTranscriptionSession() override;

    bool allowsBatchFallback() const override { return false; }
    bool supportsConcurrentFinalization() const override { return false; }

private:
    void keepChunk(const std::vector<float>& samples) override;
    void feedChunk(const std::vector<float>& samples) override;
    std::optional<QString> finishOnWorker() override;
    void dropUnderLock() override;
    void cancelOnWorker() override;

    const std::shared_ptr<Qwen3StreamingRecognizer> streamingManager_;
    // under the lock
    std::optional<QString> latestTranscript_;
    bool hasAppended_ = false;
};
