#pragma once
#include "Platform/PlatformError.h"

#include <QImage>
#include <QRectF>
#include <QSize>

#include <expected>
#include <optional>

// Still images of single on-screen windows.
//
// Linux/X11: a window's frame from the X server; its image is read from the screen (without a
// compositor that is what is on screen, overlapping windows included). A point is a pixel.
// Callable from any thread; calls are serialised.
class WindowCapturer {
public:
    virtual ~WindowCapturer() = default;

    // The root-relative frame, in points, of the window while it is on screen; nullopt when it is
    // not (closed, unmapped). An error when the screen cannot be read at all.
    virtual std::expected<std::optional<QRectF>, PlatformError> onScreenWindowFrame(quint32 windowID) = 0;
    // One image of the window's contents at exactly `pixelSize` (scaled from the screen's pixels).
    virtual std::expected<QImage, PlatformError> captureWindow(quint32 windowID, QSize pixelSize) = 0;
};
