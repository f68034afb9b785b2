/*
 * Collects microphone and system audio, cuts both at a fixed interval and turns each cut into
 * saved files and reported text. The main thread runs the timer, start() and stop(); appendAudio()
 * fills the buffers under bufferLock_; a serial queue does the file writing and waits for each
 * transcription. Text goes back to the main thread, and the queue waits until it has been
 * delivered, which keeps the segments in order. The Shared block outlives the pipeline and tells
 * waiting work that it is gone.
 */
#include "Transcription/ChunkedTranscriptionPipeline.h"

#include "Audio/AudioDiagnostics.h"
#include "Audio/AudioRecorder.h"
#include "Support/AtomicFile.h"
#include "Support/FutureCallback.h"
#include "Support/MainThread.h"
#include "Support/SerialQueue.h"
#include "Transcription/SpeechTranscriber.h"
#include "Transcription/TranscriptOverlap.h"

#include <QDir>
#include <QPromise>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <condition_variable>

namespace {
constexpr const char* diagnosticsName = "ChunkedTranscriptionPipeline";
}

// Held by shared_ptr in the callbacks, so a transcription or delivery that ends after the
// pipeline's destruction still finds a valid mutex and condition. gone goes from false to true
// once and is never reset.
struct ChunkedTranscriptionPipeline::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    bool gone = false;

    void wake()
    {
        // taking the lock orders the wake-up after a waiter's check of its condition
        {
            std::lock_guard lock(mutex);
        }
        changed.notify_all();
    }
    bool isGone()
    {
        std::lock_guard lock(mutex);
        return gone;
    }
};

// The lambda holds a reference, so the transcriber must outlive the pipeline and its queued work.
ChunkedTranscriptionPipeline::ChunkedTranscriptionPipeline(
    SpeechTranscriber& transcriber, QString chunkDirectory, double chunkInterval, QObject* parent)
    : ChunkedTranscriptionPipeline(
        [&transcriber](std::vector<float> samples) { return transcriber.transcribe(std::move(samples), std::nullopt); },
        std::move(chunkDirectory), chunkInterval, parent)
{
}

ChunkedTranscriptionPipeline::ChunkedTranscriptionPipeline(
    TranscribeChunk transcribeChunk, QString chunkDirectory, double chunkInterval, QObject* parent)
    : QObject(parent)
    , transcribeChunk_(std::move(transcribeChunk))
    , chunkDirectory_(std::move(chunkDirectory))
    , chunkInterval_(chunkInterval)
    , self_(this)
    , shared_(std::make_shared<Shared>())
    , transcriptionQueue_(std::make_unique<SerialQueue>(QStringLiteral("com.murmelfink.chunked-transcription")))
{
}

ChunkedTranscriptionPipeline::~ChunkedTranscriptionPipeline()
{
    {
        std::lock_guard lock(shared_->mutex);
        // Both waits on the queue test this flag. Without it a worker could go on waiting for a
        // result or a main-thread delivery that no longer comes.
        shared_->gone = true;
    }
    shared_->changed.notify_all();
    // transcriptionQueue_ goes first: the queued cuts find the pipeline gone and end at once
}

QString ChunkedTranscriptionPipeline::chunkFileName(int index, AudioStreamSource source)
{
    return QStringLiteral("chunk-%1-%2.wav")
        .arg(index)
        .arg(source == AudioStreamSource::mic ? QStringLiteral("mic") : QStringLiteral("system"));
}

QString ChunkedTranscriptionPipeline::deduplicateOverlap(const QString& previous, const QString& current)
{
    return TranscriptOverlap::remove(previous, current, 2);
}

void ChunkedTranscriptionPipeline::start()
{
    MainThread::assertCurrent();
    if (isRunning_) {
        return;
    }
    isRunning_ = true;
    chunkIndex_ = 0;
    // The tails belong to the queue, so they are cleared there, after any cut still queued from
    // the previous run has used them. A folder that cannot be created is logged and does not stop
    // the transcription.
    transcriptionQueue_->async([this] {
        if (shared_->isGone()) {
            return;
        }
        previousMicTail_.clear();
        previousSystemTail_.clear();
        if (!AtomicFile::makeDirectories(chunkDirectory_, AtomicFile::Access::ownerOnly)) {
            AudioDiagnostics::write(
                diagnosticsName, QStringLiteral("cannot create the chunk folder %1").arg(chunkDirectory_));
        }
    });
    chunkTimer_ = new QTimer(this);
    // Seconds become whole milliseconds: 2.5 gives 2500. The lower bound of 1 keeps a tiny or zero
    // interval from making a timer that fires on every pass of the event loop.
    chunkTimer_->setInterval(std::chrono::milliseconds(std::max<long long>(1, std::llround(chunkInterval_ * 1000))));
    connect(chunkTimer_, &QTimer::timeout, this, [self = self_] {
        if (self) {
            self->drainAndTranscribe();
        }
    });
    chunkTimer_->start();
}

void ChunkedTranscriptionPipeline::appendAudio(const TaggedAudioChunk& chunk)
{
    std::lock_guard lock(bufferLock_);
    auto& buffer = chunk.source == AudioStreamSource::system ? systemBuffer_ : micBuffer_;
    buffer.insert(buffer.end(), chunk.samples.begin(), chunk.samples.end());
}

// Makes a last cut of the audio gathered since the previous tick. The main thread must not block
// on the returned future, because the queue waits for that same thread to deliver segments; it has
// to keep running its event loop.
QFuture<void> ChunkedTranscriptionPipeline::stop()
{
    MainThread::assertCurrent();
    if (!isRunning_) {
        return QtFuture::makeReadyFuture();
    }
    isRunning_ = false;
    delete chunkTimer_;
    chunkTimer_ = nullptr;
    cut();
    // Counts cuts from earlier ticks too, so stop() still waits for them when the last cut was
    // empty.
    if (pendingCuts_.load() == 0) {
        return QtFuture::makeReadyFuture();
    }
    // the queue is serial: this runs once every cut queued before it has been reported
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> finished = promise->future();
    transcriptionQueue_->async([promise] { promise->finish(); });
    return finished;
}

void ChunkedTranscriptionPipeline::drainAndTranscribe()
{
    if (isRunning_) {
        cut();
    }
}

// Swaps both buffers under one lock, so the two sources are cut at the same point and
// appendAudio() is held up only briefly. A tick without audio uses up no index, so chunk numbers
// have no gaps.
void ChunkedTranscriptionPipeline::cut()
{
    std::vector<float> micSamples;
    std::vector<float> systemSamples;
    {
        std::lock_guard lock(bufferLock_);
        micSamples.swap(micBuffer_);
        systemSamples.swap(systemBuffer_);
    }
    if (micSamples.empty() && systemSamples.empty()) {
        return;
    }
    const int index = chunkIndex_++;
    // Raised before the job is queued, so stop() cannot see zero while a cut is on its way.
    ++pendingCuts_;
    transcriptionQueue_->async([this, index, mic = std::move(micSamples), system = std::move(systemSamples)]() mutable {
        processCut(index, std::move(mic), std::move(system));
        --pendingCuts_;
    });
}

void ChunkedTranscriptionPipeline::processCut(
    int index, std::vector<float> micSamples, std::vector<float> systemSamples)
{
    // With an interval of 30, index 2 covers 60 to 90, for both sources alike.
    const double startTime = chunkInterval_ * index;
    const double endTime = chunkInterval_ * (index + 1);
    if (!micSamples.empty() && !shared_->isGone()) {
        processChunk(std::move(micSamples), AudioStreamSource::mic, startTime, endTime, index);
    }
    if (!systemSamples.empty() && !shared_->isGone()) {
        processChunk(std::move(systemSamples), AudioStreamSource::system, startTime, endTime, index);
    }
}

// Runs on the queue, one chunk at a time, which is why the tails need no lock. Each source has its
// own tail, so words spoken into the microphone are not removed from the system text.
void ChunkedTranscriptionPipeline::processChunk(
    std::vector<float> samples, AudioStreamSource source, double startTime, double endTime, int index)
{
    QString& tail = source == AudioStreamSource::mic ? previousMicTail_ : previousSystemTail_;
    const QString path = QDir(chunkDirectory_).filePath(chunkFileName(index, source));
    // Written first because the samples are moved into the transcriber further down.
    writeChunkFile(path, samples);
    if (shared_->isGone()) {
        return;
    }
    if (onChunkSaved) {
        // Called on the queue's worker, unlike onSegmentTranscribed, which runs on the main
        // thread.
        onChunkSaved(path, source);
    }
    const std::optional<QString> text = awaitTranscription(
        transcribeChunk_ ? transcribeChunk_(std::move(samples)) : QtFuture::makeReadyFuture(std::optional<QString>()));
    if (!text) {
        return;
    }
    const QString cleaned = SpeechTranscriber::removeArtifacts(*text);
    if (cleaned.isEmpty()) {
        return;
    }
    // Compared after the artifacts are removed, so they cannot hide an overlap. An early return
    // leaves the tail as it was, and the next chunk is compared with the last reported piece.
    const QString piece = deduplicateOverlap(tail, cleaned);
    if (piece.isEmpty()) {
        return;
    }
    tail = TranscriptOverlap::lastWords(piece, tailWordCount);
    reportOnMainThread({ source, startTime, endTime, piece });
}

void ChunkedTranscriptionPipeline::writeChunkFile(const QString& path, const std::vector<float>& samples) const
{
    const auto data = AudioRecorder::serializePlayableArchiveAudioBuffer(samples);
    if (!data) {
        AudioDiagnostics::write(
            diagnosticsName, QStringLiteral("cannot encode %1 samples for %2").arg(samples.size()).arg(path));
        return;
    }
    if (const auto written = AtomicFile::write(path, *data, AtomicFile::Access::ownerOnly); !written) {
        AudioDiagnostics::write(diagnosticsName, QStringLiteral("cannot write %1: %2").arg(path, written.error()));
    }
}

// Blocks the queue's worker until the transcription ends, is cancelled or the pipeline goes away.
// The continuations capture the shared block and not the pipeline, since they may run after its
// destruction.
std::optional<QString> ChunkedTranscriptionPipeline::awaitTranscription(QFuture<std::optional<QString>> future) const
{
    const auto shared = shared_;
    future.then(QtFuture::Launch::Sync, [shared](const QFuture<std::optional<QString>>&) { shared->wake(); })
        .onCanceled([shared] { shared->wake(); });
    {
        std::unique_lock lock(shared->mutex);
        // The condition is tested before sleeping and after each wake-up, so a future that was
        // already finished is not missed.
        shared->changed.wait(lock, [&] { return shared->gone || future.isFinished() || future.isCanceled(); });
        if (shared->gone) {
            return std::nullopt;
        }
    }
    if (!future.isFinished()) {
        return std::nullopt; // cancelled
    }
    return FutureCallback::resultOf(future).value_or(std::nullopt);
}

// Posts the segment and waits for its delivery. The job therefore ends after its segments were
// handled, and the promise queued by stop() finishes after the last report.
void ChunkedTranscriptionPipeline::reportOnMainThread(ChunkedTranscriptResult result) const
{
    const auto shared = shared_;
    // Shared with the posted callback, because the wait may end through gone while that callback
    // is still queued; a local flag would then be dead.
    auto delivered = std::make_shared<bool>(false);
    MainThread::post(self_, [result = std::move(result), shared, delivered](ChunkedTranscriptionPipeline& pipeline) {
        if (pipeline.onSegmentTranscribed) {
            pipeline.onSegmentTranscribed(result);
        }
        {
            // Taken after the handler has returned, so the handler runs without the mutex and may
            // take its time.
            std::lock_guard lock(shared->mutex);
            *delivered = true;
        }
        shared->changed.notify_all();
    });
    std::unique_lock lock(shared->mutex);
    shared->changed.wait(lock, [&] { return shared->gone || *delivered; });
}
