/*
 * Runs the frontmost-window OCR service against a fake capture and a recognition lambda, then
 * compares the returned context with the exact debug lines. Captures run off the main thread and
 * deliver through futures, so a test awaits the future before it reads what the fakes recorded.
 * The fixture's closures point back into the fixture, which therefore has to outlive the captures
 * it serves. The cases lead from recognised text through errors and empty results to a service
 * destroyed in mid-capture, and finally to a text reader that takes precedence over the picture.
 */
#include "Context/FrontmostWindowOCRService.h"

#include "Context/ContextTestSupport.h"
#include "Support/MainThread.h"
#include "support/FakeTextRecognizer.h"
#include "support/FakeWindowCaptureService.h"
#include "support/FakeWindowTextReader.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

const QString noText = QStringLiteral("Frontmost-window OCR produced no text.");

struct Fixture {
    std::shared_ptr<FakeWindowCaptureService> capture = std::make_shared<FakeWindowCaptureService>();
    // Atomic because the service asks through a closure, which may run on another thread than the
    // test that sets the value.
    std::atomic<bool> permitted = true;
    // Three layers of meaning: unset lets the lambda answer with "window text", a set value
    // holding nullopt means nothing was recognised, and an unexpected value is a recognition
    // error.
    std::optional<std::expected<std::optional<QString>, PlatformError>> answer;
    std::atomic<bool> recognizedOnMainThread = false;
    // One entry for each recognition call, so its size also tells how often recognition ran. It
    // has no lock: read it only after the capture has been awaited.
    QList<QStringList> wordsSeen;
    RecordedLog log;
    RecordedLog sensitive;

    // Both closures and both loggers refer to this fixture, not to copies of its fields, so a test
    // can set permission or answer before or after making the service.
    FrontmostWindowOCRService service()
    {
        FrontmostWindowOCRService made([this] { return permitted.load(); }, capture,
            [this](const QImage&, const QStringList& words) -> std::expected<std::optional<QString>, PlatformError> {
                // Stays true once set, so a later call on a worker thread cannot hide an earlier
                // one on the main thread.
                recognizedOnMainThread = recognizedOnMainThread || MainThread::isCurrent();
                wordsSeen.append(words);
                // The default replaces only an unset answer; a set nullopt or error passes through
                // unchanged.
                return answer.value_or(std::optional<QString>(QStringLiteral("window text")));
            });
        made.debugLogger = log.logger();
        made.sensitiveDebugLogger = sensitive.logger();
        return made;
    }
};

} // namespace

// The text must come back unchanged in the context and in the sensitive log, while the ordinary
// log gets one fixed line without any of it. The custom word has to reach recognition exactly as
// it was given.
TEST(FrontmostWindowOCRService, CapturedTextBecomesTheContextAndReachesOnlyTheSensitiveLog)
{
    Fixture f;
    f.answer = std::optional<QString>(QStringLiteral("Secret draft: quarterly numbers"));
    const auto context = awaitResult(f.service().captureContext({ QStringLiteral("Kubectl") }));
    ASSERT_TRUE(context);
    EXPECT_EQ(*context, OCRContext { QStringLiteral("Secret draft: quarterly numbers") });
    EXPECT_EQ(f.log.texts(), QStringList { QStringLiteral("Frontmost-window OCR captured text.") });
    EXPECT_EQ(f.sensitive.texts(),
        QStringList { QStringLiteral("Frontmost-window OCR text:\nSecret draft: quarterly numbers") });
    for (const auto& line : f.log.lines) {
        EXPECT_EQ(line.first, DebugLogCategory::ocr);
    }
    EXPECT_EQ(f.sensitive.lines.first().first, DebugLogCategory::ocr);
    EXPECT_EQ(f.wordsSeen, (QList<QStringList> { { QStringLiteral("Kubectl") } }));
    EXPECT_FALSE(f.capture->calledOnMainThread);
    EXPECT_FALSE(f.recognizedOnMainThread);
}

// Crosses the failing step with the permission. All four cases use the same error text, so the
// wording of the line can depend on the permission alone and not on which step failed.
TEST(FrontmostWindowOCRService, FailuresBecomeNilWithOneLineWordedByThePermission)
{
    struct Case {
        const char* name;
        bool captureFails;
        bool permitted;
        QString line;
    };
    const QList<Case> cases {
        { "capture fails, permission granted", true, true, "Frontmost-window OCR failed: no pixels" },
        { "capture fails, permission missing", true, false,
            "Frontmost-window OCR failed while window capture appears unavailable: no pixels" },
        { "recognition fails, permission granted", false, true, "Frontmost-window OCR failed: no pixels" },
        { "recognition fails, permission missing", false, false,
            "Frontmost-window OCR failed while window capture appears unavailable: no pixels" },
    };
    for (const Case& c : cases) {
        Fixture f;
        f.permitted = c.permitted;
        if (c.captureFails) {
            f.capture->error = PlatformError { QStringLiteral("no pixels") };
        } else {
            f.answer = std::unexpected(PlatformError { QStringLiteral("no pixels") });
        }
        EXPECT_FALSE(awaitResult(f.service().captureContext({}))) << c.name;
        EXPECT_EQ(f.log.texts(), QStringList { c.line }) << c.name;
        EXPECT_TRUE(f.sensitive.texts().isEmpty()) << c.name;
        // A failed capture leaves no image to read, so recognition is not called; otherwise it
        // runs once and is itself what fails.
        EXPECT_EQ(f.wordsSeen.size(), c.captureFails ? 0 : 1) << c.name;
    }
}

// An absent window is no error: it ends in the same nil and the same line as a picture without
// text. The white-space case skips the factory, because the lambda hands " \n\t " straight to the
// service, so the service itself has to treat blank text as none.
TEST(FrontmostWindowOCRService, NoWindowOrNoTextGivesNilAndTheNoTextLine)
{
    struct Case {
        const char* name;
        bool noImage;
        std::optional<QString> text;
    };
    const QList<Case> cases {
        { "no frontmost window", true, QStringLiteral("unused") },
        { "recognition finds nothing", false, std::nullopt },
        { "recognition finds only white space", false, QStringLiteral(" \n\t ") },
    };
    for (const Case& c : cases) {
        Fixture f;
        // The answer "unused" stays set in this case. If recognition ran without an image, that
        // text would come back as the context and the test would fail.
        if (c.noImage) {
            f.capture->image.reset();
        }
        // Assigning a nullopt text still sets the outer optional, so the lambda reports "nothing
        // found" and does not fall back to "window text".
        f.answer = c.text;
        EXPECT_FALSE(awaitResult(f.service().captureContext({}))) << c.name;
        EXPECT_EQ(f.log.texts(), QStringList { noText }) << c.name;
        EXPECT_TRUE(f.sensitive.texts().isEmpty()) << c.name;
    }
}

// The same outcome through the real request factory: its recognizer does return a line, but one of
// three spaces, which must count as no text and not as a context of blanks.
TEST(FrontmostWindowOCRService, WhiteSpaceOnlyRecognitionThroughTheFactoryGivesNoText)
{
    auto recognizer = std::make_shared<FakeTextRecognizer>();
    recognizer->lines = { FakeTextRecognizer::line(QStringLiteral("   "), 0.5, 0.5) };
    RecordedLog log;
    FrontmostWindowOCRService service(
        [] { return true; }, std::make_shared<FakeWindowCaptureService>(), OCRRequestFactory(recognizer));
    service.debugLogger = log.logger();
    EXPECT_FALSE(awaitResult(service.captureContext({})));
    EXPECT_EQ(log.texts(), QStringList { noText });
}

// Neither logger is set here, so both the success path and the failure path have to cope with an
// empty logger.
TEST(FrontmostWindowOCRService, WorksWithoutLoggers)
{
    auto recognizer = std::make_shared<FakeTextRecognizer>();
    recognizer->lines = { FakeTextRecognizer::line(QStringLiteral("Hello"), 0.5, 0.5) };
    FrontmostWindowOCRService service(
        [] { return true; }, std::make_shared<FakeWindowCaptureService>(), OCRRequestFactory(recognizer));
    EXPECT_EQ(awaitResult(service.captureContext({})), OCRContext { QStringLiteral("Hello") });
    auto failing = std::make_shared<FakeWindowCaptureService>();
    failing->error = PlatformError { QStringLiteral("gone") };
    // Replacing the capture on the existing service takes effect with the next capture, which now
    // fails.
    service.windowCaptureService = failing;
    EXPECT_FALSE(awaitResult(service.captureContext({})));
}

// Callers may drop the service while captures are under way. The futures must still deliver, so a
// running capture may not depend on the service object being alive.
TEST(FrontmostWindowOCRService, OutlivedByItsCapturesAndRunsSeveralAtOnce)
{
    // The fake capture holds only a pointer to this semaphore, so it has to live until both
    // futures have been awaited.
    QSemaphore gate;
    auto capture = std::make_shared<FakeWindowCaptureService>();
    capture->gate = &gate;
    QList<QFuture<std::optional<OCRContext>>> futures;
    {
        // Destroyed at the end of this block, while the gate has no permits yet and neither
        // capture can have finished.
        FrontmostWindowOCRService service([] { return true; }, capture,
            [](const QImage&, const QStringList&) { return std::optional<QString>(QStringLiteral("x")); });
        futures.append(service.captureContext({}));
        futures.append(service.captureContext({}));
    }
    // Both captures are under way at once before either may finish.
    EXPECT_TRUE(spinUntil([&] { return capture->calls == 2; }, std::chrono::seconds(20)));
    // One permit for each waiting capture; with a single one the second future would not finish.
    gate.release(2);
    for (const auto& future : futures) {
        EXPECT_EQ(awaitResult(future), OCRContext { QStringLiteral("x") });
    }
}

// Where the desktop tells the window's text (its accessibility interface), that text is the
// context and no picture is taken; where it cannot, or the window shows no text there, the
// capture and its recognition give it, each case with its debug line.
TEST(FrontmostWindowOCRService, TheWindowsToldTextComesFirstAndTheCaptureOnlyWhereItGivesNone)
{
    const struct {
        const char* name;
        std::expected<QString, PlatformError> told;
        QString context;
        // Expected number of window captures: 0 where the reader's text is used, 1 where the
        // service falls back to the picture.
        int captures;
        QString line;
    } cases[] = {
        { "told", QStringLiteral("Invoice 4711 for Ørsted"), QStringLiteral("Invoice 4711 for Ørsted"), 0,
            QStringLiteral("Frontmost-window text read through the accessibility interface.") },
        { "unreadable", std::unexpected(PlatformError { QStringLiteral("foot is not on the accessibility bus.") }),
            QStringLiteral("window text"), 1,
            QStringLiteral("Frontmost-window text unreadable through the accessibility interface: foot is not on the "
                           "accessibility bus.") },
        { "blank", QStringLiteral(" \n "), QStringLiteral("window text"), 1,
            QStringLiteral("The frontmost window shows no text through the accessibility interface.") },
    };
    for (const auto& c : cases) {
        Fixture f;
        FrontmostWindowOCRService service = f.service();
        auto reader = std::make_shared<FakeWindowTextReader>(c.told);
        service.windowTextReader = reader;
        const auto context = awaitResult(service.captureContext({}));
        ASSERT_TRUE(context) << c.name;
        EXPECT_EQ(context->windowContents, c.context) << c.name;
        EXPECT_EQ(reader->reads.load(), 1) << c.name;
        EXPECT_FALSE(reader->readOnMainThread) << c.name;
        EXPECT_EQ(f.capture->calls.load(), c.captures) << c.name;
        // Stops the case here when nothing was logged, since first() needs a non-empty list.
        ASSERT_FALSE(f.log.texts().isEmpty()) << c.name;
        // Only the first line is compared, because after a fallback the OCR path adds its own line
        // behind it.
        EXPECT_EQ(f.log.texts().first(), c.line) << c.name;
        // the text itself only in the sensitive log
        for (const QString& line : f.log.texts()) {
            EXPECT_FALSE(line.contains(QStringLiteral("Ørsted"))) << c.name;
        }
    }
}
