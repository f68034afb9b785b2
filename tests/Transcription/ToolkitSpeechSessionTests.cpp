/*
 * Drives a ToolkitSpeechSession with made-up audio and hand-written speaker spans and compares
 * what comes back with the expected results. The transcription function comes from the test, so
 * the sample counts it receives show which audio was cut out. finalize() picks one dominant
 * speaker and sends that speaker's ranges as a single call, or gives no text and a reason;
 * speakerTaggedTranscript() sends one call for each speaker turn. A request sees the audio
 * appended up to then, so chunks have to come before the request that needs them. The last two
 * tests bring in threads, for appending during a cut and for running transcriptions.
 */
#include "Transcription/ToolkitSpeechSession.h"

#include "support/EventLoop.h"

#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace {

using Span = DiarizationSummary::Span;
using Reason = DiarizationSummary::FallbackReason;
using Result = ToolkitSpeechSession::FinalizationResult;
using Source = SpeakerTaggedTranscript::Attribution::Source;

constexpr int sampleRate = 16000;

// A transcription that answers scripted texts in turn (the last one repeats) and remembers how
// many samples each call got.
struct FakeTranscription {
    // Left empty, a call gets no text. Otherwise call n gets entry min(n, size - 1): with three
    // answers, the fifth call gets the third.
    QList<std::optional<QString>> answers;
    // Guards sampleCounts, since the session may call from another thread than the test's. The
    // tests read the list only after the awaited result is there.
    std::mutex mutex;
    QList<qsizetype> sampleCounts;

    // The returned function holds a bare pointer to this object, so the fake has to outlive the
    // session; the tests declare it first, which destroys it last.
    ToolkitSpeechSession::TranscribeFilteredAudio function()
    {
        return [this](std::vector<float> samples) {
            std::lock_guard lock(mutex);
            // Taken before the append, so the first call has index 0 and gets the first answer.
            const qsizetype call = sampleCounts.size();
            sampleCounts.append(qsizetype(samples.size()));
            const auto answer
                = answers.isEmpty() ? std::optional<QString>() : answers[std::min(call, answers.size() - 1)];
            return QtFuture::makeReadyFuture(answer);
        };
    }
};

std::unique_ptr<ToolkitSpeechSession> makeSession(FakeTranscription& fake, double recordedSeconds)
{
    // The numbers are the rules probed below: a speaker's total is measured against 0.5 s, the
    // leader needs 1.25 times the runner-up, the kept ranges need 0.75 s, and gaps within 0.05 s
    // are bridged.
    auto session = std::make_unique<ToolkitSpeechSession>(sampleRate, 0.5, 1.25, 0.75, 0.05, fake.function());
    // 2 s give one chunk of 32000 samples. They can all hold the same value because the tests
    // using this helper look at sample counts, not at the sound.
    session->appendAudioChunk(std::vector<float>(std::size_t(recordedSeconds * sampleRate), 0.25f));
    return session;
}

Span span(const char* speaker, double start, double end, bool kept = false)
{
    return Span { QString::fromLatin1(speaker), start, end, kept };
}

// The summary when no speaker was chosen: no kept ranges, both durations 0, and the spans with the
// marks they came with. Rows that choose a speaker but still give no text write their summary out
// in full.
DiarizationSummary fallback(QList<Span> spans, Reason reason)
{
    return DiarizationSummary { std::move(spans), {}, std::nullopt, 0, 0, true, reason };
}

struct FinalizeRow {
    const char* name;
    QList<Span> spans;
    // May be shorter than the spans reach, which is how the rows test cutting at the end of the
    // audio.
    double recordedSeconds;
    std::optional<QString> transcription;
    Result expected;
    // One entry per expected call. Empty means finalize() has to decide without transcribing,
    // which tells a fallback before the call from one after it.
    QList<qsizetype> expectedSampleCounts;
};

} // namespace

// Where a speaker is chosen, the spans come back sorted by start, that speaker's marked as kept
// and the others' marks cleared: in the merging row B goes in marked and comes out unmarked. A
// lone speaker is settled before the 0.5 s threshold counts, as the second row with its 0.3 s of
// speech shows.
TEST(ToolkitSpeechSession, FinalizeDecidesCutsAndTranscribesAsTheRulesSay)
{
    // An infinite end would make a speaker's total infinite, and NaN has no place in a sort order,
    // so such spans have to go first. In the last row B keeps only 3.0-3.5, which is 0.5 s against
    // A's 2.0 s; with the infinite span counted, B would lead.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    const QString hello = QStringLiteral("hello");
    // Shared by the two rows whose call was made but brought no words: the chosen speaker, ranges
    // and durations stay in the summary next to the reason.
    const DiarizationSummary emptyTranscription { { span("A", 0.0, 1.0, true), span("B", 1.0, 1.2) }, { { 0.0, 1.0 } },
        QStringLiteral("A"), 1.0, 1.0, true, Reason::emptyFilteredTranscription };
    // The ratio rows: 0.625 / 0.5 = 1.25 is enough, 0.62 / 0.5 = 1.24 is not, and 2.0 / 1.9 fails
    // although 2.0 / 1.0 would pass. In the merging row A speaks 0.30 + 0.36 = 0.66 s, and
    // bridging the 0.04 s gap makes the kept range 0.70 s, still under 0.75. Durations come from
    // the spans, not the recording: 0.5-9.0 counts as 8.5 s although 1 s of audio leaves only 8000
    // samples to cut.
    const QList<FinalizeRow> rows {
        { "no spans", {}, 2, hello, { std::nullopt, fallback({}, Reason::noUsableSpeakerSpans) }, {} },
        { "one speaker, never transcribed", { span("A", 0.5, 0.6), span("A", 0.0, 0.2) }, 2, hello,
            { std::nullopt,
                DiarizationSummary { { span("A", 0.0, 0.2, true), span("A", 0.5, 0.6, true) },
                    { { 0.0, 0.2 }, { 0.5, 0.6 } }, QStringLiteral("A"), 0.2 + (0.6 - 0.5), 0.2 + (0.6 - 0.5), true,
                    Reason::singleDetectedSpeaker } },
            {} },
        { "0.49 s and 0.30 s: nobody reached the threshold, marks untouched",
            { span("A", 0.0, 0.49, true), span("B", 1.0, 1.3) }, 2, hello,
            { std::nullopt,
                fallback({ span("A", 0.0, 0.49, true), span("B", 1.0, 1.3) }, Reason::noSpeakerReachedThreshold) },
            {} },
        { "0.625 s against 0.5 s: chosen (then too short to transcribe)",
            { span("A", 0.0, 0.625), span("B", 1.0, 1.5) }, 2, hello,
            { std::nullopt,
                DiarizationSummary { { span("A", 0.0, 0.625, true), span("B", 1.0, 1.5) }, { { 0.0, 0.625 } },
                    QStringLiteral("A"), 0.625, 0.625, true, Reason::insufficientKeptAudio } },
            {} },
        { "0.62 s against 0.5 s: ambiguous", { span("A", 0.0, 0.62), span("B", 1.0, 1.5) }, 2, hello,
            { std::nullopt, fallback({ span("A", 0.0, 0.62), span("B", 1.0, 1.5) }, Reason::ambiguousDominantSpeaker) },
            {} },
        { "equal totals: ambiguous whoever starts first", { span("B", 0.0, 1.0), span("A", 2.0, 3.0) }, 4, hello,
            { std::nullopt, fallback({ span("B", 0.0, 1.0), span("A", 2.0, 3.0) }, Reason::ambiguousDominantSpeaker) },
            {} },
        { "2.0, 1.0 and 1.9 s: only the runner-up counts",
            { span("A", 0.0, 2.0), span("B", 2.0, 3.0), span("C", 3.0, 4.9) }, 5, hello,
            { std::nullopt,
                fallback({ span("A", 0.0, 2.0), span("B", 2.0, 3.0), span("C", 3.0, 4.9) },
                    Reason::ambiguousDominantSpeaker) },
            {} },
        { "1.00-1.30 and 1.34-1.70 merge to 0.70 s: too little kept audio",
            { span("A", 1.34, 1.70), span("A", 1.00, 1.30), span("B", 2.0, 2.1, true) }, 3, hello,
            { std::nullopt,
                DiarizationSummary { { span("A", 1.00, 1.30, true), span("A", 1.34, 1.70, true), span("B", 2.0, 2.1) },
                    { { 1.00, 1.70 } }, QStringLiteral("A"), (1.30 - 1.00) + (1.70 - 1.34), 1.70 - 1.00, true,
                    Reason::insufficientKeptAudio } },
            {} },
        { "exactly 0.75 s proceeds and the text comes back trimmed", { span("A", 0.0, 0.75), span("B", 1.0, 1.2) }, 2,
            QStringLiteral("  hello there\n"),
            { QStringLiteral("hello there"),
                DiarizationSummary { { span("A", 0.0, 0.75, true), span("B", 1.0, 1.2) }, { { 0.0, 0.75 } },
                    QStringLiteral("A"), 0.75, 0.75, false, std::nullopt } },
            { 12000 } },
        { "spans after the last sample: nothing to cut", { span("A", 5.0, 6.0), span("B", 6.5, 6.6) }, 1, hello,
            { std::nullopt,
                DiarizationSummary { { span("A", 5.0, 6.0, true), span("B", 6.5, 6.6) }, { { 5.0, 6.0 } },
                    QStringLiteral("A"), 1.0, 1.0, true, Reason::filteredAudioExtractionFailed } },
            {} },
        { "a span reaching past the end is cut at the end", { span("A", 0.5, 9.0), span("B", 0.0, 0.1) }, 1, hello,
            { hello,
                DiarizationSummary { { span("B", 0.0, 0.1), span("A", 0.5, 9.0, true) }, { { 0.5, 9.0 } },
                    QStringLiteral("A"), 8.5, 8.5, false, std::nullopt } },
            { 8000 } },
        { "blank text: empty filtered transcription", { span("A", 0.0, 1.0), span("B", 1.0, 1.2) }, 2,
            QStringLiteral(" \n\t "), { std::nullopt, emptyTranscription }, { 16000 } },
        { "no text at all: empty filtered transcription", { span("A", 0.0, 1.0), span("B", 1.0, 1.2) }, 2, std::nullopt,
            { std::nullopt, emptyTranscription }, { 16000 } },
        { "spans with a time that is not finite are dropped first",
            { span("A", 0.0, 1.0), span("B", 3.0, 3.5), span("B", 4.0, infinity), span("A", 1.5, 2.5),
                span("B", nan, 1.0) },
            5, hello,
            { hello,
                DiarizationSummary { { span("A", 0.0, 1.0, true), span("A", 1.5, 2.5, true), span("B", 3.0, 3.5) },
                    { { 0.0, 1.0 }, { 1.5, 2.5 } }, QStringLiteral("A"), 2.0, 2.0, false, std::nullopt } },
            { 32000 } },
    };
    for (const FinalizeRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A new fake and session for each row, so that the sample counts start empty.
        FakeTranscription fake;
        fake.answers = { row.transcription };
        const auto session = makeSession(fake, row.recordedSeconds);
        EXPECT_EQ(awaitResult(session->finalize(row.spans)), row.expected);
        EXPECT_EQ(fake.sampleCounts, row.expectedSampleCounts);
    }
}

// A's two turns stay apart because B speaks between them. The scripted answers land on the right
// turns only if the calls are made in order of time. Confidence is 1 because the speaker's spans
// cover the whole segment.
TEST(ToolkitSpeechSession, TaggingGivesOneSegmentPerSpeakerTurn)
{
    FakeTranscription fake;
    fake.answers = { QStringLiteral(" one "), QStringLiteral("two"), QStringLiteral("three\n") };
    const auto session = makeSession(fake, 3);
    const auto transcript
        = awaitResult(session->speakerTaggedTranscript({ span("A", 0, 1), span("B", 1, 2), span("A", 2, 3) }));
    ASSERT_TRUE(transcript.has_value());
    const SpeakerTaggedTranscript expected { {
        { QStringLiteral("A"), 0, 1, QStringLiteral("one"),
            SpeakerTaggedTranscript::Attribution(QStringLiteral("A"), {}, {}, 1, 1, Source::diarization) },
        { QStringLiteral("B"), 1, 2, QStringLiteral("two"),
            SpeakerTaggedTranscript::Attribution(QStringLiteral("B"), {}, {}, 1, 1, Source::diarization) },
        { QStringLiteral("A"), 2, 3, QStringLiteral("three"),
            SpeakerTaggedTranscript::Attribution(QStringLiteral("A"), {}, {}, 1, 1, Source::diarization) },
    } };
    EXPECT_EQ(*transcript, expected);
    EXPECT_EQ(fake.sampleCounts, (QList<qsizetype> { 16000, 16000, 16000 }));
}

// The gap from 1.00 to 1.03 is under 0.05 s, so one segment runs from 0 to 2 with the gap inside
// it. Only the spans count as evidence, 1 + 0.97 = 1.97 s, and the confidence is their share of
// the segment, 1.97 / 2 = 0.985.
TEST(ToolkitSpeechSession, TaggingBridgesShortGapsOfOneSpeakerWithLowerConfidence)
{
    FakeTranscription fake;
    fake.answers = { QStringLiteral("all of it") };
    const auto session = makeSession(fake, 2);
    const auto transcript = awaitResult(session->speakerTaggedTranscript({ span("A", 0, 1), span("A", 1.03, 2) }));
    ASSERT_TRUE(transcript.has_value());
    ASSERT_EQ(transcript->segments.size(), 1);
    const SpeakerTaggedTranscript::Segment& segment = transcript->segments[0];
    EXPECT_EQ(segment,
        SpeakerTaggedTranscript::Segment(QStringLiteral("A"), 0, 2, QStringLiteral("all of it"),
            SpeakerTaggedTranscript::Attribution(QStringLiteral("A"), {}, {}, 0.985, 1.97, Source::diarization)));
    // 2 - 1.03 has no exact binary value, hence the tolerance.
    EXPECT_NEAR(segment.attribution.evidenceDuration, 1.97, 1e-9);
    EXPECT_NEAR(segment.attribution.confidence, 0.985, 1e-9);
}

TEST(ToolkitSpeechSession, TaggingLeavesOutEmptyTurnsAndGivesNoneWhenAllAreEmpty)
{
    FakeTranscription fake;
    fake.answers = { QStringLiteral("first"), QStringLiteral("  "), QStringLiteral("third") };
    const auto session = makeSession(fake, 3);
    // The last span has no length and lies inside A's second turn. It neither becomes a turn nor
    // splits that one: the whole list leads to three calls, as counted below.
    const QList<Span> spans { span("A", 0, 1), span("B", 1, 2), span("A", 2, 3), span("B", 2.5, 2.5) };
    const auto transcript = awaitResult(session->speakerTaggedTranscript(spans));
    ASSERT_TRUE(transcript.has_value());
    ASSERT_EQ(transcript->segments.size(), 2);
    EXPECT_EQ(transcript->segments[0].text, QStringLiteral("first"));
    EXPECT_EQ(transcript->segments[1].text, QStringLiteral("third"));
    // The blank answer drops only its own turn; the third text stays with the turn that begins at
    // 2 s.
    EXPECT_EQ(transcript->segments[1].startTime, 2.0);

    FakeTranscription silent;
    silent.answers = { QStringLiteral("\n") };
    const auto quiet = makeSession(silent, 3);
    EXPECT_EQ(awaitResult(quiet->speakerTaggedTranscript(spans)), std::nullopt);
    EXPECT_EQ(silent.sampleCounts.size(), 3);
    EXPECT_EQ(awaitResult(quiet->speakerTaggedTranscript({})), std::nullopt);
}

TEST(ToolkitSpeechSession, TaggingSeesAudioAppendedAfterFinalize)
{
    FakeTranscription fake;
    fake.answers = { QStringLiteral("later words") };
    const auto session = makeSession(fake, 1);
    const QList<Span> spans { span("A", 1.2, 1.8) };
    // A is the only speaker, so this decides without a transcription. It must not fix the audio at
    // its present length either.
    awaitResult(session->finalize(spans));
    // An empty chunk adds nothing: the audio still ends at 1 s, before the span begins, so the
    // next request gives no text and makes no call.
    session->appendAudioChunk({});
    EXPECT_EQ(awaitResult(session->speakerTaggedTranscript(spans)), std::nullopt);
    session->appendAudioChunk(std::vector<float>(sampleRate, 0.5f));
    const auto transcript = awaitResult(session->speakerTaggedTranscript(spans));
    ASSERT_TRUE(transcript.has_value());
    EXPECT_EQ(transcript->segments[0].text, QStringLiteral("later words"));
    // One entry for three requests: 1.2-1.8 s is 0.6 * 16000 = 9600 samples, there to be cut only
    // once the second chunk has made the audio 2 s long.
    EXPECT_EQ(fake.sampleCounts, (QList<qsizetype> { 9600 }));
}

TEST(ToolkitSpeechSession, ExtractionWhileAppendingOnAnotherThreadSeesWholeChunks)
{
    constexpr std::size_t chunkSize = 1600;
    constexpr int chunkCount = 300;
    std::atomic<int> badCuts = 0;
    std::atomic<int> cuts = 0;
    auto session
        = std::make_unique<ToolkitSpeechSession>(sampleRate, 0.5, 1.25, 0.75, 0.05, [&](std::vector<float> samples) {
              // every chunk holds its own index in every sample, and the chunks come in order
              bool whole = samples.size() % chunkSize == 0;
              for (std::size_t index = 0; whole && index < samples.size(); ++index) {
                  // The integer division gives the chunk a sample belongs to: indexes 3200 to 4799
                  // have to hold 2. A cut that caught a chunk half appended would fail here or in
                  // the length check.
                  whole = samples[index] == float(index / chunkSize);
              }
              badCuts += whole ? 0 : 1;
              cuts += 1;
              return QtFuture::makeReadyFuture(std::optional<QString>(QStringLiteral("x")));
          });
    std::thread appender([&] {
        for (int chunk = 0; chunk < chunkCount; ++chunk) {
            session->appendAudioChunk(std::vector<float>(chunkSize, float(chunk)));
        }
    });
    // Counts cuts rather than passes, as a pass before the first chunk may find nothing to
    // transcribe.
    while (cuts < 50) {
        // The span reaches far past the 300 * 1600 / 16000 = 30 s that are recorded in the end, so
        // a cut takes whatever is there at that moment.
        awaitResult(session->speakerTaggedTranscript({ span("A", 0, 1000) }));
    }
    // Joined before the size is read, so that all 480000 samples are in, and before the session
    // that the thread uses by reference is destroyed.
    appender.join();
    EXPECT_EQ(badCuts, 0);
    EXPECT_EQ(session->recordedAudio().size(), qsizetype(chunkSize) * chunkCount);
}

TEST(ToolkitSpeechSession, TranscriptionsRunOneAtATimeOffTheCallingThread)
{
    std::atomic<int> running = 0;
    std::atomic<int> mostAtOnce = 0;
    std::atomic<bool> onCallingThread = false;
    const auto callingThread = std::this_thread::get_id();
    ToolkitSpeechSession session(sampleRate, 0.5, 1.25, 0.75, 0.05, [&](std::vector<float>) {
        // Once true it stays true, so a single call on the test's thread is enough to fail the
        // test.
        onCallingThread = onCallingThread || std::this_thread::get_id() == callingThread;
        return QtConcurrent::run([&] {
            mostAtOnce = std::max(mostAtOnce.load(), ++running);
            // Keeps a run going long enough for another one, started too early, to overlap it.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            --running;
            return std::optional<QString>(QStringLiteral("words"));
        });
    });
    session.appendAudioChunk(std::vector<float>(4 * sampleRate, 0.1f));
    const auto transcript = awaitResult(
        session.speakerTaggedTranscript({ span("A", 0, 1), span("B", 1, 2), span("A", 2, 3), span("B", 3, 4) }));
    ASSERT_TRUE(transcript.has_value());
    EXPECT_EQ(transcript->segments.size(), 4);
    EXPECT_EQ(mostAtOnce, 1);
    EXPECT_FALSE(onCallingThread);
}
