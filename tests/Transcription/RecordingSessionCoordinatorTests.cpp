/*
 * Feeds a coordinator numbered chunks and checks how it shares them between a speech session and a
 * diarizer. Appending hands audio to the session at once, while a slow diarizer works through its
 * chunks behind it. Finishing waits for that backlog, then takes the spans, cleans up and joins
 * the transcript with a speaker summary. Other cases build the coordinator from bare handlers,
 * with and without one for finishing.
 */
#include "Transcription/RecordingSessionCoordinator.h"

#include "Transcription/ToolkitSpeechSession.h"
#include "support/EventLoop.h"

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

namespace {

using Span = DiarizationSummary::Span;

// A diarizer that takes its time over every chunk (or waits for the test's gate) and records the
// chunks in the order it got them.
struct SlowDiarizer {
    // Guards the gate and the recorded samples; the span handler of the first test takes it as
    // well.
    std::mutex mutex;
    std::condition_variable opened;
    bool gateOpen = true;
    QList<float> firstSamples;
    std::atomic<bool> spansTaken = false;
    bool sawAllBeforeSpans = false;
    std::atomic<bool> cleanedUp = false;

    void process(const std::vector<float>& chunk)
    {
        std::unique_lock lock(mutex);
        // Waiting releases the mutex, so setGateOpen() can take it and open the gate while a chunk
        // is held here.
        opened.wait(lock, [this] { return gateOpen; });
        // 100 chunks at 300 microseconds need at least 30 ms, which gives the appending loop time
        // to run ahead and build up a backlog.
        QThread::usleep(300);
        // The tests fill each chunk with its own index, so the first sample tells which chunk this
        // is. A chunk must not be empty.
        firstSamples.append(chunk.front());
    }
    void setGateOpen(bool open)
    {
        std::lock_guard lock(mutex);
        gateOpen = open;
        opened.notify_all();
    }
};

// The transcriber ignores the audio and answers with a ready future. The spaces around the default
// text show trimming: " kept words " has to come out as "kept words".
std::shared_ptr<ToolkitSpeechSession> session(std::optional<QString> text = QStringLiteral(" kept words "))
{
    return std::make_shared<ToolkitSpeechSession>(
        16000, 0.5, 1.25, 0.75, 0.05, [text](std::vector<float>) { return QtFuture::makeReadyFuture(text); });
}

} // namespace

TEST(RecordingSessionCoordinator, EveryChunkReachesTheDiarizerInOrderBeforeTheSpansAreTaken)
{
    // Declared before the coordinator, so it outlives the coordinator whose handlers refer to it.
    SlowDiarizer diarizer;
    constexpr int chunks = 100;
    RecordingSessionCoordinator coordinator(
        session(), [&](const std::vector<float>& chunk) { diarizer.process(chunk); },
        [&] {
            std::lock_guard lock(diarizer.mutex);
            // True only if all 100 chunks were processed before the spans were asked for; taking
            // them early would find a smaller count.
            diarizer.sawAllBeforeSpans = diarizer.firstSamples.size() == chunks;
            diarizer.spansTaken = true;
            // Speaker 0 has 3.0 of speech against 0.5 for Speaker 1, and is the one expected as
            // the target.
            return QList<Span> { { QStringLiteral("Speaker 0"), 0.0, 3.0, false },
                { QStringLiteral("Speaker 1"), 3.0, 3.5, false } };
        },
        [&] { diarizer.cleanedUp = true; });
    for (int chunk = 0; chunk < chunks; ++chunk) {
        coordinator.appendAudioChunk(std::vector<float>(1600, float(chunk)));
    }
    const RecordingSessionCoordinatorResult result = awaitResult(coordinator.finishResult());
    EXPECT_TRUE(diarizer.sawAllBeforeSpans);
    EXPECT_TRUE(diarizer.cleanedUp);
    QList<float> expected;
    for (int chunk = 0; chunk < chunks; ++chunk) {
        expected.append(float(chunk));
    }
    EXPECT_EQ(diarizer.firstSamples, expected);
    EXPECT_EQ(result.filteredTranscript, QStringLiteral("kept words"));
    EXPECT_EQ(result.summary.targetSpeakerID, QStringLiteral("Speaker 0"));
    EXPECT_FALSE(result.summary.usedFallback);
    EXPECT_EQ(coordinator.filteredTranscript(), QStringLiteral("kept words"));
}

TEST(RecordingSessionCoordinator, AppendingNeverWaitsForABusyDiarizer)
{
    SlowDiarizer diarizer;
    // Shut before the first chunk is appended, so the diarizer cannot finish any chunk until the
    // test opens the gate.
    diarizer.setGateOpen(false);
    auto kept = session();
    RecordingSessionCoordinator coordinator(
        kept, [&](const std::vector<float>& chunk) { diarizer.process(chunk); }, [] { return QList<Span>(); }, [] {});
    QElapsedTimer timer;
    timer.start();
    for (int chunk = 0; chunk < 20; ++chunk) {
        coordinator.appendAudioChunk(std::vector<float>(1600, float(chunk)));
    }
    // every chunk is in the session although the diarizer holds the first one
    EXPECT_EQ(kept->recordedAudio().size(), 20 * 1600);
    EXPECT_LT(timer.elapsed(), 1000);
    auto finished = coordinator.finishResult();
    // With the gate shut the backlog cannot drain, so a finished future here would mean that
    // chunks were skipped. The gate has to be opened before the result is awaited, or the wait
    // could not succeed.
    EXPECT_FALSE(finished.isFinished());
    diarizer.setGateOpen(true);
    const auto result = awaitResult(finished);
    // The span handler returns an empty list, which must give the no-spans summary and not a
    // target speaker.
    EXPECT_EQ(result.summary, RecordingSessionCoordinator::noSpansSummary());
    EXPECT_EQ(diarizer.firstSamples.size(), 20);
}

TEST(RecordingSessionCoordinator, WithoutAFinishHandlerGivesTheFallbackSummary)
{
    std::size_t appended = 0;
    RecordingSessionCoordinator coordinator([&](const std::vector<float>& chunk) { appended += chunk.size(); });
    coordinator.appendAudioChunk(std::vector<float>(160, 0.f));
    // Checked straight after the append without any waiting, so with this constructor the handler
    // must have run before appendAudioChunk() returns.
    EXPECT_EQ(appended, 160u);
    const auto result = awaitResult(coordinator.finishResult());
    EXPECT_EQ(result.filteredTranscript, std::nullopt);
    EXPECT_EQ(result.summary,
        (DiarizationSummary {
            {}, {}, std::nullopt, 0, 0, true, DiarizationSummary::FallbackReason::noUsableSpeakerSpans }));
    EXPECT_EQ(coordinator.filteredTranscript(), std::nullopt);

    // Here the finish handler supplies the whole result. Its text must come through unchanged, and
    // filteredTranscript() must give the same text once the result has been awaited.
    RecordingSessionCoordinator scripted([](const std::vector<float>&) {},
        [] {
            return QtFuture::makeReadyFuture(
                RecordingSessionCoordinatorResult { QStringLiteral("text"), DiarizationSummary {} });
        });
    EXPECT_EQ(awaitResult(scripted.finishResult()).filteredTranscript, QStringLiteral("text"));
    EXPECT_EQ(scripted.filteredTranscript(), QStringLiteral("text"));
}
