#pragma once
#include "App/AppStatus.h"
#include "App/EmptyTranscriptionDisposition.h"
#include "App/PipelineOwner.h"
#include "Cleanup/CleanupPromptComponents.h"
#include "Context/OCRContext.h"
#include "Context/RecordingOCRPrefetchResult.h"
#include "Debug/DebugLogCategory.h"
#include "Debug/PerformanceTrace.h"
#include "Platform/AudioSourceWatcher.h"
#include "SpeakerIdentity/DiarizationSummary.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AppSettings;
class AudioInputWatch;
class AudioRecorder;
struct CleanupPromptBuilder;
class CorrectionStore;
class DebugLogStore;
class MediaPlaybackController;
class ModelManager;
class OverlayMessage;
class RecordingOCRPrefetch;
class RecordingOverlayController;
class RecordingSessionCoordinator;
class RecordingTranscriptionSession;
class SoundEffects;
class SpeechTranscriber;
class TextCleaner;
class TextCleanupManager;
class TextPaster;
class TranscriptionLabStore;
class UsageStatsStore;
struct SpeechModelDescriptor;

// The dictation road: a chord's press starts a recording, its release stops it; the recording is
// transcribed, cleaned, archived for the lab and pasted; the app is ready again. Also the cleanup
// of a transcript (the voice chat's too), the performance trace of the running dictation, and the
// microphone that goes away during one or comes back after a failed start. Owned by the
// application object, which hands in the services below; they must outlive the road. Main thread
// only.
//
//  - starting a dictation (readiness: status ready and speechAnalyzerReloadsInFlight() == 0;
//    beginPerformanceTrace(), the pipeline taken for PipelineOwner::liveRecording, the speech
//    engine kept ready (ModelManager::keepReadyForTranscription(), held until the dictation
//    ends), the session hooks below, the window-text prefetch, the prompt prefill with
//    activeCleanupPromptComponents(nullopt).basePrompt, extended to the transcript's place and,
//    once captured, by the window text; the media paused, the recorder started, the start
//    sound, the overlay and the status recording);
//  - stopping and transcribing (transcribeAudioBufferOverride, the transcriber, isTranscribing);
//  - result processing (cleanedTranscriptionResult(), the usage counts, the paste,
//    completeActivePerformanceTraceIfNeeded(); the pipeline released and then
//    settleStatusAfterPipelineRelease in place of setting the status to ready by hand).
class DictationRoad : public QObject {
    Q_OBJECT

public:
    // The engines, stores and windows a dictation uses, and what the application object does for
    // it: its published state (status, recording flag, error message) and the speech model's
    // presentation after the pipeline is released.
    struct Services {
        AppSettings* settings = nullptr;
        std::shared_ptr<ModelManager> modelManager;
        SpeechTranscriber* transcriber = nullptr;
        std::shared_ptr<AudioRecorder> audioRecorder;
        std::shared_ptr<TextPaster> textPaster;
        RecordingOverlayController* overlay = nullptr;
        std::shared_ptr<TextCleanupManager> textCleanupManager;
        TextCleaner* textCleaner = nullptr;
        const CleanupPromptBuilder* cleanupPromptBuilder = nullptr;
        std::shared_ptr<CorrectionStore> correctionStore;
        RecordingOCRPrefetch* recordingOCRPrefetch = nullptr;
        UsageStatsStore* usageStats = nullptr;
        std::shared_ptr<DebugLogStore> debugLogStore;
        std::shared_ptr<TranscriptionLabStore> transcriptionLabStore;
        PipelineOwnership* pipeline = nullptr;
        AudioInputWatch* audioInputWatch = nullptr;
        // Created on first use by the application object.
        std::function<SoundEffects&()> soundEffects;
        std::function<MediaPlaybackController&()> mediaPlaybackController;
        // The chosen input device and the rebuild of the recorder's engine.
        std::function<std::optional<std::uint32_t>()> selectedInputDeviceID;
        std::function<void()> resetAudioRecorder;
        std::function<QDateTime()> clock;
        std::function<AppStatus()> status;
        std::function<void(AppStatus)> setStatus;
        std::function<bool()> isRecording;
        std::function<void(bool)> setIsRecording;
        std::function<std::optional<QString>()> errorMessage;
        std::function<void(const std::optional<QString>&)> setErrorMessage;
        std::function<int()> speechAnalyzerReloadsInFlight;
        std::function<void()> settleStatusAfterPipelineRelease;
    };

    // What the cleanup of a dictation answers.
    struct CleanupAnswer {
        QString text;
        QString prompt;
        bool attemptedCleanup = false;
        bool cleanupUsedFallback = false;
        friend bool operator==(const CleanupAnswer&, const CleanupAnswer&) = default;
    };
    // What the raw-transcript choice answers.
    struct RecordingTranscriptionResult {
        std::optional<QString> rawTranscription;
        bool speakerFilteringRan = false;
        std::optional<DiarizationSummary> diarizationSummary;
    };
    // Resolves the window-text prefetch of the dictation.
    using WindowContextProvider = std::function<QFuture<std::optional<RecordingOCRPrefetchResult>>()>;

    explicit DictationRoad(Services services, QObject* parent = nullptr);
    ~DictationRoad() override;

    // ---- Hooks (tests set them; empty otherwise) ---------------------------------------------
    // Replaces the choice of speaker-filtering coordinator.
    std::function<std::shared_ptr<RecordingSessionCoordinator>()> recordingSessionCoordinatorFactory;
    // Replaces the live transcription session for the selected model.
    std::function<std::shared_ptr<RecordingTranscriptionSession>(const SpeechModelDescriptor&)>
        recordingTranscriptionSessionFactory;
    // Replaces the batch transcription of the recorded samples.
    std::function<QFuture<std::optional<QString>>(const std::vector<float>&)> transcribeAudioBufferOverride;
    // Replaces the cleanup of a transcript.
    std::function<QFuture<CleanupAnswer>(const QString& text, const std::optional<OCRContext>& windowContext)>
        cleanedTranscriptionResultOverride;

    // How long the cleanup waits for the window text once the transcript is ready; past it the
    // dictation goes on without window text (the capture runs on, its result unused).
    static constexpr std::chrono::milliseconds windowTextWaitLimit { 1500 };

    // ---- State of the running dictation ------------------------------------------------------
    std::shared_ptr<RecordingSessionCoordinator> activeRecordingSessionCoordinator;
    std::shared_ptr<RecordingTranscriptionSession> activeRecordingTranscriptionSession;
    std::optional<PerformanceTrace>& activePerformanceTrace() { return activePerformanceTrace_; }
    // Begins a trace: a fresh identifier, startedAt and hotkeyDetectedAt from the clock, the
    // cleanup-attempted flag cleared. Replaces an active trace without a line.
    void beginPerformanceTrace();
    // With an active trace: sets pasteEndAt to now when absent, logs the summary line (category
    // performance), drops the trace and clears the flag.
    void completeActivePerformanceTraceIfNeeded();
    bool activeCleanupAttempted() const { return activeCleanupAttempted_; }
    void setActiveCleanupAttempted(bool value) { activeCleanupAttempted_ = value; }
    bool isTranscribing() const { return isTranscribing_; }
    void setIsTranscribing(bool value) { isTranscribing_ = value; }
    // Whether a dictation records, or its start is on its way.
    bool dictationRecordingOrStarting() const { return services_.isRecording() || dictationStartPending_; }

    // ---- The chord ---------------------------------------------------------------------------
    // What the dictation chord's press and release do: the chord monitor and the command-line
    // control (AppRemoteControl) both call them.
    void pressDictationChord();
    void releaseDictationChord();
    // A push-to-talk chord upgraded to toggle: the audio so far is kept from one second on, else
    // dropped.
    void keepOrDiscardAudioForToggleUpgrade();

    // ---- Starting, stopping, transcribing (DictationRoad.cpp) --------------------------------
    // The start of a dictation (the chord callbacks call it after beginPerformanceTrace()).
    QFuture<void> startRecording();
    // The live session and speaker-filtering coordinator of the selected model, and the routing of
    // the recorder's chunks to them.
    QFuture<void> prepareRecordingSessionIfNeeded();
    // The stop: the recording ends, is transcribed, cleaned and pasted; the app is ready again.
    // A stop while the start is still preparing is carried out once the microphone is live.
    QFuture<void> stopRecordingAndTranscribe();
    // The coordinator's filtered text, else the live session's, else a batch run.
    QFuture<RecordingTranscriptionResult> transcribedTextForRecording(const std::vector<float>& audioBuffer,
        std::shared_ptr<RecordingSessionCoordinator> coordinator,
        std::shared_ptr<RecordingTranscriptionSession> session);
    QFuture<std::optional<QString>> transcribeAudioBuffer(const std::vector<float>& samples);
    static EmptyTranscriptionDisposition emptyTranscriptionDisposition(std::size_t audioSampleCount);
    // The end of the road on given samples, with the paste and the debug snapshot.
    QFuture<bool> finishRecordingForTesting(std::vector<float> audioBuffer,
        std::shared_ptr<RecordingSessionCoordinator> recordingSessionCoordinator,
        std::shared_ptr<RecordingTranscriptionSession> recordingTranscriptionSession,
        std::optional<OCRContext> archivedWindowContext, WindowContextProvider windowContextProvider);
    // The local model is ready.
    bool canAttemptCleanup() const;
    // The selected speech model loaded (status ready) or loading (status ready or loading), and no
    // reload under way: a dictation begun while its model loads records as usual and is
    // transcribed once the model is in.
    bool isReadyToStartRecording() const;
    // Runs `next` on the main thread once no speech model load is under way (at once when none is).
    void whenSpeechModelSettled(std::function<void()> next);
    // What a chord shows while the speech model's load or download has failed and nothing loads
    // in its place: the failure with its reason; none while a load runs or none has failed.
    std::optional<OverlayMessage> speechModelFailureNotice() const;
    bool selectedSpeechModelSupportsSpeakerFiltering() const;
    // The overlay's "Always Allow" after a refused paste: the target joins the always-allowed
    // applications (once, in name order) and the text is pasted again.
    void alwaysAllowLastPasteTarget();

    // ---- The microphone (DictationRoadAudioInput.cpp) ----------------------------------------
    // The status is error because the last dictation could not start its recording ("Failed to
    // start recording: …"). The next chord resets the audio engine before it tries again.
    bool hasAudioStartError() const;

    // ---- Cleanup (DictationRoadCleanup.cpp; its warm-up in DictationRoad.cpp) ---------------
    // The cleanup prompt with, unless the preferred language is "auto" or "en", a sentence that
    // names the language in English and asks not to translate.
    QString languageAwareCleanupPrompt() const;
    // The prompt in its two parts for the current settings and correction lists.
    CleanupPromptComponents activeCleanupPromptComponents(const std::optional<OCRContext>& windowContext) const;
    // The one cleanup call of a dictation.
    QFuture<CleanupAnswer> cleanedTranscriptionResult(
        const QString& text, const std::optional<OCRContext>& windowContext);
    QFuture<QString> cleanedTranscription(const QString& text);
    // The custom words of window-text recognition.
    QStringList ocrCustomWords() const;
    // The English name of a language code; the code itself when it names no language.
    static QString languageName(const QString& code);
    // At start-up, once the cleanup model is in: the prompt's stable part is evaluated (or taken
    // from its state saved at the last launch) before the first dictation needs it.
    void warmCleanupPrompt();

private:
    AppSettings& settings() const { return *services_.settings; }
    ModelManager& modelManager() const { return *services_.modelManager; }
    AudioRecorder& audioRecorder() const { return *services_.audioRecorder; }
    TextPaster& textPaster() const { return *services_.textPaster; }
    RecordingOverlayController& overlay() const { return *services_.overlay; }
    TextCleanupManager& textCleanupManager() const { return *services_.textCleanupManager; }
    RecordingOCRPrefetch& recordingOCRPrefetch() const { return *services_.recordingOCRPrefetch; }
    AppStatus status() const { return services_.status(); }
    bool isRecording() const { return services_.isRecording(); }
    QDateTime now() const { return services_.clock(); }
    void log(DebugLogCategory category, const QString& message);
    // The recorder's and the paster's callbacks into the trace, and the microphone's coming and
    // going.
    void installCallbacks();

    void finishStartingRecording();
    // The cleanup prompt evaluated as far as it is known while the user speaks: the stable
    // part, then the markup up to the transcript, then the window text once it is captured.
    void startCleanupPromptPrefill();
    QFuture<bool> processRecordingResult(std::vector<float> audioBuffer,
        std::shared_ptr<RecordingSessionCoordinator> coordinator,
        std::shared_ptr<RecordingTranscriptionSession> session, std::optional<OCRContext> archivedWindowContext,
        WindowContextProvider windowContextProvider, bool shouldPaste, bool shouldRecordDebugSnapshot);
    void archiveRecordingForLab(const std::vector<float>& audioBuffer, const std::optional<OCRContext>& windowContext,
        const std::optional<QString>& rawTranscription, const std::optional<QString>& correctedTranscription,
        bool cleanupUsedFallback, bool speakerFilteringEnabled, bool speakerFilteringRan,
        const std::optional<DiarizationSummary>& diarizationSummary);
    void recordCleanupDebugSnapshot(const QString& rawTranscription, const std::optional<OCRContext>& windowContext,
        const QString& cleanedOutput, bool attemptedCleanup);
    void showClipboardFallbackMessage();
    // The microphone or the sound server went away during a dictation: say so and transcribe
    // what was recorded.
    void audioCaptureFailed(const QString& cause);
    void audioInputAvailabilityChanged(
        const std::optional<AudioSourceWatcher::Availability>& before, const AudioSourceWatcher::Availability& now);

    Services services_;
    std::optional<PerformanceTrace> activePerformanceTrace_;
    bool activeCleanupAttempted_ = false;
    bool isTranscribing_ = false;
    // Counts the dictation starts, so that a window text captured for an earlier one extends
    // no prefill.
    int promptPrefillDictation_ = 0;
    // The pipeline is claimed but the recorder not yet started.
    bool dictationStartPending_ = false;
    // A stop came during that time.
    bool stopRequestedDuringStart_ = false;
    // The speech engine kept ready from a dictation's start until its end.
    std::shared_ptr<void> dictationEngineHold_;
    // The overlay says why the recording ended; the stop leaves that notice up.
    bool recordingInterrupted_ = false;
};
