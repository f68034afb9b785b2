/*
 * Drives the speech-model side of the application object with a rig in which a load stays open
 * until the test answers it through answerLoad, with or without an error. The status and the error
 * message are what is checked: after loads that succeed, that fail, and that end while a dictation
 * holds the pipeline. Further tests cover the reload after a language change, the question whether
 * the pipeline is in use, and the reset of the audio engine. Loads finish through the event loop,
 * so a test waits with spinUntil before it reads the result. Tests that build the app in a loop
 * reset appState at the end of the round.
 */
#include "App/AppStateTestRig.h"
#include "App/DictationRoad.h"
#include "App/MeetingRoad.h"
#include "App/SpeechModelRoad.h"

#include "SaffelChat/SaffelChatSession.h"

namespace appstatetest {

using SpeechModelLifecycle = AppStateRig;

// Stands for an error that no model load put up, so a load that succeeds has to leave it alone.
const QString micMessage = QStringLiteral("Microphone access required");

TEST_F(SpeechModelLifecycle, ThePresentationFollowsTheManagerStateAndShowsALoadError)
{
    // The model ID becomes part of the description: "missing" gives the text "Unknown speech model
    // missing" expected below.
    const auto loadError = ModelManagerError::unknownModel(QStringLiteral("missing"));
    struct Case {
        const char* name;
        ModelManagerState state;
        std::optional<ModelManagerError> error;
        AppStatus status;
        std::optional<QString> message;
        AppStatus expectedStatus;
        std::optional<QString> expectedMessage;
        // True says that the message on show came from an earlier load. A model that becomes ready
        // may then remove it; with the default, false, the message belongs to something else and
        // stays.
        bool errorIsSpeechModels = false;
    };
    const QString downloadFailure = QStringLiteral("The server answered with HTTP status 404.");
    // The rows come in two groups, split by the origin of the error. Status error with micMessage
    // stays as it is when the model becomes ready, while status error with downloadFailure and the
    // last flag set turns into ready with no message. A recording keeps its status in both groups,
    // though the load's own message is still taken away.
    const Case cases[] = {
        { "ready while loading", ModelManagerState::ready, std::nullopt, AppStatus::loading, micMessage,
            AppStatus::ready, micMessage },
        { "ready while recording", ModelManagerState::ready, std::nullopt, AppStatus::recording, micMessage,
            AppStatus::recording, micMessage },
        { "ready keeps an error status", ModelManagerState::ready, std::nullopt, AppStatus::error, micMessage,
            AppStatus::error, micMessage },
        { "loading changes nothing", ModelManagerState::loading, std::nullopt, AppStatus::ready, micMessage,
            AppStatus::ready, micMessage },
        { "idle changes nothing", ModelManagerState::idle, std::nullopt, AppStatus::loading, std::nullopt,
            AppStatus::loading, std::nullopt },
        { "error says why", ModelManagerState::error, loadError, AppStatus::ready, micMessage, AppStatus::error,
            QStringLiteral("Unknown speech model missing") },
        { "error without a description keeps the message", ModelManagerState::error, std::nullopt, AppStatus::ready,
            micMessage, AppStatus::error, micMessage },
        { "ready takes away the error of an earlier load", ModelManagerState::ready, std::nullopt, AppStatus::error,
            downloadFailure, AppStatus::ready, std::nullopt, true },
        { "ready takes away an earlier load's error without words", ModelManagerState::ready, std::nullopt,
            AppStatus::error, std::nullopt, AppStatus::ready, std::nullopt, true },
        { "ready while loading takes it away too", ModelManagerState::ready, std::nullopt, AppStatus::loading,
            downloadFailure, AppStatus::ready, std::nullopt, true },
        { "ready leaves a recording's status", ModelManagerState::ready, std::nullopt, AppStatus::recording,
            downloadFailure, AppStatus::recording, std::nullopt, true },
        { "loading keeps an earlier load's error", ModelManagerState::loading, std::nullopt, AppStatus::error,
            downloadFailure, AppStatus::error, downloadFailure, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rule is a static function of its five arguments and returns the new pair, so the
        // table can be checked without building an app.
        const auto [status, message] = SpeechModelRoad::nextSpeechModelPresentation(
            c.state, c.error, c.status, c.message, c.errorIsSpeechModels);
        EXPECT_EQ(status, c.expectedStatus);
        // Both sides are optionals: no message at all is a different result from an empty text.
        EXPECT_EQ(message, c.expectedMessage);
    }
}

TEST_F(SpeechModelLifecycle, ALoadShowsItsOutcome)
{
    auto& app = build();
    auto first = app.speechModel().loadSpeechModel(SpeechModelCatalog::defaultModelID());
    answerLoad();
    ASSERT_TRUE(spinUntil([&] { return first.isFinished(); }));
    EXPECT_EQ(app.status(), AppStatus::ready);
    EXPECT_EQ(app.errorMessage(), std::nullopt);

    auto second = app.speechModel().loadSpeechModel(QStringLiteral("openai_whisper-small"));
    answerLoad(ModelManagerError::engine(QStringLiteral("The model file is damaged.")));
    ASSERT_TRUE(spinUntil([&] { return second.isFinished(); }));
    // The failed load replaces the ready status of the first one, and the engine's text is shown
    // as it is, without a prefix.
    EXPECT_EQ(app.status(), AppStatus::error);
    EXPECT_EQ(app.errorMessage(), QStringLiteral("The model file is damaged."));

    // the next load that succeeds takes that error away
    auto third = app.speechModel().loadSpeechModel(SpeechModelCatalog::defaultModelID());
    answerLoad();
    ASSERT_TRUE(spinUntil([&] { return third.isFinished(); }));
    EXPECT_EQ(app.status(), AppStatus::ready);
    EXPECT_EQ(app.errorMessage(), std::nullopt);

    // an error something else put up after the failure stays
    auto fourth = app.speechModel().loadSpeechModel(QStringLiteral("openai_whisper-small"));
    answerLoad(ModelManagerError::engine(QStringLiteral("The model file is damaged.")));
    ASSERT_TRUE(spinUntil([&] { return fourth.isFinished(); }));
    // Replaces the text but not the status, which is still error from the failed load. The next
    // success therefore can't go by the status alone: the message is no longer the one the load
    // put up, so both stay.
    app.setErrorMessage(micMessage);
    auto fifth = app.speechModel().loadSpeechModel(SpeechModelCatalog::defaultModelID());
    answerLoad();
    ASSERT_TRUE(spinUntil([&] { return fifth.isFinished(); }));
    EXPECT_EQ(app.status(), AppStatus::error);
    EXPECT_EQ(app.errorMessage(), micMessage);
}

TEST_F(SpeechModelLifecycle, ALoadEndingDuringADictationWaitsForItsEnd)
{
    for (const bool fails : { true, false }) {
        SCOPED_TRACE(fails ? "failed load" : "loaded");
        auto& app = build();
        app.setStatus(AppStatus::ready);
        // A dictation is imitated by its three marks: the owner of the pipeline, the recording
        // flag and the status. The load below begins and ends while they are set.
        ASSERT_TRUE(app.acquirePipeline(PipelineOwner::liveRecording));
        app.setIsRecording(true);
        app.setStatus(AppStatus::recording);

        auto load = app.speechModel().loadSpeechModel(SpeechModelCatalog::defaultModelID());
        if (fails) {
            answerLoad(ModelManagerError::engine(QStringLiteral("Out of memory.")));
        } else {
            answerLoad();
        }
        ASSERT_TRUE(spinUntil([&] { return load.isFinished(); }));
        EXPECT_EQ(app.status(), AppStatus::recording) << "the recording status stays";
        // Holds for the failed load too: its error is kept back here and shows up after the
        // release below.
        EXPECT_EQ(app.errorMessage(), std::nullopt);

        // The recording flag is cleared and the pipeline given up before the status is settled.
        // The kept outcome then shows: recording becomes error with "Out of memory." in the first
        // round and ready without a message in the second.
        app.setIsRecording(false);
        app.releasePipeline(PipelineOwner::liveRecording);
        app.speechModel().settleStatusAfterPipelineRelease();
        EXPECT_EQ(app.status(), fails ? AppStatus::error : AppStatus::ready);
        EXPECT_EQ(app.errorMessage(), fails ? std::optional<QString>(QStringLiteral("Out of memory.")) : std::nullopt);
        // Destroys this round's app before the next build; the reference above must not be used
        // after this.
        appState.reset();
    }
}

TEST_F(SpeechModelLifecycle, RestoreLoadsOnlyWhenTheModelIsNotReady)
{
    auto& app = build();
    auto load = app.speechModel().loadSpeechModel(SpeechModelCatalog::defaultModelID());
    answerLoad();
    ASSERT_TRUE(spinUntil([&] { return load.isFinished(); }));

    // The model asked for is the one just loaded, so the future comes back already finished,
    // without a turn of the event loop, and no load is queued.
    EXPECT_TRUE(
        app.speechModel().restorePreferredSpeechModelIfNeeded(SpeechModelCatalog::defaultModelID()).isFinished());
    EXPECT_TRUE(loads.empty());

    auto restore = app.speechModel().restorePreferredSpeechModelIfNeeded(QStringLiteral("openai_whisper-small"));
    // The request reaches the queue through the event loop. The assertion also guards the next
    // line, because front() of an empty container is undefined.
    ASSERT_TRUE(spinUntil([&] { return !loads.empty(); }));
    EXPECT_EQ(loads.front().name, QStringLiteral("openai_whisper-small"));
    answerLoad();
    EXPECT_TRUE(spinUntil([&] { return restore.isFinished(); }));
}

TEST_F(SpeechModelLifecycle, ALanguageReloadOfAWhisperModelDoesNothing)
{
    auto& app = build();
    auto reload = app.speechModel().reloadSpeechAnalyzerForPreferredLanguageIfNeeded();
    // The decision to skip falls within the call itself: the future is finished and the count is
    // zero before events run.
    EXPECT_TRUE(reload.isFinished());
    EXPECT_EQ(app.speechModel().speechAnalyzerReloadsInFlight(), 0);
    // Gives a load that was merely postponed the chance to appear before the queue is checked.
    drainEvents();
    EXPECT_TRUE(loads.empty());
}

TEST_F(SpeechModelLifecycle, TwoLanguageReloadsWaitForTheDictationAndLoadInTurn)
{
    // Answers true whatever the descriptor, so the test doesn't depend on which engines the
    // machine offers. Predicate and settings are in place before the app is built.
    SpeechModelCatalog::setEnginePredicate([](const SpeechModelDescriptor&) { return true; });
    standard->set(AppSettings::Keys::speechModel, QStringLiteral("apple_speech-analyzer"));
    standard->set(AppSettings::Keys::preferredLanguage, QStringLiteral("de"));
    auto& app = build();
    app.setStatus(AppStatus::ready);
    ASSERT_TRUE(app.acquirePipeline(PipelineOwner::liveRecording));
    app.setIsRecording(true);
    app.setStatus(AppStatus::recording);

    auto first = app.speechModel().reloadSpeechAnalyzerForPreferredLanguageIfNeeded();
    auto second = app.speechModel().reloadSpeechAnalyzerForPreferredLanguageIfNeeded();
    // A reload counts from the moment it is asked for, even while it still waits for the
    // dictation.
    EXPECT_EQ(app.speechModel().speechAnalyzerReloadsInFlight(), 2);
    // A tenth of a second of running events would let a reload that ignored the recording show up
    // in the queue.
    runEventsFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(loads.empty()) << "no reload while the dictation records";
    EXPECT_FALSE(first.isFinished());

    QList<AppStatus> statuses;
    // Connected after the recording status was set, so the first entry in the list is the ready
    // set by hand a few lines below.
    QObject::connect(&app, &::AppState::statusChanged, &app, [&](AppStatus status) { statuses << status; });
    app.setIsRecording(false);
    app.releasePipeline(PipelineOwner::liveRecording);
    app.setStatus(AppStatus::ready);
    // One answer serves two reloads, since the second has nothing left to load.
    answerLoad();
    ASSERT_TRUE(spinUntil([&] { return first.isFinished() && second.isFinished(); }));
    EXPECT_EQ(app.speechModel().speechAnalyzerReloadsInFlight(), 0);
    EXPECT_EQ(app.status(), AppStatus::ready);
    // The first reload shows loading, and loading stays after it while the second is pending.
    EXPECT_EQ(statuses,
        (QList<AppStatus> {
            AppStatus::ready, AppStatus::loading, AppStatus::ready, AppStatus::loading, AppStatus::ready }));
    EXPECT_TRUE(loads.empty()) << "the second reload finds the model loaded with that language";
}

TEST_F(SpeechModelLifecycle, ACancelledReloadStillClosesItsCount)
{
    SpeechModelCatalog::setEnginePredicate([](const SpeechModelDescriptor&) { return true; });
    standard->set(AppSettings::Keys::speechModel, QStringLiteral("apple_speech-analyzer"));
    auto& app = build();
    // The chat session is recording when the reload is asked for, so the cancel meets a reload
    // that has not loaded anything yet.
    app.saffelChatSession().setRecording(true);

    auto reload = app.speechModel().reloadSpeechAnalyzerForPreferredLanguageIfNeeded();
    EXPECT_EQ(app.speechModel().speechAnalyzerReloadsInFlight(), 1);
    reload.cancel();
    // Waits for the count and not for the future: what matters is that the count falls from 1 to 0
    // although the reload was cut short.
    ASSERT_TRUE(spinUntil([&] { return app.speechModel().speechAnalyzerReloadsInFlight() == 0; }));
    EXPECT_TRUE(loads.empty());
}

TEST_F(SpeechModelLifecycle, ThePipelineIsInUseByAnyOfItsUsers)
{
    auto& app = build();
    app.setStatus(AppStatus::ready);
    // The idle app is the baseline. Without it, a true result below could come from something
    // other than the row's own setter.
    EXPECT_FALSE(app.speechModel().isSpeechAnalyzerSessionActive());

    const std::vector<std::pair<const char*, std::function<void(bool)>>> users = {
        { "recording", [&](bool on) { app.setIsRecording(on); } },
        { "transcribing", [&](bool on) { app.dictation().setIsTranscribing(on); } },
        { "status transcribing", [&](bool on) { app.setStatus(on ? AppStatus::transcribing : AppStatus::ready); } },
        { "lab holds the pipeline",
            [&](bool on) {
                // Both branches of a conditional must be void if one is; the cast drops the result
                // of acquirePipeline to match the release.
                on ? void(app.acquirePipeline(PipelineOwner::transcriptionLab))
                   : app.releasePipeline(PipelineOwner::transcriptionLab);
            } },
        { "meeting starting", [&](bool on) { app.meeting().setPendingMeetingSessionStarts(on ? 1 : 0); } },
        { "chat transcribing", [&](bool on) { app.saffelChatSession().setTranscribing(on); } },
    };
    for (const auto& [name, set] : users) {
        SCOPED_TRACE(name);
        set(true);
        EXPECT_TRUE(app.speechModel().isSpeechAnalyzerSessionActive());
        set(false);
        // Turning the sign off must free the pipeline again, which also ensures that the next row
        // is tested on its own.
        EXPECT_FALSE(app.speechModel().isSpeechAnalyzerSessionActive());
    }
}

TEST_F(SpeechModelLifecycle, AnAudioResetClearsOnlyAStaleNoInputError)
{
    struct Case {
        const char* name;
        std::optional<QString> message;
        bool recording;
        bool cleared;
    };
    const QString noInput = QStringLiteral("Failed to start recording: No audio input device available.");
    // Clearing needs the no-input text and no recording at the same time: the first case has both,
    // the second lacks the text, the third is recording.
    for (const Case& c : { Case { "stale no-input error", noInput, false, true },
             Case { "other message", micMessage, false, false }, Case { "while recording", noInput, true, false } }) {
        SCOPED_TRACE(c.name);
        // Chosen before the app is built; the same 7 has to arrive at the recorder as its target
        // device.
        selectedDevice = 7;
        auto& app = build();
        app.setStatus(AppStatus::error);
        app.setErrorMessage(c.message);
        app.setIsRecording(c.recording);
        // Drops what building the app recorded, so the single "recorder reset" expected below
        // comes from the reset.
        events.clear();

        app.resetAudioEngine();

        EXPECT_EQ(app.audioRecorder().targetDeviceID, std::optional<std::uint32_t>(7));
        EXPECT_EQ(events, QStringList { QStringLiteral("recorder reset") });
        QStringList expectedLines;
        // Comparing whole lists fixes the order as well: the note about the cleared error comes
        // before the one about the device change, and is absent in the other two cases.
        if (c.cleared) {
            expectedLines << QStringLiteral("Audio engine reset cleared stale no-input recording error.");
        }
        expectedLines << QStringLiteral("Audio engine reset for device change.");
        EXPECT_EQ(logMessages(), expectedLines);
        EXPECT_EQ(app.status(), c.cleared ? AppStatus::ready : AppStatus::error);
        EXPECT_EQ(app.errorMessage(), c.cleared ? std::nullopt : c.message);
        appState.reset();
    }
}

TEST_F(SpeechModelLifecycle, TheAudioInputCanBeReloadedOnlyForTheExactNoInputMessage)
{
    auto& app = build();
    EXPECT_FALSE(app.canReloadAudioInput());
    // Differs from the accepted text by one space at the end, which shows that the comparison
    // neither trims nor looks at the beginning alone.
    app.setErrorMessage(QStringLiteral("Failed to start recording: No audio input device available. "));
    EXPECT_FALSE(app.canReloadAudioInput());
    app.setErrorMessage(QStringLiteral("Failed to start recording: No audio input device available."));
    EXPECT_TRUE(app.canReloadAudioInput());
}

} // namespace appstatetest
