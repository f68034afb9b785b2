/*
 * Passes chunks to the streaming recognizer and remembers the newest non-empty text it gives.
 * Recognizer calls are made without the lock, while the remembered text and the flags are used
 * under it.
 */
#include "Transcription/QwenRecordingTranscriptionSession.h"

QwenRecordingTranscriptionSession::QwenRecordingTranscriptionSession(
    std::shared_ptr<Qwen3StreamingRecognizer> streamingManager)
    : SerialRecordingTranscriptionSession(QStringLiteral("VorntSaffel.QwenRecordingTranscriptionSession.state"))
    , streamingManager_(std::move(streamingManager))
{
}

QwenRecordingTranscriptionSession::~QwenRecordingTranscriptionSession()
{
    // Must be called here: once this body ends, the members and overrides that the work uses are
    // gone.
    endWork();
}

void QwenRecordingTranscriptionSession::keepChunk(const std::vector<float>&)
{
    hasAppended_ = true;
}

void QwenRecordingTranscriptionSession::feedChunk(const std::vector<float>& samples)
{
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
    // The cancel flag is checked again because a cancel may have come during addAudio(); its text
    // must not bring back what was dropped.
    std::lock_guard lock(mutex_);
    if (!isCancelled_ && text && !text->isEmpty()) {
        latestTranscript_ = text;
    }
}

std::optional<QString> QwenRecordingTranscriptionSession::finishOnWorker()
{
    std::optional<QString> finalText;
    if (auto result = streamingManager_->finish()) {
        finalText = result->trimmed();
    }
    std::lock_guard lock(mutex_);
    if (finalText && !finalText->isEmpty()) {
        latestTranscript_ = finalText;
    }
    // When finish() fails or gives only blanks, the text remembered from the chunks is returned
    // instead.
    if (latestTranscript_ && !latestTranscript_->isEmpty()) {
        return latestTranscript_;
    }
    return std::nullopt;
}

void QwenRecordingTranscriptionSession::dropUnderLock()
{
    latestTranscript_.reset();
}

void QwenRecordingTranscriptionSession::cancelOnWorker()
{
    {
        // no chunk is taken after a cancel: what was fed before it is reset
        std::lock_guard lock(mutex_);
        // With no chunk taken, this session has put nothing into the recognizer that needs
        // resetting.
        if (!hasAppended_) {
            return;
        }
    }
    streamingManager_->reset();
}
