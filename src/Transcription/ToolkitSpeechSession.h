#pragma once
#include "SpeakerIdentity/DiarizationSummary.h"
#include "SpeakerIdentity/SpeakerTaggedTranscript.h"

#include <QFuture>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Keeps only the dominant speaker's speech of one recording. Audio arrives chunk by chunk from
// any thread; at the end the caller hands in the diarizer's speaker spans, and the session
// chooses the speaker to keep, cuts that speaker's audio out, transcribes it and reports how it
// went in a DiarizationSummary. It can also split the recording into one transcribed segment per
// speaker turn. It runs no model itself: the caller supplies the transcription.
//
// Span times that are not finite are dropped before anything else looks at them.
class ToolkitSpeechSession {
public:
    // Samples to text (none: no result). Callable from any thread; never fails.
    using TranscribeFilteredAudio = std::function<QFuture<std::optional<QString>>(std::vector<float> samples)>;

    struct FinalizationResult {
        // present only when the filtered transcription gave text
        std::optional<QString> filteredTranscript;
        DiarizationSummary summary;

        friend bool operator==(const FinalizationResult&, const FinalizationResult&) = default;
    };

    ToolkitSpeechSession(int sampleRate, double substantialSpeakerThreshold, double dominantSpeakerRatioThreshold,
        double minimumKeptAudioDuration, double mergeGapTolerance, TranscribeFilteredAudio transcribeFilteredAudio);
    ~ToolkitSpeechSession();
    ToolkitSpeechSession(const ToolkitSpeechSession&) = delete;
    ToolkitSpeechSession& operator=(const ToolkitSpeechSession&) = delete;

    // Stores the chunk (an empty one is ignored). Any thread; holds the recording's lock only for
    // the append.
    void appendAudioChunk(const std::vector<float>& chunk);

    // Decides, cuts, transcribes (at most one call) and reports. Runs off the calling thread and
    // never fails.
    QFuture<FinalizationResult> finalize(QList<DiarizationSummary::Span> spans) const;

    // One segment per speaker turn, the turns transcribed one after another; none when no turn
    // gave text. Runs off the calling thread and never fails.
    QFuture<std::optional<SpeakerTaggedTranscript>> speakerTaggedTranscript(
        QList<DiarizationSummary::Span> spans) const;

    // The recording so far, shared (no copy).
    QList<float> recordedAudio() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};
