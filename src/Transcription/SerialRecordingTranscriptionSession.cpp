/*
 * Two flags, read and written under a mutex, decide whether a call is taken, and the recognizer
 * work is then posted to one worker once that lock is released. A chunk is kept on the caller's
 * thread and fed on the worker; finishing and cancelling take the same route. The tasks call the
 * subclass's overrides, so the queue must be emptied while the subclass still exists.
 */
#include "Transcription/SerialRecordingTranscriptionSession.h"

#include "Support/SerialQueue.h"

#include <QPromise>

SerialRecordingTranscriptionSession::SerialRecordingTranscriptionSession(const QString& queueLabel)
    : worker_(std::make_unique<SerialQueue>(queueLabel))
{
}

SerialRecordingTranscriptionSession::~SerialRecordingTranscriptionSession()
{
    // Harmless after a subclass's own call: the flag is already set and the pointer already empty.
    endWork();
}

void SerialRecordingTranscriptionSession::endWork()
{
    {
        std::lock_guard lock(mutex_);
        isCancelled_ = true;
    }
    // Joined outside the lock, since a queued task that takes the mutex could otherwise never end.
    worker_.reset();
}

void SerialRecordingTranscriptionSession::onWorker(std::function<void()> task)
{
    worker_->async(std::move(task));
}

void SerialRecordingTranscriptionSession::appendAudioChunk(const std::vector<float>& samples)
{
    if (samples.empty()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (isCancelled_ || isFinishing_) {
            return;
        }
        keepChunk(samples);
    }
    // The lambda copies the samples, as the caller's vector may be gone when the worker gets to
    // them.
    worker_->async([this, samples] { feedChunk(samples); });
}

QFuture<std::optional<QString>> SerialRecordingTranscriptionSession::finishTranscription()
{
    {
        std::lock_guard lock(mutex_);
        if (isCancelled_) {
            return QtFuture::makeReadyFuture(std::optional<QString>());
        }
        isFinishing_ = true;
    }
    // QPromise can only be moved; sharing it keeps the lambda copyable.
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    QFuture<std::optional<QString>> future = promise->future();
    // behind every queued append
    worker_->async([this, promise] {
        promise->addResult(finishOnWorker());
        promise->finish();
    });
    return future;
}

void SerialRecordingTranscriptionSession::cancel()
{
    {
        std::lock_guard lock(mutex_);
        const bool wasCancelled = std::exchange(isCancelled_, true);
        isFinishing_ = true;
        if (wasCancelled) {
            return;
        }
        dropUnderLock();
    }
    worker_->async([this] { cancelOnWorker(); });
}
