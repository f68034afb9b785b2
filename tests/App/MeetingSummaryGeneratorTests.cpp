// The application object's summary road over a local-model service that the test answers.
#include "App/MeetingTestRig.h"

#include "Cleanup/TextCleaningManaging.h"

namespace appstatetest {

namespace {
class ScriptedCleaner final : public TextCleaningManaging {
public:
    QFuture<CleanResult> clean(const QString&, const std::optional<QString>&, std::optional<LocalCleanupModelKind>) override
    {
        ++calls;
        QPromise<CleanResult> promise;
        promise.start();
        promise.addResult(next);
        promise.finish();
        return promise.future();
    }
    CleanResult next = std::unexpected(CleanupBackendError::unavailable());
    int calls = 0;
};
}  // namespace

using MeetingSummaryGenerator = MeetingRig;

TEST_F(MeetingSummaryGenerator, AFailedRunKeepsTheEarlierSummaryAndSaysSo)
{
    auto& app = build();
    auto cleaner = std::make_shared<ScriptedCleaner>();
    app.meetingSummaryCleaner = cleaner;
    MeetingTranscript transcript(QStringLiteral("Weekly sync"), clock);

    ASSERT_TRUE(spinUntil([&] { return app.generateMeetingSummary(transcript).isFinished(); }));
    EXPECT_EQ(cleaner->calls, 0) << "no segments, no request";
    EXPECT_TRUE(logMessages().filter(QStringLiteral("Meeting summary")).isEmpty());

    transcript.setSegments({TranscriptSegment::make(SpeakerLabel::me(), 0, 3, QStringLiteral("we ship on Friday"))});
    cleaner->next = QStringLiteral("- ship Friday");
    auto first = app.generateMeetingSummary(transcript);
    ASSERT_TRUE(spinUntil([&] { return first.isFinished(); }));
    EXPECT_EQ(transcript.summary(), QStringLiteral("- ship Friday"));
    EXPECT_FALSE(transcript.isGeneratingSummary());

    cleaner->next = std::unexpected(CleanupBackendError::unusableOutput(QStringLiteral("...")));
    auto second = app.generateMeetingSummary(transcript);
    EXPECT_TRUE(transcript.isGeneratingSummary() || second.isFinished());
    ASSERT_TRUE(spinUntil([&] { return second.isFinished(); }));
    EXPECT_EQ(transcript.summary(), QStringLiteral("- ship Friday"));
    EXPECT_FALSE(transcript.isGeneratingSummary());
    EXPECT_EQ(logMessages().filter(QStringLiteral("Meeting summary")),
              (QStringList{"Meeting summary generated for Weekly sync", "Meeting summary failed for Weekly sync"}));
}

}  // namespace appstatetest
