#pragma once
#include "Transcription/Qwen3StreamingRecognizer.h"
#include "Transcription/RecordingTranscriptionSession.h"

#include <memory>
#include <mutex>

class SerialQueue;

// The live session of the Qwen3-ASR model: feeds every chunk to the streaming recognizer, keeps
// its latest non-empty text, and at the end returns the final text (or that latest text).
class QwenRecordingTranscriptionSession : public RecordingTranscriptionSession {
public:
    explicit QwenRecordingTranscriptionSession(std::shared_ptr<Qwen3StreamingRecognizer> streamingManager);
    ~QwenRecordingTranscriptionSession() override;

    bool allowsBatchFallback() const override { return false; }
    bool supportsConcurrentFinalization() const override { return false; }
    void appendAudioChunk(const std::vector<float>& samples) override;
    QFuture<std::optional<QString>> finishTranscription() override;
    void cancel() override;

private:
    const std::shared_ptr<Qwen3StreamingRecognizer> streamingManager_;
    std::mutex mutex_;
    std::optional<QString> latestTranscript_;
    bool isCancelled_ = false;
    bool isFinishing_ = false;
    bool hasAppended_ = false;
    // last: every recognizer call runs here, in order
    std::unique_ptr<SerialQueue> worker_;
};
