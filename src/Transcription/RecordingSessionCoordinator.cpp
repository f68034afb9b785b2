/*
 * Ties a speech session and a diarizer together through two handlers, one for chunks and one for
 * the finish. The main constructor builds both handlers around the ordered processor, while the
 * other takes them ready-made. finishResult() runs the finish handler, stores the filtered text
 * for filteredTranscript() and then completes the future it returned.
 */
#include "Transcription/RecordingSessionCoordinator.h"

#include "Support/BackgroundWork.h"
#include "Support/FutureCallback.h"
#include "Transcription/OrderedChunkProcessor.h"
#include "Transcription/ToolkitSpeechSession.h"

#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

namespace {

using Result = RecordingSessionCoordinatorResult;

} // namespace

DiarizationSummary RecordingSessionCoordinator::noSpansSummary()
{
    return DiarizationSummary { {}, {}, std::nullopt, 0, 0, true,
        DiarizationSummary::FallbackReason::noUsableSpeakerSpans };
}

RecordingSessionCoordinator::RecordingSessionCoordinator(
    std::shared_ptr<ToolkitSpeechSession> session, ProcessAudioChunk processAudioChunk, Finish finish, Cleanup cleanup)
    : processor_(std::make_unique<OrderedChunkProcessor>())
{
    // The handlers hold a plain pointer to the processor this object owns, so they must not be
    // called after the object is gone.
    OrderedChunkProcessor* processor = processor_.get();
    appendAudioChunkHandler_ = [session, processor, processAudioChunk](const std::vector<float>& chunk) {
        session->appendAudioChunk(chunk);
        // The chunk is captured by value, because the caller's reference need not last until the
        // queue reaches this item.
        processor->enqueue([processAudioChunk, chunk] { processAudioChunk(chunk); });
    };
    finishHandler_ = [session, processor, finish = std::move(finish), cleanup = std::move(cleanup)] {
        QFuture<void> drained = processor->waitForDrain();
        // the waiting and the diarizer's last work happen on a worker, never on the caller
        return QtConcurrent::run(BackgroundWork::pool(), [session, drained, finish, cleanup]() mutable {
            // The order matters: finish() may run only after the diarizer has had every queued
            // chunk, and finalize() needs the spans it returns. cleanup() comes before the result
            // is checked, so it also runs when finalizing gave nothing.
            drained.waitForFinished();
            const QList<DiarizationSummary::Span> spans = finish();
            const auto finalized = FutureCallback::resultOf(session->finalize(spans));
            cleanup();
            if (!finalized) {
                return Result { std::nullopt, noSpansSummary() };
            }
            return Result { finalized->filteredTranscript, finalized->summary };
        });
    };
}

RecordingSessionCoordinator::RecordingSessionCoordinator(
    AppendAudioChunkHandler appendAudioChunkHandler, FinishHandler finishHandler)
    : processor_(std::make_unique<OrderedChunkProcessor>())
    , appendAudioChunkHandler_(std::move(appendAudioChunkHandler))
    , finishHandler_(std::move(finishHandler))
{
}

RecordingSessionCoordinator::~RecordingSessionCoordinator() = default;

void RecordingSessionCoordinator::appendAudioChunk(const std::vector<float>& chunk)
{
    if (appendAudioChunkHandler_) {
        appendAudioChunkHandler_(chunk);
    }
}

QFuture<RecordingSessionCoordinatorResult> RecordingSessionCoordinator::finishResult()
{
    if (!finishHandler_) {
        return QtFuture::makeReadyFuture(Result { std::nullopt, noSpansSummary() });
    }
    auto promise = std::make_shared<QPromise<Result>>();
    promise->start();
    QFuture<Result> future = promise->future();
    QFuture<Result> finished = finishHandler_();
    // The continuation holds the promise and the transcript store by shared pointer, not this
    // object, so it can still run after the coordinator is destroyed. It runs on the thread that
    // completes the handler's future, or right here if that is already complete.
    finished.then(QtFuture::Launch::Sync, [promise, stored = filteredTranscript_](Result result) {
        {
            // The text is stored before the promise finishes, so a caller that waits for the
            // returned future and then asks for filteredTranscript() sees this result.
            std::lock_guard lock(stored->mutex);
            stored->text = result.filteredTranscript;
        }
        promise->addResult(std::move(result));
        promise->finish();
    });
    return future;
}

std::optional<QString> RecordingSessionCoordinator::filteredTranscript() const
{
    // The lock is needed because the continuation in finishResult() may write the text from a
    // worker thread.
    std::lock_guard lock(filteredTranscript_->mutex);
    return filteredTranscript_->text;
}
