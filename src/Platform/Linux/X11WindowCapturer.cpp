/*
 * Finds a window's place on the root window and copies the pixels shown there into a QImage.
 * captureWindow clips the frame to the screen, reads that part, converts it, puts it back at its
 * offset on a white canvas when something was cut off, and scales the result. onScreenWindowFrame
 * runs the same visibility test without reading pixels; a window that is gone is an empty answer
 * there but an error in captureWindow. Both take mutex_ before display(), which opens the shared
 * connection.
 */
#include "Platform/Linux/X11WindowCapturer.h"

#include "Platform/Linux/X11QuietErrors.h"

#include <QPainter>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <bit>
#include <cstring>

namespace {

PlatformError noDisplay()
{
    return { QStringLiteral("The X display cannot be reached, so the screen cannot be captured.") };
}

// The frame of a viewable window in root coordinates; nullopt when it is gone or not on screen.
std::optional<QRect> viewableFrame(Display* display, Window window)
{
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable) {
        return std::nullopt;
    }
    // The attributes' own x and y are relative to the parent, often a window manager's frame, so
    // the window's origin is translated to the root instead.
    int x = 0, y = 0;
    Window child = None;
    if (!XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child)) {
        return std::nullopt;
    }
    return QRect(x, y, attributes.width, attributes.height);
}

// 8 bits of a channel from a pixel, for any TrueColor mask.
struct Channel {
    unsigned long mask = 0;
    int shift = 0;
    int bits = 0;

    explicit Channel(unsigned long m)
        : mask(m)
    {
        // For the mask 0xf800 the shift is 11 and the width 5 bits. Counting bits gives the width
        // because a channel's mask is one unbroken run.
        if (m != 0) {
            shift = std::countr_zero(m);
            bits = std::popcount(m);
        }
    }
    int value(unsigned long pixel) const
    {
        // An empty mask would make max 0 and the division below would divide by zero.
        if (bits == 0) {
            return 0;
        }
        const unsigned long raw = (pixel & mask) >> shift;
        // Stretches the channel to 0..255: with 5 bits max is 31, so 31 becomes 255 and 16 becomes
        // 131.
        const unsigned long max = (1UL << bits) - 1;
        return int(raw * 255 / max);
    }
};

QImage toQImage(XImage* image)
{
    QImage result(image->width, image->height, QImage::Format_RGB32);
    // Rows can be copied whole only when the pixel layout and the byte order match those of
    // Format_RGB32 on this machine.
    const bool native32 = image->bits_per_pixel == 32 && image->red_mask == 0xff0000 && image->green_mask == 0xff00
        && image->blue_mask == 0xff
        && image->byte_order == (std::endian::native == std::endian::little ? LSBFirst : MSBFirst);
    if (native32) {
        // Rows go one at a time because the two images may pad them differently.
        for (int y = 0; y < image->height; ++y) {
            std::memcpy(result.scanLine(y), image->data + std::ptrdiff_t(y) * image->bytes_per_line,
                std::size_t(image->width) * 4);
        }
        return result;
    }
    const Channel red(image->red_mask), green(image->green_mask), blue(image->blue_mask);
    for (int y = 0; y < image->height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < image->width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            line[x] = qRgb(red.value(pixel), green.value(pixel), blue.value(pixel));
        }
    }
    return result;
}

} // namespace

X11WindowCapturer::X11WindowCapturer(const char* displayName)
    : displayName_(displayName != nullptr ? QByteArray(displayName) : QByteArray())
    , hasDisplayName_(displayName != nullptr)
{
    X11QuietErrors::install();
}

X11WindowCapturer::~X11WindowCapturer()
{
    if (display_ != nullptr) {
        XCloseDisplay(display_);
    }
}

Display* X11WindowCapturer::display()
{
    // A failed open leaves the pointer null, so the next call tries again.
    if (display_ == nullptr) {
        display_ = XOpenDisplay(hasDisplayName_ ? displayName_.constData() : nullptr);
    }
    return display_;
}

std::expected<std::optional<QRectF>, PlatformError> X11WindowCapturer::onScreenWindowFrame(quint32 windowID)
{
    const std::lock_guard lock(mutex_);
    Display* connection = display();
    if (connection == nullptr) {
        return std::unexpected(noDisplay());
    }
    if (windowID == 0) {
        return std::nullopt;
    }
    const auto frame = viewableFrame(connection, Window(windowID));
    if (!frame) {
        return std::nullopt;
    }
    return QRectF(*frame);
}

std::expected<QImage, PlatformError> X11WindowCapturer::captureWindow(quint32 windowID, QSize pixelSize)
{
    if (pixelSize.width() < 1 || pixelSize.height() < 1) {
        return std::unexpected(PlatformError { QStringLiteral("A window image needs at least one pixel each way.") });
    }
    QImage canvas;
    {
        // The lock ends with this block, so other threads need not wait for the scaling.
        const std::lock_guard lock(mutex_);
        Display* connection = display();
        if (connection == nullptr) {
            return std::unexpected(noDisplay());
        }
        const auto frame = viewableFrame(connection, Window(windowID));
        if (!frame) {
            return std::unexpected(PlatformError { QStringLiteral("The window is no longer on screen.") });
        }
        const Window root = DefaultRootWindow(connection);
        XWindowAttributes rootAttributes;
        if (XGetWindowAttributes(connection, root, &rootAttributes) == 0) {
            return std::unexpected(noDisplay());
        }
        // XGetImage fails for a rectangle that reaches beyond the root window, so it gets just the
        // part inside.
        const QRect visible = frame->intersected(QRect(0, 0, rootAttributes.width, rootAttributes.height));
        if (visible.isEmpty()) {
            return std::unexpected(PlatformError { QStringLiteral("The window lies outside the screen.") });
        }
        XImage* image = XGetImage(connection, root, visible.x(), visible.y(), unsigned(visible.width()),
            unsigned(visible.height()), AllPlanes, ZPixmap);
        if (image == nullptr) {
            return std::unexpected(
                PlatformError { QStringLiteral("The X server did not hand out the window's contents.") });
        }
        const QImage part = toQImage(image);
        // toQImage has copied the pixels, so the XImage can go.
        XDestroyImage(image);
        if (visible == *frame) {
            canvas = part;
        } else {
            canvas = QImage(frame->size(), QImage::Format_RGB32);
            canvas.fill(Qt::white);
            QPainter painter(&canvas);
            // For a window at x -100 the visible part starts at 0, so it is drawn 100 pixels into
            // the canvas.
            painter.drawImage(visible.topLeft() - frame->topLeft(), part);
        }
    }
    if (canvas.size() == pixelSize) {
        return canvas;
    }
    return canvas.scaled(pixelSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
