/*
 * Cuts incoming audio into overlapping windows, transcribes them concurrently and joins the texts
 * in recording order. appendAudioChunk() buffers samples and enqueues each full window; results
 * arrive in any order at storeCompletedTranscript(), which releases them by index.
 * finishTranscription() sends the rest of the buffer and resolves once pendingWindows_ is zero.
 * The transcriber and the promises are called without mutex_ held, because their continuations may
 * run at once and take it again.
 */
#include "Transcription/ChunkedRecordingTranscriptionSession.h"

#include "Transcription/TranscriptOverlap.h"

#include <algorithm>

// The session must be owned by a shared_ptr, since enqueueChunk() calls weak_from_this(). The
// private constructor rules out make_shared here.
std::shared_ptr<ChunkedRecordingTranscriptionSession> ChunkedRecordingTranscriptionSession::make(
    int chunkSizeSamples, int shiftSamples, TranscribeChunk transcribeChunk)
{
    return std::shared_ptr<ChunkedRecordingTranscriptionSession>(
        new ChunkedRecordingTranscriptionSession(chunkSizeSamples, shiftSamples, std::move(transcribeChunk)));
}

ChunkedRecordingTranscriptionSession::ChunkedRecordingTranscriptionSession(
    int chunkSizeSamples, int shiftSamples, TranscribeChunk transcribeChunk)
    : chunkSizeSamples_(std::max(1, chunkSizeSamples))
    , shiftSamples_(std::max(1, shiftSamples))
    , transcribeChunk_(std::move(transcribeChunk))
{
}

void ChunkedRecordingTranscriptionSession::appendAudioChunk(const std::vector<float>& samples)
{
    if (samples.empty()) {
        return;
    }
    std::vector<std::vector<float>> windows;
    {
        std::lock_guard lock(mutex_);
        if (isCancelled_ || isFinishing_) {
            return;
        }
        bufferedSamples_.insert(bufferedSamples_.end(), samples.begin(), samples.end());
        windows = drainReadyChunks();
    }
    for (auto& window : windows) {
        enqueueChunk(std::move(window));
    }
}

// Needs mutex_ held. With a window of 4, a shift of 3 and 10 samples, it cuts 0-3, 3-6 and 6-9,
// then erases 9 samples and keeps the last one as the start of the next window.
std::vector<std::vector<float>> ChunkedRecordingTranscriptionSession::drainReadyChunks()
{
    std::vector<std::vector<float>> windows;
    size_t start = 0;
    while (bufferedSamples_.size() - start >= size_t(chunkSizeSamples_)) {
        windows.emplace_back(bufferedSamples_.begin() + start, bufferedSamples_.begin() + start + chunkSizeSamples_);
        // The cap keeps start within the buffer when the shift is larger than the window;
        // otherwise the unsigned subtraction in the loop test would wrap around.
        start += std::min(size_t(shiftSamples_), bufferedSamples_.size() - start);
    }
    bufferedSamples_.erase(bufferedSamples_.begin(), bufferedSamples_.begin() + start);
    return windows;
}

void ChunkedRecordingTranscriptionSession::enqueueChunk(std::vector<float> window)
{
    int index = 0;
    {
        std::lock_guard lock(mutex_);
        // Number and count are taken before the transcriber starts, so a finish that comes
        // meanwhile already waits for this window.
        index = nextEnqueuedChunkIndex_++;
        ++pendingWindows_;
    }
    // A weak pointer, so a slow transcription does not keep a dropped session alive; its late
    // result is then ignored.
    std::weak_ptr<ChunkedRecordingTranscriptionSession> weak = weak_from_this();
    auto stored = [weak, index](const std::optional<QString>& text) {
        if (auto self = weak.lock()) {
            self->storeCompletedTranscript(text, index);
        }
    };
    QFuture<std::optional<QString>> future
        = transcribeChunk_ ? transcribeChunk_(std::move(window)) : QtFuture::makeReadyFuture(std::optional<QString>());
    // a failed or cancelled window counts as an empty one
    future.then([stored](std::optional<QString> text) { stored(text); })
        .onFailed([stored] { stored(std::nullopt); })
        .onCanceled([stored] { stored(std::nullopt); });
}

void ChunkedRecordingTranscriptionSession::storeCompletedTranscript(const std::optional<QString>& text, int index)
{
    std::unique_lock lock(mutex_);
    if (!isCancelled_) {
        // An empty text is stored too, because a missing index would hold back every later window.
        pendingChunkTranscripts_.insert(index, text.value_or(QString()).trimmed());
        flushCompletedTranscripts();
    }
    // Counted down after a cancel as well, or the finish waiters would never be settled.
    --pendingWindows_;
    settleWaitersIfIdle(lock);
}

// Needs mutex_ held. If window 1 completes before window 0, its text waits here, and the arrival
// of window 0 releases both in order.
void ChunkedRecordingTranscriptionSession::flushCompletedTranscripts()
{
    while (pendingChunkTranscripts_.contains(nextTranscriptChunkIndex_)) {
        const QString text = pendingChunkTranscripts_.take(nextTranscriptChunkIndex_);
        ++nextTranscriptChunkIndex_;
        if (text.isEmpty()) {
            continue;
        }
        const QString appended = deduplicateOverlap(previousTail_, text);
        if (appended.isEmpty()) {
            continue;
        }
        transcriptSegments_.append(appended);
        // A window that added nothing skips this line, so the next one is compared with the last
        // words really added.
        previousTail_ = TranscriptOverlap::lastWords(appended, tailWordCount);
    }
}

QString ChunkedRecordingTranscriptionSession::deduplicateOverlap(const QString& previous, const QString& current)
{
    return TranscriptOverlap::remove(previous, current, 1);
}

std::optional<QString> ChunkedRecordingTranscriptionSession::joinedText() const
{
    if (isCancelled_) {
        return std::nullopt;
    }
    const QString text = transcriptSegments_.join(QLatin1Char(' ')).trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// Expects the lock held and returns with it held. The waiters are moved out before unlocking, so
// each promise is fulfilled once even if another thread gets here meanwhile.
void ChunkedRecordingTranscriptionSession::settleWaitersIfIdle(std::unique_lock<std::mutex>& lock)
{
    if (pendingWindows_ != 0 || finishWaiters_.empty()) {
        return;
    }
    auto waiters = std::exchange(finishWaiters_, {});
    const auto text = joinedText();
    lock.unlock();
    for (auto& waiter : waiters) {
        waiter->addResult(text);
        waiter->finish();
    }
    lock.lock();
}

QFuture<std::optional<QString>> ChunkedRecordingTranscriptionSession::finishTranscription()
{
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    QFuture<std::optional<QString>> future = promise->future();
    std::vector<float> remainder;
    {
        std::lock_guard lock(mutex_);
        if (!isCancelled_) {
            isFinishing_ = true;
            // The remainder may be shorter than a window and may hold samples the last window
            // already heard; the overlap removal deals with the repeated words.
            remainder = std::exchange(bufferedSamples_, {});
        }
    }
    if (!remainder.empty()) {
        enqueueChunk(std::move(remainder));
    }
    std::unique_lock lock(mutex_);
    // Registered after the remainder was enqueued, so the idle check cannot resolve the promise
    // before that last window is counted.
    finishWaiters_.push_back(promise);
    settleWaitersIfIdle(lock);
    return future;
}

// Windows already running are not stopped. pendingWindows_ and finishWaiters_ are left alone on
// purpose: the running windows count down as they end, and the last one settles the waiters with
// no text.
void ChunkedRecordingTranscriptionSession::cancel()
{
    std::lock_guard lock(mutex_);
    isCancelled_ = true;
    isFinishing_ = true;
    bufferedSamples_.clear();
    transcriptSegments_.clear();
    pendingChunkTranscripts_.clear();
    nextEnqueuedChunkIndex_ = 0;
    nextTranscriptChunkIndex_ = 0;
    previousTail_.clear();
}
