#include "Transcription/QwenRecordingTranscriptionSession.h"

#include "Support/SerialQueue.h"

#include <QPromise>

QwenRecordingTranscriptionSession::QwenRecordingTranscriptionSession(
    std::shared_ptr<Qwen3StreamingRecognizer> streamingManager)
    : streamingManager_(std::move(streamingManager))
    , worker_(std::make_unique<SerialQueue>(QStringLiteral("VorntSaffel.QwenRecordingTranscriptionSession.state")))
{
}

QwenRecordingTranscriptionSession::~QwenRecordingTranscriptionSession()
{
    {
        std::lock_guard lock(mutex_);
        isCancelled_ = true;
    }
    worker_.reset();
}

void QwenRecordingTranscriptionSession::appendAudioChunk(const std::vector<float>& samples)
{
    if (samples.empty()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (isCancelled_ || isFinishing_) {
            return;
        }
        hasAppended_ = true;
    }
    worker_->async([this, samples] {
        {
            std::lock_guard lock(mutex_);
            if (isCancelled_) {
                return;
            }
        }
        std::optional<QString> text;
        if (auto result = streamingManager_->addAudio(samples); result && *result) {
            text = (*result)->trimmed();
        }
        std::lock_guard lock(mutex_);
        if (!isCancelled_ && text && !text->isEmpty()) {
            latestTranscript_ = text;
        }
    });
}

QFuture<std::optional<QString>> QwenRecordingTranscriptionSession::finishTranscription()
{
    {
        std::lock_guard lock(mutex_);
        if (isCancelled_) {
            return QtFuture::makeReadyFuture(std::optional<QString>());
        }
        isFinishing_ = true;
    }
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    QFuture<std::optional<QString>> future = promise->future();
    // behind every queued append
    worker_->async([this, promise] {
        std::optional<QString> finalText;
        if (auto result = streamingManager_->finish()) {
            finalText = result->trimmed();
        }
        std::optional<QString> answer;
        {
            std::lock_guard lock(mutex_);
            if (finalText && !finalText->isEmpty()) {
                latestTranscript_ = finalText;
            }
            if (latestTranscript_ && !latestTranscript_->isEmpty()) {
                answer = latestTranscript_;
            }
        }
        promise->addResult(answer);
        promise->finish();
    });
    return future;
}

void QwenRecordingTranscriptionSession::cancel()
{
    bool startReset = false;
    {
        std::lock_guard lock(mutex_);
        const bool wasCancelled = std::exchange(isCancelled_, true);
        isFinishing_ = true;
        latestTranscript_.reset();
        startReset = !wasCancelled && hasAppended_;
    }
    if (startReset) {
        worker_->async([this] { streamingManager_->reset(); });
    }
}
