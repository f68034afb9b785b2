#pragma once
#include "Audio/AudioStreamSource.h"
#include "Audio/TaggedAudioChunk.h"
#include "Transcription/ChunkedTranscriptResult.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QTimer;
class SerialQueue;
class SpeechTranscriber;

// Turns the two audio streams of a meeting into text while the meeting runs. Samples are
// collected per source; every `chunkInterval` seconds (and once more at stop) whatever each
// buffer holds is cut into one chunk with the next index, saved as "chunk-<index>-mic.wav" and
// "chunk-<index>-system.wav" in the chunk folder, transcribed, cleared of the words the previous
// piece of the same source ended with, and reported with its nominal time span. A cut in which
// neither source received audio uses no index. The pipeline never deletes its chunk files.
//
// Threads: appendAudio() may be called from any threads at once, running or not. start(),
// stop() and the cut belong to the main thread (the cut timer lives there; a cut only swaps the
// buffers and queues them). File writing and transcription run on the queue
// "com.murmelfink.chunked-transcription", one chunk at a time in index order, the microphone
// before the system audio: the queue holds a chunk until both its pieces are reported.
// onChunkSaved is called from that queue, before the chunk's transcription starts (also when the
// file could not be written); onSegmentTranscribed is called on the main thread and the queue
// waits for it to return before it goes on. Set both before start().
//
// The chunk folder and its missing parents are made 0700 and the files 0600: they hold the
// meeting's audio. A folder or file that cannot be written is skipped; transcription goes on.
//
// Lifetime: destroying the pipeline (on the main thread) drops the chunks still queued, stops
// waiting for a running transcription or a pending report, and reports nothing more; it waits
// only for a chunk file being written. A transcriber given by reference must outlive it.
class ChunkedTranscriptionPipeline : public QObject {
    Q_OBJECT
public:
    // Transcribes one chunk's samples; called on the pipeline's queue. No text for nothing heard.
    using TranscribeChunk = std::function<QFuture<std::optional<QString>>(std::vector<float> samples)>;
    using SegmentCallback = std::function<void(const ChunkedTranscriptResult&)>;
    using ChunkSavedCallback = std::function<void(const QString& filePath, AudioStreamSource source)>;

    // Over the shared transcriber, with no language (detected).
    ChunkedTranscriptionPipeline(
        SpeechTranscriber& transcriber, QString chunkDirectory, double chunkInterval, QObject* parent = nullptr);
    ChunkedTranscriptionPipeline(
        TranscribeChunk transcribeChunk, QString chunkDirectory, double chunkInterval, QObject* parent = nullptr);
    ~ChunkedTranscriptionPipeline() override;

    SegmentCallback onSegmentTranscribed;
    ChunkSavedCallback onChunkSaved;

    // Begins a run: index 0, empty tails, the chunk folder made, the cut timer started. The
    // buffers keep what was appended before. Nothing when running.
    void start();
    // Adds the chunk's samples to its source's buffer; the timestamp is not used.
    void appendAudio(const TaggedAudioChunk& chunk);
    // Ends the run: cuts the last partial chunk and finishes once every chunk cut so far has been
    // reported (at once when none is pending). Never blocks; nothing when not running.
    QFuture<void> stop();
    // The cut the timer makes; nothing when not running.
    void drainAndTranscribe();

    double chunkInterval() const { return chunkInterval_; }
    const QString& chunkDirectory() const { return chunkDirectory_; }
    bool isRunning() const { return isRunning_; }

    // "chunk-<index>-mic.wav" or "chunk-<index>-system.wav".
    static QString chunkFileName(int index, AudioStreamSource source);
    // `current` without the leading words (at least 2, at most 8) that end `previous`, compared
    // without case; unchanged when none match.
    static QString deduplicateOverlap(const QString& previous, const QString& current);

    static constexpr int tailWordCount = 10;

private:
    struct Shared;

    void cut();
    void processCut(int index, std::vector<float> micSamples, std::vector<float> systemSamples);
    void processChunk(
        std::vector<float> samples, AudioStreamSource source, double startTime, double endTime, int index);
    void writeChunkFile(const QString& path, const std::vector<float>& samples) const;
    std::optional<QString> awaitTranscription(QFuture<std::optional<QString>> future) const;
    void reportOnMainThread(ChunkedTranscriptResult result) const;

    const TranscribeChunk transcribeChunk_;
    const QString chunkDirectory_;
    const double chunkInterval_;
    const QPointer<ChunkedTranscriptionPipeline> self_;
    // gone-flag and wake-ups shared with continuations that may outlive the pipeline
    const std::shared_ptr<Shared> shared_;

    std::mutex bufferLock_;
    std::vector<float> micBuffer_;
    std::vector<float> systemBuffer_;

    // main thread
    QTimer* chunkTimer_ = nullptr;
    int chunkIndex_ = 0;
    bool isRunning_ = false;
    // cuts queued and not finished yet
    std::atomic<int> pendingCuts_ = 0;

    // the queue only
    QString previousMicTail_;
    QString previousSystemTail_;

    // last: drains (queued cuts find the pipeline gone) and joins before the members above go
    std::unique_ptr<SerialQueue> transcriptionQueue_;
};
