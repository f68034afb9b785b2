#pragma once
#include "SpeakerIdentity/DiarizationSummary.h"

#include <QFuture>
#include <QString>

#include <optional>
#include <vector>

// What a speaker-filtering coordinator hands back when a dictation ends: the text of the kept
// speaker's audio (absent when filtering gave nothing) and the account of the filtering.
struct RecordingSessionCoordinatorResult {
    std::optional<QString> filteredTranscript;
    DiarizationSummary summary;
};

// The speaker-filtering work of one dictation. The application object forwards each converted
// audio chunk to it and asks for the result when the recording ends. Speaker filtering itself
// comes with the speaker-identity work; until then no coordinator is made (the model manager
// answers none) and tests supply their own through the application object's factory hook.
class RecordingSessionCoordinator {
public:
    virtual ~RecordingSessionCoordinator() = default;
    // Callable from the recorder's tap thread; the coordinator queues the work itself.
    virtual void appendAudioChunk(const std::vector<float>& chunk) = 0;
    // Waits for every queued chunk and answers the result.
    virtual QFuture<RecordingSessionCoordinatorResult> finishResult() = 0;
};
