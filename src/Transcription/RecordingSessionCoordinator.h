#pragma once
#include "SpeakerIdentity/DiarizationSummary.h"

#include <QFuture>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class OrderedChunkProcessor;
class ToolkitSpeechSession;

// What a speaker-filtering coordinator hands back when a dictation ends: the text of the kept
// speaker's audio (absent when filtering gave nothing) and the account of the filtering.
struct RecordingSessionCoordinatorResult {
    std::optional<QString> filteredTranscript;
    DiarizationSummary summary;
};

// The speaker filtering of one dictation. Every chunk goes at once into the speaker-filtered
// session and, through an ordered queue, to the diarizer, so the recorder's tap thread never
// waits. At the end the queue drains, the diarizer's spans let the session keep the dominant
// speaker, and its text comes back with the summary.
class RecordingSessionCoordinator {
public:
    using AppendAudioChunkHandler = std::function<void(const std::vector<float>& chunk)>;
    using FinishHandler = std::function<QFuture<RecordingSessionCoordinatorResult>()>;
    using ProcessAudioChunk = std::function<void(const std::vector<float>& chunk)>;
    using Finish = std::function<QList<DiarizationSummary::Span>()>;
    using Cleanup = std::function<void()>;

    // `processAudioChunk` feeds the diarizer (on the ordered queue), `finish` ends diarization
    // and gives the spans, `cleanup` releases the diarizer; the last two run off the main thread
    // after the queue has drained.
    RecordingSessionCoordinator(std::shared_ptr<ToolkitSpeechSession> session, ProcessAudioChunk processAudioChunk,
        Finish finish, Cleanup cleanup);
    // From the two handlers alone (tests); without a finish handler the result is the fallback.
    explicit RecordingSessionCoordinator(
        AppendAudioChunkHandler appendAudioChunkHandler, FinishHandler finishHandler = {});
    ~RecordingSessionCoordinator();

    // Callable from the recorder's tap thread; returns at once.
    void appendAudioChunk(const std::vector<float>& chunk);
    // The filtered text and summary. Without a finish handler: no text and the summary of no
    // usable speaker spans.
    QFuture<RecordingSessionCoordinatorResult> finishResult();
    // The filtered text of the last finish (absent before).
    std::optional<QString> filteredTranscript() const;

    // The summary when there was nothing to filter.
    static DiarizationSummary noSpansSummary();

private:
    std::unique_ptr<OrderedChunkProcessor> processor_;
    AppendAudioChunkHandler appendAudioChunkHandler_;
    FinishHandler finishHandler_;
    struct FilteredTranscript {
        std::mutex mutex;
        std::optional<QString> text;
    };
    std::shared_ptr<FilteredTranscript> filteredTranscript_ = std::make_shared<FilteredTranscript>();
};
