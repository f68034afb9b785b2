#pragma once
#include "Cleanup/CleanupPromptBuilder.h"
#include "Cleanup/LocalCleanupModelKind.h"
#include "Cleanup/TextCleanerResult.h"
#include "Lab/TranscriptionLabCleanupResult.h"
#include "Lab/TranscriptionLabEntry.h"
#include "Lab/TranscriptionLabRunnerError.h"
#include "Lab/TranscriptionLabTranscriptionResult.h"
#include "SpeakerIdentity/SpeakerTaggedTranscriptionResult.h"
#include "SpeakerIdentity/TranscriptionLabSpeakerProfile.h"

#include <QFuture>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CorrectionStore;

// Runs one archived dictation of the lab through the speech stage again (optionally with speaker
// tagging) or through cleanup again, without touching the archive. It owns no engine: the audio,
// the models, the tagging, the profile resolver and the cleaner are the dependencies handed to
// its constructor, so its decisions run on fakes. What it decides is the order of the steps, when
// the shared speech pipeline is taken and given back, the tagging road against the plain road,
// the narrowing of a tagged transcript to the target speaker's identity and the repair of a
// one-speaker transcript after speaker filtering fell back.
//
// Main thread only: both reruns are started there and continue there as each dependency's future
// finishes. The dependencies are awaited one after another. Every road past a successful
// `acquirePipeline` calls `releasePipeline` exactly once, after the last awaited dependency and
// before the rerun's future finishes; a refused `acquirePipeline` is never released. A running
// rerun holds the runner's dependencies itself, so the runner may be dropped as soon as a rerun
// has started. The futures fail with a `TranscriptionLabRunnerError` thrown as itself, or with
// the exception the audio loader threw, unchanged. No retries, no log lines.
class TranscriptionLabRunner {
public:
    // The entry's archived audio as mono samples at 16 kHz; throws (any exception, carrying its
    // own description) when the audio cannot be read or decoded.
    using LoadAudioBuffer = std::function<std::vector<float>(const TranscriptionLabEntry&)>;
    // Loads the speech model with that identifier; finishes when loading has ended.
    using LoadSpeechModel = std::function<QFuture<void>(const QString& speechModelID)>;
    // The whole buffer's text with the loaded model; absent when nothing was recognized.
    using Transcribe = std::function<QFuture<std::optional<QString>>(const std::vector<float>&)>;
    // Diarizes and transcribes the dominant speaker; absent when tagging is not possible.
    using RunSpeakerTagging
        = std::function<QFuture<std::optional<SpeakerTaggedTranscriptionResult>>(const std::vector<float>&)>;
    // The recording's speaker profiles matched against the recognized voices (it may store them).
    using ResolveSpeakerProfiles = std::function<QFuture<QList<TranscriptionLabSpeakerProfile>>(const QUuid& entryID,
        const std::vector<float>&, const DiarizationSummary&, const std::optional<SpeakerTaggedTranscript>&)>;
    // Cleans the text with that prompt and local model; never fails (a fallback is a result).
    using Clean
        = std::function<QFuture<TextCleanerResult>(const QString& text, const QString& prompt, LocalCleanupModelKind)>;
    using AcquirePipeline = std::function<bool()>;
    using ReleasePipeline = std::function<void()>;

    // Stores its arguments and does nothing else. An empty `runSpeakerTagging` counts as a
    // tagging that always answers absent. The correction store's lists are read when a cleanup
    // rerun starts; a store that is gone by then counts as two empty lists.
    TranscriptionLabRunner(LoadAudioBuffer loadAudioBuffer, LoadSpeechModel loadSpeechModel, Transcribe transcribe,
        RunSpeakerTagging runSpeakerTagging, ResolveSpeakerProfiles resolveSpeakerProfiles, Clean clean,
        CorrectionStore* correctionStore, CleanupPromptBuilder cleanupPromptBuilder);

    QFuture<TranscriptionLabTranscriptionResult> rerunTranscription(const TranscriptionLabEntry& entry,
        const QString& speechModelID, bool speakerTaggingEnabled, const AcquirePipeline& acquirePipeline,
        ReleasePipeline releasePipeline) const;

    QFuture<TranscriptionLabCleanupResult> rerunCleanup(const TranscriptionLabEntry& entry,
        const QString& rawTranscription, LocalCleanupModelKind cleanupModelKind, const QString& prompt,
        bool includeWindowContext, const AcquirePipeline& acquirePipeline, ReleasePipeline releasePipeline) const;

    struct Dependencies {
        LoadAudioBuffer loadAudioBuffer;
        LoadSpeechModel loadSpeechModel;
        Transcribe transcribe;
        RunSpeakerTagging runSpeakerTagging;
        ResolveSpeakerProfiles resolveSpeakerProfiles;
        Clean clean;
        QPointer<CorrectionStore> correctionStore;
        CleanupPromptBuilder cleanupPromptBuilder;
    };

private:
    struct TranscriptionRun;
    friend struct TranscriptionRun;

    // The target label, joined by every label whose profile shares the target profile's linked
    // voice and, when the target is marked as the user, every label marked as the user. Only the
    // target label when the target has no profile.
    static QSet<QString> speakerIDsMatchingTargetIdentity(
        const QString& targetSpeakerID, const QList<TranscriptionLabSpeakerProfile>& speakerProfiles);
    // The words of every tagged segment of the target's identity in time order, when that
    // identity spans at least two labels and the words are not blank; otherwise the filtered text.
    static QString transcriptMatchingTargetSpeakerIdentity(const QString& filteredTranscript,
        const DiarizationSummary& diarizationSummary,
        const std::optional<SpeakerTaggedTranscript>& speakerTaggedTranscript,
        const QList<TranscriptionLabSpeakerProfile>& speakerProfiles);
    static bool shouldRepairSingleSpeakerTranscript(std::optional<DiarizationSummary::FallbackReason> reason);
    // After a fallback that saw one speaker (or no filtered text), one segment of that speaker over
    // the whole spoken range holding the whole recording's text; absent when there is not exactly
    // one label, no text or no time range. Other fallbacks keep the tagging's own transcript.
    static std::optional<SpeakerTaggedTranscript> repairedSpeakerTaggedTranscript(
        const SpeakerTaggedTranscriptionResult& result, const QString& fallbackRawTranscription);

    std::shared_ptr<const Dependencies> dependencies_;
};
