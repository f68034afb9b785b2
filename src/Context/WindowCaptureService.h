#pragma once
#include "Context/WindowCaptureServing.h"

#include <QList>
#include <QSize>
#include <QSizeF>
#include <QVariantMap>

#include <memory>
#include <optional>

class WindowCapturer;
class WindowListService;

// The frontmost window at twice its size: the active application's process, its first window front
// to back on layer 0 that is not transparent, that window's frame as it is on screen now, and one
// image of it at twice the frame's size (on X11 a point is a pixel, so the pixels are scaled up,
// which helps recognition of small fonts). No state of its own; any thread.
class WindowCaptureService : public WindowCaptureServing {
public:
    // The installed platform services.
    WindowCaptureService();
    WindowCaptureService(std::shared_ptr<WindowListService> windows, std::shared_ptr<WindowCapturer> capturer);

    std::expected<std::optional<QImage>, PlatformError> captureFrontmostWindowImage() override;

    // Twice the size, truncated, and at least one pixel each way.
    static QSize captureSize(QSizeF pointSize);
    // The window number of the first entry of a front-to-back window list that belongs to
    // `processID` (compared as signed 32-bit numbers), is on layer 0 (a missing or non-integer
    // layer counts as 0) and has alpha above 0 (a missing alpha counts as visible). Entries without
    // an owner or a window number are skipped.
    static std::optional<quint32> frontmostWindowID(const QList<QVariantMap>& windowList, qint64 processID);

private:
    std::optional<quint32> frontmostWindowID(qint64 processID) const;

    std::shared_ptr<WindowListService> windows_;
    std::shared_ptr<WindowCapturer> capturer_;
};
