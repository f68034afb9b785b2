/*
 * Exercises a prefetch that starts a capture early and later hands its outcome, with the elapsed
 * seconds, to one resolve call. Most tests finish the captures by hand, which lets them choose the
 * order in which captures end; the last two use a real service and broken futures. Two kinds of
 * nothing must stay apart: without a task the resolved value itself is empty, while a capture that
 * found no text gives a value whose context is empty.
 */
#include "Context/RecordingOCRPrefetch.h"

#include "Context/ContextTestSupport.h"
#include "Context/FrontmostWindowOCRService.h"
#include "support/FakeWindowCaptureService.h"

#include <QPromise>
#include <QSemaphore>
#include <QThread>
#include <QtConcurrent>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Captures the test finishes by hand: each start hands out a promise.
struct ManualCaptures {
    // In order of starting, so index 0 is the first capture. The list keeps the promises alive,
    // because destroying an unfinished QPromise cancels its future.
    QList<std::shared_ptr<QPromise<std::optional<OCRContext>>>> promises;
    QList<QStringList> words;

    RecordingOCRPrefetch::Capture capture()
    {
        return [this](const QStringList& customWords) {
            words.append(customWords);
            auto promise = std::make_shared<QPromise<std::optional<OCRContext>>>();
            promise->start();
            promises.append(promise);
            return promise->future();
        };
    }
    // The result has to be added before finishing, since a finished future takes no more results.
    // A nullopt context is still a result: the capture ended without text.
    void finish(qsizetype index, std::optional<OCRContext> context)
    {
        promises[index]->addResult(std::move(context));
        promises[index]->finish();
    }
};

OCRContext text(const char* s)
{
    return OCRContext { QString::fromUtf8(s) };
}

} // namespace

// The future must already be finished when it is returned, and asking must not start a capture by
// itself.
TEST(RecordingOCRPrefetch, ResolveWithoutStartIsNilAtOnce)
{
    ManualCaptures captures;
    RecordingOCRPrefetch prefetch(captures.capture());
    auto resolved = prefetch.resolve();
    ASSERT_TRUE(resolved.isFinished());
    EXPECT_FALSE(resolved.result());
    EXPECT_TRUE(captures.promises.isEmpty());
}

TEST(RecordingOCRPrefetch, HandsTheResultOverOnceWithItsElapsedTime)
{
    ManualCaptures captures;
    RecordingOCRPrefetch prefetch(captures.capture());
    prefetch.start({ QStringLiteral("Saffel") });
    EXPECT_EQ(captures.words, QList<QStringList> { { QStringLiteral("Saffel") } });
    auto first = prefetch.resolve();
    QThread::msleep(30);
    // Resolving early only waits: the capture is still open, so nothing may be handed over yet.
    EXPECT_FALSE(first.isFinished());
    captures.finish(0, text("window words"));
    const auto result = awaitResult(first);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->context, text("window words"));
    // Five milliseconds less than the sleep, to allow for coarse timers.
    EXPECT_GE(result->elapsed, 0.025);
    EXPECT_LT(result->elapsed, 60.0);

    // The first resolve used up the task, so this one has nothing to wait for and ends at once
    // without a value.
    auto second = prefetch.resolve();
    ASSERT_TRUE(second.isFinished());
    EXPECT_FALSE(second.result());
    EXPECT_FALSE(prefetch.hasTask());
}

TEST(RecordingOCRPrefetch, StartingAgainKeepsOnlyTheSecondCapture)
{
    ManualCaptures captures;
    RecordingOCRPrefetch prefetch(captures.capture());
    prefetch.start({ QStringLiteral("one") });
    prefetch.start({ QStringLiteral("two") });
    // Starting again really begins a second capture, and the first one stays open for the test to
    // finish.
    ASSERT_EQ(captures.promises.size(), 2);
    auto resolved = prefetch.resolve();
    // The first capture ends later than the second and is still never handed over.
    captures.finish(1, text("second"));
    // The replaced capture reports last, so an implementation that kept the latest result to
    // arrive would return "first".
    captures.finish(0, text("first"));
    const auto result = awaitResult(resolved);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->context, text("second"));
    EXPECT_FALSE(awaitResult(prefetch.resolve()));
}

// After a cancel, resolve behaves as if nothing had been started, even though the capture itself
// is still running.
TEST(RecordingOCRPrefetch, CancelledCaptureIsNeverHandedOver)
{
    ManualCaptures captures;
    RecordingOCRPrefetch prefetch(captures.capture());
    prefetch.start({});
    prefetch.cancel();
    EXPECT_FALSE(prefetch.hasTask());
    auto resolved = prefetch.resolve();
    ASSERT_TRUE(resolved.isFinished());
    EXPECT_FALSE(resolved.result());
    // The capture in flight still ends normally; nobody collects it.
    captures.finish(0, text("late"));
    // Gives anything queued by the late result a chance to run before the prefetch is asked again.
    drainEvents();
    EXPECT_FALSE(awaitResult(prefetch.resolve()));
    // Cancelling without a task must also be accepted.
    prefetch.cancel();
}

// The sleep lies before the capture's end and resolve comes after it, so the elapsed time has to
// count from the start; counted from resolve it would be close to zero.
TEST(RecordingOCRPrefetch, NoTextGivesANilContextWithTheElapsedTime)
{
    ManualCaptures captures;
    RecordingOCRPrefetch prefetch(captures.capture());
    prefetch.start({});
    QThread::msleep(20);
    captures.finish(0, std::nullopt);
    const auto result = awaitResult(prefetch.resolve());
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->context);
    EXPECT_GE(result->elapsed, 0.015);
}

TEST(RecordingOCRPrefetch, ACaptureThatFailsGivesNothingAndOnlyTheServiceLogsIt)
{
    auto capture = std::make_shared<FakeWindowCaptureService>();
    capture->error = PlatformError { QStringLiteral("the window went away") };
    RecordedLog log;
    RecordedLog sensitive;
    FrontmostWindowOCRService service([] { return true; }, capture,
        [](const QImage&, const QStringList&) { return std::optional<QString>(QStringLiteral("x")); });
    service.debugLogger = log.logger();
    service.sensitiveDebugLogger = sensitive.logger();
    // Refers to the service, which is declared earlier and so outlives the prefetch.
    RecordingOCRPrefetch prefetch([&service](const QStringList& words) { return service.captureContext(words); });
    prefetch.start({});
    const auto result = awaitResult(prefetch.resolve());
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->context);
    EXPECT_GE(result->elapsed, 0.0);
    // Exactly one line: the error is already logged by the service, and the prefetch adds none of
    // its own.
    EXPECT_EQ(log.texts(), QStringList { QStringLiteral("Frontmost-window OCR failed: the window went away") });
    EXPECT_TRUE(sensitive.texts().isEmpty());
}

// The first future is cancelled and holds no result, the second carries an exception that Qt
// rethrows when the result is fetched. Both must turn into an empty context with a value around
// it, not escape from resolve.
TEST(RecordingOCRPrefetch, ACancelledOrThrowingCaptureFutureCountsAsNoText)
{
    int calls = 0;
    RecordingOCRPrefetch prefetch([&calls](const QStringList&) {
        ++calls;
        if (calls == 1) {
            QPromise<std::optional<OCRContext>> promise;
            promise.start();
            promise.future().cancel();
            promise.finish();
            return promise.future();
        }
        return QtConcurrent::run([]() -> std::optional<OCRContext> { throw std::runtime_error("broken capture"); });
    });
    for (int i = 0; i < 2; ++i) {
        prefetch.start({});
        const auto result = awaitResult(prefetch.resolve());
        ASSERT_TRUE(result) << i;
        EXPECT_FALSE(result->context) << i;
    }
}
