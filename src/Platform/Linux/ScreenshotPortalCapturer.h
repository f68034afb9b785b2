#pragma once
#include "Platform/WindowCapturer.h"

#include <QDBusConnection>

#include <memory>
#include <mutex>

class WindowListService;

// A window's picture in a Wayland session, where no app may read the screen itself: the desktop
// portal's Screenshot interface takes the screen (the desktop asks the user's consent where it
// wants to), and the window's frame from the session's window list is cut out of it. The portal
// saves the picture as a file for us; it is read and removed at once.
//
// The portal's answer is waited for on the calling thread, bounded by `timeoutMs`: call it from a
// worker (the window capture does), never the main thread. Calls are serialised.
class ScreenshotPortalCapturer : public WindowCapturer {
public:
    static inline const QString interface = QStringLiteral("org.freedesktop.portal.Screenshot");

    explicit ScreenshotPortalCapturer(std::shared_ptr<WindowListService> windows,
        QDBusConnection bus = QDBusConnection::sessionBus(), int timeoutMs = 20000);
    ~ScreenshotPortalCapturer() override;

    std::expected<std::optional<QRectF>, PlatformError> onScreenWindowFrame(quint32 windowID) override;
    std::expected<QImage, PlatformError> captureWindow(quint32 windowID, QSize pixelSize) override;

    // The screen's picture from the portal; an error when it refused or did not answer.
    std::expected<QImage, PlatformError> takeScreenshot();

private:
    std::shared_ptr<WindowListService> windows_;
    QDBusConnection bus_;
    int timeoutMs_;
    std::mutex mutex_;
};
