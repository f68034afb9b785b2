// The rules every kind of live session keeps, run over each kind.
#include "Transcription/ChunkedRecordingTranscriptionSession.h"
#include "Transcription/QwenRecordingTranscriptionSession.h"
#include "Transcription/SlidingWindowRecordingTranscriptionSession.h"

#include "support/EventLoop.h"
#include "support/FakeSpeechEngines.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// A session of one kind whose recognizer answers `text` and counts the samples it was given.
struct Kind {
    const char* name;
    // The two flags are the answers a session of this kind must give; the contract test compares
    // them with the session's own methods.
    bool allowsBatchFallback;
    bool supportsConcurrentFinalization;
    // The counter is passed in and shared, so the test can read it after the session has finished.
    // It is atomic because the recognizer may add to it from another thread.
    std::function<std::shared_ptr<RecordingTranscriptionSession>(
        QString text, std::shared_ptr<std::atomic<size_t>> samplesSeen)>
        make;
};

const Kind kinds[] = {
    { "chunked", true, false,
        [](QString text, std::shared_ptr<std::atomic<size_t>> seen) -> std::shared_ptr<RecordingTranscriptionSession> {
            // The count adds up whole windows, so a total equal to the samples sent means that a
            // short recording reaches the transcriber once, with no overlap or padding counted.
            return ChunkedRecordingTranscriptionSession::make(1000, 500, [text, seen](std::vector<float> window) {
                *seen += window.size();
                return QtFuture::makeReadyFuture(std::optional<QString>(text));
            });
        } },
    { "sliding-window with full buffer", false, true,
        [](QString text, std::shared_ptr<std::atomic<size_t>> seen) -> std::shared_ptr<RecordingTranscriptionSession> {
            // Here only the full-buffer function returns the text and counts samples. The
            // streaming handle does nothing, so a right answer cannot have come from it.
            return SlidingWindowRecordingTranscriptionSession::make(
                [text, seen](const std::vector<float>& samples) {
                    *seen += samples.size();
                    return std::optional<QString>(text);
                },
                [] {
                    StreamingRecordingHandle handle;
                    handle.appendAudioChunk = [](const std::vector<float>&) {};
                    // An empty streamed text succeeds without an error, which leaves the
                    // full-buffer text to decide.
                    handle.finishTranscription = []() -> std::expected<QString, QString> { return QString(); };
                    handle.cancel = [] {};
                    handle.cleanup = [] {};
                    return std::expected<StreamingRecordingHandle, QString>(handle);
                });
        } },
    { "sliding-window streamed", true, true,
        [](QString text, std::shared_ptr<std::atomic<size_t>> seen) -> std::shared_ptr<RecordingTranscriptionSession> {
            // With no full-buffer function the streamed text is the answer, so the counting moves
            // into the handle's appendAudioChunk.
            return SlidingWindowRecordingTranscriptionSession::make({}, [text, seen] {
                StreamingRecordingHandle handle;
                handle.appendAudioChunk = [seen](const std::vector<float>& samples) { *seen += samples.size(); };
                handle.finishTranscription = [text]() -> std::expected<QString, QString> { return text; };
                handle.cancel = [] {};
                handle.cleanup = [] {};
                return std::expected<StreamingRecordingHandle, QString>(handle);
            });
        } },
    { "streaming", false, false,
        [](QString text, std::shared_ptr<std::atomic<size_t>> seen) -> std::shared_ptr<RecordingTranscriptionSession> {
            struct Recognizer : FakeQwen3StreamingRecognizer {
                std::shared_ptr<std::atomic<size_t>> seen;
                // Counts the samples and then hands them to the base fake, so its own behaviour
                // stays in place.
                std::expected<std::optional<QString>, QString> addAudio(const std::vector<float>& samples) override
                {
                    *seen += samples.size();
                    return FakeQwen3StreamingRecognizer::addAudio(samples);
                }
            };
            auto recognizer = std::make_shared<Recognizer>();
            recognizer->seen = seen;
            recognizer->finalText = text;
            return std::make_shared<QwenRecordingTranscriptionSession>(recognizer);
        } },
};

} // namespace

TEST(RecordingTranscriptionSession, EveryKindKeepsTheContract)
{
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        auto seen = std::make_shared<std::atomic<size_t>>(0);
        // White space at both ends, line breaks included, shows that every kind trims the
        // recognizer's text.
        auto session = kind.make(QStringLiteral(" \n the text \t"), seen);
        EXPECT_EQ(session->allowsBatchFallback(), kind.allowsBatchFallback);
        EXPECT_EQ(session->supportsConcurrentFinalization(), kind.supportsConcurrentFinalization);
        // An empty chunk must neither upset a session nor end the recording: the 300 samples after
        // it still have to arrive.
        session->appendAudioChunk({});
        session->appendAudioChunk(std::vector<float>(300, 0.1f));
        // trimmed text
        auto finish = session->finishTranscription();
        // chunks after finishing began are ignored
        session->appendAudioChunk(std::vector<float>(5000, 0.1f));
        EXPECT_EQ(awaitResult(finish), QStringLiteral("the text"));
        // Of the 5300 samples offered, only the 300 sent before finishing count. The counter is
        // read after awaitResult, when the recognizer has done its work.
        EXPECT_EQ(seen->load(), 300u);
    }
}

TEST(RecordingTranscriptionSession, EveryKindAnswersNoneForEmptyTextAndAfterCancel)
{
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        auto seen = std::make_shared<std::atomic<size_t>>(0);
        // Text that is nothing but white space trims to nothing, and the session must then answer
        // with no value rather than an empty string.
        auto blank = kind.make(QStringLiteral("  \n "), seen);
        blank->appendAudioChunk(std::vector<float>(300, 0.1f));
        EXPECT_FALSE(awaitResult(blank->finishTranscription()));

        auto cancelled = kind.make(QStringLiteral("text"), seen);
        cancelled->appendAudioChunk(std::vector<float>(300, 0.1f));
        cancelled->cancel();
        // A chunk after cancel must be harmless, and the finish that follows must still complete
        // its future, or awaitResult would have nothing to return.
        cancelled->appendAudioChunk(std::vector<float>(300, 0.1f));
        EXPECT_FALSE(awaitResult(cancelled->finishTranscription()));
    }
}
