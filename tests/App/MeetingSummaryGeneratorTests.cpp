// The application object's summary road over a local-model service that the test answers (or
// that never ends until it is stopped).
#include "App/MeetingReviewRoad.h"
#include "App/MeetingTestRig.h"

#include "App/MainWindow/MeetingTranscriptWindowController.h"
#include "App/MeetingRoad.h"
#include "Cleanup/TextCleaningManaging.h"

#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

namespace appstatetest {

namespace {
// Answers each request at once with a finished future holding whatever `next` contains, so a test
// chooses the outcome before it asks for a summary.
class ScriptedCleaner final : public TextCleaningManaging {
public:
    QFuture<CleanResult> clean(
        const QString&, const std::optional<QString>&, std::optional<LocalCleanupModelKind>) override
    {
        ++calls;
        QPromise<CleanResult> promise;
        promise.start();
        promise.addResult(next);
        promise.finish();
        return promise.future();
    }
    // Failure is the default, so a test that wants a summary has to set one.
    CleanResult next = std::unexpected(CleanupBackendError::unavailable());
    int calls = 0;
};

// A cleanup that never ends on its own: it fails only once its stop is requested.
class EndlessCleaner final : public TextCleaningManaging {
public:
    // Forwards with an empty stop token. No stop can be requested through it, so a future obtained
    // this way stays open.
    QFuture<CleanResult> clean(
        const QString& text, const std::optional<QString>& prompt, std::optional<LocalCleanupModelKind> kind) override
    {
        return clean(text, prompt, kind, std::chrono::milliseconds(15000), {});
    }
    // Ignores the time limit and hands out an open future. A stop request runs the callback, which
    // answers with an error and finishes the promise; if the stop came before the call, the
    // callback runs during its construction.
    QFuture<CleanResult> clean(const QString&, const std::optional<QString>&, std::optional<LocalCleanupModelKind>,
        std::chrono::milliseconds, std::stop_token stop) override
    {
        ++calls;
        auto promise = std::make_shared<QPromise<CleanResult>>();
        promise->start();
        stopped.push_back(
            std::make_unique<std::stop_callback<std::function<void()>>>(stop, std::function<void()>([promise] {
                promise->addResult(std::unexpected(CleanupBackendError::unavailable()));
                promise->finish();
            })));
        return promise->future();
    }
    int calls = 0;
    // Destroying a stop_callback unregisters it, so they are kept here. Each one also holds its
    // promise, whose destruction would cancel the future.
    std::vector<std::unique_ptr<std::stop_callback<std::function<void()>>>> stopped;
};
} // namespace

using MeetingSummaryGenerator = MeetingRig;

TEST_F(MeetingSummaryGenerator, AFailedRunKeepsTheEarlierSummaryAndSaysSo)
{
    auto& app = build();
    auto cleaner = std::make_shared<ScriptedCleaner>();
    app.meetingReview().meetingSummaryCleaner = cleaner;
    MeetingTranscript transcript(QStringLiteral("Weekly sync"), clock);

    // The transcript has no segments, so each call ends without a request. The loop may call the
    // generator several times, and neither the call count nor the log may show it.
    ASSERT_TRUE(spinUntil([&] { return app.meetingReview().generateMeetingSummary(transcript).isFinished(); }));
    EXPECT_EQ(cleaner->calls, 0) << "no segments, no request";
    EXPECT_TRUE(logMessages().filter(QStringLiteral("Meeting summary")).isEmpty());

    transcript.setSegments({ TranscriptSegment::make(SpeakerLabel::me(), 0, 3, QStringLiteral("we ship on Friday")) });
    cleaner->next = QStringLiteral("- ship Friday");
    auto first = app.meetingReview().generateMeetingSummary(transcript);
    ASSERT_TRUE(spinUntil([&] { return first.isFinished(); }));
    EXPECT_EQ(transcript.summary(), QStringLiteral("- ship Friday"));
    EXPECT_FALSE(transcript.isGeneratingSummary());

    cleaner->next = std::unexpected(CleanupBackendError::unusableOutput(QStringLiteral("...")));
    auto second = app.meetingReview().generateMeetingSummary(transcript);
    // The fake answers immediately, so the run may be over by now. The flag therefore has to be
    // set just as long as the run is unfinished.
    EXPECT_TRUE(transcript.isGeneratingSummary() || second.isFinished());
    ASSERT_TRUE(spinUntil([&] { return second.isFinished(); }));
    EXPECT_EQ(transcript.summary(), QStringLiteral("- ship Friday"));
    EXPECT_FALSE(transcript.isGeneratingSummary());
    // The exact list shows one line for each real run and none for the empty transcript.
    EXPECT_EQ(logMessages().filter(QStringLiteral("Meeting summary")),
        (QStringList { "Meeting summary generated for Weekly sync", "Meeting summary failed for Weekly sync" }));
}

TEST_F(MeetingSummaryGenerator, TheWindowsStopEndsARunningSummaryAndKeepsTheEarlierOne)
{
    auto& app = build();
    auto cleaner = std::make_shared<EndlessCleaner>();
    app.meetingReview().meetingSummaryCleaner = cleaner;
    auto transcript = std::make_shared<MeetingTranscript>(QStringLiteral("Weekly sync"), clock);
    transcript->setSegments({ TranscriptSegment::make(SpeakerLabel::me(), 0, 3, QStringLiteral("we ship on Friday")) });
    transcript->setSummary(QStringLiteral("- an earlier summary"));
    const auto controller = app.meeting().meetingTranscriptWindowController();
    ASSERT_TRUE(controller->onStopSummary);
    // nothing runs: nothing to stop
    controller->onStopSummary(transcript);

    auto run = app.meetingReview().generateMeetingSummary(*transcript);
    // Waits until the request has reached the model, so that the stop below hits a running summary
    // and not one still being prepared.
    ASSERT_TRUE(spinUntil([&] { return cleaner->calls == 1; }));
    drainEvents();
    EXPECT_FALSE(run.isFinished()) << "the model never ends by itself";
    EXPECT_TRUE(transcript->isGeneratingSummary());
    // The stop travels through the stop token to the fake, which fails the request. The run then
    // ends like any failure: the flag is cleared and the earlier summary stays.
    controller->onStopSummary(transcript);
    ASSERT_TRUE(spinUntil([&] { return run.isFinished(); }));
    EXPECT_FALSE(transcript->isGeneratingSummary());
    EXPECT_EQ(transcript->summary(), QStringLiteral("- an earlier summary"));
    // The single line belongs to the stopped run, so the stop sent while nothing was running
    // logged nothing.
    EXPECT_EQ(logMessages().filter(QStringLiteral("Meeting summary")),
        QStringList { "Meeting summary failed for Weekly sync" });
    // A stopped request must not be tried again.
    EXPECT_EQ(cleaner->calls, 1);
}

} // namespace appstatetest
