// The main window's controller as the application object wires it: made once, every hook
// forwarding to the application object, and each hook's answer once that object is gone.
#include "App/SpeechModelRoad.h"
#include "MeetingTestRig.h"

#include "App/MainWindow/MeetingTranscriptWindowController.h"
#include "App/MainWindow/MeetingWindowState.h"
#include "App/MeetingRecordingStartError.h"
#include "App/MeetingRoad.h"
#include "App/QuestionRoad.h"
#include "App/WikiRoad.h"
#include "Indexing/IndexKind.h"
#include "Indexing/WikiKindSpec.h"
#include "Meeting/MeetingSession.h"
#include "Meeting/MeetingTranscript.h"
#include "Transcription/SpeechModelCatalog.h"
#include "support/QtPrinters.h"

namespace appstatetest {

namespace {

// The tests here build the whole application object on fake meeting captures and then call the
// controller's hooks directly or through the window's state. Results that come through the event
// loop are awaited with spinUntil or drainEvents, so a check placed before such a wait shows what
// a hook does at once.
class MeetingWindowWiring : public MeetingRig { };

} // namespace

TEST_F(MeetingWindowWiring, TheControllerIsMadeOnceAndShowingGoesThroughIt)
{
    auto& app = buildWithFakeMeetingCaptures();
    const auto controller = app.meeting().meetingTranscriptWindowController();
    EXPECT_EQ(app.meeting().meetingTranscriptWindowController(), controller);
    EXPECT_EQ(controller->windowState(), nullptr) << "the window is built when first shown";

    app.showMeetingTranscriptWindow();
    ASSERT_NE(controller->windowState(), nullptr);
    // The address is kept so that the second show can be compared with it: showing again must
    // reuse the state, and with it the open tabs, instead of building a new one.
    const auto* state = controller->windowState();
    controller->show();
    EXPECT_EQ(controller->windowState(), state);
    // Two shows are recorded, one through the application object and one on the controller itself,
    // although the state was built once.
    EXPECT_EQ(windows->calls.count(QStringLiteral("meetingTranscript")), 2);
    EXPECT_EQ(app.meeting().meetingTranscriptWindowController(), controller);
}

TEST_F(MeetingWindowWiring, TheWindowReadsTheSettingsAndServicesLive)
{
    auto& app = buildWithFakeMeetingCaptures();
    const auto controller = app.meeting().meetingTranscriptWindowController();
    EXPECT_TRUE(controller->shouldFloatWhileRecording());
    // Changed after the controller exists, so the next check passes only if the controller asks
    // the settings on each call rather than keeping the value it had when made.
    app.settings().setMeetingWindowFloatsWhileRecording(false);
    EXPECT_FALSE(controller->shouldFloatWhileRecording());

    EXPECT_EQ(controller->pushToTalkDisplayProvider(), app.settings().pushToTalkChord().displayString());
    const KeyChord fresh { PhysicalKey::rightControl, PhysicalKey::rightShift };
    // Guards the check below: if the new chord equalled the current one, an outdated display
    // string would pass too.
    ASSERT_NE(fresh, app.settings().pushToTalkChord());
    app.settings().setChord(ChordAction::pushToTalk, fresh);
    EXPECT_EQ(controller->pushToTalkDisplayProvider(), fresh.displayString());

    // Addresses are compared, so the controller must hold the application object's own services
    // and not others of the same type.
    EXPECT_EQ(controller->cleanupManager.get(), &app.textCleanupManager());
    EXPECT_EQ(controller->modelManager.get(), &app.modelManager());
    EXPECT_EQ(controller->usageStats, &app.usageStats());

    controller->onOpenSettings();
    EXPECT_TRUE(windows->calls.contains(QStringLiteral("settings none")));
}

TEST_F(MeetingWindowWiring, AStartAndAStopFromTheWindow)
{
    auto& app = buildWithFakeMeetingCaptures();
    const auto controller = app.meeting().meetingTranscriptWindowController();
    controller->show();
    controller->windowState()->startRecording(QStringLiteral("Weekly Sync"), std::nullopt, std::nullopt, std::nullopt);
    // The session exists as soon as startRecording returns, but it becomes active only once the
    // event loop has run, hence the wait further down.
    ASSERT_NE(app.meeting().activeMeetingSession(), nullptr);
    ASSERT_EQ(controller->windowState()->tabs().size(), 1);
    const auto session = controller->windowState()->tabs().first()->session();
    ASSERT_EQ(session.get(), app.meeting().activeMeetingSession());
    ASSERT_TRUE(spinUntil([&] { return session->isActive(); }));

    controller->onStopRecording(session);
    EXPECT_TRUE(session->isActive()) << "the stop hook only starts the work";
    ASSERT_TRUE(spinUntil([&] { return logMessages().contains(QStringLiteral("Meeting stopped: Weekly Sync")); }));
    // The active session is checked only after the log line has appeared, because the stop hook
    // returns before the work is done.
    EXPECT_EQ(app.meeting().activeMeetingSession(), nullptr);
}

TEST_F(MeetingWindowWiring, TheStateTakesCopiesOfTheHooksWhenItIsBuilt)
{
    auto& app = buildWithFakeMeetingCaptures();
    const auto controller = app.meeting().meetingTranscriptWindowController();
    int settingsOpened = 0;
    // Replaced before the first show, so the state, which is built by that show, copies this
    // counting hook.
    controller->onOpenSettings = [&settingsOpened] { ++settingsOpened; };
    controller->show();
    auto* state = controller->windowState();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->pushToTalkDisplay(), app.settings().pushToTalkChord().displayString());
    EXPECT_TRUE(state->onStartRecording && state->onStopRecording && state->onGenerateSummary
        && state->onLoadSpeakerReviewItems && state->onUpdateSpeakerLabel && state->onAskQuestion
        && state->onMakeIndexBuilder && state->onGenerateWikiProposals && state->onApproveWikiKind
        && state->onGenerateMeetingWiki);

    // The first call counts 1. The controller's hook is then swapped for an empty one, yet the
    // second call still reaches the counting hook and gives 2.
    state->onOpenSettings();
    controller->onOpenSettings = [] {};
    state->onOpenSettings();
    EXPECT_EQ(settingsOpened, 2) << "a later change of the controller's hook does not reach the state";
}

TEST_F(MeetingWindowWiring, TheStateFollowsThePushToTalkChord)
{
    auto& app = buildWithFakeMeetingCaptures();
    const auto controller = app.meeting().meetingTranscriptWindowController();
    controller->show();
    auto* state = controller->windowState();
    const KeyChord fresh { PhysicalKey::rightControl, PhysicalKey::rightShift };
    ASSERT_NE(fresh, app.settings().pushToTalkChord());
    app.settings().setChord(ChordAction::pushToTalk, fresh);
    // The state holds its own display string, unlike the provider that reads the settings when
    // asked, so a queued update gets its turn before the check.
    drainEvents();
    EXPECT_EQ(state->pushToTalkDisplay(), fresh.displayString());
}

TEST_F(MeetingWindowWiring, AShowWithASessionOpensItsRecordingTab)
{
    auto& app = buildWithFakeMeetingCaptures();
    const auto controller = app.meeting().meetingTranscriptWindowController();
    // The session is made by the application object first and then handed to the window, the
    // reverse of a start from the window, where the state asks for the session.
    const auto session = app.meeting().createMeetingSession(QStringLiteral("Standup"), std::nullopt);
    controller->show(session);
    auto* state = controller->windowState();
    ASSERT_EQ(state->tabs().size(), 1);
    EXPECT_EQ(state->tabs().first()->session(), session);
    EXPECT_EQ(state->selectedSurface(), MeetingSurface::tab(state->tabs().first()->id()));
    ASSERT_TRUE(spinUntil([&] { return state->tabs().first()->isRecording(); }));
    // The predicate calls finishMeetingSession anew at each poll and passes when the result it
    // gets back is finished. The recording has thus ended before the test tears the application
    // object down.
    ASSERT_TRUE(
        spinUntil([&] { return app.meeting().finishMeetingSession(session, QStringLiteral("done")).isFinished(); }));
}

TEST_F(MeetingWindowWiring, AFailedStartKeepsTheRequestAndShowsWhy)
{
    auto& app = buildWithFakeMeetingCaptures();
    SpeechModelCatalog::setEnginePredicate([](const SpeechModelDescriptor&) { return true; });
    app.settings().setSpeechModel(QStringLiteral("apple_speech-analyzer"));
    // The precondition for the failure: the chosen model must not be ready, otherwise the start
    // would succeed and a tab would open.
    ASSERT_FALSE(app.speechModel().canStartSpeechAnalyzerConsumer());
    const auto controller = app.meeting().meetingTranscriptWindowController();
    controller->show();
    auto* state = controller->windowState();
    const DetectedMeeting detected { QStringLiteral("Zoom"), QStringLiteral("us.zoom.xos"), QStringLiteral("Sync"),
        false, std::nullopt };
    state->startRecording(QStringLiteral("Sync"), QStringLiteral("https://zoom.us/j/9"), detected, std::nullopt);
    EXPECT_EQ(state->recordingStartError(),
        QStringLiteral("Meeting recording is still getting the speech model ready. Wait a moment, then click Start "
                       "recording again."));
    // The name, the address and the detected meeting all stay in the pending fields, so a second
    // try can use the same request. No tab may be left behind by the failed start.
    EXPECT_EQ(state->pendingRecordingName, QStringLiteral("Sync"));
    EXPECT_EQ(state->pendingSourceURL, QStringLiteral("https://zoom.us/j/9"));
    EXPECT_EQ(state->pendingDetectedMeeting, detected);
    EXPECT_TRUE(state->tabs().isEmpty());
}

TEST_F(MeetingWindowWiring, APickedSpeechModelIsStoredBeforeItsLoadStarts)
{
    auto& app = buildWithFakeMeetingCaptures();
    // Building the application object can record loads of its own. Running the queue and then
    // clearing the list means that a later entry comes from the hook.
    drainEvents();
    loads.clear();
    const auto controller = app.meeting().meetingTranscriptWindowController();
    controller->onDownloadSpeechModel(QStringLiteral("toolkit_parakeet-v3"));
    // The setting is checked with no event loop turn in between, so it must be written inside the
    // hook itself, before the load has been recorded.
    EXPECT_EQ(app.settings().speechModel(), QStringLiteral("toolkit_parakeet-v3"));
    EXPECT_TRUE(loads.empty()) << "the load runs in its own task";
    ASSERT_TRUE(spinUntil([&] { return !loads.empty(); }));
    EXPECT_EQ(loads.back().name, QStringLiteral("toolkit_parakeet-v3"));
}

TEST_F(MeetingWindowWiring, TheIndexAndWikiHooksAreTheApplicationObjects)
{
    auto& app = buildWithFakeMeetingCaptures();
    const auto controller = app.meeting().meetingTranscriptWindowController();
    ASSERT_TRUE(controller->onMakeIndexBuilder);
    const auto builder = controller->onMakeIndexBuilder(IndexKind::people());
    ASSERT_NE(builder, nullptr);
    // Asking the application object for the same kind again gives the same builder, so the hook
    // and other callers share one builder per kind.
    EXPECT_EQ(builder, app.wiki().makeIndexBuilder(IndexKind::people()));
    EXPECT_TRUE(controller->onGenerateWikiProposals);
    EXPECT_TRUE(controller->onApproveWikiKind);
    EXPECT_TRUE(controller->onGenerateMeetingWiki);

    // A question goes down the application object's question road: with no local model on
    // disk it answers with the road's own advice instead of ending silently.
    ASSERT_TRUE(controller->onAskQuestion);
    // The answer is fixed to false so that the result does not depend on which models the machine
    // running the test has on disk.
    app.question().localModelDownloadedCheck = [](LocalCleanupModelKind) { return false; };
    const auto stream = controller->onAskQuestion(QStringLiteral("Who came?"), {});
    QStringList errors;
    int finishes = 0;
    // Only error events are gathered and other events are passed over. The stream must finish as
    // well as report its error, so the wait is on the finish and the errors are counted after it.
    stream->setHandlers(
        [&](const QAEvent& event) {
            if (const auto* error = event.as<QAEvent::Error>())
                errors.append(error->message);
        },
        [&](const std::optional<QString>&) { ++finishes; });
    ASSERT_TRUE(spinUntil([&] { return finishes == 1; }));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.front().startsWith(QStringLiteral("Download a wired local model")))
        << errors.front().toStdString();
}

TEST_F(MeetingWindowWiring, OnceTheApplicationObjectIsGoneEveryHookFallsBack)
{
    auto& app = buildWithFakeMeetingCaptures();
    // Set to false beforehand, so that the true expected after the reset can only be the fallback
    // and not the stored setting.
    app.settings().setMeetingWindowFloatsWhileRecording(false);
    const auto controller = app.meeting().meetingTranscriptWindowController();
    // Shown while the application object still exists, because the state is built at the first
    // show and is used again after the reset.
    controller->show();
    const auto transcript = std::make_shared<MeetingTranscript>(QStringLiteral("Old"), clock, QUuid::createUuid());
    auto orphan = std::make_shared<MeetingSession>(QStringLiteral("Orphan"), nullptr, home.path());
    // Read from the store itself, since the settings object goes away with the application object
    // while the store is still there to compare at the end.
    const auto speechModelBefore = standard->string(QStringLiteral("speechModel"));
    // From here on the app reference dangles and must not be used. The call list is cleared after
    // the reset, so it records only what the hooks do from now on.
    appState.reset();
    windows->calls.clear();

    EXPECT_TRUE(controller->shouldFloatWhileRecording());
    EXPECT_EQ(controller->pushToTalkDisplayProvider(), QString());
    controller->onOpenSettings();
    // The start hook reports failure by throwing. ADD_FAILURE catches the case where it returns
    // normally, which would otherwise pass unnoticed.
    try {
        controller->onStartRecording(QStringLiteral("Weekly Sync"), std::nullopt);
        ADD_FAILURE() << "no failure";
    } catch (const MeetingRecordingStartError& error) {
        EXPECT_EQ(error.localizedDescription(),
            QStringLiteral("Meeting recording is not ready yet. Close and reopen the meeting window, then try again."));
    }
    // The same failure seen through the state: nothing is thrown to the caller here, and the
    // message ends up in recordingStartError.
    controller->windowState()->startRecording(QStringLiteral("Weekly Sync"), std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(controller->windowState()->recordingStartError(), MeetingTranscriptWindowController::notReadyMessage());
    controller->onStopRecording(orphan);
    controller->onGenerateSummary(transcript);
    drainEvents();
    EXPECT_FALSE(transcript->isGeneratingSummary());
    EXPECT_TRUE(controller->onLoadSpeakerReviewItems(*transcript).isEmpty());
    EXPECT_TRUE(
        controller->onUpdateSpeakerLabel(*transcript, QStringLiteral("Speaker 1"), QStringLiteral("Dana")).has_value());

    const auto stream = controller->onAskQuestion(QStringLiteral("Who came?"), {});
    int events = 0;
    int finishes = 0;
    // Starts with a value on purpose: it can become empty only if the finish handler runs and
    // passes no error.
    std::optional<QString> finishError = QStringLiteral("unset");
    stream->setHandlers([&](const QAEvent&) { ++events; },
        [&](const std::optional<QString>& error) {
            ++finishes;
            finishError = error;
        });
    // Nothing pumps the event loop between setting the handlers and these checks, so the fallback
    // stream must finish at once, with no events.
    EXPECT_EQ(events, 0);
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(finishError, std::nullopt);

    EXPECT_EQ(controller->onMakeIndexBuilder(IndexKind::people()), nullptr);
    // The two asynchronous hooks fall back differently. Proposals succeed with an empty list,
    // while the meeting wiki below fails with an error that counts as a cancellation.
    const auto proposals = awaitResult(controller->onGenerateWikiProposals());
    ASSERT_TRUE(proposals.has_value());
    EXPECT_TRUE(proposals->isEmpty());
    EXPECT_EQ(controller->onApproveWikiKind(WikiKindSpec {}), std::nullopt);
    const auto wiki = awaitResult(controller->onGenerateMeetingWiki(home.path() + QStringLiteral("/x.md"), {}, {}, {}));
    ASSERT_FALSE(wiki.has_value());
    EXPECT_TRUE(wiki.error().isCancellation());
    controller->onDownloadSpeechModel(QStringLiteral("toolkit_parakeet-v3"));
    drainEvents();
    // The list may still hold loads from before the reset, so it need not be empty; its last entry
    // just must not be the model asked for here.
    EXPECT_TRUE(loads.empty() || loads.back().name != QStringLiteral("toolkit_parakeet-v3"));
    EXPECT_EQ(standard->string(QStringLiteral("speechModel")), speechModelBefore);
    // Covers the onOpenSettings call made right after the reset: without the application object it
    // must open no settings window.
    EXPECT_TRUE(windows->calls.filter(QStringLiteral("settings")).isEmpty());
}

} // namespace appstatetest
