#pragma once
#include "App/AppSettings.h"
#include "App/AppStatus.h"
#include "App/AppWindows.h"
#include "App/PipelineOwner.h"
#include "Cleanup/CleanupPromptBuilder.h"
#include "Debug/DebugLogCategory.h"
#include "Input/ChordBindings.h"
#include "Lab/TranscriptionLabCleanupTranscript.h"
#include "Meeting/DetectedMeeting.h"
#include "Meeting/MeetingCalendarSource.h"
#include "Platform/GlobalClickMonitor.h"
#include "SpeakerIdentity/SpeakerTaggedTranscript.h"
#include "SpeakerIdentity/SpeakerTaggedTranscriptionResult.h"
#include "SpeakerIdentity/TranscriptionLabSpeakerProfile.h"
#include "Transcription/ModelManagerError.h"
#include "Transcription/ModelManagerState.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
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
class AppStartup;
class AudioInputWatch;
class AudioRecorder;
class ChordBindingStore;
class ChordRoad;
class CorrectionStore;
class DictationRoad;
class DebugLogStore;
class FrontmostWindowOCRService;
class HotkeyMonitoring;
class LabRoad;
class MediaPlaybackController;
class MeetingAudioCapturing;
class MeetingDetector;
class MeetingReviewRoad;
class MeetingSession;
class MeetingTimerSource;
class MeetingTranscriptWindowController;
class RunningApplicationsService;
class MeetingTranscript;
class ModelManager;
class PostPasteLearningCoordinator;
class QuestionRoad;
class RecognizedVoiceStore;
class RecordingOCRPrefetch;
class OverlayPanelFactory;
class RecordingOverlayController;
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

// The one application object: owns every long-lived service, holds the state the menu, the
// overlay and the windows show, connects the services to each other and offers the operations
// of the app. Main thread only; every service callback that arrives elsewhere hops to the main
// thread and does nothing once the application object is gone.
//
// Construction only creates objects, reads and writes settings and installs callbacks; nothing
// listens, records or loads until start-up.
//
// Several roads are objects of their own, made last over the services they are handed and gone
// first: dictation(), chords(), startup(), question(), wiki(), lab(), saffelChat() and
// meetingReview(); callers reach their operations and test hooks through them. Start-up
// (startup().initialize()) checks the microphone, installs the overlay's callbacks, prewarms the
// audio, starts FocusedElementLocator::startPasteTargetTracking() and the speech-model load, then
// the chord monitor, refreshCleanupModelState() and setupMeetingDetector().
class AppState : public QObject {
    Q_OBJECT

public:
    // The collaborators handed in. Anything left empty is created as the app itself gets it.
    struct Dependencies {
        // Default: a HotkeyMonitor with the default bindings over the installed keyboard.
        std::shared_ptr<HotkeyMonitoring> hotkeyMonitor;
        // Default: a store over the standard user defaults.
        std::shared_ptr<ChordBindingStore> chordBindingStore;
        // The store of the published and cleanup settings. Default: the standard user defaults.
        std::shared_ptr<UserDefaults> cleanupSettingsDefaults;
        // Default: a manager for the default speech model.
        std::shared_ptr<ModelManager> modelManager;
        // Default: a manager over `cleanupSettingsDefaults`.
        std::shared_ptr<TextCleanupManager> textCleanupManager;
        // Default: a service with its defaults.
        std::shared_ptr<FrontmostWindowOCRService> frontmostWindowOCRService;
        // Default: 4000 characters of window text.
        std::optional<CleanupPromptBuilder> cleanupPromptBuilder;
        // Default: a store over `cleanupSettingsDefaults`.
        std::shared_ptr<CorrectionStore> correctionStore;
        // Default: a recorder on the platform's microphone.
        std::shared_ptr<AudioRecorder> audioRecorder;
        // Default: a paster over the desktop's clipboard.
        std::shared_ptr<TextPaster> textPaster;
        // Default: 250 entries in the application's data folder.
        std::shared_ptr<DebugLogStore> debugLogStore;
        std::shared_ptr<TranscriptionLabStore> transcriptionLabStore;
        std::shared_ptr<RecognizedVoiceStore> recognizedVoiceStore;
        std::shared_ptr<TranscriptionLabSpeakerProfileStore> transcriptionLabSpeakerProfileStore;
        // Default: an AppRelauncher for this executable.
        std::shared_ptr<AppRelaunching> appRelauncher;
        // Whether global key events may be read. Default: true (the desktop offers them or the
        // monitor reports itself unavailable when it starts).
        std::function<bool()> inputMonitoringChecker;
        // Asks the user for that access. Default: nothing to ask.
        std::function<void()> inputMonitoringPrompter;
        // The chosen input device. Default: the stored choice resolved against the present
        // devices.
        std::function<std::optional<std::uint32_t>()> selectedInputDeviceIDProvider;
        // Rebuilds the recorder's engine. Default: audioRecorder->resetForDeviceChange().
        std::function<void()> resetAudioRecorder;
        // The windows. Default: HeadlessAppWindows (the UI hands in its own).
        std::shared_ptr<AppWindows> windows;
        // The overlay's windows. Default: headless panels (the UI hands in its own).
        std::shared_ptr<OverlayPanelFactory> overlayPanels;
        // The clock of the performance trace and the usage counts. Default: the system clock.
        std::function<QDateTime()> clock;
        // The once-per-installation usage backfill over the archive folder, run on a later
        // main-thread turn. Default: UsageStatsStore::backfillFromDiskInBackground.
        std::function<void(UsageStatsStore&, const QString& meetingsSaveDir)> usageBackfill;
        // The call detector. Default: one on the installed desktop.
        std::shared_ptr<MeetingDetector> meetingDetector;
        // The capture of each new meeting. Default: a new DualStreamCapture.
        std::function<std::shared_ptr<MeetingAudioCapturing>()> meetingCaptureFactory;
        // The timers of new meetings. Default: the main thread's.
        std::shared_ptr<MeetingTimerSource> meetingTimers;
        // The running applications a detected call's end is watched through. Default: the
        // installed desktop's.
        std::shared_ptr<RunningApplicationsService> runningApplications;
        // The window-text service of each new meeting (its attendees). Default:
        // FrontmostWindowOCRService::lineByLine(), a new one per meeting.
        std::function<std::shared_ptr<FrontmostWindowOCRService>()> meetingWindowTextServiceFactory;
        // The calendar new meetings are named from. Default: the Google calendar.
        std::optional<MeetingCalendarSource> meetingCalendar;
        // Where Trello's API is asked. Default: TrelloBackend::defaultBaseAddress().
        QUrl trelloBaseAddress;
        // The voice chat's recording: left clicks anywhere and the frontmost application (default:
        // the installed desktop's), the picture of each captured window (default: a new
        // WindowCaptureService per capture), the recorder of each recording (default: a new
        // AudioRecorder on the platform's microphone) and the timer of the capture after a click
        // (default: the main thread's).
        std::shared_ptr<GlobalClickMonitor> clickMonitor;
        std::shared_ptr<WindowListService> saffelChatWindows;
        std::function<std::shared_ptr<WindowCaptureServing>()> saffelChatWindowCaptureFactory;
        std::function<std::shared_ptr<AudioRecorder>()> saffelChatRecorderFactory;
        std::shared_ptr<MeetingTimerSource> saffelChatTimers;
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
    MeetingSession* activeMeetingSession() const { return activeMeetingSession_.get(); }
    void setActiveMeetingSession(std::shared_ptr<MeetingSession> session);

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

    // ---- State of the running meetings --------------------------------------------------
    int pendingMeetingSessionStarts() const { return pendingMeetingSessionStarts_; }
    void setPendingMeetingSessionStarts(int value) { pendingMeetingSessionStarts_ = value; }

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

    // ---- Starting a meeting (AppStateMeetingStart.cpp) --------------------------------------
    // A recording asked for (the call detector's offer): shows the main window with no session,
    // clears its pending request and start error, then starts the recording there at once when
    // `skipConsent` or the "skipConsentDialog" setting is true, else parks the request in the
    // window state and raises the consent dialog. Nothing happens without a window state.
    void startMeetingTranscription(const QString& meetingName, bool skipConsent,
        const std::optional<QString>& sourceURL, const std::optional<DetectedMeeting>& detectedMeeting);
    // Makes a meeting session, makes it the active one and starts it on a later main-thread turn;
    // returns it before it has started. Throws MeetingRecordingStartError (and changes nothing)
    // while the system speech analyzer is selected and not ready, and while another meeting is
    // starting or recording (a draining one does not count). The start counts one pending
    // meeting start until it ends; a start that records logs "Meeting transcription started:
    // <name>" and counts one meetingRecord use; a failed one stops the session, logs "Meeting
    // transcription failed to start: <why>" and clears it from the active slot.
    std::shared_ptr<MeetingSession> createMeetingSession(
        const QString& name, const std::optional<DetectedMeeting>& detectedMeeting);
    // The main window's controller, made and wired on first use; the same one afterwards. Its
    // hooks hold the application object weakly.
    std::shared_ptr<MeetingTranscriptWindowController> meetingTranscriptWindowController();

    // ---- Ending a meeting (AppStateMeeting.cpp) --------------------------------------------
    // The menu's Stop Meeting: finishes the active meeting, if any, in a later main-thread turn.
    void stopMeetingTranscription();
    // The one road by which a meeting ends: stops the session, clears it from the active slot
    // (only if it is still there), logs "<prefix>: <name>", posts meetingRecordingStopped with the
    // note's path (none without a note) and starts the index updates for a saved note. Each
    // session is finished once: a second request finishes with the first and does nothing more.
    // A quitting app's stop does none of the bookkeeping.
    QFuture<void> finishMeetingSession(std::shared_ptr<MeetingSession> session, const QString& logPrefix);
    // The tagger every meeting session gets: holds the application object weakly.
    std::function<QFuture<std::optional<SpeakerTaggedTranscript>>(const QUuid&, const std::vector<float>&)>
    remoteSpeakerTagger();
    // Diarizes and names the far side of a meeting: the speech-model manager's tagging, the
    // speaker profiles resolved for the meeting, placeholder names replaced by numbered ones; none
    // when the manager gives no tagged transcript.
    QFuture<std::optional<SpeakerTaggedTranscript>> remoteSpeakerTaggedTranscript(
        const QUuid& sessionID, const std::vector<float>& audioBuffer);
    // Profiles whose names are placeholders take the speaker's fallback name (stored; a failed
    // store is ignored); the others stay. Same length and order.
    QList<TranscriptionLabSpeakerProfile> postCallSpeakerProfiles(
        const QList<TranscriptionLabSpeakerProfile>& profiles, const SpeakerTaggedTranscript& tagged);
    // Empty, the speaker identifier itself, or an unnamed voice print ("Recognized Voice …").
    static bool isPlaceholderSpeakerDisplayName(const QString& trimmedName, const QString& speakerID);

    // ---- Hooks of the meeting road (tests set them; empty otherwise) ------------------------
    // Replaces the speech-model manager's speaker tagging of the far side's audio.
    std::function<QFuture<std::optional<SpeakerTaggedTranscriptionResult>>(const std::vector<float>&)>
        speakerTaggingOverride;
    // Starts the call detector when meeting transcripts and their automatic detection are on,
    // with the handler that offers each detection in the chat bubble (none while a meeting
    // records; accepting starts the recording, without the consent dialog for a video); stops it
    // otherwise.
    void setupMeetingDetector();
    // Meetings whose app ended while they recorded (their audio kept by the audio spool under
    // `meetingAudioSpoolRoot`): each is transcribed into its note, one after another, and the
    // user is told in an alert whose "Open Note" shows the note. Runs once the speech model is
    // ready; without it the spool waits for a later launch.
    void recoverInterruptedMeetings();
    // ~/.local/share/VorntSaffel/meetings-in-progress unless a test points elsewhere.
    QString meetingAudioSpoolRoot;
    // Asks the main window's controller, once it exists, to apply "meetingWindowFloatsWhileRecording"
    // to the window at once.
    void refreshMeetingTranscriptWindowPresentation();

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
    // The dictation: its chord, recording, transcription, cleanup and paste.
    DictationRoad& dictation() const { return *dictation_; }
    // The chord monitor's callbacks and start, and the shortcut editor's chords.
    ChordRoad& chords() const { return *chords_; }
    // The asynchronous start after construction, and the login item.
    AppStartup& startup() const { return *startup_; }

    // ---- Windows -------------------------------------------------------------------------
    void showSettings(const std::optional<QString>& section = std::nullopt);
    void showCleanupTranscript(const TranscriptionLabCleanupTranscript& transcript);
    void showDebugLog();
    // Only while the voice chat is switched on; without a chat key the thread first says so
    // (SaffelChatSession::reportMissingKey).
    void showSaffelChat();
    // Also presents a What's New that start-up found due, on the next turn, over the window.
    void showMeetingTranscriptWindow();

    void removeAlwaysAllowedPasteApplication(const QString& bundleIdentifier);
    // Whether the voice chat or a meeting may take the speech engine now.
    bool canStartSpeechAnalyzerConsumer() const;

Q_SIGNALS:
    // Before the application object's state changes, and one main-thread turn after a change of
    // the speech-model or local-model service.
    void objectWillChange();
    void statusChanged(AppStatus status);
    void isRecordingChanged(bool value);
    void errorMessageChanged();
    void shortcutErrorMessageChanged();
    void showWhatsNewChanged(bool value);
    void activeMeetingSessionChanged();

private:
    void installCallbacks();
    void reloadWaitForIdle(std::shared_ptr<QPromise<void>> promise);
    void reloadWaitForManager(std::shared_ptr<QPromise<void>> promise);
    void finishSpeechAnalyzerReload(std::shared_ptr<QPromise<void>> promise);
    bool dictationHoldsPipeline() const;
    bool shouldClearLiveRecordingNoInputErrorAfterAudioReset() const;
    void log(DebugLogCategory category, const QString& message);

    // the meeting start (AppStateMeetingStart.cpp)
    void runMeetingStart(std::shared_ptr<MeetingSession> session, QString name);
    // The active meeting is starting or recording (or waits for its start): no second one.
    bool activeMeetingBlocksNewOne() const;
    std::function<std::shared_ptr<MeetingAudioCapturing>()> meetingCaptureFactory_;
    std::shared_ptr<MeetingTimerSource> meetingTimers_;
    std::shared_ptr<RunningApplicationsService> runningApplications_;
    std::function<std::shared_ptr<FrontmostWindowOCRService>()> meetingWindowTextServiceFactory_;
    std::optional<MeetingCalendarSource> meetingCalendar_;
    std::shared_ptr<MeetingTranscriptWindowController> meetingTranscriptWindowController_;
    // sessions created whose start has not begun yet
    QList<MeetingSession*> sessionsAwaitingStart_;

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
    std::shared_ptr<MeetingSession> activeMeetingSession_;
    // The speech engine kept ready while a meeting is the active one.
    std::shared_ptr<void> meetingEngineHold_;
    // the finish of each meeting being ended, so that a second request joins it
    QHash<MeetingSession*, QFuture<void>> meetingFinishes_;
    // set by prepareForTermination(): ending meetings do no bookkeeping any more
    bool terminating_ = false;

    PipelineOwnership pipeline_;
    int speechAnalyzerReloadsInFlight_ = 0;
    // The latest language reload; the next one waits for it.
    QFuture<void> lastSpeechAnalyzerReload_;
    int pendingMeetingSessionStarts_ = 0;

    // The roads, made last over the services above and gone first.
    std::unique_ptr<QuestionRoad> question_;
    std::unique_ptr<WikiRoad> wiki_;
    std::unique_ptr<LabRoad> lab_;
    std::unique_ptr<SaffelChatRoad> saffelChat_;
    std::unique_ptr<MeetingReviewRoad> meetingReview_;
    std::unique_ptr<DictationRoad> dictation_;
    std::unique_ptr<ChordRoad> chords_;
    std::unique_ptr<AppStartup> startup_;
};
