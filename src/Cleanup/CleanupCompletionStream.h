#pragma once
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

// The reply of a streamed completion: text pieces in order, buffered without limit until the
// consumer takes them, then exactly one end. It never fails. The consumer stops early with
// cancel() or by dropping its last reference; either runs the termination handler, which stops
// the producer. Main thread only.
class CleanupCompletionStream {
public:
    using PieceHandler = std::function<void(const QString&)>;
    using FinishHandler = std::function<void()>;

    CleanupCompletionStream() = default;
    ~CleanupCompletionStream();
    CleanupCompletionStream(const CleanupCompletionStream&) = delete;
    CleanupCompletionStream& operator=(const CleanupCompletionStream&) = delete;

    // Consumer side. The handlers first receive what is already buffered.
    void setHandlers(PieceHandler onPiece, FinishHandler onFinished);
    void cancel();
    // Cancels as soon as `stop` is requested (at once when it already is), also before the first
    // piece (while the prompt is read); a request from another thread cancels on the main thread.
    void cancelOnStop(std::stop_token stop);
    bool isFinished() const { return finished_; }
    // Pieces not yet handed to a handler.
    const QStringList& bufferedPieces() const { return buffered_; }

    // Producer side.
    void setTerminationHandler(std::function<void()> handler) { onTermination_ = std::move(handler); }
    void yield(const QString& piece);
    void finish();

private:
    void terminate();

    QStringList buffered_;
    PieceHandler onPiece_;
    FinishHandler onFinished_;
    std::function<void()> onTermination_;
    bool finished_ = false;
    bool finishDelivered_ = false;
    // this stream while it lives, for a cancel posted from another thread
    std::shared_ptr<CleanupCompletionStream*> self_ = std::make_shared<CleanupCompletionStream*>(this);
    std::optional<std::stop_callback<std::function<void()>>> onStop_;
};
