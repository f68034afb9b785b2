/*
 * Builds the application object: the constructor makes or adopts the services, connects them, then
 * builds the roads that carry the features on top of them. The roads get pointers to the services
 * and small functions that lead back here, so status, recording flag and error messages have one
 * owner whose setters announce each change. Those functions look up their target when called,
 * which lets roads refer to one another whatever their order of creation. Sound effects, media
 * control and the chat session are made on first use. At quit, prepareForTermination runs down a
 * live meeting within a bounded time.
 */
#include "App/AppState.h"

#include "App/AppRelauncher.h"
#include "App/AppStartup.h"
#include "App/ChordRoad.h"
#include "App/DictationRoad.h"
#include "App/HeadlessAppWindows.h"
#include "App/LabRoad.h"
#include "App/MainWindow/MeetingTranscriptWindowController.h"
#include "App/MainWindow/MeetingWindowState.h"
#include "App/MeetingReviewRoad.h"
#include "App/MeetingRoad.h"
#include "App/OverlayMessage.h"
#include "App/QuestionRoad.h"
#include "App/RecordingOverlayController.h"
#include "App/SaffelChatRoad.h"
#include "App/SettingsWindow/SettingsSection.h"
#include "App/SettingsWindow/SettingsWindowServices.h"
#include "App/SpeechModelRoad.h"
#include "App/WikiRoad.h"
#include "Audio/AudioDeviceManager.h"
#include "Audio/AudioInputWatch.h"
#include "Audio/AudioRecorder.h"
#include "Audio/SoundEffects.h"
#include "Cleanup/CorrectionStore.h"
#include "Cleanup/PostPasteLearningCoordinator.h"
#include "Cleanup/PostPasteLearningObservationProvider.h"
#include "Cleanup/TextCleaner.h"
#include "Cleanup/TextCleanupManager.h"
#include "Context/FrontmostWindowOCRService.h"
#include "Context/RecordingOCRPrefetch.h"
#include "Debug/DebugLogStore.h"
#include "Indexing/IndexKind.h"
#include "Input/ChordBindingStore.h"
#include "Input/HotkeyMonitor.h"
#include "Input/TextPaster.h"
#include "Lab/TranscriptionLabStore.h"
#include "Media/MediaPlaybackController.h"
#include "Meeting/MeetingDetector.h"
#include "Meeting/MeetingSession.h"
#include "Meeting/MeetingTranscriptSettings.h"
#include "Platform/PermissionChecker.h"
#include "Platform/SystemKeyboard.h"
#include "SaffelChat/SaffelChatSession.h"
#include "SaffelChat/TrelloBackend.h"
#include "SpeakerIdentity/RecognizedVoiceStore.h"
#include "SpeakerIdentity/SpeakerIdentityResolver.h"
#include "SpeakerIdentity/TranscriptionLabSpeakerProfileStore.h"
#include "Support/FutureCallback.h"
#include "Support/MainThread.h"
#include "Support/Notifications.h"
#include "Support/UserDefaults.h"
#include "Support/UuidString.h"
#include "Transcription/ModelManager.h"
#include "Transcription/SpeechModelCatalog.h"
#include "Transcription/SpeechTranscriber.h"
#include "UsageStats/UsageStatsStore.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QTimer>

// A dependency handed in is moved into its member; an empty one is replaced by a default, so the
// later steps use the services without null checks. The order of the statements is what counts,
// not the step numbers: a service must exist before another one takes its pointer, and the roads,
// which take the most pointers, come last.
AppState::AppState(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , cleanupPromptBuilder_(dependencies.cleanupPromptBuilder.value_or(
          CleanupPromptBuilder(CleanupPromptBuilder::dictationWindowContentLength)))
{
    // 1. First values of what is created here in any case.
    clock_ = dependencies.clock ? std::move(dependencies.clock)
                                : std::function<QDateTime()>([] { return QDateTime::currentDateTimeUtc(); });
    overlay_ = std::make_unique<RecordingOverlayController>(std::move(dependencies.overlayPanels));
    // The statistics take a copy of the clock, so clock_ has to be settled first; a clock set
    // later would not reach them.
    usageStats_ = std::make_unique<UsageStatsStore>(UserDefaults::standard(), clock_);
    speakerIdentityResolver_ = std::make_unique<SpeakerIdentityResolver>(SpeakerIdentityResolver { 0.45f, 1.0 });
    // With no windows handed in, a headless set takes the place, so requests to show a window can
    // still be made on windows_.
    windows_ = dependencies.windows ? std::move(dependencies.windows) : std::make_shared<HeadlessAppWindows>();
    meetingDetector_
        = dependencies.meetingDetector ? std::move(dependencies.meetingDetector) : std::make_shared<MeetingDetector>();

    // 2. The chord monitor, the binding store and the settings store.
    hotkeyMonitor_ = dependencies.hotkeyMonitor
        ? std::move(dependencies.hotkeyMonitor)
        : std::make_shared<HotkeyMonitor>(AppSettings::defaultShortcutBindings());
    chordBindingStore_ = dependencies.chordBindingStore ? std::move(dependencies.chordBindingStore)
                                                        : std::make_shared<ChordBindingStore>(UserDefaults::standard());
    // One defaults store is shared by the cleanup manager, the correction store and the settings
    // made here. A store handed in therefore redirects all three together, while the usage
    // statistics and the default device lookup stay on the standard store.
    cleanupSettingsDefaults_ = dependencies.cleanupSettingsDefaults ? std::move(dependencies.cleanupSettingsDefaults)
                                                                    : UserDefaults::standard();

    // 3. The speech-model manager.
    modelManager_ = dependencies.modelManager ? std::move(dependencies.modelManager) : std::make_shared<ModelManager>();

    // 4. Recorder, paster, debug log and the stores.
    audioRecorder_
        = dependencies.audioRecorder ? std::move(dependencies.audioRecorder) : std::make_shared<AudioRecorder>();
    textPaster_ = dependencies.textPaster ? std::move(dependencies.textPaster) : std::make_shared<TextPaster>();
    debugLogStore_
        = dependencies.debugLogStore ? std::move(dependencies.debugLogStore) : std::make_shared<DebugLogStore>(250);
    // The default lab store logs through the debug log, so debugLogStore_ must already be set when
    // its logger is taken here.
    transcriptionLabStore_ = dependencies.transcriptionLabStore
        ? std::move(dependencies.transcriptionLabStore)
        : std::make_shared<TranscriptionLabStore>(
            QString(), TranscriptionLabStore::defaultMaxEntries, DebugLogStore::logger(debugLogStore_.get()));
    recognizedVoiceStore_ = dependencies.recognizedVoiceStore ? std::move(dependencies.recognizedVoiceStore)
                                                              : std::make_shared<RecognizedVoiceStore>();
    transcriptionLabSpeakerProfileStore_ = dependencies.transcriptionLabSpeakerProfileStore
        ? std::move(dependencies.transcriptionLabSpeakerProfileStore)
        : std::make_shared<TranscriptionLabSpeakerProfileStore>();

    // 5. Relauncher, permission functions, device choice and the recorder reset.
    appRelauncher_
        = dependencies.appRelauncher ? std::move(dependencies.appRelauncher) : std::make_shared<AppRelauncher>();
    inputMonitoringChecker_ = dependencies.inputMonitoringChecker
        ? std::move(dependencies.inputMonitoringChecker)
        : std::function<bool()>(&PermissionChecker::checkInputMonitoring);
    inputMonitoringPrompter_ = dependencies.inputMonitoringPrompter
        ? std::move(dependencies.inputMonitoringPrompter)
        : std::function<void()>(&PermissionChecker::promptInputMonitoring);
    // The default is a function rather than a stored number: the chosen device is read from the
    // defaults at each call, so a new choice is seen without rebuilding anything.
    selectedInputDeviceIDProvider_ = dependencies.selectedInputDeviceIDProvider
        ? std::move(dependencies.selectedInputDeviceIDProvider)
        : std::function<std::optional<std::uint32_t>()>(
            [] { return AudioDeviceManager::selectedInputDeviceID(*UserDefaults::standard()); });
    if (dependencies.resetAudioRecorder) {
        resetAudioRecorder_ = std::move(dependencies.resetAudioRecorder);
    } else {
        // The function holds its own share of the recorder, so it stays callable for as long as it
        // exists and resets the same recorder that the dictation uses.
        resetAudioRecorder_ = [recorder = audioRecorder_] { recorder->resetForDeviceChange(); };
    }
    audioInputWatch_ = std::make_unique<AudioInputWatch>();

    // 7. The local-model service (it stores "selectedCleanupModelKind" when created here).
    textCleanupManager_ = dependencies.textCleanupManager
        ? std::move(dependencies.textCleanupManager)
        : std::make_shared<TextCleanupManager>(cleanupSettingsDefaults_);

    // 8. Window text, the recording prefetch and the correction lists.
    frontmostWindowOCRService_ = dependencies.frontmostWindowOCRService
        ? std::move(dependencies.frontmostWindowOCRService)
        : std::make_shared<FrontmostWindowOCRService>();
    // The prefetch captures the service by shared pointer, so a capture that starts late still
    // finds it alive.
    recordingOCRPrefetch_ = std::make_unique<RecordingOCRPrefetch>(
        [service = frontmostWindowOCRService_](const QStringList& words) { return service->captureContext(words); });
    correctionStore_ = dependencies.correctionStore ? std::move(dependencies.correctionStore)
                                                    : std::make_shared<CorrectionStore>(cleanupSettingsDefaults_);

    // 6, 9, 10, 11, 20 and the first half of 21: the chords, the published settings, the meeting
    // default and What's New (after the local-model service, which stores the cleanup model kind),
    // then the write-back of the published settings and the chords.
    settings_ = std::make_unique<AppSettings>(cleanupSettingsDefaults_, chordBindingStore_);
    // Read once at launch. From here on the member is the published value and changes through
    // setShowWhatsNew.
    showWhatsNew_ = settings_->showWhatsNewAtLaunch();

    // 12, 13. Transcriber, cleaner and post-paste learning.
    transcriber_ = std::make_unique<SpeechTranscriber>(modelManager_.get());
    textCleaner_ = std::make_unique<TextCleaner>(
        std::static_pointer_cast<TextCleaningManaging>(textCleanupManager_), correctionStore_);
    // Shared rather than owned alone, because the paster's callback keeps a copy of the pointer.
    // The learning switch is read from the settings here, and a connection further down passes on
    // later changes.
    postPasteLearningCoordinator_ = std::make_shared<PostPasteLearningCoordinator>(correctionStore_,
        settings_->postPasteLearningEnabled(), PostPasteLearningCoordinator::defaultScheduler(),
        PostPasteLearningObservationProvider::revisitWithNewLocators());

    // 14, 15. The services' changes are announced as the application object's, one turn later.
    connect(
        modelManager_.get(), &ModelManager::objectWillChange, this, &AppState::objectWillChange, Qt::QueuedConnection);
    connect(textCleanupManager_.get(), &TextCleanupManager::objectWillChange, this, &AppState::objectWillChange,
        Qt::QueuedConnection);

    // 16. The usage backfill, on a later main-thread turn.
    QMetaObject::invokeMethod(
        this,
        [this,
            backfill = dependencies.usageBackfill
                ? std::move(dependencies.usageBackfill)
                : [](UsageStatsStore& store, const QString& folder) { store.backfillFromDiskInBackground(folder); }] {
            // The function was moved into the lambda because the constructor's parameter is gone
            // by the time this runs. The save directory is looked up on that later turn too.
            backfill(*usageStats_, MeetingTranscriptSettings::effectiveSaveDirectory());
        },
        Qt::QueuedConnection);

    // 17. Granola imports: the object's integer, else one.
    connect(&Notifications::instance(), &Notifications::granolaImported, this, [this](const QVariant& object) {
        // The type is tested before converting, since a QVariant would also turn text into a
        // number. A LongLong of 12 is recorded as 12 imports; the text "12", or an empty variant,
        // is recorded as 1.
        const bool isInteger = object.typeId() == QMetaType::Int || object.typeId() == QMetaType::LongLong
            || object.typeId() == QMetaType::UInt || object.typeId() == QMetaType::ULongLong;
        const qint64 count = isInteger ? object.toLongLong() : 1;
        // Recorded on a later turn, outside the notification's delivery; now() is read on that
        // turn as well.
        QMetaObject::invokeMethod(
            this, [this, count] { usageStats_->record(UsageStatsStore::Event::granolaImport, count, now()); },
            Qt::QueuedConnection);
    });

    // 18. People pages written by the index.
    connect(&Notifications::instance(), &Notifications::indexEntryWritten, this, [this](const QVariant& object) {
        // An object of another type, an empty one included, fails canConvert and is ignored just
        // like an index entry of another kind.
        if (!object.canConvert<IndexKind>() || object.value<IndexKind>() != IndexKind::people()) {
            return;
        }
        QMetaObject::invokeMethod(
            this, [this] { usageStats_->record(UsageStatsStore::Event::peoplePage, 1, now()); }, Qt::QueuedConnection);
    });

    // 19. The main window shows the push-to-talk chord: the current one a turn from now, then each
    // new one (its state too, once built).
    const auto showPushToTalkChord = [this] {
        // The chord is read from the settings at each run, so a late queued call shows the newest
        // one instead of an outdated copy.
        const QString display = settings_->pushToTalkChord().displayString();
        windows_->setPushToTalkDisplay(display);
        // meeting_ may still be null, and its window controller or the controller's state may not
        // have been made. Each step is tested, so the display is passed on as far as there is
        // something to receive it.
        MeetingTranscriptWindowController* controller
            = meeting_ ? meeting_->madeMeetingTranscriptWindowController() : nullptr;
        if (MeetingWindowState* state = controller ? controller->windowState() : nullptr) {
            state->setPushToTalkDisplay(display);
        }
    };
    // Queued so that it runs after the constructor has returned, when the roads exist. With this
    // object as context, Qt drops the call if the object goes first.
    QMetaObject::invokeMethod(this, showPushToTalkChord, Qt::QueuedConnection);
    connect(
        settings_.get(), &AppSettings::chordChanged, this,
        [showPushToTalkChord](ChordAction action) {
            // The signal covers every chord action; the others do not touch the display.
            if (action == ChordAction::pushToTalk) {
                showPushToTalkChord();
            }
        },
        Qt::QueuedConnection);

    // The settings that the services follow (the chat's chord: the chord road).
    connect(settings_.get(), &AppSettings::postPasteLearningEnabledChanged, this,
        [this](bool enabled) { postPasteLearningCoordinator_->setLearningEnabled(enabled); });
    connect(settings_.get(), &AppSettings::selectedWikiModelKindChanged, this, &AppState::objectWillChange);

    // 21. The monitor gets the bindings (the event tap starts later).
    hotkeyMonitor_->updateBindings(shortcutBindings());

    // 22.
    installCallbacks();

    // The roads over the services.
    speechModel_ = std::make_unique<SpeechModelRoad>(SpeechModelRoad::Services { settings_.get(), modelManager_,
        &pipeline_, [this] { return status(); }, [this](AppStatus status) { setStatus(status); },
        [this] { return errorMessage(); }, [this](const std::optional<QString>& message) { setErrorMessage(message); },
        [this] { return isRecording_ || dictation_->isTranscribing(); },
        [this] {
            // meeting_ is made further down, so this function must not be called while the
            // constructor is still running. Meetings count as busy from the first pending start
            // through starting and active to the end of draining, so a session that has stopped
            // recording but still drains counts too.
            const MeetingSession* active = meeting_->activeMeetingSession();
            return meeting_->pendingMeetingSessionStarts() >= 1
                || (active && (active->isStarting() || active->isActive() || active->isDraining()));
        },
        [this] {
            // Asking creates the chat session if there is none yet, so the answer for an unused
            // chat comes from a fresh session.
            SaffelChatSession& chat = saffelChatSession();
            return chat.isRecording() || chat.isTranscribing();
        } });
    // The settings and the statistics go in as bare pointers, here and in the roads below: those
    // members have to outlive the roads that use them.
    question_ = std::make_unique<QuestionRoad>(
        QuestionRoad::Services { settings_.get(), textCleanupManager_, debugLogStore_, usageStats_.get(), clock_ });
    wiki_ = std::make_unique<WikiRoad>(
        WikiRoad::Services { settings_.get(), textCleanupManager_, debugLogStore_, clock_ });
    // the road goes before this object: the loads it hands on find the application object there
    lab_ = std::make_unique<LabRoad>(LabRoad::Services { settings_.get(), &pipeline_,
        [this](const QString& name) { return speechModel_->loadSpeechModel(name); },
        [this](const QString& name) { return speechModel_->restorePreferredSpeechModelIfNeeded(name); },
        transcriber_.get(), modelManager_, textCleaner_.get(), correctionStore_.get(), &cleanupPromptBuilder_,
        transcriptionLabStore_, recognizedVoiceStore_, transcriptionLabSpeakerProfileStore_,
        speakerIdentityResolver_.get(), clock_ });
    // The functions for the chat session, the sound effects and the meeting window defer their
    // work until called. That keeps the first-use services unmade here and allows meeting_, which
    // is still null at this point, to be named.
    saffelChat_ = std::make_unique<SaffelChatRoad>(SaffelChatRoad::Services { settings_.get(), debugLogStore_,
        dependencies.trelloBaseAddress.isEmpty() ? TrelloBackend::defaultBaseAddress()
                                                 : std::move(dependencies.trelloBaseAddress),
        [this] { loadStoredIntegrationKeysIfNeeded(); },
        [this](QObject* context, std::function<void()> then) {
            settings_->whenStoredIntegrationKeysLoaded(context, std::move(then));
        },
        [this] { showSettings(rawValue(SettingsSection::saffelChat)); }, [this] { showMeetingTranscriptWindow(); },
        [this](const QString& path) {
            // If the controller has no window state, the path is dropped without a message.
            if (MeetingWindowState* state = meeting_->meetingTranscriptWindowController()->windowState()) {
                state->openFile(path);
            }
        },
        windows_, [this]() -> SaffelChatSession& { return saffelChatSession(); },
        [this]() -> SoundEffects& { return soundEffects(); },
        [this] { return speechModel_->canStartSpeechAnalyzerConsumer(); }, [this] { return selectedInputDeviceID(); },
        [this] { hotkeyMonitor_->updateBindings(shortcutBindings()); }, frontmostWindowOCRService_,
        std::move(dependencies.clickMonitor), std::move(dependencies.saffelChatWindows),
        std::move(dependencies.saffelChatWindowCaptureFactory), std::move(dependencies.saffelChatRecorderFactory),
        std::move(dependencies.saffelChatTimers), clock_,
        [this] { return modelManager_->keepReadyForTranscription(); } });
    meetingReview_ = std::make_unique<MeetingReviewRoad>(MeetingReviewRoad::Services { settings_.get(),
        transcriptionLabSpeakerProfileStore_, recognizedVoiceStore_, textCleanupManager_, debugLogStore_, clock_ });
    // Takes the question, wiki, lab and review roads as bare pointers, so those four are made
    // before it. Termination is passed as a function because the flag changes later, in
    // prepareForTermination, and a copied value would stay false.
    meeting_ = std::make_unique<MeetingRoad>(MeetingRoad::Services { settings_.get(), modelManager_,
        textCleanupManager_, transcriber_.get(), debugLogStore_, usageStats_.get(),
        transcriptionLabSpeakerProfileStore_, windows_, meetingDetector_, question_.get(), wiki_.get(), lab_.get(),
        meetingReview_.get(), std::move(dependencies.meetingCaptureFactory), std::move(dependencies.meetingTimers),
        std::move(dependencies.runningApplications), std::move(dependencies.meetingWindowTextServiceFactory),
        std::move(dependencies.meetingCalendar), [this] { return speechModel_->canStartSpeechAnalyzerConsumer(); },
        [this]() -> SaffelChatSession& { return saffelChatSession(); }, [this] { showSettings(std::nullopt); },
        [this](const QString& name) { return speechModel_->loadSpeechModel(name); }, clock_,
        [this] { return terminating_; } });
    connect(meeting_.get(), &MeetingRoad::objectWillChange, this, &AppState::objectWillChange);
    // The dictation reads and writes status, recording flag and error through these functions
    // instead of keeping its own copies, so every change passes the setters below and is announced
    // once.
    dictation_ = std::make_unique<DictationRoad>(DictationRoad::Services { settings_.get(), modelManager_,
        transcriber_.get(), audioRecorder_, textPaster_, overlay_.get(), textCleanupManager_, textCleaner_.get(),
        &cleanupPromptBuilder_, correctionStore_, recordingOCRPrefetch_.get(), usageStats_.get(), debugLogStore_,
        transcriptionLabStore_, &pipeline_, audioInputWatch_.get(),
        [this]() -> SoundEffects& { return soundEffects(); },
        [this]() -> MediaPlaybackController& { return mediaPlaybackController(); },
        [this] { return selectedInputDeviceID(); }, [this] { resetAudioRecorder_(); }, clock_,
        [this] { return status(); }, [this](AppStatus status) { setStatus(status); }, [this] { return isRecording(); },
        [this](bool value) { setIsRecording(value); }, [this] { return errorMessage(); },
        [this](const std::optional<QString>& message) { setErrorMessage(message); },
        [this] { return speechModel_->speechAnalyzerReloadsInFlight(); },
        [this] { speechModel_->settleStatusAfterPipelineRelease(); } });
    // Needs the dictation and chat roads ready, since it receives their plain pointers.
    chords_ = std::make_unique<ChordRoad>(ChordRoad::Services { settings_.get(), hotkeyMonitor_, chordBindingStore_,
        modelManager_, debugLogStore_, dictation_.get(), saffelChat_.get(), [this] { return shortcutBindings(); },
        [this] { return inputMonitoringGranted(); }, [this] { requestInputMonitoring(); }, [this] { return status(); },
        [this](AppStatus status) { setStatus(status); },
        [this](const std::optional<QString>& message) { setErrorMessage(message); },
        [this](const std::optional<QString>& message) { setShortcutErrorMessage(message); } });
    // Made last because it takes pointers to the question, chat, dictation and chord roads; built
    // earlier, it would be given nulls.
    startup_ = std::make_unique<AppStartup>(AppStartup::Services { settings_.get(), debugLogStore_, audioRecorder_,
        audioInputWatch_.get(), overlay_.get(), modelManager_, windows_, question_.get(), saffelChat_.get(),
        dictation_.get(), chords_.get(), inputMonitoringChecker_, [this] { return showWhatsNew(); },
        [this](bool value) { setShowWhatsNew(value); }, [this](AppStatus status) { setStatus(status); },
        [this] { showSettings(); }, [this] { showMeetingTranscriptWindow(); },
        [this](const QString& name) { return speechModel_->restorePreferredSpeechModelIfNeeded(name); },
        [this] { meeting_->recoverInterruptedMeetings(); }, [this] { return refreshCleanupModelState(); },
        [this] { meeting_->setupMeetingDetector(); } });
}

AppState::~AppState()
{
    // Services handed in may outlive the application object: leave them nothing that reaches it
    // (the roads clear what they installed as they go).
    audioInputWatch_->stop();
    // The meeting road goes first and ends its sessions while every member is still there.
    meeting_.reset();
}

// Called once from the constructor, after the services and before the roads exist. Functions
// installed here may reach a road only when they run later, not while being installed.
void AppState::installCallbacks()
{
    // The services can be shared with other owners and keep these functions longer than this
    // object lives. The guarded pointer then reads null, and the functions that use it answer
    // false.
    const QPointer<AppState> weakSelf(this);

    // Captures the coordinator itself instead of this object, so handling a paste does not depend
    // on the application object.
    textPaster_->onPaste = [coordinator = postPasteLearningCoordinator_](
                               const PasteSession& session) { coordinator->handlePaste(session); };
    // The settings are asked at each check, so an application added to or removed from the list
    // counts from the next paste on.
    textPaster_->configureAlwaysAllowedApplications([weakSelf](const QString& bundleIdentifier) {
        return weakSelf && weakSelf->settings_->isPasteApplicationAlwaysAllowed(bundleIdentifier);
    });
    // The paster waits while keys of a dictation chord are still held (they would change the
    // pasting keystroke); the keys are read as the chord monitor reads them.
    KeyStateProvider keyState;
    // The monitor is held through its interface and may be another implementation. The cast then
    // gives null and keyState stays empty for the fallback below.
    if (const auto* monitor = dynamic_cast<const HotkeyMonitor*>(hotkeyMonitor_.get())) {
        keyState = monitor->keyStateProvider();
    }
    // Covers both cases: a different kind of monitor, and a HotkeyMonitor that has no provider
    // set.
    if (!keyState) {
        keyState = SystemKeyboard::installed().keyStateProvider;
    }
    textPaster_->setChordKeysHeldProvider([weakSelf, keyState] {
        if (!weakSelf || !keyState) {
            return false;
        }
        // One held key of either dictation chord is enough. With a chord of two keys, releasing
        // the first still gives true; only when both are up, and no key of the other chord is
        // down, is the answer false. The chords are read anew each time, so a rebinding applies at
        // once.
        for (const ChordAction action : { ChordAction::pushToTalk, ChordAction::toggleToTalk }) {
            for (const PhysicalKey& key : weakSelf->settings_->chord(action).keys()) {
                if (keyState(key)) {
                    return true;
                }
            }
        }
        return false;
    });

    // The coordinator is shared and can outlive the overlay, hence the guarded pointer. The
    // message is posted to the main thread instead of being shown inside the learning callback.
    postPasteLearningCoordinator_->onLearnedCorrection
        = [overlay = QPointer<RecordingOverlayController>(overlay_.get())](const MisheardReplacement& replacement) {
              MainThread::post(overlay, [replacement](RecordingOverlayController& o) {
                  o.show(OverlayMessage::learnedCorrection(replacement));
              });
          };

    const DebugLogger logger = DebugLogStore::logger(debugLogStore_.get());
    const DebugLogger sensitiveLogger = DebugLogStore::sensitiveLogger(debugLogStore_.get());
    // The debug logger is set on the concrete class, so another implementation of the monitor goes
    // without one.
    if (auto* monitor = dynamic_cast<HotkeyMonitor*>(hotkeyMonitor_.get())) {
        monitor->debugLogger = logger;
    }
    textCleanupManager_->debugLogger = logger;
    // The sensitive logger is a second channel beside the plain one. It goes to the cleanup
    // manager, the window-text service, the cleaner and the learning coordinator; the model
    // manager and the chord monitor get the plain logger alone.
    textCleanupManager_->sensitiveDebugLogger = sensitiveLogger;
    frontmostWindowOCRService_->debugLogger = logger;
    textCleaner_->debugLogger = logger;
    postPasteLearningCoordinator_->debugLogger = logger;
    modelManager_->debugLogger = logger;
    frontmostWindowOCRService_->sensitiveDebugLogger = sensitiveLogger;
    textCleaner_->sensitiveDebugLogger = sensitiveLogger;
    postPasteLearningCoordinator_->sensitiveDebugLogger = sensitiveLogger;
}

void AppState::log(DebugLogCategory category, const QString& message)
{
    debugLogStore_->record(category, message);
}

// ---- Published state ------------------------------------------------------------------------

void AppState::setStatus(AppStatus status)
{
    // Setting the same value again emits nothing, so repeated calls cause no extra refreshes. The
    // other setters below begin with the same test.
    if (status_ == status) {
        return;
    }
    // The order is the contract of all these setters: objectWillChange goes out while the old
    // value is still readable, the specific signal after the new one is stored. On a change from
    // ready to error, a listener reading status() sees ready at the first signal and error at the
    // second.
    Q_EMIT objectWillChange();
    status_ = status;
    Q_EMIT statusChanged(status);
}

void AppState::setIsRecording(bool value)
{
    if (isRecording_ == value) {
        return;
    }
    Q_EMIT objectWillChange();
    isRecording_ = value;
    Q_EMIT isRecordingChanged(value);
}

void AppState::setErrorMessage(const std::optional<QString>& message)
{
    // No message and an empty message are different values of the optional, so going from one to
    // the other counts as a change.
    if (errorMessage_ == message) {
        return;
    }
    Q_EMIT objectWillChange();
    errorMessage_ = message;
    // The signal carries no text; listeners fetch it with errorMessage(), which already returns
    // the new value.
    Q_EMIT errorMessageChanged();
}

void AppState::setShortcutErrorMessage(const std::optional<QString>& message)
{
    if (shortcutErrorMessage_ == message) {
        return;
    }
    Q_EMIT objectWillChange();
    shortcutErrorMessage_ = message;
    Q_EMIT shortcutErrorMessageChanged();
}

// Changes the published flag alone and writes nothing to the settings.
void AppState::setShowWhatsNew(bool value)
{
    if (showWhatsNew_ == value) {
        return;
    }
    Q_EMIT objectWillChange();
    showWhatsNew_ = value;
    Q_EMIT showWhatsNewChanged(value);
}

// The result depends on the settings and on whether a chat recorder exists at this moment. It is a
// snapshot: when either changes, the monitor has to be given a new one through updateBindings.
ChordBindings AppState::shortcutBindings() const
{
    // the roads are made last: before them no chat recording runs
    return settings_->shortcutBindings(saffelChat_ && saffelChat_->saffelChatRecorder() != nullptr);
}

void AppState::loadStoredIntegrationKeysIfNeeded()
{
    settings_->loadStoredIntegrationKeysIfNeeded();
}

// ---- Services created on first use ------------------------------------------------------------

SoundEffects& AppState::soundEffects()
{
    if (!soundEffects_) {
        // The setting is looked up whenever the function is asked, so switching sounds on or off
        // needs no new object. Once the application object is gone the answer is true.
        soundEffects_ = std::make_unique<SoundEffects>(
            [weakSelf = QPointer<AppState>(this)] { return !weakSelf || weakSelf->settings_->playSounds(); });
    }
    return *soundEffects_;
}

MediaPlaybackController& AppState::mediaPlaybackController()
{
    if (!mediaPlaybackController_) {
        // Works like the sound switch above: the setting is read at each question, and the answer
        // is true without an application object.
        mediaPlaybackController_ = std::make_unique<MediaPlaybackController>([weakSelf = QPointer<AppState>(this)] {
            return !weakSelf || weakSelf->settings_->pauseMediaWhileRecording();
        });
    }
    return *mediaPlaybackController_;
}

SaffelChatSession& AppState::saffelChatSession()
{
    // Both providers are set before the reference is first returned, so no caller meets a
    // half-prepared session. Later calls return the same session.
    if (!saffelChatSession_) {
        saffelChatSession_ = std::make_unique<SaffelChatSession>(transcriber_.get());
        saffelChatSession_->debugLogger = DebugLogStore::logger(debugLogStore_.get());
        const QPointer<AppState> weakSelf(this);
        // The backend is requested from the chat road each time the provider is called, not fixed
        // when the session is made. Without the application object there is no backend, and the
        // session receives null.
        saffelChatSession_->updateBackendProvider([weakSelf]() -> std::shared_ptr<SaffelChatBackend> {
            return weakSelf ? weakSelf->saffelChat_->makeSaffelChatBackend() : nullptr;
        });
        // the dictation's cleanup without window text; the text unchanged once this object is gone
        saffelChatSession_->updateCleanupProvider([weakSelf](const QString& text) -> QFuture<QString> {
            if (!weakSelf) {
                return QtFuture::makeReadyFuture(text);
            }
            // The reply is a pair: the second part is the function that delivers the answer, the
            // first the future that the session waits on.
            auto reply = FutureCallback::reply<QString>();
            FutureCallback::whenFinished(weakSelf->dictation_->cleanedTranscriptionResult(text, std::nullopt),
                weakSelf.data(), [answer = reply.second, text](QFuture<DictationRoad::CleanupAnswer> finished) {
                    // A cleanup that ends without a result must not lose what was said: the
                    // original text is delivered in its place.
                    const auto result = FutureCallback::resultOf(finished);
                    answer(result ? result->text : text);
                });
            return reply.first;
        });
    }
    return *saffelChatSession_;
}

void AppState::relaunchApp()
{
    appRelauncher_->relaunch();
}

bool AppState::canReloadAudioInput() const
{
    // Compares the text itself, so the reload is offered just as long as exactly this message is
    // the current error.
    return errorMessage_ == noInputErrorMessage();
}

// Stricter than canReloadAudioInput: the status must be error and neither recording nor
// transcription may be running. If the no-input message is set while a transcription runs, a
// reload is possible but the message stays. Uses the dictation road, so it is valid only after
// construction.
bool AppState::shouldClearLiveRecordingNoInputErrorAfterAudioReset() const
{
    return status_ == AppStatus::error && !isRecording_ && !dictation_->isTranscribing()
        && errorMessage_ == noInputErrorMessage();
}

void AppState::resetAudioEngine()
{
    // The device is set before the reset, so that the recorder already has the new target when it
    // resets.
    audioRecorder_->targetDeviceID = selectedInputDeviceIDProvider_();
    resetAudioRecorder_();
    if (shouldClearLiveRecordingNoInputErrorAfterAudioReset()) {
        // The message goes first, so a listener told of the ready status no longer finds the old
        // error. Errors other than the no-input one are left alone.
        setErrorMessage(std::nullopt);
        setStatus(AppStatus::ready);
        log(DebugLogCategory::model, QStringLiteral("Audio engine reset cleared stale no-input recording error."));
    }
    log(DebugLogCategory::model, QStringLiteral("Audio engine reset for device change."));
}

// ---- Speech engine sharing and paste targets ----

void AppState::removeAlwaysAllowedPasteApplication(const QString& bundleIdentifier)
{
    // Works on a copy and stores the whole list through the setter. Every entry with this
    // identifier is removed, duplicates included; an unknown identifier leaves the contents as
    // they were.
    auto list = settings().alwaysAllowedPasteApplications();
    list.removeIf(
        [&](const PasteTargetApplication& application) { return application.bundleIdentifier == bundleIdentifier; });
    settings().setAlwaysAllowedPasteApplications(list);
}

// ---- Cleanup model and shutdown -----------------------------------------------------------------

bool AppState::shouldLoadLocalCleanupModels() const
{
    // The local models are the only cleanup backend.
    return settings_->cleanupEnabled();
}

void AppState::setCleanupEnabled(bool enabled)
{
    settings_->setCleanupEnabled(enabled);
    // The queued refresh reads the setting when it runs, not the value passed here. Switched on
    // and off again within one turn, both refreshes find cleanup off and no load is started.
    QMetaObject::invokeMethod(
        this, [this] { refreshCleanupModelState(); }, Qt::QueuedConnection);
}

// Brings the local models in line with the setting. The returned future is already finished when
// nothing is loaded; otherwise it finishes after the load and says nothing about whether the load
// succeeded.
QFuture<void> AppState::refreshCleanupModelState()
{
    if (!settings_->cleanupEnabled()) {
        log(DebugLogCategory::model, QStringLiteral("Cleanup disabled; unloading local cleanup models."));
        textCleanupManager_->unloadModel();
        // Sent after the unload call, so that views read the manager's state again.
        Q_EMIT objectWillChange();
        return QtFuture::makeReadyFuture();
    }
    const bool shouldLoad = shouldLoadLocalCleanupModels();
    log(DebugLogCategory::model,
        QStringLiteral("Cleanup backend is %1. shouldLoadLocalModels=%2")
            .arg(rawValue(settings_->cleanupBackend()), shouldLoad ? QStringLiteral("true") : QStringLiteral("false")));
    if (!shouldLoad) {
        Q_EMIT objectWillChange();
        return QtFuture::makeReadyFuture();
    }
    // Shared because the callback keeps the promise until the load ends, long after this function
    // has returned.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> result = promise->future();
    FutureCallback::whenFinished(textCleanupManager_->loadModel(textCleanupManager_->selectedCleanupModelKind()), this,
        [this, promise](const QFuture<void>&) {
            // The announcement comes before the promise finishes, so views are told before whoever
            // waits on the future goes on.
            Q_EMIT objectWillChange();
            promise->finish();
        });
    return result;
}

// Shuts down in order: first what could begin new work, then the meeting. The caller is expected
// to wait for the returned future before quitting; without a live meeting it is already finished.
QFuture<void> AppState::prepareForTermination()
{
    recordingOCRPrefetch_->cancel();
    textCleanupManager_->shutdownBackend();
    meetingDetector_->stop();
    // Set before the session is looked at; the meeting road sees it through the function it was
    // given.
    terminating_ = true;
    const std::shared_ptr<MeetingSession>& activeMeetingSession = meeting_->sharedActiveMeetingSession();
    if (!activeMeetingSession) {
        // With no meeting to write out, nothing needs the speech engine any more and its work can
        // be cut off at once. With a meeting this has to wait, as the last chunk still needs
        // transcribing.
        modelManager_->abortEngineWork();
        return QtFuture::makeReadyFuture();
    }
    // The note gets its last chunk and its end date; the speakers stay untagged, and the quitting
    // app waits a bounded time for it. Until then the note on disk says that the rest will follow.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> result = done->future();
    // (held weakly: the timer may outlive both)
    auto finishOnce = [done, weakSession = std::weak_ptr<MeetingSession>(activeMeetingSession),
                          weakModels = std::weak_ptr<ModelManager>(modelManager_)] {
        // Reached from two sides, the end of the stop and the timer; the first one does the work.
        // If the stop ends in time, a later timer finds the future finished and does nothing. If
        // the timer comes first, the drain is abandoned, the engine work is aborted and the future
        // finishes, and the late end of the stop changes nothing.
        if (!done->future().isFinished()) {
            if (const auto session = weakSession.lock()) {
                session->abandonDrain();
            }
            if (const auto models = weakModels.lock()) {
                models->abortEngineWork();
            }
            done->finish();
        }
    };
    // Started before the stop is even posted, so the limit also covers the time until the stop
    // gets its turn.
    QTimer::singleShot(terminationGrace, this, finishOnce);
    // The stop begins on a later turn, after the caller has received the future. The session is
    // held strongly here, so it stays alive until its stop has been started.
    MainThread::post([session = activeMeetingSession, finishOnce, context = QPointer<AppState>(this)] {
        FutureCallback::whenFinished(
            session->stopWithoutTagging(), context, [session, finishOnce](const QFuture<void>&) { finishOnce(); });
        // Called once the stop is under way, without waiting for its end: the note is marked while
        // its last part is still missing.
        session->noteRestWillFollow();
    });
    return result;
}

// ---- Windows ----------------------------------------------------------------------------------

void AppState::showSettings(const std::optional<QString>& section)
{
    // The services bundle is put together anew for each call, from the application object as it is
    // now.
    windows_->showSettings(SettingsWindowServices::of(*this), section);
}

void AppState::showCleanupTranscript(const TranscriptionLabCleanupTranscript& transcript)
{
    windows_->showCleanupTranscript(transcript);
}

void AppState::showDebugLog()
{
    windows_->showDebugLog(*debugLogStore_);
}

void AppState::showSaffelChat()
{
    // With the chat switched off the request is ignored, before any stored key is asked for.
    if (!settings_->saffelChatEnabled()) {
        return;
    }
    // without a key the panel says what is missing rather than opening empty (the keys are read
    // off the main thread)
    settings_->whenStoredIntegrationKeysLoaded(this, [this] {
        // a key the keyring refused is not set: it would be gone at the next start
        if (settings_->saffelChatApiKey().isEmpty() || settings_->keychainError(AppSettings::Keys::saffelChatApiKey)) {
            // Reported before the panel is shown, so it opens with the message in place. The panel
            // opens in either case.
            saffelChatSession().reportMissingKey();
        }
        windows_->showSaffelChat(saffelChatSession());
    });
}

void AppState::showMeetingTranscriptWindow()
{
    meeting_->meetingTranscriptWindowController()->show();
    // Comes after show(), so a pending What's New is presented when the main window has already
    // been asked to appear.
    startup_->presentWhatsNewIfPending();
}
