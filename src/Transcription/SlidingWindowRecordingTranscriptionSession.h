#pragma once
#include "Transcription/SerialRecordingTranscriptionSession.h"
#include "Transcription/SlidingWindowStreamingConfig.h"
#include "Transcription/StreamingRecordingHandle.h"

#include <functional>
#include <memory>

class ParakeetRecognizer;

// The live session of the Parakeet model: streams the dictation into a streaming recognizer,
// started the moment the session is made, and keeps every sample; at the end it finishes the
// stream and, when it has a full-buffer transcription, transcribes the whole recording once
// more at the same time; that text is then the result.
class SlidingWindowRecordingTranscriptionSession : public SerialRecordingTranscriptionSession {
public:
    // Blocking; runs on a thread of its own at the end.
    using FullBufferTranscription = std::function<std::optional<QString>(const std::vector<float>& samples)>;
    // Blocking; creates and starts the recognizer (on the session's worker).
    using HandleFactory = std::function<std::expected<StreamingRecordingHandle, QString>()>;

    static std::shared_ptr<SlidingWindowRecordingTranscriptionSession> make(
        FullBufferTranscription fullBufferTranscription, HandleFactory handleFactory);
    ~SlidingWindowRecordingTranscriptionSession() override;

    // A handle over libparakeet's batch recognizer: the streaming recognizer emulated by batch
    // passes over the growing recording, one per chunk of new audio (with the left context
    // before it), their texts joined with the words two passes both heard removed; finishing
    // passes over the rest.
    static HandleFactory parakeetHandleFactory(
        std::shared_ptr<ParakeetRecognizer> recognizer, SlidingWindowStreamingConfig config);

    bool allowsBatchFallback() const override { return !fullBufferTranscription_; }
    bool supportsConcurrentFinalization() const override { return true; }

private:
    SlidingWindowRecordingTranscriptionSession(
        FullBufferTranscription fullBufferTranscription, HandleFactory handleFactory);
    void keepChunk(const std::vector<float>& samples) override;
    void feedChunk(const std::vector<float>& samples) override;
    std::optional<QString> finishOnWorker() override;
    void dropUnderLock() override;
    void cancelOnWorker() override;
    void cleanupIfNeeded();

    const FullBufferTranscription fullBufferTranscription_;
    // set once by the first task of the worker; read only there
    std::optional<StreamingRecordingHandle> handle_;

    // under the lock
    bool didCleanup_ = false;
    std::vector<float> bufferedSamples_;
};
