/*
 * Checks how a sliding-window session drives a streaming handle and picks its final text.
 * FakeStream supplies a handle whose operations are written to one list, so a test can compare the
 * exact order of start, append, finish, cancel and cleanup. The session calls the handle factory
 * away from the test's thread, which is why the fake guards its state with a mutex and the tests
 * wait for results before reading the list. The last test swaps in the Parakeet handle, which gets
 * streaming behaviour from repeated batch passes. A stream is declared before its session in each
 * test, because the handle's functions point back to it.
 */
#include "Transcription/SlidingWindowRecordingTranscriptionSession.h"

#include "support/EventLoop.h"
#include "support/FakeSpeechEngines.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

// A streaming recognizer whose start can be held back; records every operation in order.
struct FakeStream {
    // Guards the fields below once a session exists, since the session's work and the test touch
    // them from different threads.
    std::mutex mutex;
    std::condition_variable changed;
    // To hold the start back, a test must clear this before it makes the session; otherwise the
    // factory may already have passed the wait.
    bool startAllowed = true;
    bool startFails = false;
    std::expected<QString, QString> finalText = QStringLiteral(" hello word ");
    QStringList calls;

    void allowStart()
    {
        std::lock_guard lock(mutex);
        startAllowed = true;
        changed.notify_all();
    }
    void note(const QString& call)
    {
        std::lock_guard lock(mutex);
        calls << call;
    }
    QStringList callsSoFar()
    {
        std::lock_guard lock(mutex);
        return calls;
    }

    SlidingWindowRecordingTranscriptionSession::HandleFactory factory()
    {
        // The functions capture this, so the FakeStream must outlive the session that holds the
        // handle.
        return [this]() -> std::expected<StreamingRecordingHandle, QString> {
            {
                std::unique_lock lock(mutex);
                // The wait checks startAllowed before sleeping, so an allowStart that comes first
                // is not missed.
                changed.wait(lock, [this] { return startAllowed; });
                // A failed start returns before "start" is noted, so the list of calls stays empty
                // in that case.
                if (startFails) {
                    return std::unexpected(QStringLiteral("no recognizer"));
                }
            }
            // note takes the mutex itself and std::mutex is not recursive, so the inner block has
            // to release its lock first.
            note(QStringLiteral("start"));
            StreamingRecordingHandle handle;
            handle.appendAudioChunk
                = [this](const std::vector<float>& samples) { note(QStringLiteral("append %1").arg(samples.size())); };
            handle.finishTranscription = [this] {
                // Noted before the lock below is taken, for the same reason: note would otherwise
                // block on a mutex its own thread holds.
                note(QStringLiteral("finish"));
                std::lock_guard lock(mutex);
                return finalText;
            };
            handle.cancel = [this] { note(QStringLiteral("cancel")); };
            handle.cleanup = [this] { note(QStringLiteral("cleanup")); };
            return handle;
        };
    }
};

} // namespace

TEST(SlidingWindowRecordingTranscriptionSession, ChunksWaitForTheRecognizerAndArriveInOrder)
{
    FakeStream stream;
    // The factory now blocks until allowStart, so the session has to keep the chunks itself in the
    // meantime. Making the session must not run the factory on this thread, or the test would
    // never reach allowStart.
    stream.startAllowed = false;
    auto session = SlidingWindowRecordingTranscriptionSession::make({}, stream.factory());
    // The sizes 1, 2 and 3 serve as labels: they show up in the recorded calls and reveal a lost
    // or swapped chunk.
    session->appendAudioChunk(std::vector<float>(1, 0.f));
    session->appendAudioChunk({});
    session->appendAudioChunk(std::vector<float>(2, 0.f));
    session->appendAudioChunk(std::vector<float>(3, 0.f));
    stream.allowStart();
    // without a full-buffer transcription the streamed text is the answer and batch may follow
    EXPECT_TRUE(session->allowsBatchFallback());
    EXPECT_TRUE(session->supportsConcurrentFinalization());
    EXPECT_EQ(awaitResult(session->finishTranscription()), QStringLiteral("hello word"));
    // There is no "append 0", so the empty chunk was dropped, and cleanup comes once, after the
    // finish.
    EXPECT_EQ(stream.callsSoFar(), (QStringList { "start", "append 1", "append 2", "append 3", "finish", "cleanup" }));
}

TEST(SlidingWindowRecordingTranscriptionSession, TheFullBufferTextDecides)
{
    struct Case {
        std::optional<QString> fullBuffer;
        std::expected<QString, QString> streamed;
        std::optional<QString> expected;
    };
    // The full-buffer text wins over a differing streamed text and is trimmed. When it is missing
    // or blank the answer is none, not the streamed "hello word". When only the streamed finish
    // fails, the full-buffer text still stands.
    const Case cases[] = {
        { QStringLiteral(" hello world "), QStringLiteral("hello word"), QStringLiteral("hello world") },
        { std::nullopt, QStringLiteral("hello word"), std::nullopt },
        { QStringLiteral("  \n"), QStringLiteral("hello word"), std::nullopt },
        { QStringLiteral("kept"), std::unexpected(QStringLiteral("finish failed")), QStringLiteral("kept") },
    };
    for (const auto& testCase : cases) {
        FakeStream stream;
        stream.finalText = testCase.streamed;
        // Filled by reference from the session's work, so it is read only after awaitResult.
        std::vector<size_t> fullBufferSizes;
        auto session = SlidingWindowRecordingTranscriptionSession::make(
            [&](const std::vector<float>& samples) {
                fullBufferSizes.push_back(samples.size());
                return testCase.fullBuffer;
            },
            stream.factory());
        EXPECT_FALSE(session->allowsBatchFallback());
        session->appendAudioChunk(std::vector<float>(5, 0.f));
        session->appendAudioChunk(std::vector<float>(7, 0.f));
        EXPECT_EQ(awaitResult(session->finishTranscription()), testCase.expected);
        // The chunks of 5 and 7 samples arrive as one buffer of 12, in a single call.
        EXPECT_EQ(fullBufferSizes, std::vector<size_t> { 12 });
    }
}

TEST(SlidingWindowRecordingTranscriptionSession, ARecognizerThatFailsToStartGivesNone)
{
    FakeStream stream;
    stream.startFails = true;
    bool fullBufferRan = false;
    auto session = SlidingWindowRecordingTranscriptionSession::make(
        [&](const std::vector<float>&) {
            fullBufferRan = true;
            return std::optional<QString>(QStringLiteral("text"));
        },
        stream.factory());
    session->appendAudioChunk(std::vector<float>(5, 0.f));
    EXPECT_FALSE(awaitResult(session->finishTranscription()));
    // A failed start decides the answer alone: the full-buffer function could have given a text
    // but must not be asked.
    EXPECT_FALSE(fullBufferRan);
    session->cancel();
    // No handle ever existed, so neither finishing nor the later cancel has anything to cancel or
    // clean up.
    EXPECT_TRUE(stream.callsSoFar().isEmpty());
}

TEST(SlidingWindowRecordingTranscriptionSession, CancelCleansUpOnceAndFinishAfterItAnswersNone)
{
    FakeStream stream;
    auto session = SlidingWindowRecordingTranscriptionSession::make({}, stream.factory());
    session->appendAudioChunk(std::vector<float>(4, 0.f));
    session->cancel();
    session->cancel();
    auto finish = session->finishTranscription();
    // Checked without running the event loop: after a cancel the returned future must already be
    // finished.
    EXPECT_TRUE(finish.isFinished());
    EXPECT_FALSE(finish.result());
    session->appendAudioChunk(std::vector<float>(9, 0.f));
    // Cleanup may happen after cancel has returned, so the test waits for it before destroying the
    // session.
    ASSERT_TRUE(spinUntil([&] { return stream.callsSoFar().contains("cleanup"); }));
    session.reset();
    // Compared after the reset, so a second cleanup from the destructor would show, as would the
    // second cancel or the late chunk of 9 samples.
    EXPECT_EQ(stream.callsSoFar(), (QStringList { "start", "append 4", "cancel", "cleanup" }));
}

TEST(SlidingWindowRecordingTranscriptionSession, CancelDuringAFinishLeadsToOneCleanup)
{
    FakeStream stream;
    auto session = SlidingWindowRecordingTranscriptionSession::make({}, stream.factory());
    session->appendAudioChunk(std::vector<float>(4, 0.f));
    auto finish = session->finishTranscription();
    session->cancel();
    // The answer is not checked, because only the number of finish and cleanup calls is fixed when
    // a cancel meets a running finish.
    awaitResult(finish);
    session.reset();
    EXPECT_EQ(stream.callsSoFar().count("cleanup"), 1);
    EXPECT_EQ(stream.callsSoFar().count("finish"), 1);
}

TEST(SlidingWindowRecordingTranscriptionSession, TheParakeetHandleEmulatesStreamingWithBatchPasses)
{
    struct Parakeet : FakeParakeetRecognizer {
        // One text for each pass. The lists must match the number of passes the audio below
        // causes, since every pass takes a text off the front.
        std::deque<QString> texts { QStringLiteral(" we should meet at "), QStringLiteral("Meet at the office") };
        std::expected<QString, QString> transcribe(const std::vector<float>& samples) override
        {
            // The base call is made for its bookkeeping, which fills the sampleCounts read at the
            // end; its own answer is dropped.
            FakeParakeetRecognizer::transcribe(samples);
            std::lock_guard lock(mutex);
            auto next = texts.front();
            texts.pop_front();
            return next;
        }
    };
    auto parakeet = std::make_shared<Parakeet>();
    SlidingWindowStreamingConfig config;
    config.chunkSeconds = 0.01; // a pass every 160 samples
    config.leftContextSeconds = 0.0025; // 40 samples before it
    auto session = SlidingWindowRecordingTranscriptionSession::make(
        {}, SlidingWindowRecordingTranscriptionSession::parakeetHandleFactory(parakeet, config));
    // The first 100 samples are too few for a pass. The second chunk makes 200, which is past 160
    // and starts one; the third leaves 100 for the finish, and 40 of context make that last pass
    // 140.
    for (int i = 0; i < 3; ++i) {
        session->appendAudioChunk(std::vector<float>(100, 0.f));
    }
    // Both passes contain "meet at". The overlap is joined once although the second text starts
    // with a capital letter, and the earlier spelling is kept.
    EXPECT_EQ(awaitResult(session->finishTranscription()), QStringLiteral("we should meet at the office"));
    std::lock_guard lock(parakeet->mutex);
    // a pass once 160 new samples came (200 so far), then the rest with 40 samples of context
    EXPECT_EQ(parakeet->sampleCounts, (std::vector<size_t> { 200, 140 }));
}
