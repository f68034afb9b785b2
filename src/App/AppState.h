#pragma once
#include "App/AppSettings.h"
#include "App/AppStateDependencies.h"
#include "App/AppStatus.h"
#include "App/AppWindows.h"
#include "App/PipelineOwner.h"
#include "Cleanup/CleanupPromptBuilder.h"
#include "Debug/DebugLogCategory.h"
#include "Input/ChordBindings.h"
#include "Lab/TranscriptionLabCleanupTranscript.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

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
class MeetingDetector;
class MeetingReviewRoad;
class MeetingRoad;
class ModelManager;
class PostPasteLearningCoordinator;
class QuestionRoad;
class RecognizedVoiceStore;
class RecordingOCRPrefetch;
class RecordingOverlayController;
class SaffelChatRoad;
class SaffelChatSession;
class SoundEffects;
class SpeechModelRoad;
class SpeechTranscriber;
class TextCleaner;
class TextCleanupManager;
class TextPaster;
class TranscriptionLabSpeakerProfileStore;
class TranscriptionLabStore;
class UsageStatsStore;
class WikiRoad;
class UserDefaults;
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
// first: speechModel(), dictation(), chords(), startup(), question(), wiki(), lab(), saffelChat(), meetingReview()
// and meeting(); callers reach their operations and test hooks through them. Start-up
// (startup().initialize()) checks the microphone, installs the overlay's callbacks, prewarms the
// audio, starts FocusedElementLocator::startPasteTargetTracking() and the speech-model load, then
// the chord monitor, refreshCleanupModelState() and meeting().setupMeetingDetector().
class AppState : public QObject {
    Q_OBJECT

public:
    // The collaborators handed in (App/AppStateDependencies.h).
    using Dependencies = AppStateDependencies;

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

    // ---- The shared speech pipeline ------------------------------------------------------
    // Taken only when free; given back only by its holder.
    bool acquirePipeline(PipelineOwner owner) { return pipeline_.acquire(owner); }
    void releasePipeline(PipelineOwner owner) { pipeline_.release(owner); }
    std::optional<PipelineOwner> pipelineOwner() const { return pipeline_.owner(); }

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

    // ---- The roads -------------------------------------------------------------------------
    // The speech model's load with the preferred language, the status it leaves, the system
    // analyzer's reload, and whether anything uses the speech pipeline.
    SpeechModelRoad& speechModel() const { return *speechModel_; }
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
    void installCallbacks();
    bool shouldClearLiveRecordingNoInputErrorAfterAudioReset() const;
    void log(DebugLogCategory category, const QString& message);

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
    std::optional<QString> shortcutErrorMessage_;
    bool showWhatsNew_ = false;
    // set by prepareForTermination(): ending meetings do no bookkeeping any more
    bool terminating_ = false;

    PipelineOwnership pipeline_;

    // The roads, made last over the services above and gone first.
    std::unique_ptr<SpeechModelRoad> speechModel_;
    std::unique_ptr<QuestionRoad> question_;
    std::unique_ptr<WikiRoad> wiki_;
    std::unique_ptr<LabRoad> lab_;
    std::unique_ptr<SaffelChatRoad> saffelChat_;
    std::unique_ptr<MeetingReviewRoad> meetingReview_;
    std::unique_ptr<DictationRoad> dictation_;
    std::unique_ptr<ChordRoad> chords_;
    std::unique_ptr<AppStartup> startup_;
    // last: it ends its sessions while the other roads are still there
    std::unique_ptr<MeetingRoad> meeting_;
};
