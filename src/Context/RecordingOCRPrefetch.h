#pragma once
#include "Context/OCRContext.h"
#include "Context/RecordingOCRPrefetchResult.h"

#include <QFuture>
#include <QStringList>

#include <functional>
#include <optional>

// Starts the window-text capture when a recording starts and hands its result over when the
// transcript is ready for cleanup. Holds at most one capture: a new start drops the older one.
// A capture that is cancelled or dropped keeps running, but its result is never handed over.
//
// start, resolve and cancel are called on the main thread; the capture runs on its own
// background pool.
class RecordingOCRPrefetch {
public:
    // One capture (FrontmostWindowOCRService::captureContext); callable from any thread, never fails.
    using Capture = std::function<QFuture<std::optional<OCRContext>>(const QStringList& customWords)>;

    explicit RecordingOCRPrefetch(Capture capture);

    // Cancels any current capture and starts a new one. Returns at once.
    void start(const QStringList& customWords);
    // The current capture's result once it is there (no time limit), and forgets the capture:
    // it is handed over once. A ready nullopt when there is no capture.
    QFuture<std::optional<RecordingOCRPrefetchResult>> resolve();
    // Forgets the current capture, if any.
    void cancel();
    // The current capture, to watch for its result while it is still to be handed over; none
    // when there is no capture.
    std::optional<QFuture<RecordingOCRPrefetchResult>> pending() const { return task_; }

    bool hasTask() const { return task_.has_value(); }

private:
    Capture capture_;
    std::optional<QFuture<RecordingOCRPrefetchResult>> task_;
};
