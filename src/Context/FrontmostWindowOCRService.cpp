/*
 * Fetches the text of the frontmost window on a background pool, from a window text reader first
 * and from a recognised capture second. captureContext() copies the service's settings into a Job
 * and hands it to the static run(), which works on that copy alone. run() tries the sources in
 * order and ends at the first usable text. A reader that fails or finds nothing only leads on to
 * the capture, whereas a failed capture or recognition ends the run without a context.
 */
#include "Context/FrontmostWindowOCRService.h"

#include "Context/WindowCaptureService.h"
#include "Platform/DesktopPlatform.h"
#include "Platform/PermissionChecker.h"
#include "Platform/WindowTextReader.h"

#include <QThreadPool>
#include <QtConcurrent>

// One capture's own copy of the settings. Its shared pointers keep the reader and the capture
// service alive until the run ends, even if the service object is destroyed or its members are
// replaced meanwhile.
struct FrontmostWindowOCRService::Job {
    PermissionProvider permissionProvider;
    std::shared_ptr<WindowCaptureServing> windowCaptureService;
    RecognizeText recognizeText;
    std::shared_ptr<WindowTextReader> windowTextReader;
    DebugLogger debugLogger;
    DebugLogger sensitiveDebugLogger;

    void log(const QString& line) const
    {
        if (debugLogger) {
            debugLogger(DebugLogCategory::ocr, line);
        }
    }
    void logFailure(const PlatformError& error) const
    {
        // Asked after the failure, on the thread that runs the job, and only to choose the
        // wording. A missing provider counts as not permitted.
        const bool permitted = permissionProvider && permissionProvider();
        log((permitted ? QStringLiteral("Frontmost-window OCR failed: ")
                       : QStringLiteral("Frontmost-window OCR failed while window capture appears unavailable: "))
            + error.localizedDescription);
    }
};

// Takes the capture service and recognizer as given, without defaults: if either is empty, a run
// that gets past the text reader logs that capture is not set up and yields nothing.
FrontmostWindowOCRService::FrontmostWindowOCRService(PermissionProvider permissionProvider,
    std::shared_ptr<WindowCaptureServing> windowCaptureService, RecognizeText recognizeText)
    : permissionProvider(std::move(permissionProvider))
    , windowCaptureService(std::move(windowCaptureService))
    , recognizeText(std::move(recognizeText))
{
}

FrontmostWindowOCRService::FrontmostWindowOCRService(PermissionProvider permissionProvider,
    std::shared_ptr<WindowCaptureServing> windowCaptureService, OCRRequestFactory requestFactory)
    : FrontmostWindowOCRService(std::move(permissionProvider),
        windowCaptureService ? std::move(windowCaptureService) : std::make_shared<WindowCaptureService>(),
        [requestFactory = std::move(requestFactory)](
            const QImage& image, const QStringList& words) { return requestFactory.recognizeText(image, words); })
{
}

// Differs from the default form only in calling recognizeTextByLine(); a null capture service is
// replaced here too.
std::shared_ptr<FrontmostWindowOCRService> FrontmostWindowOCRService::lineByLine(
    std::shared_ptr<WindowCaptureServing> windowCaptureService, OCRRequestFactory requestFactory)
{
    return std::make_shared<FrontmostWindowOCRService>(defaultPermissionProvider(),
        windowCaptureService ? std::move(windowCaptureService) : std::make_shared<WindowCaptureService>(),
        RecognizeText([requestFactory = std::move(requestFactory)](const QImage& image, const QStringList& words) {
            return requestFactory.recognizeTextByLine(image, words);
        }));
}

FrontmostWindowOCRService::PermissionProvider FrontmostWindowOCRService::defaultPermissionProvider()
{
    return [] { return PermissionChecker::hasScreenRecordingPermission(); };
}

QThreadPool* FrontmostWindowOCRService::executor()
{
    // Made once by the first caller, even when several threads arrive together, and shared by all
    // services. This code never deletes it, so no service's end affects captures still queued. At
    // most four jobs run at a time; a fifth waits for a free thread.
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setObjectName(QStringLiteral("VorntSaffel.WindowText"));
        made->setMaxThreadCount(4);
        // Threads are cheap to keep; recognizers keep their engines anyway.
        made->setExpiryTimeout(60000);
        return made;
    }();
    return pool;
}

QFuture<std::optional<OCRContext>> FrontmostWindowOCRService::captureContext(const QStringList& customWords) const
{
    // The reader is settled here, on the caller's thread: one set on the service wins over the
    // installed platform's, and a later change reaches only later captures.
    Job job { permissionProvider, windowCaptureService, recognizeText,
        windowTextReader ? windowTextReader : DesktopPlatform::services().windowText, debugLogger,
        sensitiveDebugLogger };
    return QtConcurrent::run(executor(), [job = std::move(job), customWords] { return run(job, customWords); });
}

std::optional<OCRContext> FrontmostWindowOCRService::run(const Job& job, const QStringList& customWords)
{
    if (job.windowTextReader) {
        // the application's own text, where it tells it; else the picture, where there is one
        const auto told = job.windowTextReader->frontmostWindowText();
        // Trimming serves only the test; the context gets the text with its white space intact.
        // `customWords` has no influence on this route, since nothing is recognised.
        if (told && !told->trimmed().isEmpty()) {
            job.log(QStringLiteral("Frontmost-window text read through the accessibility interface."));
            if (job.sensitiveDebugLogger) {
                job.sensitiveDebugLogger(DebugLogCategory::ocr, QStringLiteral("Frontmost-window text:\n") + *told);
            }
            return OCRContext { *told };
        }
        // Logged directly and not through logFailure(), whose wording is about window capture; the
        // run goes on to the picture.
        job.log(told ? QStringLiteral("The frontmost window shows no text through the accessibility interface.")
                     : QStringLiteral("Frontmost-window text unreadable through the accessibility interface: ")
                    + told.error().localizedDescription);
    }
    if (!job.windowCaptureService || !job.recognizeText) {
        job.logFailure(PlatformError { QStringLiteral("Window capture is not set up.") });
        return std::nullopt;
    }
    // Two layers to unpack: the outer one holds an error, the inner one may be empty although
    // nothing failed. Only the error goes to logFailure(); an empty inner value is logged as no
    // text. The recognizer's answer below has the same shape.
    const auto image = job.windowCaptureService->captureFrontmostWindowImage();
    if (!image) {
        job.logFailure(image.error());
        return std::nullopt;
    }
    if (!*image) {
        job.log(QStringLiteral("Frontmost-window OCR produced no text."));
        return std::nullopt;
    }
    const auto text = job.recognizeText(**image, customWords);
    if (!text) {
        job.logFailure(text.error());
        return std::nullopt;
    }
    // A recognizer that answers with white space found no text either: a context is never empty.
    if (!*text || (*text)->trimmed().isEmpty()) {
        job.log(QStringLiteral("Frontmost-window OCR produced no text."));
        return std::nullopt;
    }
    job.log(QStringLiteral("Frontmost-window OCR captured text."));
    if (job.sensitiveDebugLogger) {
        job.sensitiveDebugLogger(DebugLogCategory::ocr, QStringLiteral("Frontmost-window OCR text:\n") + **text);
    }
    return OCRContext { **text };
}
