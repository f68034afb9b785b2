#pragma once
#include "Transcription/RecordingTranscriptionSession.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>

class SerialQueue;

// The frame of a live session whose recognizer calls all run in order on one worker of its own:
// it refuses empty chunks and chunks after finishing began or after cancel(), queues the finish
// behind every queued chunk and answers none once cancelled. A subclass says what a chunk, the
// finish and a cancel do:
//   keepChunk        under the lock, on the caller's thread, for each chunk taken
//   feedChunk        on the worker, for each chunk taken, in order
//   finishOnWorker   on the worker, after every chunk: the transcript (none when empty)
//   dropUnderLock    under the lock, on the caller's thread, at the first cancel()
//   cancelOnWorker   on the worker, after the first cancel()
// A subclass's destructor calls endWork() first, so that no queued task outlives its members.
class SerialRecordingTranscriptionSession : public RecordingTranscriptionSession {
public:
    ~SerialRecordingTranscriptionSession() override;

    void appendAudioChunk(const std::vector<float>& samples) final;
    QFuture<std::optional<QString>> finishTranscription() final;
    void cancel() final;

protected:
    // `queueLabel` names the worker ("VorntSaffel.<Type>.state").
    explicit SerialRecordingTranscriptionSession(const QString& queueLabel);

    virtual void keepChunk(const std::vector<float>& samples) { (void)samples; }
    virtual void feedChunk(const std::vector<float>& samples) = 0;
    virtual std::optional<QString> finishOnWorker() = 0;
    virtual void dropUnderLock() { }
    virtual void cancelOnWorker() = 0;

    // Marks the session cancelled, runs what is queued and joins the worker.
    void endWork();
    // Runs `task` on the worker behind what is queued.
    void onWorker(std::function<void()> task);

    // guards the flags and whatever a subclass keeps under it
    std::mutex mutex_;
    bool isCancelled_ = false;
    bool isFinishing_ = false;

private:
    // last: every recognizer call runs here, in order
    std::unique_ptr<SerialQueue> worker_;
};
