/*
 * Counts the call and notes its thread before waiting at the gate, so a test can observe a held
 * capture.
 */
#include "support/FakeWindowCaptureService.h"

#include "Support/MainThread.h"

std::expected<std::optional<QImage>, PlatformError> FakeWindowCaptureService::captureFrontmostWindowImage()
{
    ++calls;
    if (MainThread::isCurrent()) {
        calledOnMainThread = true;
    }
    if (gate != nullptr) {
        gate->acquire();
    }
    if (error) {
        return std::unexpected(*error);
    }
    return image;
}
