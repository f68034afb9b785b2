/*
 * Checks a session that cuts a running recording into windows of a fixed length, starts one every
 * given number of samples, and hands each to a transcription callback that answers through a
 * future. finishTranscription() sends off what is left, waits for the open answers and joins the
 * texts in recording order, without words that two neighbouring windows both heard. WindowLog
 * leaves each answer to the test, so the order of completion can be chosen; scripted() answers at
 * once.
 */
#include "Transcription/ChunkedRecordingTranscriptionSession.h"

#include "support/EventLoop.h"

#include <QPromise>

#include <gtest/gtest.h>

#include <mutex>

namespace {

// Windows as the session hands them out; each answers when the test resolves it.
struct WindowLog {
    struct Window {
        std::vector<float> samples;
        std::shared_ptr<QPromise<std::optional<QString>>> promise;
    };
    std::mutex mutex;
    std::vector<Window> windows;

    ChunkedRecordingTranscriptionSession::TranscribeChunk transcriber()
    {
        // The callback holds a bare pointer to this log, so the log must outlive the session; the
        // tests declare it first for that reason.
        return [this](std::vector<float> window) {
            auto promise = std::make_shared<QPromise<std::optional<QString>>>();
            promise->start();
            std::lock_guard lock(mutex);
            windows.push_back({ std::move(window), promise });
            return promise->future();
        };
    }
    void resolve(size_t index, std::optional<QString> text)
    {
        // The promise is copied out under the lock and completed outside it. Finishing a future
        // can run code attached to it, and if that asked for another window while the lock was
        // held, the transcriber would block on the same mutex.
        std::shared_ptr<QPromise<std::optional<QString>>> promise;
        {
            std::lock_guard lock(mutex);
            promise = windows.at(index).promise;
        }
        promise->addResult(text);
        promise->finish();
    }
    size_t count()
    {
        std::lock_guard lock(mutex);
        return windows.size();
    }
};

// Window texts from a fixed script, answered at once.
ChunkedRecordingTranscriptionSession::TranscribeChunk scripted(std::vector<std::optional<QString>> texts)
{
    // Shared because the callback may be copied: all copies then draw from one position in the
    // script, and an atomic could not be copied itself.
    auto next = std::make_shared<std::atomic<size_t>>(0);
    return [texts, next](std::vector<float>) {
        const size_t index = next->fetch_add(1);
        return QtFuture::makeReadyFuture(index < texts.size() ? texts[index] : std::optional<QString>());
    };
}

// Each sample holds its own position in the recording, so the first and last values of a window
// show where it was cut. A float holds whole numbers of this size exactly.
std::vector<float> ramp(size_t count, size_t start = 0)
{
    std::vector<float> samples(count);
    for (size_t i = 0; i < count; ++i) {
        samples[i] = float(start + i);
    }
    return samples;
}

} // namespace

TEST(ChunkedRecordingTranscriptionSession, CutsOverlappingWindowsAndTheRemainder)
{
    WindowLog log;
    auto session = ChunkedRecordingTranscriptionSession::make(17920, 8960, log.transcriber());
    EXPECT_TRUE(session->allowsBatchFallback());
    EXPECT_FALSE(session->supportsConcurrentFinalization());
    for (size_t start = 0; start + 320 <= 40000; start += 320) {
        session->appendAudioChunk(ramp(320, start));
    }
    // 125 chunks of 320 make 40000 samples. Windows of 17920 start every 8960: the third ends at
    // 35840, while a fourth from 26880 would need 44800. That one is left for the finish, with
    // 40000 - 26880 = 13120 samples.
    ASSERT_EQ(log.count(), 3u);
    const size_t starts[] = { 0, 8960, 17920 };
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(log.windows[i].samples.size(), 17920u);
        EXPECT_EQ(log.windows[i].samples.front(), float(starts[i]));
        EXPECT_EQ(log.windows[i].samples.back(), float(starts[i] + 17919));
    }
    auto finish = session->finishTranscription();
    ASSERT_EQ(log.count(), 4u);
    EXPECT_EQ(log.windows[3].samples.size(), 13120u);
    EXPECT_EQ(log.windows[3].samples.front(), float(26880));
    for (size_t i = 0; i < 4; ++i) {
        log.resolve(i, QStringLiteral("w%1").arg(i));
    }
    EXPECT_EQ(awaitResult(finish), QStringLiteral("w0 w1 w2 w3"));
}

TEST(ChunkedRecordingTranscriptionSession, JoinsWindowsInRecordingOrderWhateverTheCompletionOrder)
{
    WindowLog log;
    auto session = ChunkedRecordingTranscriptionSession::make(100, 100, log.transcriber());
    session->appendAudioChunk(ramp(300));
    // 300 is a whole number of windows, so the finish below must not add an empty fourth one,
    // which the test would leave unanswered.
    ASSERT_EQ(log.count(), 3u);
    log.resolve(1, QStringLiteral("second"));
    log.resolve(0, QStringLiteral(" first "));
    auto finish = session->finishTranscription();
    EXPECT_FALSE(finish.isFinished());
    log.resolve(2, QStringLiteral("third"));
    EXPECT_EQ(awaitResult(finish), QStringLiteral("first second third"));
}

TEST(ChunkedRecordingTranscriptionSession, AShortRecordingIsOneWindowAtFinish)
{
    WindowLog log;
    auto session = ChunkedRecordingTranscriptionSession::make(17920, 8960, log.transcriber());
    session->appendAudioChunk(ramp(5000));
    session->appendAudioChunk({});
    EXPECT_EQ(log.count(), 0u);
    auto finish = session->finishTranscription();
    ASSERT_EQ(log.count(), 1u);
    EXPECT_EQ(log.windows[0].samples.size(), 5000u);
    log.resolve(0, QStringLiteral("  short one \n"));
    EXPECT_EQ(awaitResult(finish), QStringLiteral("short one"));
}

TEST(ChunkedRecordingTranscriptionSession, RemovesWordsTwoWindowsBothHeard)
{
    struct Case {
        const char* previous;
        const char* current;
        const char* expected;
    };
    // The longest run of words that ends the previous text and begins the current one is removed,
    // whatever its letter case. Punctuation belongs to the word, so `office,` does not match
    // `office`. At most eight words are tried: with nine shared, the last eight `b` to `i` are
    // held against the first eight `a` to `h`, nothing matches and the text stays whole. Without a
    // match even the spacing is kept.
    const Case cases[] = {
        { "", "Hello there", "Hello there" },
        { "we should meet at the office", "At the office tomorrow morning", "tomorrow morning" },
        { "see you at the office,", "office tomorrow", "office tomorrow" },
        { "one two three", "one two three", "" },
        { "a b c d e f g h i", "a b c d e f g h i j", "a b c d e f g h i j" },
        { "x a b c d e f g h", "a b c d e f g h tail", "tail" },
        { "nothing shared", "  keep   spacing ", "  keep   spacing " },
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(ChunkedRecordingTranscriptionSession::deduplicateOverlap(
                      QString::fromUtf8(testCase.previous), QString::fromUtf8(testCase.current)),
            QString::fromUtf8(testCase.expected))
            << testCase.previous << " | " << testCase.current;
    }
}

TEST(ChunkedRecordingTranscriptionSession, EmptyAndRepeatedWindowsAddNothing)
{
    // Five windows of 10. The second and third add nothing, the fourth is all overlap, and the
    // fifth loses `Meet`, so here a single shared word is enough. The empty windows in between do
    // not make the session forget what it compares with.
    auto session = ChunkedRecordingTranscriptionSession::make(10, 10,
        scripted({ QStringLiteral("we should meet"), std::nullopt, QStringLiteral("  "), QStringLiteral("should meet"),
            QStringLiteral("Meet at noon") }));
    session->appendAudioChunk(ramp(50));
    EXPECT_EQ(awaitResult(session->finishTranscription()), QStringLiteral("we should meet at noon"));
}

TEST(ChunkedRecordingTranscriptionSession, EveryWindowEmptyGivesNone)
{
    // A window beyond the script is answered with none as well, so the outcome does not depend on
    // the number of windows. The result is no text at all, which callers can tell from an empty
    // one.
    auto session = ChunkedRecordingTranscriptionSession::make(
        10, 5, scripted({ std::nullopt, QStringLiteral(" "), std::nullopt }));
    session->appendAudioChunk(ramp(20));
    EXPECT_FALSE(awaitResult(session->finishTranscription()));
}

TEST(ChunkedRecordingTranscriptionSession, CancelDropsRunningWindowsAndLaterChunks)
{
    WindowLog log;
    auto session = ChunkedRecordingTranscriptionSession::make(100, 100, log.transcriber());
    session->appendAudioChunk(ramp(100));
    ASSERT_EQ(log.count(), 1u);
    session->cancel();
    // Enough for five more windows, so an unchanged count shows that the chunk was dropped.
    session->appendAudioChunk(ramp(500));
    EXPECT_EQ(log.count(), 1u);
    auto finish = session->finishTranscription();
    // waits for the running window, then answers none
    EXPECT_FALSE(finish.isFinished());
    log.resolve(0, QStringLiteral("dropped"));
    EXPECT_FALSE(awaitResult(finish));
}

TEST(ChunkedRecordingTranscriptionSession, ChunksAfterFinishBeganAreIgnoredAndASecondFinishAnswersAgain)
{
    auto session = ChunkedRecordingTranscriptionSession::make(
        10, 10, scripted({ QStringLiteral("one"), QStringLiteral("two") }));
    // 10 of the 15 samples go out as a window at once; the other 5 wait for the finish and become
    // the second.
    session->appendAudioChunk(ramp(15));
    auto finish = session->finishTranscription();
    session->appendAudioChunk(ramp(50));
    EXPECT_EQ(awaitResult(finish), QStringLiteral("one two"));
    EXPECT_EQ(awaitResult(session->finishTranscription()), QStringLiteral("one two"));
}
