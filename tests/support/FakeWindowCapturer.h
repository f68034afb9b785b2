/*
 * Plays the part of the window system for code that looks up a window's frame and then captures
 * it. The two steps are independent: a capture does not consult `frames`, so a number without a
 * frame still yields an image. The mutex covers only the capture record, so the other fields
 * should be set before another thread starts asking.
 */
#pragma once
#include "Platform/WindowCapturer.h"

#include <QColor>
#include <QHash>
#include <QList>

#include <mutex>

// Windows in memory: a frame per window number a test sets; captures come back as images of the
// asked size filled with `fill`, and are recorded.
class FakeWindowCapturer : public WindowCapturer {
public:
    QHash<quint32, QRectF> frames;
    std::optional<PlatformError> frameError;
    std::optional<PlatformError> captureError;
    QColor fill = Qt::white;

    struct Capture {
        quint32 windowID = 0;
        QSize pixelSize;
    };
    QList<Capture> captures()
    {
        const std::lock_guard lock(mutex_);
        return captures_;
    }

    std::expected<std::optional<QRectF>, PlatformError> onScreenWindowFrame(quint32 windowID) override
    {
        if (frameError) {
            return std::unexpected(*frameError);
        }
        // An unknown window is an empty answer, not an error.
        if (!frames.contains(windowID)) {
            return std::nullopt;
        }
        return frames.value(windowID);
    }

    std::expected<QImage, PlatformError> captureWindow(quint32 windowID, QSize pixelSize) override
    {
        {
            const std::lock_guard lock(mutex_);
            // Recorded before the error check, so failed captures show up in `captures()` too.
            captures_.append({ windowID, pixelSize });
        }
        if (captureError) {
            return std::unexpected(*captureError);
        }
        QImage image(pixelSize, QImage::Format_RGB32);
        image.fill(fill);
        return image;
    }

private:
    std::mutex mutex_;
    QList<Capture> captures_;
};
