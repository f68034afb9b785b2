// The whole road against the headless session's X server: the active window of this process is
// captured and read by Tesseract.
#include "Context/FrontmostWindowOCRService.h"

#include "Context/ContextTestSupport.h"
#include "Context/ShownTestWindow.h"
#include "Context/WindowCaptureService.h"
#include "Platform/Linux/PluginTextRecognizer.h"
#include "Platform/Linux/X11WindowCapturer.h"
#include "Platform/Linux/X11WindowList.h"

#include <gtest/gtest.h>

TEST(FrontmostWindowOCRService, ReadsTheSentenceOfTheFrontmostWindow)
{
    const QString sentence = QStringLiteral("Please review the meeting notes before Friday");
    ShownTestWindow window(sentence);
    ASSERT_TRUE(window.waitUntilFrontmost());

    RecordedLog log;
    RecordedLog sensitive;
    FrontmostWindowOCRService service([] { return true; },
        std::make_shared<WindowCaptureService>(
            std::make_shared<X11WindowList>(), std::make_shared<X11WindowCapturer>()),
        OCRRequestFactory(std::make_shared<PluginTextRecognizer>()));
    service.debugLogger = log.logger();
    service.sensitiveDebugLogger = sensitive.logger();

    // The window may take a moment to reach the screen after it became active: read until the
    // text is there (or the attempts run out).
    std::optional<OCRContext> context;
    for (int attempt = 0; attempt < 5 && !(context && context->windowContents.simplified() == sentence); ++attempt) {
        drainEvents();
        context = awaitResult(service.captureContext({}));
    }
    ASSERT_TRUE(context);
    EXPECT_EQ(context->windowContents.simplified(), sentence);
    EXPECT_TRUE(log.texts().contains(QStringLiteral("Frontmost-window OCR captured text.")));
    for (const QString& line : log.texts()) {
        EXPECT_FALSE(line.contains(QStringLiteral("meeting notes"))) << line.toStdString();
    }
    EXPECT_TRUE(sensitive.texts().last().startsWith(QStringLiteral("Frontmost-window OCR text:\n")));
}
