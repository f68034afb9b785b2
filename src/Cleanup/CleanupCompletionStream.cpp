#include "Cleanup/CleanupCompletionStream.h"

CleanupCompletionStream::~CleanupCompletionStream()
{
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
    onTermination_ = nullptr;
    if (onFinished_ && !finishDelivered_) {
        finishDelivered_ = true;
        onFinished_();
    }
}

void CleanupCompletionStream::terminate()
{
    if (auto handler = std::exchange(onTermination_, nullptr)) {
        handler();
    }
}
