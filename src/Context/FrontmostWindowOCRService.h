#pragma once
#include "Context/OCRContext.h"
#include "Context/OCRRequestFactory.h"
#include "Context/WindowCaptureServing.h"
#include "Debug/DebugLogger.h"

#include <QFuture>
#include <QImage>
#include <QStringList>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

class QThreadPool;
class WindowTextReader;

// The text of the window the user is looking at: where the desktop has a reader of the window's
// text (the accessibility interface, in a Wayland session) that text, else a capture of the
// frontmost window with its text recognised, handed back as an OCRContext. Every failure becomes "no context" plus one
// debug line; the recognised text itself goes only to the sensitive logger.
//
// captureContext runs on the shared background pool, never on the main thread. Several captures
// may run at once. Set the two loggers once, before first use.
class FrontmostWindowOCRService {
public:
    // Any thread. Only used to word failures.
    using PermissionProvider = std::function<bool()>;
    // Blocks while it recognises (called on the background pool).
    using RecognizeText = std::function<std::expected<std::optional<QString>, PlatformError>(
        const QImage& image, const QStringList& customWords)>;

    FrontmostWindowOCRService(PermissionProvider permissionProvider,
        std::shared_ptr<WindowCaptureServing> windowCaptureService, RecognizeText recognizeText);
    // The application's form: the screen-capture check of PermissionChecker asked at each failure,
    // a WindowCaptureService and an OCRRequestFactory over the installed platform services.
    explicit FrontmostWindowOCRService(PermissionProvider permissionProvider = defaultPermissionProvider(),
        std::shared_ptr<WindowCaptureServing> windowCaptureService = nullptr,
        OCRRequestFactory requestFactory = OCRRequestFactory());

    // A service whose text keeps the window's lines apart (one recognised line per line of text),
    // for readers of lists such as a call's participants: the screen-capture check of
    // PermissionChecker, the given capture (default: a new WindowCaptureService) and recognizer
    // (default: the installed one); no loggers.
    static std::shared_ptr<FrontmostWindowOCRService> lineByLine(
        std::shared_ptr<WindowCaptureServing> windowCaptureService = nullptr,
        OCRRequestFactory requestFactory = OCRRequestFactory());

    // Never fails: nullopt when there is no text or when anything went wrong.
    QFuture<std::optional<OCRContext>> captureContext(const QStringList& customWords) const;

    // The shared background pool of window capture and recognition.
    static QThreadPool* executor();
    static PermissionProvider defaultPermissionProvider();

    PermissionProvider permissionProvider;
    std::shared_ptr<WindowCaptureServing> windowCaptureService;
    RecognizeText recognizeText;
    // The window's text as its application tells it, tried before the capture: none takes the
    // installed platform's (DesktopPlatform::Services::windowText) at each capture, which is
    // none outside a Wayland session.
    std::shared_ptr<WindowTextReader> windowTextReader;
    // Ordinary lines.
    DebugLogger debugLogger;
    // Lines that contain the recognised text.
    DebugLogger sensitiveDebugLogger;

private:
    struct Job;
    static std::optional<OCRContext> run(const Job& job, const QStringList& customWords);
};
