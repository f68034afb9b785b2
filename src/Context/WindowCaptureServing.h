#pragma once
#include "Platform/PlatformError.h"

#include <QImage>

#include <expected>
#include <optional>

// Takes a still image of the frontmost application's frontmost window.
class WindowCaptureServing {
public:
    virtual ~WindowCaptureServing() = default;

    // Blocks while it captures: call it on a background thread. nullopt when there is nothing to
    // capture; the platform's error unchanged when the capture fails.
    virtual std::expected<std::optional<QImage>, PlatformError> captureFrontmostWindowImage() = 0;
};
