#pragma once
#include "Transcription/RecordingTranscriptionSession.h"

#include <QHash>
#include <QPromise>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

// The live session over any batch transcriber: overlapping windows of `chunkSizeSamples`
// samples, advanced by `shiftSamples`, each transcribed once complete; the window texts are
// joined in recording order with the words two neighbouring windows both heard removed. At the
// end the remaining tail is transcribed as the last window.
class ChunkedRecordingTranscriptionSession : public RecordingTranscriptionSession,
                                             public std::enable_shared_from_this<ChunkedRecordingTranscriptionSession> {
public:
    // Transcribes one window; any thread.
    using TranscribeChunk = std::function<QFuture<std::optional<QString>>(std::vector<float> window)>;

    // Both sizes positive (a non-positive one is taken as 1).
    static std::shared_ptr<ChunkedRecordingTranscriptionSession> make(
        int chunkSizeSamples, int shiftSamples, TranscribeChunk transcribeChunk);

    bool allowsBatchFallback() const override { return true; }
    bool supportsConcurrentFinalization() const override { return false; }
    void appendAudioChunk(const std::vector<float>& samples) override;
    QFuture<std::optional<QString>> finishTranscription() override;
    void cancel() override;

    int chunkSizeSamples() const { return chunkSizeSamples_; }
    int shiftSamples() const { return shiftSamples_; }

    // The current words after the longest stretch (at most 8 words) that ends `previous` and
    // begins `current`, compared without case; `current` unchanged when none matches.
    static QString deduplicateOverlap(const QString& previous, const QString& current);

private:
    ChunkedRecordingTranscriptionSession(int chunkSizeSamples, int shiftSamples, TranscribeChunk transcribeChunk);
    std::vector<std::vector<float>> drainReadyChunks();
    void enqueueChunk(std::vector<float> window);
    void storeCompletedTranscript(const std::optional<QString>& text, int index);
    void flushCompletedTranscripts();
    std::optional<QString> joinedText() const;
    void settleWaitersIfIdle(std::unique_lock<std::mutex>& lock);

    static constexpr int tailWordCount = 10;

    const int chunkSizeSamples_;
    const int shiftSamples_;
    const TranscribeChunk transcribeChunk_;

    // guards everything below
    mutable std::mutex mutex_;
    int pendingWindows_ = 0;
    std::vector<float> bufferedSamples_;
    QString previousTail_;
    QStringList transcriptSegments_;
    QHash<int, QString> pendingChunkTranscripts_;
    int nextEnqueuedChunkIndex_ = 0;
    int nextTranscriptChunkIndex_ = 0;
    bool isCancelled_ = false;
    bool isFinishing_ = false;
    std::vector<std::shared_ptr<QPromise<std::optional<QString>>>> finishWaiters_;
};
