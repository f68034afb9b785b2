#pragma once
#include "App/AppSettings.h"
#include "App/AppStateDependencies.h"
#include "App/AppStatus.h"
#include "App/AppWindows.h"
#include "App/EmptyTranscriptionDisposition.h"
#include "App/PipelineOwner.h"
#include "Cleanup/CleanupPromptBuilder.h"
#include "Cleanup/CleanupPromptComponents.h"
#include "Context/OCRContext.h"
#include "Context/RecordingOCRPrefetchResult.h"
#include "Debug/DebugLogCategory.h"
#include "Debug/PerformanceTrace.h"
#include "Input/ChordAction.h"
#include "Input/ChordBindings.h"
#include "Input/KeyChord.h"
#include "Lab/TranscriptionLabCleanupTranscript.h"
#include "Platform/AudioSourceWatcher.h"
#include "Platform/GlobalClickMonitor.h"
#include "SpeakerIdentity/DiarizationSummary.h"
#include "Transcription/ModelManagerError.h"
#include "Transcription/ModelManagerState.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

class AppRelaunching;
class AudioInputWatch;
class AudioRecorder;
class ChordBindingStore;
class CorrectionStore;
class DebugLogStore;
class FrontmostWindowOCRService;
class HotkeyMonitoring;
class LabRoad;
class MediaPlaybackController;
class MeetingDetector;
class MeetingReviewRoad;
class MeetingRoad;
class ModelManager;
class PostPasteLearningCoordinator;
class QuestionRoad;
class RecognizedVoiceStore;
class RecordingOCRPrefetch;
class OverlayMessage;
class OverlayPanelFactory;
class RecordingOverlayController;
class RecordingSessionCoordinator;
class RecordingTranscriptionSession;
class SaffelChatBackend;
class SaffelChatRoad;
class SaffelChatSession;
class SoundEffects;
class SpeechTranscriber;
class TextCleaner;
class TextCleaningManaging;
class TextCleanupManager;
class TextPaster;
class TranscriptionLabSpeakerProfileStore;
class TranscriptionLabRunner;
class TranscriptionLabStore;
class UsageStatsStore;
class WikiRoad;
class UserDefaults;
class WindowCaptureServing;
class WindowListService;
struct SpeakerIdentityResolver;
struct SpeechModelDescriptor;

// The one application object: owns every long-lived service, holds the state the menu, the
// overlay and the windows show, connects the services to each other and offers the operations
// of the app. Main thread only; every service callback that arrives elsewhere hops to the main
// thread and does nothing once the application object is gone.
//
// Construction only creates objects, reads and writes settings and installs callbacks; nothing
// listens, records or loads until start-up.
//
// Several roads are objects of their own, made last over the services they are handed and gone
// first: question(), wiki(), lab(), saffelChat(), meetingReview() and meeting(); callers reach their
// operations and test hooks through them.
//
// The dictation road lives in its own source files as further members of this class:
//  - start-up (initialize: microphone check, overlay callbacks, audio prewarm,
//    FocusedElementLocator::startPasteTargetTracking(), speech-model load, then the chord
//    monitor, refreshCleanupModelState() and meeting().setupMeetingDetector());
//  - chord wiring (startHotkeyMonitor, updateShortcut, setShortcutCaptureActive; the callbacks
//    of hotkeyMonitor() hop to the main thread themselves);
//  - starting a dictation (readiness: status ready and speechAnalyzerReloadsInFlight() == 0;
//    beginPerformanceTrace(), acquirePipeline(liveRecording), the speech engine kept ready
//    (modelManager().keepReadyForTranscription(), held until the dictation ends), the session
//    hooks below, the window-text prefetch on recordingOCRPrefetch(), the prompt prefill with
//    activeCleanupPromptComponents(nullopt).basePrompt, extended to the transcript's place
//    and, once captured, by the window text; mediaPlaybackController(),
//    audioRecorder().startRecording(), soundEffects(), overlay(), setStatus(recording));
//  - stopping and transcribing (transcribeAudioBufferOverride, transcriber(), setIsTranscribing);
//  - result processing (cleanedTranscriptionResult(), usageStats(), textPaster().paste(),
//    completeActivePerformanceTraceIfNeeded(); releasePipeline(liveRecording) and then
//    settleStatusAfterPipelineRelease() in place of setting the status to ready by hand).
class AppState : public QObject {
    Q_OBJECT

public:
    // The collaborators handed in (App/AppStateDependencies.h).
    using Dependencies = AppStateDependencies;

    // What the cleanup of a dictation answers.
    struct CleanupAnswer {
        QString text;
        QString prompt;
        bool attemptedCleanup = false;
        bool cleanupUsedFallback = false;
        friend bool operator==(const CleanupAnswer&, const CleanupAnswer&) = default;
    };

    // The message a failed dictation start leaves when no input device exists; the audio reset
    // clears it.
    static QString noInputErrorMessage()
    {
        return QStringLiteral("Failed to start recording: No audio input device available.");
    }

    explicit AppState(Dependencies dependencies = {}, QObject* parent = nullptr);
    ~AppState() override;

    // ---- Published state -----------------------------------------------------------------
    AppStatus status() const { return status_; }
    void setStatus(AppStatus status);
    bool isRecording() const { return isRecording_; }
    void setIsRecording(bool value);
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    void setErrorMessage(const std::optional<QString>& message);
    const std::optional<QString>& shortcutErrorMessage() const { return shortcutErrorMessage_; }
    void setShortcutErrorMessage(const std::optional<QString>& message);
    bool showWhatsNew() const { return showWhatsNew_; }
    void setShowWhatsNew(bool value);

    // The settings, the secrets and the three chords.
    AppSettings& settings() { return *settings_; }
    const AppSettings& settings() const { return *settings_; }
    // The bindings handed to the chord monitor (the chat chord only while the chat is on or a chat
    // recording runs).
    ChordBindings shortcutBindings() const;
    // Loads the secrets once (before every use of them; nothing loads them at start-up). Every
    // change of "saffelChatEnabled", also the one this load may make, hands the chord monitor the
    // current bindings.
    void loadStoredIntegrationKeysIfNeeded();

    // ---- Services ------------------------------------------------------------------------
    HotkeyMonitoring& hotkeyMonitor() const { return *hotkeyMonitor_; }
    ChordBindingStore& chordBindingStore() const { return *chordBindingStore_; }
    const std::shared_ptr<UserDefaults>& cleanupSettingsDefaults() const { return cleanupSettingsDefaults_; }
    ModelManager& modelManager() const { return *modelManager_; }
    SpeechTranscriber& transcriber() const { return *transcriber_; }
    AudioRecorder& audioRecorder() const { return *audioRecorder_; }
    const std::shared_ptr<AudioRecorder>& sharedAudioRecorder() const { return audioRecorder_; }
    TextPaster& textPaster() const { return *textPaster_; }
    RecordingOverlayController& overlay() const { return *overlay_; }
    TextCleanupManager& textCleanupManager() const { return *textCleanupManager_; }
    TextCleaner& textCleaner() const { return *textCleaner_; }
    const CleanupPromptBuilder& cleanupPromptBuilder() const { return cleanupPromptBuilder_; }
    CorrectionStore& correctionStore() const { return *correctionStore_; }
    PostPasteLearningCoordinator& postPasteLearningCoordinator() const { return *postPasteLearningCoordinator_; }
    UsageStatsStore& usageStats() const { return *usageStats_; }
    DebugLogStore& debugLogStore() const { return *debugLogStore_; }
    FrontmostWindowOCRService& frontmostWindowOCRService() const { return *frontmostWindowOCRService_; }
    RecordingOCRPrefetch& recordingOCRPrefetch() const { return *recordingOCRPrefetch_; }
    TranscriptionLabStore& transcriptionLabStore() const { return *transcriptionLabStore_; }
    RecognizedVoiceStore& recognizedVoiceStore() const { return *recognizedVoiceStore_; }
    TranscriptionLabSpeakerProfileStore& transcriptionLabSpeakerProfileStore() const
    {
        return *transcriptionLabSpeakerProfileStore_;
    }
    const SpeakerIdentityResolver& speakerIdentityResolver() const { return *speakerIdentityResolver_; }
    MeetingDetector& meetingDetector() const { return *meetingDetector_; }
    AppRelaunching& appRelauncher() const { return *appRelauncher_; }
    AppWindows& windows() const { return *windows_; }
    // Created on first use.
    SoundEffects& soundEffects();
    MediaPlaybackController& mediaPlaybackController();
    SaffelChatSession& saffelChatSession();

    bool inputMonitoringGranted() const { return inputMonitoringChecker_(); }
    void requestInputMonitoring() const { inputMonitoringPrompter_(); }
    std::optional<std::uint32_t> selectedInputDeviceID() const { return selectedInputDeviceIDProvider_(); }
    void relaunchApp();

    QDateTime now() const { return clock_(); }

    // ---- Hooks of the dictation road (tests set them; empty otherwise) ------------------------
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

    // ---- State of the running dictation --------------------------------------------------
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
    bool hotkeyMonitorStarted() const { return hotkeyMonitorStarted_; }
    void setHotkeyMonitorStarted(bool value) { hotkeyMonitorStarted_ = value; }

    // ---- The shared speech pipeline ------------------------------------------------------
    // Taken only when free; given back only by its holder.
    bool acquirePipeline(PipelineOwner owner) { return pipeline_.acquire(owner); }
    void releasePipeline(PipelineOwner owner) { pipeline_.release(owner); }
    std::optional<PipelineOwner> pipelineOwner() const { return pipeline_.owner(); }

    // ---- Speech model --------------------------------------------------------------------
    // Loads the named model with the preferred language ("auto": none) and shows the outcome in
    // the status and the error message. While a dictation holds the pipeline the status and the
    // message are left alone; settleStatusAfterPipelineRelease() shows the outcome afterwards.
    QFuture<void> loadSpeechModel(const QString& name);
    // Loads `name` again unless the manager has it loaded and ready.
    QFuture<void> restorePreferredSpeechModelIfNeeded(const QString& name);
    // For the system speech analyzer only: waits until nothing uses the speech pipeline, then
    // loads the model again with the new preferred language.
    QFuture<void> reloadSpeechAnalyzerForPreferredLanguageIfNeeded();
    int speechAnalyzerReloadsInFlight() const { return speechAnalyzerReloadsInFlight_; }
    // A recording, transcription, pipeline holder, meeting or voice chat uses the speech pipeline.
    bool isSpeechAnalyzerSessionActive();
    // The status and message after a load, from the manager's state and error:
    //  idle or loading: unchanged; ready: when the standing error is one an earlier speech model
    //  load put up (`errorIsSpeechModels`), it goes: the message clears and an error or loading
    //  status becomes ready; otherwise ready when the status is loading, else unchanged, the
    //  message unchanged (an error of the microphone or the chords stays); error: error, with
    //  the manager's error description (the current message when the manager has none).
    static std::pair<AppStatus, std::optional<QString>> nextSpeechModelPresentation(ModelManagerState managerState,
        const std::optional<ModelManagerError>& managerError, AppStatus currentStatus,
        const std::optional<QString>& currentErrorMessage, bool errorIsSpeechModels = false);
    // Called by the dictation road once it has released the pipeline: the status becomes error
    // with the model's error when the speech model failed to load meanwhile, loading while it
    // still loads, and ready otherwise.
    void settleStatusAfterPipelineRelease();
    // Shows the outcome of the speech model's load as status and message.
    void presentSpeechModelState();
    // True exactly when the error message is noInputErrorMessage().
    bool canReloadAudioInput() const;
    // Points the recorder at the chosen device, rebuilds its engine and clears a stale no-input
    // error.
    void resetAudioEngine();
    // The status is error because the last dictation could not start its recording ("Failed to
    // start recording: …"). The next chord resets the audio engine before it tries again.
    bool hasAudioStartError() const;
    // Follows the sound server's sources (started by initialize()): a microphone that appears, or
    // a server that is back, clears an audio start error with a fresh engine.
    AudioInputWatch& audioInputWatch() const { return *audioInputWatch_; }

    // ---- Cleanup model and shutdown ------------------------------------------------------
    bool shouldLoadLocalCleanupModels() const;
    // Stores the switch and brings the cleanup model in line (without waiting).
    void setCleanupEnabled(bool enabled);
    // Loads the selected cleanup model while cleanup is on, unloads it while off.
    QFuture<void> refreshCleanupModelState();
    // Cancels the window-text prefetch, shuts the local model down, stops the call detector and
    // ends a recording or draining meeting without tagging its speakers: its note is written at
    // once with what was transcribed, its end and the line that the rest will follow, then again
    // whole once its last chunk is transcribed. Finishes once that meeting's note is whole, or
    // after `meetingTerminationGrace` at most (at once without a meeting); the quitting app keeps
    // its event loop turning until then. A drain still running then is given up (its kept audio
    // stays for the recovery at the next launch). When it finishes, the speech engine's calls
    // stop at their next check, so that nothing the app waits for on its way out holds it.
    QFuture<void> prepareForTermination();
    static constexpr std::chrono::seconds meetingTerminationGrace { 10 };
    // How long prepareForTermination() waits for a meeting's last chunk (tests shorten it).
    std::chrono::milliseconds terminationGrace = meetingTerminationGrace;
    // prepareForTermination() has run: the app is ending.
    bool isTerminating() const { return terminating_; }

    // ---- Cleanup prompt ------------------------------------------------------------------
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

    // ---- The roads -------------------------------------------------------------------------
    // Questions over the archive, answered on the device.
    QuestionRoad& question() const { return *question_; }
    // The generated wiki, its kinds and the dossier index's upkeep.
    WikiRoad& wiki() const { return *wiki_; }
    // The transcription lab's reruns and the matching of a recording's speakers to known voices.
    LabRoad& lab() const { return *lab_; }
    // The voice chat's backend, its Trello boards and cards, and the chat panel's hooks.
    SaffelChatRoad& saffelChat() const { return *saffelChat_; }
    // A meeting's speaker review and its summary.
    MeetingReviewRoad& meetingReview() const { return *meetingReview_; }
    // A meeting from its start to its note, the call detector's offers, the recovery at launch
    // and the main window's controller.
    MeetingRoad& meeting() const { return *meeting_; }

    // ---- Windows -------------------------------------------------------------------------
    void showSettings(const std::optional<QString>& section = std::nullopt);
    void showCleanupTranscript(const TranscriptionLabCleanupTranscript& transcript);
    void showDebugLog();
    // Only while the voice chat is switched on; without a chat key the thread first says so
    // (SaffelChatSession::reportMissingKey).
    void showSaffelChat();
    // Also presents a What's New that start-up found due, on the next turn, over the window.
    void showMeetingTranscriptWindow();

    // ---- The dictation road (AppStateDictation.cpp) --------------------------------------
    // What the raw-transcript choice answers.
    struct RecordingTranscriptionResult {
        std::optional<QString> rawTranscription;
        bool speakerFilteringRan = false;
        std::optional<DiarizationSummary> diarizationSummary;
    };
    // Resolves the window-text prefetch of the dictation.
    using WindowContextProvider = std::function<QFuture<std::optional<RecordingOCRPrefetchResult>>()>;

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
    void removeAlwaysAllowedPasteApplication(const QString& bundleIdentifier);
    // Whether the voice chat or a meeting may take the speech engine now.
    bool canStartSpeechAnalyzerConsumer() const;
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

    // ---- Chord wiring (AppStateChords.cpp) -----------------------------------------------
    // Installs the chord callbacks, hands the monitor the bindings and starts it once.
    void startHotkeyMonitor();
    // What the dictation chord's press and release do: the chord monitor and the command-line
    // control (AppRemoteControl) both call them.
    void pressDictationChord();
    void releaseDictationChord();
    // The chat chord's press: begins the chat recording, or ends the one that runs.
    void pressSaffelChatChord();
    // Whether a dictation records, or its start is on its way.
    bool dictationRecordingOrStarting() const { return isRecording_ || dictationStartPending_; }
    // Stores the chord (a chord of another action is refused: "That shortcut is already in use.")
    // and hands the monitor the bindings; a chord whose key another application grabs is kept but
    // reported: "That shortcut is in use by another application."
    void updateShortcut(const KeyChord& chord, ChordAction action);
    void setShortcutCaptureActive(bool active);

    // ---- Start-up (AppStateStartup.cpp) --------------------------------------------------
    QFuture<void> initialize(bool skipPermissionPrompts);
    // Registers the login item; without `evenIfDoneBefore` only when that never succeeded.
    // False when it failed (logged; the flag stays unset so that it can be tried again).
    bool registerLoginItem(bool evenIfDoneBefore);

Q_SIGNALS:
    // Before the application object's state changes, and one main-thread turn after a change of
    // the speech-model or local-model service.
    void objectWillChange();
    void statusChanged(AppStatus status);
    void isRecordingChanged(bool value);
    void errorMessageChanged();
    void shortcutErrorMessageChanged();
    void showWhatsNewChanged(bool value);

private:
    // The shortcut error after the monitor took the bindings: "That shortcut is in use by another
    // application." while another application grabs the key of a chord, else none.
    void showRefusedKeyGrabs();
    // the dictation road
    void finishStartingRecording();
    // The cleanup prompt evaluated as far as it is known while the user speaks: the stable
    // part, then the markup up to the transcript, then the window text once it is captured.
    void startCleanupPromptPrefill();
    // At start-up, once the cleanup model is in: the prompt's stable part is evaluated (or taken
    // from its state saved at the last launch) before the first dictation needs it.
    void warmCleanupPrompt();
    // Counts the dictation starts, so that a window text captured for an earlier one extends
    // no prefill.
    int promptPrefillDictation_ = 0;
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
    void alwaysAllowLastPasteTarget();
    void keepOrDiscardAudioForToggleUpgrade();
    void continueInitialization(std::shared_ptr<QPromise<void>> done);
    void presentWhatsNew();
    // The pipeline is claimed but the recorder not yet started.
    bool dictationStartPending_ = false;
    // A stop came during that time.
    bool stopRequestedDuringStart_ = false;
    // The speech engine kept ready from a dictation's start until its end.
    std::shared_ptr<void> dictationEngineHold_;
    void installCallbacks();
    void reloadWaitForIdle(std::shared_ptr<QPromise<void>> promise);
    void reloadWaitForManager(std::shared_ptr<QPromise<void>> promise);
    void finishSpeechAnalyzerReload(std::shared_ptr<QPromise<void>> promise);
    bool dictationHoldsPipeline() const;
    bool shouldClearLiveRecordingNoInputErrorAfterAudioReset() const;
    void log(DebugLogCategory category, const QString& message);
    // The microphone or the sound server went away during a dictation: say so and transcribe
    // what was recorded.
    void audioCaptureFailed(const QString& cause);
    void audioInputAvailabilityChanged(
        const std::optional<AudioSourceWatcher::Availability>& before, const AudioSourceWatcher::Availability& now);
    // The overlay says why the recording ended; the stop leaves that notice up.
    bool recordingInterrupted_ = false;

    std::shared_ptr<HotkeyMonitoring> hotkeyMonitor_;
    std::shared_ptr<ChordBindingStore> chordBindingStore_;
    std::shared_ptr<UserDefaults> cleanupSettingsDefaults_;
    std::shared_ptr<ModelManager> modelManager_;
    std::shared_ptr<AudioRecorder> audioRecorder_;
    std::shared_ptr<TextPaster> textPaster_;
    std::shared_ptr<DebugLogStore> debugLogStore_;
    std::shared_ptr<TranscriptionLabStore> transcriptionLabStore_;
    std::shared_ptr<RecognizedVoiceStore> recognizedVoiceStore_;
    std::shared_ptr<TranscriptionLabSpeakerProfileStore> transcriptionLabSpeakerProfileStore_;
    std::shared_ptr<AppRelaunching> appRelauncher_;
    std::function<bool()> inputMonitoringChecker_;
    std::function<void()> inputMonitoringPrompter_;
    std::function<std::optional<std::uint32_t>()> selectedInputDeviceIDProvider_;
    std::function<void()> resetAudioRecorder_;
    std::unique_ptr<AudioInputWatch> audioInputWatch_;
    std::shared_ptr<TextCleanupManager> textCleanupManager_;
    std::shared_ptr<FrontmostWindowOCRService> frontmostWindowOCRService_;
    std::unique_ptr<RecordingOCRPrefetch> recordingOCRPrefetch_;
    CleanupPromptBuilder cleanupPromptBuilder_;
    std::shared_ptr<CorrectionStore> correctionStore_;
    std::unique_ptr<AppSettings> settings_;
    std::unique_ptr<SpeechTranscriber> transcriber_;
    std::unique_ptr<TextCleaner> textCleaner_;
    std::shared_ptr<PostPasteLearningCoordinator> postPasteLearningCoordinator_;
    std::unique_ptr<RecordingOverlayController> overlay_;
    std::unique_ptr<UsageStatsStore> usageStats_;
    std::unique_ptr<SpeakerIdentityResolver> speakerIdentityResolver_;
    std::shared_ptr<MeetingDetector> meetingDetector_;
    std::shared_ptr<AppWindows> windows_;
    std::function<QDateTime()> clock_;
    std::unique_ptr<SoundEffects> soundEffects_;
    std::unique_ptr<MediaPlaybackController> mediaPlaybackController_;
    std::unique_ptr<SaffelChatSession> saffelChatSession_;

    AppStatus status_ = AppStatus::loading;
    bool isRecording_ = false;
    std::optional<QString> errorMessage_;
    // The message a failed speech model load put up, while it may still stand (a load that
    // succeeds takes it away, but not a message something else put up since).
    std::optional<std::optional<QString>> speechModelErrorShown_;
    std::optional<QString> shortcutErrorMessage_;
    bool showWhatsNew_ = false;
    // start-up found What's New due: it is presented over the main window once that is shown
    bool whatsNewPending_ = false;
    // set by prepareForTermination(): ending meetings do no bookkeeping any more
    bool terminating_ = false;

    std::optional<PerformanceTrace> activePerformanceTrace_;
    bool activeCleanupAttempted_ = false;
    PipelineOwnership pipeline_;
    int speechAnalyzerReloadsInFlight_ = 0;
    // The latest language reload; the next one waits for it.
    QFuture<void> lastSpeechAnalyzerReload_;
    bool hotkeyMonitorStarted_ = false;
    bool isTranscribing_ = false;

    // The roads, made last over the services above and gone first.
    std::unique_ptr<QuestionRoad> question_;
    std::unique_ptr<WikiRoad> wiki_;
    std::unique_ptr<LabRoad> lab_;
    std::unique_ptr<SaffelChatRoad> saffelChat_;
    std::unique_ptr<MeetingReviewRoad> meetingReview_;
    // last: it ends its sessions while the other roads are still there
    std::unique_ptr<MeetingRoad> meeting_;
};
