/*
 * Makes a picture of one window by asking the desktop portal for a screenshot and cutting the
 * window's frame out of it. captureWindow() looks the frame up in the window list, takes the
 * screenshot, then cuts and scales, one capture at a time under the mutex. takeScreenshot() turns
 * the portal's asynchronous answer into a blocking call with a time-out, so captures have to run
 * off the main thread.
 */
#include "Platform/Linux/ScreenshotPortalCapturer.h"

#include "Platform/Linux/DesktopPortal.h"
#include "Platform/WindowListService.h"
#include "Support/MainThread.h"

#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QUrl>

ScreenshotPortalCapturer::ScreenshotPortalCapturer(
    std::shared_ptr<WindowListService> windows, QDBusConnection bus, int timeoutMs)
    : windows_(std::move(windows))
    , bus_(std::move(bus))
    , timeoutMs_(timeoutMs)
{
}

ScreenshotPortalCapturer::~ScreenshotPortalCapturer() = default;

// Three outcomes: an error when there is no window list, an empty optional when the window is not
// listed or has no area, and otherwise its frame.
std::expected<std::optional<QRectF>, PlatformError> ScreenshotPortalCapturer::onScreenWindowFrame(quint32 windowID)
{
    if (!windows_) {
        return std::unexpected(PlatformError { QStringLiteral("This session tells no window's place on screen.") });
    }
    for (const QVariantMap& entry : windows_->windowList()) {
        bool ok = false;
        // toUInt() gives 0 for a missing or unreadable number; `ok` keeps such an entry from
        // matching a windowID of 0.
        if (entry.value(QString::fromLatin1(WindowListService::Key::windowNumber)).toUInt(&ok) != windowID || !ok) {
            continue;
        }
        const QVariantMap bounds = entry.value(QString::fromLatin1(WindowListService::Key::bounds)).toMap();
        const QRectF frame(bounds.value(QStringLiteral("X")).toDouble(), bounds.value(QStringLiteral("Y")).toDouble(),
            bounds.value(QStringLiteral("Width")).toDouble(), bounds.value(QStringLiteral("Height")).toDouble());
        return frame.isEmpty() ? std::nullopt : std::optional<QRectF>(frame);
    }
    return std::optional<QRectF>();
}

std::expected<QImage, PlatformError> ScreenshotPortalCapturer::takeScreenshot()
{
    if (MainThread::isCurrent()) {
        return std::unexpected(
            PlatformError { QStringLiteral("The screenshot portal is waited for off the main thread only.") });
    }
    // the answer comes through this thread's own event loop, run here until it does
    QObject context;
    QEventLoop loop;
    std::optional<DesktopPortal::Response> answer;
    DesktopPortal::request(bus_, interface, QStringLiteral("Screenshot"), { QString() },
        { { QStringLiteral("interactive"), false }, { QStringLiteral("modal"), false } }, &context,
        [&](const DesktopPortal::Response& response) {
            answer = response;
            loop.quit();
        });
    // The handler may have run inside request() already. Its quit() does nothing to a loop not yet
    // started, so exec() would then sit out the whole time-out.
    if (!answer) {
        QTimer::singleShot(timeoutMs_, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Both the answer and the timer end the loop with quit(); an `answer` still empty tells that
    // it was the timer.
    if (!answer) {
        return std::unexpected(PlatformError { QStringLiteral("The desktop's screenshot portal did not answer.") });
    }
    if (!answer->granted()) {
        return std::unexpected(PlatformError { QStringLiteral("No screenshot: %1.").arg(answer->failure()) });
    }
    const QUrl uri(answer->results.value(QStringLiteral("uri")).toString());
    if (!uri.isLocalFile()) {
        return std::unexpected(PlatformError { QStringLiteral("The screenshot portal gave no picture file.") });
    }
    const QString path = uri.toLocalFile();
    // The constructor decodes the whole file, so the file can go right after, and before the null
    // check, so that an unreadable one is removed too.
    QImage image(path);
    // the file was made for this request only: it does not stay in the user's pictures
    QFile::remove(path);
    if (image.isNull()) {
        return std::unexpected(PlatformError { QStringLiteral("The screenshot could not be read.") });
    }
    return image;
}

std::expected<QImage, PlatformError> ScreenshotPortalCapturer::captureWindow(quint32 windowID, QSize pixelSize)
{
    if (pixelSize.isEmpty()) {
        return std::unexpected(PlatformError { QStringLiteral("A window image needs at least one pixel each way.") });
    }
    // Held from the frame's lookup through the screenshot, so that no other capture comes between
    // the two.
    std::lock_guard lock(mutex_);
    const auto frame = onScreenWindowFrame(windowID);
    if (!frame) {
        return std::unexpected(frame.error());
    }
    if (!*frame) {
        return std::unexpected(PlatformError { QStringLiteral("The window is no longer on screen.") });
    }
    auto screen = takeScreenshot();
    if (!screen) {
        return std::unexpected(screen.error());
    }
    // Rounds outwards to whole pixels, then keeps what lies in the picture: a frame from x -50 to
    // 150 is cut to 0 to 150, and one wholly outside leaves nothing.
    const QRect cut = (*frame)->toAlignedRect().intersected(screen->rect());
    if (cut.isEmpty()) {
        return std::unexpected(PlatformError { QStringLiteral("The window is no longer on screen.") });
    }
    // The aspect ratio is ignored so that the result has exactly the size asked for.
    return screen->copy(cut).scaled(pixelSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
