#pragma once
#include "Context/WindowCaptureServing.h"

#include <QSemaphore>

#include <atomic>
#include <functional>

// A frontmost window in memory: answers with `image` or `error`, optionally after `gate` is
// released, and counts its calls and the threads they came from.
class FakeWindowCaptureService : public WindowCaptureServing {
public:
    std::optional<QImage> image = QImage(4, 4, QImage::Format_RGB32);
    std::optional<PlatformError> error;
    // When set, each capture waits for one release of the gate.
    QSemaphore* gate = nullptr;
    std::atomic<int> calls = 0;
    std::atomic<bool> calledOnMainThread = false;

    std::expected<std::optional<QImage>, PlatformError> captureFrontmostWindowImage() override;
};
