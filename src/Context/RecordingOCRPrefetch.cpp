/*
 * Runs one window-text capture ahead of time and keeps its future in task_ until resolve takes it
 * or cancel drops it. start wraps the capture so that success, cancellation and an exception all
 * end as a result with the elapsed seconds.
 */
#include "Context/RecordingOCRPrefetch.h"

#include "Support/MainThread.h"

#include <QElapsedTimer>

RecordingOCRPrefetch::RecordingOCRPrefetch(Capture capture)
    : capture_(std::move(capture))
{
}

void RecordingOCRPrefetch::start(const QStringList& customWords)
{
    MainThread::assertCurrent();
    cancel();
    QElapsedTimer clock;
    clock.start();
    // The running clock is copied into the closure, so each continuation measures from this start
    // even after a newer start or the end of this object.
    auto seconds = [clock] { return double(clock.nsecsElapsed()) / 1e9; };
    if (!capture_) {
        task_ = QtFuture::makeReadyFuture(RecordingOCRPrefetchResult { std::nullopt, seconds() });
        return;
    }
    // The capture never fails; should one be cancelled or throw all the same, it counts as no text.
    task_ = capture_(customWords)
                .then([seconds](std::optional<OCRContext> context) {
                    return RecordingOCRPrefetchResult { std::move(context), seconds() };
                })
                // In this order: Qt 6.4's onFailed reads a result that a cancelled future lacks.
                .onCanceled([seconds] {
                    return RecordingOCRPrefetchResult { std::nullopt, seconds() };
                })
                .onFailed([seconds] {
                    return RecordingOCRPrefetchResult { std::nullopt, seconds() };
                });
}

QFuture<std::optional<RecordingOCRPrefetchResult>> RecordingOCRPrefetch::resolve()
{
    MainThread::assertCurrent();
    if (!task_) {
        return QtFuture::makeReadyFuture(std::optional<RecordingOCRPrefetchResult>());
    }
    QFuture<RecordingOCRPrefetchResult> task = std::move(*task_);
    // Moving from the optional's value leaves the optional engaged; without the reset, hasTask
    // would still report a capture and a second resolve would use a moved-from future.
    task_.reset();
    return task.then(
        [](RecordingOCRPrefetchResult result) { return std::optional<RecordingOCRPrefetchResult>(std::move(result)); });
}

void RecordingOCRPrefetch::cancel()
{
    MainThread::assertCurrent();
    // Dropping a QFuture does not cancel its computation, it only gives up this handle to the
    // result.
    task_.reset();
}
