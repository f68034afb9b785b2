/*
 * Runs a recording through a streaming handle and, where one is given, a full-buffer transcription
 * at the end. The constructor hands the making of the handle to the worker as its first task;
 * after that keepChunk stores samples for the full-buffer pass while feedChunk passes them on to
 * the handle. finishOnWorker picks the result and cancelOnWorker abandons the stream; with a
 * handle present, both end in a cleanup that happens once. parakeetHandleFactory builds such a
 * handle from a batch recognizer, its functions sharing one state object.
 */
#include "Transcription/SlidingWindowRecordingTranscriptionSession.h"

#include "Transcription/ChunkedRecordingTranscriptionSession.h"
#include "Transcription/ParakeetRecognizer.h"

#include <algorithm>
#include <future>

std::shared_ptr<SlidingWindowRecordingTranscriptionSession> SlidingWindowRecordingTranscriptionSession::make(
    FullBufferTranscription fullBufferTranscription, HandleFactory handleFactory)
{
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<SlidingWindowRecordingTranscriptionSession>(
        new SlidingWindowRecordingTranscriptionSession(std::move(fullBufferTranscription), std::move(handleFactory)));
}

SlidingWindowRecordingTranscriptionSession::SlidingWindowRecordingTranscriptionSession(
    FullBufferTranscription fullBufferTranscription, HandleFactory handleFactory)
    : SerialRecordingTranscriptionSession(
        QStringLiteral("VorntSaffel.SlidingWindowRecordingTranscriptionSession.state"))
    , fullBufferTranscription_(std::move(fullBufferTranscription))
{
    onWorker([this, handleFactory = std::move(handleFactory)] {
        if (!handleFactory) {
            return;
        }
        // A failed factory leaves handle_ empty and its error text is dropped; finishing then
        // answers none.
        if (auto handle = handleFactory()) {
            handle_ = std::move(*handle);
        }
    });
}

SlidingWindowRecordingTranscriptionSession::~SlidingWindowRecordingTranscriptionSession()
{
    // Called here and not left to the base: the worker's tasks use members of this class, which
    // are already destroyed when the base destructor runs.
    endWork();
}

void SlidingWindowRecordingTranscriptionSession::keepChunk(const std::vector<float>& samples)
{
    // Takes no lock itself, so the caller must hold mutex_, under which finishOnWorker empties the
    // same buffer.
    bufferedSamples_.insert(bufferedSamples_.end(), samples.begin(), samples.end());
}

void SlidingWindowRecordingTranscriptionSession::feedChunk(const std::vector<float>& samples)
{
    // chunks that arrived before the recognizer ran wait here; without one they are dropped
    if (handle_ && handle_->appendAudioChunk) {
        handle_->appendAudioChunk(samples);
    }
}

void SlidingWindowRecordingTranscriptionSession::cleanupIfNeeded()
{
    {
        // The flag is tested and set under the lock, but the handle's cleanup runs after it is
        // released. Callers must have checked that handle_ is set.
        std::lock_guard lock(mutex_);
        if (didCleanup_) {
            return;
        }
        didCleanup_ = true;
    }
    if (handle_->cleanup) {
        handle_->cleanup();
    }
}

std::optional<QString> SlidingWindowRecordingTranscriptionSession::finishOnWorker()
{
    if (!handle_) {
        return std::nullopt;
    }
    std::vector<float> samples;
    {
        std::lock_guard lock(mutex_);
        // Moves the audio out and leaves an empty buffer, so the lock is not held during the
        // transcriptions.
        samples = std::exchange(bufferedSamples_, {});
    }
    // the full-buffer pass beside the streaming finish
    std::future<std::optional<QString>> fullBuffer;
    if (fullBufferTranscription_) {
        // The task owns its copy of the function and the moved samples, so it touches nothing of
        // the session while the worker finishes the stream.
        fullBuffer = std::async(std::launch::async, [full = fullBufferTranscription_, samples = std::move(samples)] {
            auto text = full(samples);
            if (text) {
                text = text->trimmed();
            }
            return text;
        });
    }
    std::optional<QString> streamed;
    if (handle_->finishTranscription) {
        if (auto text = handle_->finishTranscription()) {
            streamed = text->trimmed();
        }
    }
    // get() waits for the full-buffer pass. Its answer stands even when it is none; the streamed
    // text counts only when no such pass was started.
    std::optional<QString> result = fullBuffer.valid() ? fullBuffer.get() : streamed;
    cleanupIfNeeded();
    // Text that was only white space is empty after trimming and is reported as none.
    if (result && result->isEmpty()) {
        result.reset();
    }
    return result;
}

void SlidingWindowRecordingTranscriptionSession::dropUnderLock()
{
    bufferedSamples_.clear();
}

void SlidingWindowRecordingTranscriptionSession::cancelOnWorker()
{
    if (!handle_) {
        return;
    }
    if (handle_->cancel) {
        handle_->cancel();
    }
    cleanupIfNeeded();
}

SlidingWindowRecordingTranscriptionSession::HandleFactory
SlidingWindowRecordingTranscriptionSession::parakeetHandleFactory(
    std::shared_ptr<ParakeetRecognizer> recognizer, SlidingWindowStreamingConfig config)
{
    return [recognizer, config]() -> std::expected<StreamingRecordingHandle, QString> {
        if (!recognizer) {
            return std::unexpected(QStringLiteral("No Parakeet recognizer."));
        }
        // Each pass transcribes the audio since the previous pass plus the left context before
        // it; its words are appended with the words both passes heard removed. The final text
        // is one more such pass over the rest, so the whole recording is heard about once.
        struct Stream {
            std::vector<float> samples;
            size_t passedUpTo = 0;
            QString text;
            QString tail;
        };
        auto stream = std::make_shared<Stream>();
        // In samples at 16 kHz: the preset's 11 s gives 176000 and its 2 s of left context 32000.
        // The minimum of 1 keeps a zero chunk length from starting passes without new audio.
        const size_t passEvery = std::max<size_t>(1, size_t(config.chunkSeconds * 16000));
        const size_t leftContext = size_t(config.leftContextSeconds * 16000);
        auto pass = [recognizer, stream, leftContext]() -> std::expected<void, QString> {
            // With 176000 samples passed, the next window starts at 144000; while no more than the
            // left context has been passed, it starts at 0, as the unsigned subtraction would
            // otherwise wrap.
            const size_t start = stream->passedUpTo > leftContext ? stream->passedUpTo - leftContext : 0;
            const std::vector<float> window(stream->samples.begin() + start, stream->samples.end());
            // Moved on before the recognizer runs, so a failed pass counts as passed too and the
            // next window reaches back only by the left context.
            stream->passedUpTo = stream->samples.size();
            auto text = recognizer->transcribe(window);
            if (!text) {
                return std::unexpected(text.error());
            }
            const QString added
                = ChunkedRecordingTranscriptionSession::deduplicateOverlap(stream->tail, text->trimmed()).trimmed();
            if (!added.isEmpty()) {
                stream->text += (stream->text.isEmpty() ? QString() : QStringLiteral(" ")) + added;
                const QStringList words = stream->text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
                // Only the last ten words are kept for matching the next pass: of 12 words, mid(2)
                // keeps the third to the twelfth.
                stream->tail = words.mid(std::max<qsizetype>(0, words.size() - 10)).join(QLatin1Char(' '));
            }
            return {};
        };
        StreamingRecordingHandle handle;
        handle.appendAudioChunk = [stream, passEvery, pass](const std::vector<float>& samples) {
            stream->samples.insert(stream->samples.end(), samples.begin(), samples.end());
            if (stream->samples.size() - stream->passedUpTo >= passEvery) {
                (void)pass();
            }
        };
        handle.finishTranscription = [stream, pass]() -> std::expected<QString, QString> {
            // Nothing is left to hear when the last chunk itself set off a pass; the text so far
            // is then the answer.
            if (stream->samples.size() > stream->passedUpTo) {
                if (auto passed = pass(); !passed) {
                    return std::unexpected(passed.error());
                }
            }
            return stream->text;
        };
        handle.cancel = [stream] { stream->samples.clear(); };
        handle.cleanup = [stream] {
            stream->samples = {};
            stream->text.clear();
            stream->tail.clear();
        };
        return handle;
    };
}
