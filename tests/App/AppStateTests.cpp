/*
 * Builds the application object over the rig's services and checks what it stores, binds, logs,
 * counts, announces and shuts down. A test seeds the settings store, the secrets or the model
 * folder, calls build(), then changes a setting or fires a callback or notification and reads the
 * effect back through the rig. Seeding comes before build() where construction reads the value.
 * Many effects are queued, so several tests look before drainEvents() to show that nothing has
 * happened yet and again after it; slower work is awaited with spinUntil(). The store outlives the
 * object, so tests that build in a loop clear their keys and reset appState.
 */
#include "App/AppStateTestRig.h"
#include "App/DictationRoad.h"
#include "App/SaffelChatRoad.h"

#include "App/MeetingRoad.h"
#include "App/RecordingOverlayController.h"
#include "Cleanup/PostPasteLearningCoordinator.h"
#include "Cleanup/TextCleaner.h"
#include "Context/RecordingOCRPrefetch.h"
#include "Indexing/IndexKind.h"
#include "Meeting/MeetingDetector.h"
#include "Meeting/MeetingSession.h"
#include "Meeting/MeetingTranscriptSettings.h"
#include "Support/AppIdentity.h"
#include "Support/Notifications.h"
#include "UsageStats/UsageStatsStore.h"
#include "support/FakeMeetingAudioCapture.h"
#include "support/FakeMeetingTimerSource.h"

#include <QDir>
#include <QFile>

namespace appstatetest {

using Keys = AppSettings::Keys;

// The chords expected when no binding is stored. The toggle chord is the push-to-talk pair plus
// key 49, so holding it also holds both push-to-talk keys; the chat chord shares key 54 with them.
const KeyChord pushDefault { PhysicalKey { 54 }, PhysicalKey { 61 } };
const KeyChord toggleDefault { PhysicalKey { 54 }, PhysicalKey { 61 }, PhysicalKey { 49 } };
const KeyChord chatDefault { PhysicalKey { 54 }, PhysicalKey { 31 } };

using AppState = AppStateRig;

// With no local-model service handed in, the object creates its own, and that leaves a model kind
// in the store. The meeting and What's New expectations below depend on it:
// AGivenLocalModelServiceLeavesTheStoredModelKindAlone covers the case without the kind, where
// both come out off.
TEST_F(AppState, FirstConstructionWritesTheSettingsAndTheDefaultChords)
{
    auto deps = dependencies();
    deps.textCleanupManager = nullptr; // created here over the settings store
    auto& app = build(std::move(deps));

    // These read the raw store rather than the settings object, so a default that a getter returns
    // without writing it would fail here.
    EXPECT_EQ(standard->object(Keys::cleanupBackend), QVariant(QStringLiteral("localModels")));
    EXPECT_EQ(standard->object(Keys::frontmostWindowContextEnabled), QVariant(false));
    EXPECT_EQ(standard->object(Keys::postPasteLearningEnabled), QVariant(true));
    EXPECT_EQ(standard->object(Keys::ignoreOtherSpeakers), QVariant(false));
    EXPECT_EQ(standard->object(Keys::playSounds), QVariant(true));
    EXPECT_EQ(standard->object(Keys::selectedCleanupModelKind), QVariant(QStringLiteral("qwen35_0_8b_q4_k_m")));

    EXPECT_EQ(app.settings().pushToTalkChord(), pushDefault);
    EXPECT_EQ(app.settings().toggleToTalkChord(), toggleDefault);
    EXPECT_EQ(app.settings().saffelChatChord(), chatDefault);
    // A second store object over the same settings reads the chords back, which shows that they
    // were persisted and not just held by app.settings().
    const ChordBindingStore store(standard);
    EXPECT_EQ(store.binding(ChordAction::pushToTalk), pushDefault);
    EXPECT_EQ(store.binding(ChordAction::toggleToTalk), toggleDefault);
    EXPECT_EQ(store.binding(ChordAction::saffelChat), chatDefault);

    // The local-model service stored its kind first, so the meeting default and What's New apply.
    EXPECT_TRUE(app.settings().meetingTranscriptEnabled());
    // The meeting default is worked out and not saved: the getter answers true while the key stays
    // absent, so a value stored later still decides.
    EXPECT_FALSE(standard->contains(Keys::meetingTranscriptEnabled));
    EXPECT_TRUE(app.showWhatsNew());

    EXPECT_EQ(app.status(), AppStatus::loading);
    EXPECT_FALSE(app.isRecording());
    EXPECT_EQ(app.errorMessage(), std::nullopt);
    EXPECT_FALSE(app.pipelineOwner().has_value());
    // Construction hands the monitor its bindings but does not start it.
    EXPECT_EQ(hotkeyMonitor->starts, 0);
    // Asserted because the next check indexes element 0. The expected map has two entries: the
    // chat chord has a stored binding too, but it is left out while the chat is off.
    ASSERT_EQ(hotkeyMonitor->bindingUpdates.size(), 1u);
    EXPECT_EQ(hotkeyMonitor->bindingUpdates[0],
        (ChordBindings { { ChordAction::pushToTalk, pushDefault }, { ChordAction::toggleToTalk, toggleDefault } }));
    EXPECT_TRUE(loads.empty()) << "construction loads no model";
    // Each of these four hooks converts to false while unset, so a plain construction leaves the
    // dictation object without overrides or replacement factories.
    EXPECT_FALSE(app.dictation().recordingSessionCoordinatorFactory);
    EXPECT_FALSE(app.dictation().recordingTranscriptionSessionFactory);
    EXPECT_FALSE(app.dictation().transcribeAudioBufferOverride);
    EXPECT_FALSE(app.dictation().cleanedTranscriptionResultOverride);
}

// The announcement flag and the stored meeting switch are independent: having seen the
// announcement hides What's New without touching the meeting default, and a stored meeting value
// changes the switch without hiding What's New.
TEST_F(AppState, WhatsNewAndTheMeetingDefaultFollowTheStoredFlags)
{
    struct Case {
        const char* name;
        bool seenAnnouncement;
        // An empty optional leaves the key out of the store, which differs from storing false: the
        // absent key gives the default of on, the stored false wins over it.
        std::optional<bool> storedMeeting;
        bool expectedWhatsNew;
        bool expectedMeeting;
    };
    for (const Case& c :
        { Case { "fresh", false, std::nullopt, true, true }, Case { "seen", true, std::nullopt, false, true },
            Case { "meeting stored off", false, false, true, false } }) {
        SCOPED_TRACE(c.name);
        // Both keys are removed first because the store is shared by the rounds; otherwise the
        // flag set by "seen" would still be there for "meeting stored off".
        standard->remove(Keys::hasSeenMeetingTranscriptAnnouncement);
        standard->remove(Keys::meetingTranscriptEnabled);
        if (c.seenAnnouncement) {
            standard->set(Keys::hasSeenMeetingTranscriptAnnouncement, true);
        }
        if (c.storedMeeting) {
            standard->set(Keys::meetingTranscriptEnabled, *c.storedMeeting);
        }
        auto& app = build();
        EXPECT_EQ(app.showWhatsNew(), c.expectedWhatsNew);
        EXPECT_EQ(app.settings().meetingTranscriptEnabled(), c.expectedMeeting);
        // The object goes before the next round edits the store, so no live object sees its keys
        // change.
        appState.reset();
    }
}

// A stored binding replaces the default for its own action alone; the other two actions still get
// theirs.
TEST_F(AppState, AStoredBindingIsUsedAndTheOthersAreDefaults)
{
    const KeyChord stored { PhysicalKey { 59 }, PhysicalKey { 49 } };
    // Stored before build(), since construction reads the bindings. A refused binding must stop
    // the test here, or the later mismatch would look like a loading error.
    ASSERT_TRUE(ChordBindingStore(standard).setBinding(stored, ChordAction::toggleToTalk).has_value());

    auto& app = build();

    EXPECT_EQ(app.settings().pushToTalkChord(), pushDefault);
    EXPECT_EQ(app.settings().toggleToTalkChord(), stored);
    EXPECT_EQ(app.settings().saffelChatChord(), chatDefault);
    EXPECT_EQ(hotkeyMonitor->bindingUpdates.back().at(ChordAction::toggleToTalk), stored);
}

TEST_F(AppState, TheChatChordIsBoundOnlyWhileTheChatIsOnOrRecording)
{
    auto& app = build();
    EXPECT_EQ(app.shortcutBindings().size(), 2u);

    // The chat switch is still off here, so the third binding comes from the recorder alone.
    app.saffelChat().setSaffelChatRecorder(std::make_shared<AudioRecorder>(FakeMicrophoneCapture::factory(microphone)));
    EXPECT_EQ(app.shortcutBindings().size(), 3u) << "a running chat recording can still be ended";

    // The recorder is taken away before the switch goes on, so the chat chord found next can come
    // from the switch alone.
    app.saffelChat().setSaffelChatRecorder(nullptr);
    app.settings().setSaffelChatEnabled(true);
    EXPECT_EQ(app.shortcutBindings().at(ChordAction::saffelChat), chatDefault);
}

// Reading a chat key from the secrets turns the chat on, and that in turn gives the monitor a
// third chord.
TEST_F(AppState, LoadingAStoredChatKeySwitchesTheChatOnAndRebindsTheMonitor)
{
    secrets->items[{ AppIdentity::bundleIdentifier(), Keys::saffelChatApiKey }] = QByteArray("sk-test");
    auto& app = build();
    // Construction already sends bindings, so the test counts from here and expects exactly one
    // more update for the whole load, not one for the key and another for the switch.
    const auto updatesBefore = hotkeyMonitor->bindingUpdates.size();

    app.loadStoredIntegrationKeysIfNeeded();

    EXPECT_TRUE(app.settings().saffelChatEnabled());
    EXPECT_EQ(app.settings().saffelChatApiKey(), QStringLiteral("sk-test"));
    ASSERT_EQ(hotkeyMonitor->bindingUpdates.size(), updatesBefore + 1);
    EXPECT_EQ(hotkeyMonitor->bindingUpdates.back().size(), 3u);

    // The second call must add no update, so the expected total stays at updatesBefore + 1.
    app.loadStoredIntegrationKeysIfNeeded();
    EXPECT_EQ(hotkeyMonitor->bindingUpdates.size(), updatesBefore + 1) << "the keys load once";
}

TEST_F(AppState, GranolaImportsAndPeoplePagesAreCounted)
{
    auto& app = build();
    // The start-up backfill replaces these counters: let it finish first.
    ASSERT_TRUE(spinUntil([&] { return standard->boolValue(UsageStatsStore::backfillFlagKey); }));
    // Gives the number of occurrences recorded under an event name, so an import of three notes
    // shows up as three entries and not as one entry holding 3.
    const auto count
        = [&](const char* event) { return app.usageStats().events().value(QString::fromLatin1(event)).size(); };

    // The payload decides the count, and the totals run on: 3 gives 3, a null payload adds one and
    // gives 4, and 0 leaves it at 4. A missing payload and a zero are therefore different cases.
    Q_EMIT Notifications::instance().granolaImported(QVariant(3));
    drainEvents();
    EXPECT_EQ(count("granolaImport"), 3);
    Q_EMIT Notifications::instance().granolaImported(QVariant());
    drainEvents();
    EXPECT_EQ(count("granolaImport"), 4) << "no object counts as one import";
    Q_EMIT Notifications::instance().granolaImported(QVariant(0));
    drainEvents();
    EXPECT_EQ(count("granolaImport"), 4) << "a count of 0 records nothing";

    // Three payloads that must not count as a people page: another kind, no payload, and the text
    // "people", which is a string and not an IndexKind. The typed people kind sent afterwards does
    // count.
    Q_EMIT Notifications::instance().indexEntryWritten(QVariant::fromValue(IndexKind { QStringLiteral("projects") }));
    Q_EMIT Notifications::instance().indexEntryWritten(QVariant());
    Q_EMIT Notifications::instance().indexEntryWritten(QVariant(QStringLiteral("people")));
    drainEvents();
    EXPECT_EQ(count("peoplePage"), 0);
    Q_EMIT Notifications::instance().indexEntryWritten(QVariant::fromValue(IndexKind::people()));
    drainEvents();
    EXPECT_EQ(count("peoplePage"), 1);
}

// A replacement backfill records the folder it is given, so the timing and the choice of folder
// are checked without counting any notes.
TEST_F(AppState, TheUsageBackfillRunsOnALaterTurnOverTheArchiveFolder)
{
    for (const bool chosen : { false, true }) {
        SCOPED_TRACE(chosen ? "chosen folder" : "default folder");
        // Clears the setting so that the first round sees no chosen folder; the second round then
        // stores home plus "/Notes".
        standard->remove(MeetingTranscriptSettings::saveDirectoryKey);
        if (chosen) {
            ASSERT_TRUE(QDir().mkpath(home.path() + QStringLiteral("/Notes")));
            standard->set(MeetingTranscriptSettings::saveDirectoryKey, QString(home.path() + QStringLiteral("/Notes")));
        }
        QStringList folders;
        auto deps = dependencies();
        deps.usageBackfill = [&](UsageStatsStore&, const QString& folder) { folders << folder; };
        build(std::move(deps));
        // The folder list is still empty right after build(): the backfill is queued, and one
        // drain runs it exactly once.
        EXPECT_TRUE(folders.isEmpty()) << "not during construction";
        drainEvents();
        ASSERT_EQ(folders.size(), 1);
        EXPECT_EQ(folders[0],
            chosen ? home.path() + QStringLiteral("/Notes")
                   : home.path() + QStringLiteral("/Documents/Vornt Saffel Meetings"));
        // The backfill lambda refers to this round's folders list, so the object holding it is
        // destroyed before that list goes out of scope.
        appState.reset();
    }
}

// Uses the backfill the rig leaves in place: one dated folder holding one Markdown note must come
// out as one meetingRecord event.
TEST_F(AppState, TheDefaultUsageBackfillCountsTheArchivesMeetings)
{
    const QString archive = home.path() + QStringLiteral("/Documents/Vornt Saffel Meetings");
    ASSERT_TRUE(QDir().mkpath(archive + QStringLiteral("/2024-05-06")));
    QFile note(archive + QStringLiteral("/2024-05-06/standup.md"));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("# Standup\n");
    note.close();
    auto& app = build();
    // The stored flag marks the end of the backfill; reading the counter straight after build()
    // would find it not yet filled.
    ASSERT_TRUE(spinUntil([&] { return standard->boolValue(UsageStatsStore::backfillFlagKey); }));
    EXPECT_EQ(app.usageStats().events().value(QStringLiteral("meetingRecord")).size(), 1);
}

// Sensitive lines logged while nobody views the log are dropped, not kept back for later. The gate
// is checked through two services, the text cleaner and the learning coordinator.
TEST_F(AppState, SensitiveLinesAreKeptOnlyWhileTheLogIsViewed)
{
    auto& app = build();
    app.textCleaner().debugLogger(DebugLogCategory::cleanup, QStringLiteral("ordinary"));
    app.textCleaner().sensitiveDebugLogger(DebugLogCategory::cleanup, QStringLiteral("secret while closed"));
    drainEvents();
    // Compares the whole list, so the sensitive line would be noticed wherever it landed.
    EXPECT_EQ(logMessages(), QStringList { QStringLiteral("ordinary") });

    app.debugLogStore().beginLiveViewing();
    app.postPasteLearningCoordinator().sensitiveDebugLogger(
        DebugLogCategory::cleanup, QStringLiteral("secret while open"));
    drainEvents();
    EXPECT_EQ(logMessages().last(), QStringLiteral("secret while open"));
}

// Follows one trace through the recorder and paster callbacks. Each callback queues its stamp, and
// the end of the paste closes the trace and writes its summary line.
TEST_F(AppState, RecorderAndPasterCallbacksStampOnlyAnActiveTrace)
{
    auto& app = build();
    // No trace has begun yet, so this callback must neither stamp nor create one.
    app.audioRecorder().onRecordingStarted();
    drainEvents();
    EXPECT_FALSE(app.dictation().activePerformanceTrace().has_value());

    app.dictation().beginPerformanceTrace();
    const QDateTime started = clock;
    // The rig's clock is moved by hand, which makes the intervals in the summary exact.
    clock = clock.addMSecs(120);
    app.audioRecorder().onRecordingStarted();
    EXPECT_FALSE(app.dictation().activePerformanceTrace()->micLiveAt) << "stamped on the main thread's next turn";
    drainEvents();
    EXPECT_EQ(app.dictation().activePerformanceTrace()->micLiveAt, clock);
    clock = clock.addMSecs(1000);
    app.audioRecorder().onRecordingStopped();
    app.textPaster().onPasteStart();
    drainEvents();
    EXPECT_EQ(app.dictation().activePerformanceTrace()->micColdAt, clock);
    EXPECT_EQ(app.dictation().activePerformanceTrace()->pasteStartAt, clock);
    EXPECT_EQ(app.dictation().activePerformanceTrace()->startedAt, started);

    // With the start at 0 ms, the microphone is live at 120, goes cold at 1120 as the paste
    // starts, and the paste ends at 1150. That gives hotkey_to_mic_live=120ms, paste=30ms and
    // total=1150ms.
    clock = clock.addMSecs(30);
    app.textPaster().onPasteEnd();
    drainEvents();
    EXPECT_FALSE(app.dictation().activePerformanceTrace().has_value());
    const QString line = logMessages().last();
    EXPECT_TRUE(line.contains(
        QStringLiteral(" speechModel=openai_whisper-small.en cleanupBackend=localModels hotkey_to_mic_live=120ms")))
        << line.toStdString();
    EXPECT_TRUE(line.endsWith(QStringLiteral(" paste=30ms total=1150ms"))) << line.toStdString();
    EXPECT_EQ(app.debugLogStore().entries().last().category, DebugLogCategory::performance);
}

TEST_F(AppState, ALearnedCorrectionShowsTheOverlay)
{
    auto& app = build();
    const MisheardReplacement replacement { QStringLiteral("vornt"), QStringLiteral("Vornt") };
    app.postPasteLearningCoordinator().onLearnedCorrection(replacement);
    // The callback just queues the message, so the overlay is still empty until the events are
    // drained.
    EXPECT_FALSE(app.overlay().currentMessage().has_value());
    drainEvents();
    EXPECT_EQ(app.overlay().currentMessage(), OverlayMessage::learnedCorrection(replacement));
}

// No drainEvents() stands between the change and the check: the coordinator has to see the new
// setting at once, unlike the queued effects elsewhere.
TEST_F(AppState, TheLearningSwitchReachesTheCoordinator)
{
    auto& app = build();
    EXPECT_TRUE(app.postPasteLearningCoordinator().learningEnabled());
    app.settings().setPostPasteLearningEnabled(false);
    EXPECT_FALSE(app.postPasteLearningCoordinator().learningEnabled());
}

TEST_F(AppState, TheMainWindowGetsThePushToTalkChordOneTurnLater)
{
    auto& app = build();
    EXPECT_FALSE(windows->pushToTalkDisplay.has_value());
    drainEvents();
    EXPECT_EQ(windows->pushToTalkDisplay, pushDefault.displayString());

    // A changed chord takes the same queued route as the first one, so the window's text is
    // current after the next drain.
    const KeyChord other { PhysicalKey { 59 }, PhysicalKey { 58 } };
    app.settings().setChord(ChordAction::pushToTalk, other);
    drainEvents();
    EXPECT_EQ(windows->pushToTalkDisplay, other.displayString());
}

TEST_F(AppState, WindowRequestsGoToTheWindowsAndTheChatOnlyWhenEnabled)
{
    auto& app = build();
    app.showSettings(QStringLiteral("general"));
    app.showSettings();
    app.showDebugLog();
    app.showCleanupTranscript(TranscriptionLabCleanupTranscript {});
    // Asked for while the chat is off, this request must leave no trace: the expected list holds
    // "saffelChat" once, from the second request.
    app.showSaffelChat();
    app.settings().setSaffelChatEnabled(true);
    app.showSaffelChat();
    // (the chat shows once the keys are read, off the main thread)
    ASSERT_TRUE(spinUntil([&] { return windows->calls.contains(QStringLiteral("saffelChat")); }));
    app.showMeetingTranscriptWindow();
    EXPECT_EQ(windows->calls,
        (QStringList {
            "settings general", "settings none", "debugLog", "cleanupTranscript", "saffelChat", "meetingTranscript" }));
}

TEST_F(AppState, RefreshingTheMeetingWindowPresentationReachesOnlyABuiltWindow)
{
    auto& app = build();
    app.meeting().refreshMeetingTranscriptWindowPresentation();
    EXPECT_TRUE(windows->mainWindowCalls.isEmpty()) << "no window is made for a refresh";
    app.showMeetingTranscriptWindow();
    ASSERT_TRUE(windows->mainWindowCalls.contains(QStringLiteral("build")));
    // Remembers the length so that mid(before) leaves just the calls made by the refresh, not
    // those from building the window.
    const qsizetype before = windows->mainWindowCalls.size();
    app.meeting().refreshMeetingTranscriptWindowPresentation();
    EXPECT_EQ(windows->mainWindowCalls.mid(before), QStringList { QStringLiteral("floating off") })
        << "nothing records: it does not float";
}

TEST_F(AppState, AGivenLocalModelServiceLeavesTheStoredModelKindAlone)
{
    auto deps = dependencies();
    // Removed after dependencies() and before build(), so nothing done while preparing can leave a
    // kind behind, and a kind found afterwards would have to come from construction.
    standard->remove(Keys::selectedCleanupModelKind);
    auto& app = build(std::move(deps));
    EXPECT_FALSE(standard->contains(Keys::selectedCleanupModelKind));
    EXPECT_FALSE(app.showWhatsNew()) << "nothing from an earlier version was stored";
    EXPECT_FALSE(app.settings().meetingTranscriptEnabled());
}

TEST_F(AppState, ServiceChangesAreAnnouncedOneTurnLater)
{
    auto& app = build();
    int announcements = 0;
    // Inside this namespace AppState is an alias for the rig, so the leading colons are needed to
    // reach the application class.
    QObject::connect(&app, &::AppState::objectWillChange, &app, [&] { ++announcements; });
    Q_EMIT app.modelManager().objectWillChange();
    Q_EMIT app.textCleanupManager().objectWillChange();
    EXPECT_EQ(announcements, 0);
    drainEvents();
    // Two signals give two announcements; they are delayed by a turn but not merged.
    EXPECT_EQ(announcements, 2);
}

// The order is read in two ways: from the shared events list, and from the state of the prefetch
// and the detector at the moment the backend's shutdown line is logged.
TEST_F(AppState, PrepareForTerminationRunsItsStepsInOrder)
{
    models.place(LocalCleanupModelKind::qwen35_0_8b_q4_k_m, QByteArray("tiny model"));
    auto& app = build();
    ASSERT_TRUE(cleanuptest::awaitDone(app.refreshCleanupModelState()));
    ASSERT_TRUE(app.textCleanupManager().isReady());
    app.settings().setMeetingTranscriptEnabled(true);
    app.settings().setMeetingAutoDetectEnabled(true);
    app.meeting().setupMeetingDetector();
    ASSERT_TRUE(app.meetingDetector().isRunning());
    app.recordingOCRPrefetch().start({});
    ASSERT_TRUE(app.recordingOCRPrefetch().hasTask());
    // Both flags start at the opposite of what is expected, so the test fails if the shutdown line
    // never arrives and the lambda samples nothing.
    bool prefetchRunningAtShutdown = true;
    bool detectorRunningAtShutdown = false;
    // Installed after the model is ready, and followed by events.clear(), so the list holds only
    // what termination produces. "backend shut down" reaches the same list from the rig, which is
    // how its place between the two log lines can be checked.
    app.textCleanupManager().debugLogger = [&](DebugLogCategory, const QString& line) {
        if (line == QStringLiteral("Shutdown llama backend.")) {
            prefetchRunningAtShutdown = app.recordingOCRPrefetch().hasTask();
            detectorRunningAtShutdown = app.meetingDetector().isRunning();
        }
        events << line;
    };
    events.clear();

    app.prepareForTermination();

    EXPECT_EQ(
        events, (QStringList { "Unloaded local cleanup models.", "backend shut down", "Shutdown llama backend." }));
    EXPECT_FALSE(prefetchRunningAtShutdown) << "the prefetch is cancelled first";
    EXPECT_TRUE(detectorRunningAtShutdown) << "the detector stops after the backend";
    EXPECT_FALSE(app.meetingDetector().isRunning());
    EXPECT_FALSE(app.textCleanupManager().isReady());
    EXPECT_EQ(app.textCleanupManager().activeModel(), nullptr);
}

TEST_F(AppState, PrepareForTerminationStopsARunningMeetingWithoutWaiting)
{
    auto& app = build();
    auto capture = std::make_shared<FakeMeetingAudioCapture>();
    MeetingSession::Options options;
    options.capture = capture;
    options.timers = std::make_shared<FakeMeetingTimerSource>();
    options.consoleLine = [](const QString&) {};
    auto meeting = std::make_shared<MeetingSession>(
        QStringLiteral("Weekly sync"), &app.transcriber(), home.path() + QStringLiteral("/archive"), options);
    ASSERT_TRUE(awaitResult(meeting->start()).has_value());
    app.meeting().setActiveMeetingSession(meeting);

    // Returns while the capture is still running. The queued stop takes effect during the drain,
    // and the backend is shut down in any case.
    app.prepareForTermination();
    EXPECT_EQ(capture->stops, 0) << "the stop runs as its own task";
    drainEvents();
    EXPECT_EQ(capture->stops, 1);
    EXPECT_TRUE(events.contains(QStringLiteral("backend shut down")));
}

TEST_F(AppState, TheCleanupModelFollowsTheCleanupSwitch)
{
    models.place(LocalCleanupModelKind::qwen35_0_8b_q4_k_m, QByteArray("tiny model"));
    auto& app = build();

    // Switched off before a model was ever loaded: the unload is still requested and logged, and
    // the wait is needed because this happens later.
    app.setCleanupEnabled(false);
    EXPECT_FALSE(app.settings().cleanupEnabled());
    ASSERT_TRUE(spinUntil(
        [&] { return logMessages().contains(QStringLiteral("Cleanup disabled; unloading local cleanup models.")); }));
    EXPECT_FALSE(app.textCleanupManager().isReady());
    EXPECT_FALSE(app.shouldLoadLocalCleanupModels());

    app.setCleanupEnabled(true);
    // Loading takes place in the background, so readiness is polled, with a longer limit than the
    // other waits here.
    ASSERT_TRUE(spinUntil([&] { return app.textCleanupManager().isReady(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(logMessages().contains(QStringLiteral("Cleanup backend is localModels. shouldLoadLocalModels=true")));
    EXPECT_EQ(app.textCleanupManager().activeLoadedModelKind(), LocalCleanupModelKind::qwen35_0_8b_q4_k_m);

    app.setCleanupEnabled(false);
    ASSERT_TRUE(spinUntil([&] { return !app.textCleanupManager().isReady(); }));
    EXPECT_EQ(app.textCleanupManager().activeModel(), nullptr);
}

TEST_F(AppState, TheMeetingDetectorRunsOnlyWithBothMeetingSwitchesOn)
{
    auto& app = build();
    // The rows run against one detector: on, off through one switch, off through the other, and on
    // again. The last row repeats the first to show that a stopped detector can be started again.
    for (const auto& [transcripts, autoDetect, running] : std::vector<std::tuple<bool, bool, bool>> {
             { true, true, true }, { true, false, false }, { false, true, false }, { true, true, true } }) {
        app.settings().setMeetingTranscriptEnabled(transcripts);
        app.settings().setMeetingAutoDetectEnabled(autoDetect);
        app.meeting().setupMeetingDetector();
        EXPECT_EQ(app.meetingDetector().isRunning(), running) << transcripts << autoDetect;
    }
}

} // namespace appstatetest
