/*
 * Passes text pieces to a consumer that may attach late: yield() buffers until there is a piece
 * handler, and the end is held back likewise. cancel(), a requested stop and destruction all go
 * through terminate().
 */
#include "Cleanup/CleanupCompletionStream.h"

#include "Support/MainThread.h"

CleanupCompletionStream::~CleanupCompletionStream()
{
    // a stop that comes now has nothing left to cancel
    onStop_.reset();
    *self_ = nullptr;
    terminate();
}

void CleanupCompletionStream::setHandlers(PieceHandler onPiece, FinishHandler onFinished)
{
    onPiece_ = std::move(onPiece);
    onFinished_ = std::move(onFinished);
    const QStringList pending = std::exchange(buffered_, {});
    for (const QString& piece : pending) {
        if (onPiece_) {
            onPiece_(piece);
        }
    }
    if (finished_ && !finishDelivered_ && onFinished_) {
        finishDelivered_ = true;
        onFinished_();
    }
}

void CleanupCompletionStream::cancel()
{
    terminate();
}

void CleanupCompletionStream::cancelOnStop(std::stop_token stop)
{
    onStop_.reset();
    // Held weakly because a posted cancel may run after the stream is gone; lock() then fails or
    // the cell is null.
    const std::weak_ptr<CleanupCompletionStream*> self = self_;
    onStop_.emplace(std::move(stop), std::function<void()>([self] {
        const auto cancelShown = [self] {
            if (const auto cell = self.lock(); cell && *cell) {
                (*cell)->cancel();
            }
        };
        if (MainThread::isCurrent()) {
            cancelShown();
        } else {
            MainThread::post(cancelShown);
        }
    }));
}

void CleanupCompletionStream::yield(const QString& piece)
{
    if (finished_) {
        return;
    }
    if (onPiece_) {
        onPiece_(piece);
    } else {
        buffered_.append(piece);
    }
}

void CleanupCompletionStream::finish()
{
    if (finished_) {
        return;
    }
    finished_ = true;
    // A later cancel or destruction must not stop a producer that has already finished.
    onTermination_ = nullptr;
    if (onFinished_ && !finishDelivered_) {
        finishDelivered_ = true;
        onFinished_();
    }
}

void CleanupCompletionStream::terminate()
{
    // The handler is taken out before it runs, so a cancel() from inside it does not run it again.
    if (auto handler = std::exchange(onTermination_, nullptr)) {
        handler();
    }
}
