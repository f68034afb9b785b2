#pragma once
#include "Platform/WindowCapturer.h"

#include <mutex>

typedef struct _XDisplay Display;

// Window images from the X server, on a connection of its own that is opened at first use and
// locked for each call (any thread). The image is read from the root window over the window's
// visible rectangle, so it shows what is on screen there (windows of any depth, overlapping
// windows included); parts off the screen stay white. Then it is scaled to the asked size.
class X11WindowCapturer : public WindowCapturer {
public:
    // nullptr: $DISPLAY.
    explicit X11WindowCapturer(const char* displayName = nullptr);
    ~X11WindowCapturer() override;

    std::expected<std::optional<QRectF>, PlatformError> onScreenWindowFrame(quint32 windowID) override;
    std::expected<QImage, PlatformError> captureWindow(quint32 windowID, QSize pixelSize) override;

private:
    // With mutex_ held.
    Display* display();

    std::mutex mutex_;
    QByteArray displayName_;
    bool hasDisplayName_ = false;
    Display* display_ = nullptr;
};
