/*
 * Checks how a transcript becomes a summary: which requests go to the language model, in what
 * order, and what is done with the answers. The fixture builds transcripts with lines of exact
 * length and runs a generator to its end, while the cleaner records each request and answers from
 * a queue. Up to 5000 characters go in one request; a longer text is split between lines,
 * summarized part by part and combined by a last request. The remaining tests cover failed parts,
 * an empty transcript and a stop.
 */
#include "Meeting/MeetingSummaryGenerator.h"

#include "Meeting/MeetingTranscript.h"
#include "support/EventLoop.h"
#include "support/QtPrinters.h"

#include <QPromise>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <stop_token>

namespace {

// Records every request's text and time limit; answers from a queue (an error when told to).
class RecordingCleaner final : public TextCleaningManaging {
public:
    QFuture<CleanResult> clean(const QString& text, const std::optional<QString>& prompt,
        std::optional<LocalCleanupModelKind> modelKind) override
    {
        // A request made without a limit of its own is recorded as 15 seconds, so it would stand
        // out from the 120 seconds the tests expect.
        return clean(text, prompt, modelKind, std::chrono::milliseconds(15000));
    }
    QFuture<CleanResult> clean(const QString& text, const std::optional<QString>& prompt,
        std::optional<LocalCleanupModelKind> modelKind, std::chrono::milliseconds timeLimit) override
    {
        requests << text;
        limits.push_back(timeLimit);
        // Stays true once set, so a single request with a prompt or model kind is enough to show
        // up at the end of a run.
        usedPrompt = usedPrompt || prompt.has_value() || modelKind.has_value();
        // An empty queue means a failing model: a test that queues nothing gets this error for
        // each request.
        CleanResult answer = std::unexpected(CleanupBackendError::unavailable());
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        QPromise<CleanResult> promise;
        promise.start();
        promise.addResult(answer);
        promise.finish();
        // The future is already finished when it is handed out, so the fake never keeps a run
        // waiting.
        return promise.future();
    }
    QFuture<CleanResult> clean(const QString& text, const std::optional<QString>& prompt,
        std::optional<LocalCleanupModelKind> modelKind, std::chrono::milliseconds timeLimit,
        std::stop_token stop) override
    {
        // The stop is noted and the hook runs before the request itself is recorded, so
        // requests.size() is still the number of the request being made, 0 for the first.
        stops.push_back(stop);
        if (onRequest) {
            onRequest(int(requests.size()));
        }
        return clean(text, prompt, modelKind, timeLimit);
    }

    QStringList requests;
    // the stop each request came with, and what runs as request n (from 0) is made
    std::vector<std::stop_token> stops;
    std::function<void(int)> onRequest;
    std::vector<std::chrono::milliseconds> limits;
    bool usedPrompt = false;
    std::deque<CleanResult> answers;
};

const QString chunkPrompt = QStringLiteral("PART PROMPT");
const QString finalPrompt = QStringLiteral("FINAL PROMPT");

class MeetingSummaryGeneratorTest : public ::testing::Test {
protected:
    // One segment of `me` per line, each line exactly `length` characters long ("[00:00] Me: " + text).
    void lines(std::initializer_list<qsizetype> lengths)
    {
        QList<TranscriptSegment> segments;
        for (qsizetype length : lengths) {
            // The prefix "[00:00] Me: " takes 12 characters, so a length of 5000 means 4988
            // letters. Lengths below 12 cannot be met.
            segments << TranscriptSegment::make(SpeakerLabel::me(), 0, 1, QString(length - 12, u'x'));
        }
        transcript.setSegments(segments);
    }
    std::optional<QString> run(std::stop_token stop = {})
    {
        // The local pointer keeps the generator alive until the awaited result is there.
        auto generator
            = std::make_shared<MeetingSummaryGenerator>(cleaner, [this](const QString& line) { console << line; });
        return awaitResult(generator->generateSummary(transcript, chunkPrompt, finalPrompt, stop));
    }

    std::shared_ptr<RecordingCleaner> cleaner = std::make_shared<RecordingCleaner>();
    MeetingTranscript transcript { QStringLiteral("Weekly sync"), QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC) };
    QStringList console;
};

} // namespace

namespace summarytest {

using MeetingSummaryGenerator = MeetingSummaryGeneratorTest;
using namespace std::chrono_literals;

TEST_F(MeetingSummaryGenerator, FiveThousandCharactersGoInOneRequestWithTheFinalPromptAndALongLimit)
{
    lines({ 5000 });
    // The spaces and the line break around the answer are there to be trimmed off.
    cleaner->answers.push_back(QStringLiteral("  the summary \n"));
    EXPECT_EQ(run(), QStringLiteral("the summary"));
    ASSERT_EQ(cleaner->requests.size(), 1);
    // 12 characters of prefix and 4988 letters make exactly 5000, the longest text that still goes
    // out whole.
    EXPECT_EQ(cleaner->requests[0],
        finalPrompt + QStringLiteral("\n\nMeeting transcript:\n\n[00:00] Me: ") + QString(4988, u'x'));
    EXPECT_EQ(cleaner->limits, (std::vector<std::chrono::milliseconds> { 120s }));
    EXPECT_FALSE(cleaner->usedPrompt) << "no prompt and no model kind of its own";
}

TEST_F(MeetingSummaryGenerator, ALongerTextIsSummarizedPartByPartAndThenCombined)
{
    lines({ 2500, 2500 }); // 5001 characters with the line break
    transcript.setNotes(QStringLiteral("  ask about the budget \n"));
    cleaner->answers = { QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("overall") };
    EXPECT_EQ(run(), QStringLiteral("overall"));
    const QString line = QStringLiteral("[00:00] Me: ") + QString(2488, u'x');
    // Comparing the whole list fixes the order as well: the parts first, the combining request
    // last. The user's notes are trimmed and appear only in that last one.
    EXPECT_EQ(cleaner->requests,
        (QStringList {
            chunkPrompt + QStringLiteral("\n\nMeeting transcript (part 1 of 2):\n\n") + line,
            chunkPrompt + QStringLiteral("\n\nMeeting transcript (part 2 of 2):\n\n") + line,
            finalPrompt
                + QStringLiteral("\n\nUser's notes during the meeting:\n\nask about the budget\n\n"
                                 "Combined meeting notes:\n\nPart 1:\nfirst\n\nPart 2:\nsecond"),
        }));
    EXPECT_EQ(cleaner->limits.size(), 3u);
}

TEST_F(MeetingSummaryGenerator, PartsBreakOnlyBetweenLines)
{
    const auto parts = [](std::initializer_list<qsizetype> lengths) {
        QStringList text;
        for (qsizetype length : lengths) {
            text << QString(length, u'y');
        }
        QList<qsizetype> sizes;
        // The leading colons reach the real class, because the plain name is the fixture in this
        // namespace.
        for (const QString& part : ::MeetingSummaryGenerator::splitIntoChunks(text.join(u'\n'))) {
            sizes << part.size();
        }
        return sizes;
    };
    // 3000 and 1999 with the line break between them make exactly 5000 and stay together; the next
    // line opens a new part.
    EXPECT_EQ(parts({ 3000, 1999, 10 }), (QList<qsizetype> { 5000, 10 }));
    // A single line over the limit is not cut: it becomes an oversized part of its own.
    EXPECT_EQ(parts({ 12000 }), (QList<qsizetype> { 12000 }));
    EXPECT_EQ(parts({ 2500, 2500 }), (QList<qsizetype> { 2500, 2500 }));
    // The short line is not added to a part that is already too long.
    EXPECT_EQ(parts({ 6000, 10 }), (QList<qsizetype> { 6000, 10 }));
    // characters are user-perceived: 5000 flags of two code points each still fit one part
    QString flags;
    for (int i = 0; i < 5000; ++i) {
        flags += QStringLiteral("\U0001F1E9\U0001F1EA");
    }
    EXPECT_EQ(::MeetingSummaryGenerator::splitIntoChunks(flags).size(), 1);
}

TEST_F(MeetingSummaryGenerator, AFailedPartIsLeftOutAndTheNumbersCloseUp)
{
    // Two of these lines together would make 8001 characters, so each becomes its own part.
    lines({ 4000, 4000, 4000 });
    cleaner->answers = { QStringLiteral("A"), std::unexpected(CleanupBackendError::unavailable()), QStringLiteral("C"),
        QStringLiteral("all") };
    // Notes of nothing but white space count as none, so the last request has no section for them.
    transcript.setNotes(QStringLiteral(" \n  \n"));
    EXPECT_EQ(run(), QStringLiteral("all"));
    ASSERT_EQ(cleaner->requests.size(), 4);
    // "C" came from the third part but is numbered 2, as the failed second part leaves no gap.
    EXPECT_EQ(
        cleaner->requests[3], finalPrompt + QStringLiteral("\n\nCombined meeting notes:\n\nPart 1:\nA\n\nPart 2:\nC"));
    EXPECT_EQ(console, QStringList { "LLM failed — The selected local model is not available." });
}

TEST_F(MeetingSummaryGenerator, NoSummaryWithoutSegmentsOrWhenEveryPartFails)
{
    // No lines have been set yet, so the transcript has no segments and the model is not asked.
    EXPECT_EQ(run(), std::nullopt);
    EXPECT_TRUE(cleaner->requests.isEmpty());

    lines({ 4000, 4000 });
    EXPECT_EQ(run(), std::nullopt);
    EXPECT_EQ(cleaner->requests.size(), 2) << "no final call without partial summaries";
}

TEST_F(MeetingSummaryGenerator, LinesCarryTimestampsAndDisplayNames)
{
    // 75.9 seconds are cut to 01:15, not rounded up, and 3725 seconds are 1 hour, 2 minutes and 5
    // seconds; the hour is shown only when there is one.
    transcript.setSegments({ TranscriptSegment::make(SpeakerLabel::me(), 75.9, 80, QStringLiteral("hi")),
        TranscriptSegment::make(SpeakerLabel::remote(QStringLiteral("Dana")), 3725, 3730, QStringLiteral("yo")),
        TranscriptSegment::make(SpeakerLabel::remote(), 1, 2, QStringLiteral("z")) });
    // The lines keep the order of the list although the last segment starts earliest, and a remote
    // speaker without a name is shown as "Others".
    EXPECT_EQ(::MeetingSummaryGenerator::transcriptText(transcript.segments()),
        QStringLiteral("[01:15] Me: hi\n[1:02:05] Dana: yo\n[00:01] Others: z"));
}

TEST_F(MeetingSummaryGenerator, AStopEndsTheRunWithTheCallThatRunsAndMakesNoOtherRequest)
{
    // three parts: unstopped, three part requests and the combining one
    lines({ 4000, 4000, 4000 });
    // Enough answers for a full run, so a missing summary can come only from the stop and not from
    // an empty queue.
    for (int i = 0; i < 4; ++i) {
        cleaner->answers.push_back(QStringLiteral("- noted"));
    }
    std::stop_source stop;
    // Request 1 is the second part. The fake still answers it after the stop, and the generator
    // must drop that answer and ask for no third part.
    cleaner->onRequest = [&](int request) {
        if (request == 1) {
            stop.request_stop();
        }
    };
    EXPECT_EQ(run(stop.get_token()), std::nullopt);
    ASSERT_EQ(cleaner->requests.size(), 2);
    ASSERT_EQ(cleaner->stops.size(), 2u);
    EXPECT_TRUE(cleaner->stops[1].stop_requested()) << "the running call has the stop";
    EXPECT_EQ(console, QStringList {}) << "a stopped call is no failure";

    // stopped before it starts: no request at all
    cleaner->requests.clear();
    // The token is already stopped, and two answers are still queued that a started run would have
    // used.
    EXPECT_EQ(run(stop.get_token()), std::nullopt);
    EXPECT_EQ(cleaner->requests.size(), 0);
}

} // namespace summarytest
