#pragma once
#include "App/PipelineOwner.h"
#include "Cleanup/LocalCleanupModelKind.h"
#include "Lab/TranscriptionLabCleanupResult.h"
#include "Lab/TranscriptionLabEntry.h"
#include "Lab/TranscriptionLabTranscriptionResult.h"
#include "SpeakerIdentity/DiarizationSummary.h"
#include "SpeakerIdentity/RecognizedVoiceProfile.h"
#include "SpeakerIdentity/SpeakerIdentityInput.h"
#include "SpeakerIdentity/SpeakerTaggedTranscript.h"
#include "SpeakerIdentity/TranscriptionLabSpeakerProfile.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AppSettings;
struct CleanupPromptBuilder;
class CorrectionStore;
class ModelManager;
class RecognizedVoiceStore;
class SpeechTranscriber;
class TextCleaner;
class TranscriptionLabRunner;
class TranscriptionLabSpeakerProfileStore;
class TranscriptionLabStore;
struct SpeakerIdentityResolver;

// The transcription lab's road: an archived dictation transcribed or cleaned again while the
// shared speech pipeline is held, the archived audio read back, and the speakers of a recording
// matched against the recognized voices (also for meetings). Owned by the application object,
// which hands in the services below; they must outlive the road. Main thread only.
class LabRoad : public QObject {
    Q_OBJECT

public:
    // The pipeline, the speech model's loads, the engines and the stores a rerun uses.
    struct Services {
        const AppSettings* settings = nullptr;
        PipelineOwnership* pipeline = nullptr;
        // Loads a speech model; loads the preferred one again unless it is loaded and ready.
        std::function<QFuture<void>(const QString& name)> loadSpeechModel;
        std::function<QFuture<void>(const QString& name)> restorePreferredSpeechModelIfNeeded;
        SpeechTranscriber* transcriber = nullptr;
        std::shared_ptr<ModelManager> modelManager;
        TextCleaner* textCleaner = nullptr;
        CorrectionStore* correctionStore = nullptr;
        const CleanupPromptBuilder* cleanupPromptBuilder = nullptr;
        std::shared_ptr<TranscriptionLabStore> transcriptionLabStore;
        std::shared_ptr<RecognizedVoiceStore> recognizedVoiceStore;
        std::shared_ptr<TranscriptionLabSpeakerProfileStore> transcriptionLabSpeakerProfileStore;
        const SpeakerIdentityResolver* speakerIdentityResolver = nullptr;
        std::function<QDateTime()> clock;
    };

    explicit LabRoad(Services services, QObject* parent = nullptr);
    ~LabRoad() override;

    // ---- Transcription lab reruns (LabRoad.cpp) ----------------------------
    // One archived dictation transcribed again with the chosen speech model (speaker-tagged when
    // asked), on a fresh runner. The pipeline is taken for the whole rerun or, when anything holds
    // it, the future fails at once with TranscriptionLabRunnerError::pipelineBusy and nothing else
    // happens. However the runner ends, the "speechModel" setting's model is loaded again unless it
    // is loaded and ready, then the pipeline is freed (while the lab still holds it) and the
    // runner's result or exception is passed on unchanged.
    QFuture<TranscriptionLabTranscriptionResult> rerunTranscriptionLabTranscription(
        const TranscriptionLabEntry& entry, const QString& speechModelID, bool speakerTaggingEnabled);
    // The raw transcription cleaned again with the chosen local model and prompt (no language
    // sentence; the correction section and, when asked and captured, the window text are added by
    // the runner). Takes the pipeline as above; never fails once it has it.
    QFuture<TranscriptionLabCleanupResult> rerunTranscriptionLabCleanup(const TranscriptionLabEntry& entry,
        const QString& rawTranscription, LocalCleanupModelKind cleanupModelKind, const QString& prompt,
        bool includeWindowContext);
    // The entry's archived samples: a file beginning with "RIFF" as the recorder's WAV, any other
    // as raw little-endian floats. Throws TranscriptionLabRunnerError::missingAudio for a name that
    // is not a bare file name (nothing is read), TranscriptionLabAudioReadError when the file
    // cannot be read and the AudioRecorderPersistenceError of a failed decoding.
    static std::vector<float> loadTranscriptionLabAudio(
        const TranscriptionLabStore& store, const TranscriptionLabEntry& entry);

    // The speaker profiles of one recording, matched against the recognized voices and written
    // to both voice stores; empty when a store cannot be read, decoded or written (what was
    // written before stays). Voices are written back only when the matching created or changed
    // them; a changed voice keeps the name and "is me" flag stored now when they were edited since
    // the voices were read. The hook `speakerProfileResolver` replaces all of it.
    QFuture<QList<TranscriptionLabSpeakerProfile>> resolveTranscriptionLabSpeakerProfiles(const QUuid& entryID,
        const std::vector<float>& audioBuffer, const DiarizationSummary& diarizationSummary,
        const std::optional<SpeakerTaggedTranscript>& speakerTaggedTranscript);
    // One input per speaker, by first appearance in the spans (kept or not): its merged seconds,
    // its words from the tagged transcript (joined by one space, trimmed; empty without one) and,
    // from 1 s of speech with samples in the recording, an embedding by the speech-model manager
    // (absent when that fails). The embeddings are taken one speaker after another.
    QFuture<QList<SpeakerIdentityInput>> makeSpeakerIdentityInputs(const std::vector<float>& audioBuffer,
        const DiarizationSummary& diarizationSummary,
        const std::optional<SpeakerTaggedTranscript>& speakerTaggedTranscript);
    // One speaker's spans by start (then end, stable), empty ones skipped, overlapping and touching
    // ones joined.
    static QList<DiarizationSummary::MergedSpan> mergedSpeakerSpans(const QList<DiarizationSummary::Span>& spans);
    // The samples inside the spans, concatenated in span order (start rounded down, end up, both
    // clamped to the recording).
    static std::vector<float> extractSpeakerAudio(
        const std::vector<float>& audioBuffer, const QList<DiarizationSummary::MergedSpan>& spans, double sampleRate);

    // Replaces the profile matching of a recording (an absent tagged transcript comes as an empty
    // one).
    std::function<QFuture<QList<TranscriptionLabSpeakerProfile>>(const QUuid& entryID,
        const std::vector<float>& audioBuffer, const DiarizationSummary&, const SpeakerTaggedTranscript&)>
        speakerProfileResolver;

private:
    // a runner bound to the road's services
    TranscriptionLabRunner makeTranscriptionLabRunner();
    // Writes the resolved voices and profiles back; false when a store failed.
    bool storeResolvedSpeakerIdentities(const QList<RecognizedVoiceProfile>& loadedVoices,
        const QList<RecognizedVoiceProfile>& resolvedVoices,
        const QList<TranscriptionLabSpeakerProfile>& resolvedProfiles);

    Services services_;
};
