/*
 * Finds the active application's frontmost visible window and takes one image of it at double
 * size. captureFrontmostWindowImage runs the steps in order: application, window number from the
 * window list, current frame, image. Each step needs the one before it, and the first that finds
 * nothing ends the capture with an empty optional, while platform errors go back to the caller as
 * they came. The two helpers at the top read the loosely typed entries of the window list.
 */
#include "Context/WindowCaptureService.h"

#include "Platform/DesktopPlatform.h"
#include "Platform/WindowCapturer.h"
#include "Platform/WindowListService.h"

#include <algorithm>
#include <cmath>

namespace {

// Goes by the stored type instead of letting QVariant convert, so a double or a numeric string
// counts as absent and is not rounded or parsed.
std::optional<qint64> integer(const QVariantMap& entry, const char* key)
{
    const QVariant value = entry.value(QLatin1String(key));
    if (!value.isValid()) {
        return std::nullopt;
    }
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return value.toLongLong();
    default:
        return std::nullopt;
    }
}

std::optional<double> real(const QVariantMap& entry, const char* key)
{
    const QVariant value = entry.value(QLatin1String(key));
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!value.isValid() || !ok || value.typeId() == QMetaType::QString) {
        return std::nullopt;
    }
    return number;
}

} // namespace

WindowCaptureService::WindowCaptureService()
    : WindowCaptureService(DesktopPlatform::services().windows, DesktopPlatform::services().windowCapturer)
{
}

WindowCaptureService::WindowCaptureService(
    std::shared_ptr<WindowListService> windows, std::shared_ptr<WindowCapturer> capturer)
    : windows_(std::move(windows))
    , capturer_(std::move(capturer))
{
}

QSize WindowCaptureService::captureSize(QSizeF pointSize)
{
    auto pixels = [](double points) {
        const double doubled = std::trunc(points * 2);
        // Each side is handled alone: 100.3 points give 200 pixels, 0.4 gives 0 and is raised to
        // 1, and 20000 is held at 32767. The finite check must come before the cast, because
        // converting NaN or infinity to int is undefined.
        if (!std::isfinite(doubled) || doubled < 1) {
            return 1;
        }
        return int(std::min(doubled, 32767.0));
    };
    return QSize(pixels(pointSize.width()), pixels(pointSize.height()));
}

std::optional<quint32> WindowCaptureService::frontmostWindowID(const QList<QVariantMap>& windowList, qint64 processID)
{
    using Key = WindowListService::Key;
    for (const QVariantMap& entry : windowList) {
        const auto owner = integer(entry, Key::ownerPID);
        if (!owner || qint32(*owner) != qint32(processID)) {
            continue;
        }
        if (integer(entry, Key::layer).value_or(0) != 0) {
            continue;
        }
        // Written as a negated comparison so that a NaN alpha is skipped as well as zero and
        // negative ones.
        if (const auto alpha = real(entry, Key::alpha); alpha && !(*alpha > 0)) {
            continue;
        }
        const auto number = integer(entry, Key::windowNumber);
        if (!number) {
            continue;
        }
        return quint32(*number);
    }
    return std::nullopt;
}

// Uses windows_ unchecked; the caller must have made sure that it is set.
std::optional<quint32> WindowCaptureService::frontmostWindowID(qint64 processID) const
{
    return frontmostWindowID(windows_->windowList(), processID);
}

std::expected<std::optional<QImage>, PlatformError> WindowCaptureService::captureFrontmostWindowImage()
{
    if (!windows_ || !capturer_) {
        return std::unexpected(PlatformError { QStringLiteral("Screen capture is not available on this desktop.") });
    }
    const auto application = windows_->activeApplication();
    if (!application) {
        return std::nullopt;
    }
    const auto windowID = frontmostWindowID(application->processID);
    if (!windowID) {
        return std::nullopt;
    }
    // Asks for the frame anew because the list is only a snapshot, and the image size is computed
    // from this frame.
    const auto frame = capturer_->onScreenWindowFrame(*windowID);
    if (!frame) {
        return std::unexpected(frame.error());
    }
    // The window closed (or was hidden) since the window list was read.
    if (!*frame) {
        return std::nullopt;
    }
    auto image = capturer_->captureWindow(*windowID, captureSize((*frame)->size()));
    if (!image) {
        return std::unexpected(image.error());
    }
    return std::optional<QImage>(std::move(*image));
}
