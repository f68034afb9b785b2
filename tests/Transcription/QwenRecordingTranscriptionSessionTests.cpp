/*
 * Drives the session against a fake streaming recognizer that answers from a script and records
 * its calls. Appended chunks reach the recognizer as adds whose partial texts are remembered, and
 * finishing asks it for a final text, with the latest partial as the fallback. Cancelling takes
 * another path: the recognizer is reset and a later finish answers none without asking it. The
 * recorded calls show which path was taken and in what order.
 */
#include "Transcription/QwenRecordingTranscriptionSession.h"

#include "support/EventLoop.h"
#include "support/FakeSpeechEngines.h"

#include <gtest/gtest.h>

TEST(QwenRecordingTranscriptionSession, KeepsTheLatestNonEmptyPartialText)
{
    auto recognizer = std::make_shared<FakeQwen3StreamingRecognizer>();
    // Five answers for the five chunks below: a text, a blank one, none, an error and a last text.
    // The ones in the middle must not stop the session, and "hello there" replaces "hello".
    recognizer->partials = { std::optional<QString>(QStringLiteral(" hello ")),
        std::optional<QString>(QStringLiteral("  ")), std::optional<QString>(),
        std::unexpected(QStringLiteral("failed")), std::optional<QString>(QStringLiteral("hello there")) };
    // final texts: empty, failing → the latest partial text
    for (const std::expected<QString, QString>& finalText : { std::expected<QString, QString>(QString()),
             std::expected<QString, QString>(std::unexpected(QStringLiteral("x"))) }) {
        auto copy = std::make_shared<FakeQwen3StreamingRecognizer>();
        copy->partials = recognizer->partials;
        copy->finalText = finalText;
        QwenRecordingTranscriptionSession session(copy);
        EXPECT_FALSE(session.allowsBatchFallback());
        EXPECT_FALSE(session.supportsConcurrentFinalization());
        for (int i = 1; i <= 5; ++i) {
            // Chunk i holds i samples, so the recorded "add 3" can only be the third chunk, and a
            // lost or swapped chunk shows in the call list.
            session.appendAudioChunk(std::vector<float>(i, 0.f));
        }
        EXPECT_EQ(awaitResult(session.finishTranscription()), QStringLiteral("hello there"));
        EXPECT_EQ(copy->callsSoFar(), (QStringList { "add 1", "add 2", "add 3", "add 4", "add 5", "finish" }));
    }
}

TEST(QwenRecordingTranscriptionSession, TheFinalTextWins)
{
    auto recognizer = std::make_shared<FakeQwen3StreamingRecognizer>();
    recognizer->partials = { std::optional<QString>(QStringLiteral("partial")) };
    recognizer->finalText = QStringLiteral(" final text\n");
    QwenRecordingTranscriptionSession session(recognizer);
    session.appendAudioChunk(std::vector<float>(3, 0.f));
    // A non-empty final text beats the partial one and comes back trimmed: " final text\n" gives
    // "final text".
    EXPECT_EQ(awaitResult(session.finishTranscription()), QStringLiteral("final text"));
}

TEST(QwenRecordingTranscriptionSession, WithoutChunksTheRecognizerIsAskedToFinishAtOnce)
{
    auto recognizer = std::make_shared<FakeQwen3StreamingRecognizer>();
    QwenRecordingTranscriptionSession session(recognizer);
    EXPECT_FALSE(awaitResult(session.finishTranscription()));
    EXPECT_EQ(recognizer->callsSoFar(), QStringList { "finish" });
}

TEST(QwenRecordingTranscriptionSession, CancelResetsAfterQueuedChunksAndFinishThenAnswersNone)
{
    auto idle = std::make_shared<FakeQwen3StreamingRecognizer>();
    {
        QwenRecordingTranscriptionSession session(idle);
        // The calls are read after the scope closes, so a reset made while the session is
        // destroyed would be noticed too.
        session.cancel();
    }
    // no chunk ever appended: no reset
    EXPECT_TRUE(idle->callsSoFar().isEmpty());

    auto recognizer = std::make_shared<FakeQwen3StreamingRecognizer>();
    recognizer->finalText = QStringLiteral("never");
    QwenRecordingTranscriptionSession session(recognizer);
    session.appendAudioChunk(std::vector<float>(2, 0.f));
    session.cancel();
    session.cancel();
    auto finish = session.finishTranscription();
    // The answer is there at once, while the reset may still be waiting behind the queued chunk,
    // so the reset is waited for separately. The second cancel must not add another one.
    EXPECT_TRUE(finish.isFinished());
    EXPECT_FALSE(finish.result());
    ASSERT_TRUE(spinUntil([&] { return recognizer->callsSoFar().contains("reset"); }));
    EXPECT_EQ(recognizer->callsSoFar().count("reset"), 1);
    EXPECT_FALSE(recognizer->callsSoFar().contains("finish"));
}
