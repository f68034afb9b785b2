// Starting a meeting through the application object: the consent road, the session's creation on
// a fake capture, its start task, and one recording at a time.
#include "App/SpeechModelRoad.h"
#include "AppStateTestRig.h"

#include "App/MainWindow/MeetingTranscriptWindowController.h"
#include "App/MainWindow/MeetingWindowState.h"
#include "App/MeetingRecordingStartError.h"
#include "App/MeetingRoad.h"
#include "Meeting/MeetingSession.h"
#include "Meeting/MeetingTranscript.h"
#include "Support/BackgroundWork.h"
#include "Transcription/SpeechModelCatalog.h"
#include "UsageStats/UsageStatsStore.h"
#include "support/FakeMeetingAudioCapture.h"
#include "support/FakeMeetingTimerSource.h"
#include "support/FakeRunningApplications.h"
#include "support/FakeSpeechEngines.h"
#include "support/QtPrinters.h"
#include "support/TinyWhisperModel.h"

#include <QDirIterator>
#include <QThreadPool>

namespace appstatetest {

namespace {

// These prefixes serve both to count log lines and, with the meeting's name or the error text
// added, to match a whole line.
const QString started = QStringLiteral("Meeting transcription started: ");
const QString failed = QStringLiteral("Meeting transcription failed to start: ");

// Builds the application on fake captures, timers and running applications that the tests keep
// hold of. A test can thus make a start succeed, fail or hang, fire the timers itself and look at
// each capture afterwards.
class MeetingStart : public AppStateRig {
protected:
    // (on the rig's speech model unless `modelManager` is given)
    AppState& buildWithFakeCaptures(std::shared_ptr<ModelManager> modelManager = nullptr)
    {
        auto deps = dependencies();
        if (modelManager) {
            deps.modelManager = std::move(modelManager);
        }
        // Runs whenever the application asks for a capture and reads the mode at that moment, so a
        // test has to set nextCaptureMode before it creates the session. Each capture is also kept
        // in the list, in order of creation.
        deps.meetingCaptureFactory = [this] {
            auto capture = std::make_shared<FakeMeetingAudioCapture>();
            capture->mode = nextCaptureMode;
            captures.push_back(capture);
            return capture;
        };
        deps.meetingTimers = timers;
        deps.runningApplications = runningApps;
        // Replaces the usage backfill with a no-op, so it cannot add uses to the counts that the
        // tests read.
        deps.usageBackfill = [](UsageStatsStore&, const QString&) {};
        return build(std::move(deps));
    }

    // The system speech analyzer selected while it is not ready.
    static void selectUnreadySpeechAnalyzer(AppState& app)
    {
        // Accepting every engine lets the analyzer be selected wherever the tests run. The closing
        // assertion then confirms that it still cannot start, which is the state the callers
        // depend on. A failed ASSERT here leaves this helper, not the calling test.
        SpeechModelCatalog::setEnginePredicate([](const SpeechModelDescriptor&) { return true; });
        app.settings().setSpeechModel(QStringLiteral("apple_speech-analyzer"));
        ASSERT_FALSE(app.speechModel().canStartSpeechAnalyzerConsumer());
    }

    // Reads the lifetime count of recorded meetings, asking as of one day after the test clock. A
    // missing row means that no use was counted, so it gives 0.
    int meetingRecordUses() const
    {
        const auto snapshot = appState->usageStats().snapshot(UsageStatsStore::Window::lifetime, clock.addDays(1));
        for (const auto& row : snapshot.rows) {
            if (row.event == UsageStatsStore::Event::meetingRecord) {
                return int(row.lifetime);
            }
        }
        return 0;
    }

    int linesStartingWith(const QString& prefix) const
    {
        int count = 0;
        for (const auto& line : logMessages()) {
            count += line.startsWith(prefix) ? 1 : 0;
        }
        return count;
    }

    // Searches the whole home directory with its subfolders, so a stray note is found wherever it
    // was written.
    QStringList notesInArchive() const
    {
        QStringList files;
        QDirIterator it(home.path(), { QStringLiteral("*.md") }, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            files << it.next();
        }
        return files;
    }

    // Lets the event loop run while waiting, because blocking on the future would hold up work
    // that has to be delivered on this thread.
    static bool finishes(QFuture<void> future)
    {
        return spinUntil([&] { return future.isFinished(); });
    }

    std::shared_ptr<FakeMeetingTimerSource> timers = std::make_shared<FakeMeetingTimerSource>();
    std::shared_ptr<FakeRunningApplications> runningApps = std::make_shared<FakeRunningApplications>();
    std::vector<std::shared_ptr<FakeMeetingAudioCapture>> captures;
    // Applies to captures made from now on; changing it does not alter one that already exists.
    FakeMeetingAudioCapture::Mode nextCaptureMode = FakeMeetingAudioCapture::Mode::succeed;
};

} // namespace

TEST_F(MeetingStart, WithoutConsentTheRequestWaitsBehindTheDialog)
{
    auto& app = buildWithFakeCaptures();
    const DetectedMeeting detected { QStringLiteral("Zoom"), QStringLiteral("us.zoom.xos"),
        QStringLiteral("Weekly Sync"), false, std::nullopt };
    // The false argument means that consent is not skipped, so name, link and detected meeting
    // must be parked in the window state until the dialog is answered.
    app.meeting().startMeetingTranscription(
        QStringLiteral("Weekly Sync"), false, QStringLiteral("https://zoom.us/j/1"), detected);

    EXPECT_TRUE(windows->calls.contains(QStringLiteral("meetingTranscript")));
    const auto* state = app.meeting().meetingTranscriptWindowController()->windowState();
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->showConsentDialog());
    EXPECT_EQ(state->pendingRecordingName, QStringLiteral("Weekly Sync"));
    EXPECT_EQ(state->pendingSourceURL, QStringLiteral("https://zoom.us/j/1"));
    EXPECT_EQ(state->pendingDetectedMeeting, detected);
    EXPECT_FALSE(state->pendingCalendarEvent.has_value());
    // Gives a wrongly queued start the chance to run before the test checks that there is no
    // session and no capture.
    drainEvents();
    EXPECT_EQ(app.meeting().activeMeetingSession(), nullptr);
    EXPECT_TRUE(captures.empty());
}

TEST_F(MeetingStart, ConsentGivenOrStoredStartsAtOnce)
{
    // The first pass gives consent by the argument with nothing stored. The second stores the
    // setting and passes false, so each way has to be enough alone.
    for (const bool storedSkip : { false, true }) {
        SCOPED_TRACE(storedSkip ? "stored setting" : "skipConsent argument");
        auto& app = buildWithFakeCaptures();
        if (storedSkip) {
            standard->set(AppSettings::Keys::skipConsentDialog, true);
        }
        app.meeting().startMeetingTranscription(
            QStringLiteral("Demo"), !storedSkip, QStringLiteral("https://www.loom.com/share/abc"), std::nullopt);
        auto* state = app.meeting().meetingTranscriptWindowController()->windowState();
        ASSERT_NE(state, nullptr);
        EXPECT_FALSE(state->showConsentDialog());
        EXPECT_FALSE(state->pendingRecordingName.has_value());
        EXPECT_FALSE(state->recordingStartError().has_value());
        ASSERT_NE(app.meeting().activeMeetingSession(), nullptr);
        // The source link is written at the head of the notes when the session is created,
        // followed by a blank line.
        EXPECT_EQ(app.meeting().activeMeetingSession()->transcript().notes(),
            QStringLiteral("Source: https://www.loom.com/share/abc\n\n"));
        ASSERT_EQ(state->tabs().size(), 1);
        // The window's tab and the application must share one session, or stopping it from the tab
        // would act on a different meeting.
        EXPECT_EQ(state->tabs().first()->session().get(), app.meeting().activeMeetingSession());
        ASSERT_TRUE(spinUntil([&] { return app.meeting().activeMeetingSession()->isActive(); }));
        ASSERT_TRUE(
            finishes(app.meeting().finishMeetingSession(state->tabs().first()->session(), QStringLiteral("done"))));
        // The application goes first and the stored setting after it, so that the next pass starts
        // from a new application without a leftover consent.
        appState.reset();
        standard->remove(AppSettings::Keys::skipConsentDialog);
    }
}

TEST_F(MeetingStart, ANewRequestClearsTheOldOneAndItsError)
{
    auto& app = buildWithFakeCaptures();
    selectUnreadySpeechAnalyzer(app);
    // Consent is skipped here, so the request reaches the actual start and is refused there. The
    // error is kept for the window instead of being thrown at this caller.
    app.meeting().startMeetingTranscription(QStringLiteral("First"), true, std::nullopt, std::nullopt);
    auto* state = app.meeting().meetingTranscriptWindowController()->windowState();
    ASSERT_TRUE(state->recordingStartError().has_value()) << "refused while the speech analyzer is not ready";
    EXPECT_EQ(state->pendingRecordingName, QStringLiteral("First")) << "a failed start keeps the request";

    // This request stops at the consent dialog, so the cleared error cannot be the result of a
    // start that worked: the new request itself has to clear it.
    app.meeting().startMeetingTranscription(QStringLiteral("Second"), false, std::nullopt, std::nullopt);
    EXPECT_FALSE(state->recordingStartError().has_value());
    EXPECT_EQ(state->pendingRecordingName, QStringLiteral("Second"));
    EXPECT_TRUE(state->showConsentDialog());
}

TEST_F(MeetingStart, ASpeechAnalyzerThatIsNotReadyRefusesAndChangesNothing)
{
    auto& app = buildWithFakeCaptures();
    selectUnreadySpeechAnalyzer(app);
    // Calling the creation directly lets the refusal out as an exception, whereas the request road
    // above turns it into window state.
    try {
        app.meeting().createMeetingSession(QStringLiteral("Weekly Sync"), std::nullopt);
        FAIL() << "no refusal";
    } catch (const MeetingRecordingStartError& error) {
        EXPECT_EQ(error.kind(), MeetingRecordingStartError::Case::unavailable);
        EXPECT_EQ(error.localizedDescription(),
            QStringLiteral("Meeting recording is still getting the speech model ready. Wait a moment, then click Start "
                           "recording again."));
    }
    // Compares the whole log, so any additional line, such as a start or failure message, would
    // fail the test.
    EXPECT_EQ(logMessages(),
        QStringList {
            QStringLiteral("Meeting transcription start skipped because the SpeechAnalyzer model is loading.") });
    EXPECT_EQ(app.meeting().activeMeetingSession(), nullptr);
    // The refusal must come before the pending count goes up and before a capture is made, since
    // no start task follows that could undo either.
    EXPECT_EQ(app.meeting().pendingMeetingSessionStarts(), 0);
    EXPECT_TRUE(captures.empty());
}

TEST_F(MeetingStart, AStartCountsOneUseAndLogsTheCreationName)
{
    auto& app = buildWithFakeCaptures();
    auto session = app.meeting().createMeetingSession(QStringLiteral("Weekly Sync"), std::nullopt);
    // Creation registers the session and raises the pending count before it returns. The start
    // itself runs later from the event loop, so the session is not active yet.
    EXPECT_EQ(app.meeting().activeMeetingSession(), session.get());
    EXPECT_EQ(app.meeting().pendingMeetingSessionStarts(), 1);
    EXPECT_FALSE(session->isActive()) << "returned before the start";

    ASSERT_TRUE(spinUntil([&] { return app.meeting().pendingMeetingSessionStarts() == 0; }));
    EXPECT_TRUE(session->isActive());
    // The transcript's name changes before the remaining events are drained, and the expected log
    // line still carries the name given at creation.
    session->transcript().setMeetingName(QStringLiteral("Renamed later"));
    drainEvents();
    EXPECT_EQ(meetingRecordUses(), 1);
    EXPECT_EQ(linesStartingWith(started), 1);
    EXPECT_TRUE(logMessages().contains(started + QStringLiteral("Weekly Sync")));
    // One start must make a single capture and start it once.
    EXPECT_EQ(captures.size(), 1u);
    EXPECT_EQ(captures.front()->starts, 1);
}

TEST_F(MeetingStart, TheSpeechEngineIsKeptReadyFromTheMeetingsCreationUntilItHasEnded)
{
    QTemporaryDir speechModels;
    auto engine = std::make_shared<FakeWhisperRecognizer>();
    auto& app = buildWithFakeCaptures(
        managerOnEngine(TinyWhisperModel::modelName(), TinyWhisperModel::environment(speechModels), engine));
    app.settings().setSpeechModel(TinyWhisperModel::modelName());
    // The load has to be complete before the meeting begins, because the next check shows that
    // loading alone takes no hold on the engine.
    ASSERT_TRUE(finishes(app.speechModel().loadSpeechModel(app.settings().speechModel())));
    ASSERT_TRUE(app.modelManager().isReady());
    EXPECT_EQ(engine->holdsAsked, 0);

    auto session = app.meeting().createMeetingSession(QStringLiteral("Weekly Sync"), std::nullopt);
    // The hold is taken during creation, before the start task has run, so the engine is being
    // readied while the capture starts.
    EXPECT_EQ(*engine->liveHolds, 1) << "not readied when the meeting began";
    ASSERT_TRUE(spinUntil([&] { return app.meeting().pendingMeetingSessionStarts() == 0; }));
    ASSERT_TRUE(session->isActive());
    // Becoming active must not add a second hold to the one from creation.
    EXPECT_EQ(*engine->liveHolds, 1);

    ASSERT_TRUE(finishes(app.meeting().finishMeetingSession(session, QStringLiteral("Meeting stopped"))));
    EXPECT_EQ(app.meeting().activeMeetingSession(), nullptr);
    EXPECT_EQ(*engine->liveHolds, 0) << "kept ready after the meeting ended";
    // Live holds going from 1 to 0 with one request in total means that a single hold spanned the
    // whole meeting and was not dropped and taken again.
    EXPECT_EQ(engine->holdsAsked, 1);
}

TEST_F(MeetingStart, AStopBeforeTheStartTaskClearsTheSessionWithoutAUse)
{
    auto& app = buildWithFakeCaptures();
    auto session = app.meeting().createMeetingSession(QStringLiteral("Weekly Sync"), std::nullopt);
    // The event loop has not run since creation, so the queued start task finds a session that is
    // already stopped.
    session->stop();
    ASSERT_TRUE(spinUntil([&] { return app.meeting().pendingMeetingSessionStarts() == 0; }));
    drainEvents();
    EXPECT_EQ(app.meeting().activeMeetingSession(), nullptr);
    EXPECT_EQ(meetingRecordUses(), 0);
    EXPECT_EQ(linesStartingWith(started), 0);
    // The capture was made along with the session, but it must not be started after the stop.
    EXPECT_EQ(captures.front()->starts, 0);
}

TEST_F(MeetingStart, ACaptureFailureIsLoggedOnceAndLeavesNoNote)
{
    auto& app = buildWithFakeCaptures();
    // Starting from 2 shows that a failed start takes back just its own share: the count goes 2,
    // 3, 2. A reset to zero would go unnoticed if the count began at 0.
    app.meeting().setPendingMeetingSessionStarts(2);
    nextCaptureMode = FakeMeetingAudioCapture::Mode::fail;
    auto session = app.meeting().createMeetingSession(QStringLiteral("Weekly Sync"), std::nullopt);
    EXPECT_EQ(app.meeting().pendingMeetingSessionStarts(), 3);
    ASSERT_TRUE(spinUntil([&] { return app.meeting().pendingMeetingSessionStarts() == 2; }));
    drainEvents();
    EXPECT_EQ(app.meeting().activeMeetingSession(), nullptr);
    EXPECT_EQ(linesStartingWith(failed), 1);
    // The log line must carry the capture's own error text, not a general message.
    EXPECT_TRUE(logMessages().contains(failed + captures.front()->error.localizedDescription()))
        << logMessages().join('\n').toStdString();
    EXPECT_EQ(linesStartingWith(started), 0);
    EXPECT_EQ(meetingRecordUses(), 0);
    // The session has no file of its own, and the search of the home directory confirms that no
    // note was written elsewhere.
    EXPECT_FALSE(session->fileURL().has_value());
    EXPECT_TRUE(notesInArchive().isEmpty());
}

TEST_F(MeetingStart, ThePendingCountNeverDropsBelowZero)
{
    auto& app = buildWithFakeCaptures();
    // a start that records and one that fails, each ending after the count was settled elsewhere
    nextCaptureMode = FakeMeetingAudioCapture::Mode::wait;
    // In wait mode the start hangs inside the capture until release is called, which leaves time
    // to change the count while the start is under way.
    auto first = app.meeting().createMeetingSession(QStringLiteral("First"), std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return first->isStarting(); }));
    // The count is settled by hand, so when the start ends its decrement meets 0 and has to stay
    // there instead of reaching -1.
    app.meeting().setPendingMeetingSessionStarts(0);
    captures.front()->release();
    ASSERT_TRUE(spinUntil([&] { return first->isActive(); }));
    drainEvents();
    EXPECT_EQ(app.meeting().pendingMeetingSessionStarts(), 0);
    // The first meeting must be over before the second is created, since an active one would
    // refuse it.
    ASSERT_TRUE(finishes(app.meeting().finishMeetingSession(first, QStringLiteral("Meeting stopped"))));

    nextCaptureMode = FakeMeetingAudioCapture::Mode::fail;
    auto second = app.meeting().createMeetingSession(QStringLiteral("Second"), std::nullopt);
    app.meeting().setPendingMeetingSessionStarts(0);
    // The count is already 0 and cannot show when the start has ended, so the test waits for the
    // failure line instead.
    ASSERT_TRUE(spinUntil([&] { return linesStartingWith(failed) == 1; }));
    drainEvents();
    EXPECT_EQ(app.meeting().pendingMeetingSessionStarts(), 0);
    EXPECT_EQ(app.meeting().activeMeetingSession(), nullptr);
}

TEST_F(MeetingStart, OneRecordingAtATime)
{
    auto& app = buildWithFakeCaptures();
    auto first = app.meeting().createMeetingSession(QStringLiteral("First"), std::nullopt);
    // Tries a second meeting and expects the refusal with its exact text. It then checks that the
    // first session is still the active one, so a refused attempt may not replace it.
    const auto refused = [&](const char* when) {
        SCOPED_TRACE(when);
        try {
            app.meeting().createMeetingSession(QStringLiteral("Second"), std::nullopt);
            ADD_FAILURE() << "a second meeting started";
        } catch (const MeetingRecordingStartError& error) {
            EXPECT_EQ(error.localizedDescription(),
                QStringLiteral("A meeting is already being recorded. Stop it before starting another."));
        }
        EXPECT_EQ(app.meeting().activeMeetingSession(), first.get());
    };
    refused("before its start task");
    ASSERT_TRUE(spinUntil([&] { return first->isActive(); }));
    // Read after the session became active, because the count may drop a little later than that.
    // Comparing with this value avoids assuming that it is already 0.
    const int pending = app.meeting().pendingMeetingSessionStarts();
    refused("while it records");
    EXPECT_EQ(app.meeting().pendingMeetingSessionStarts(), pending);
    // The refused attempts must stop before they ask for a capture.
    EXPECT_EQ(captures.size(), 1u);

    // a meeting that drains no longer blocks the next one
    auto tagging = std::make_shared<QPromise<std::optional<SpeakerTaggedTranscriptionResult>>>();
    // A promise that is started but not answered keeps the speaker tagging open, which holds the
    // first meeting in its draining state.
    tagging->start();
    app.meeting().speakerTaggingOverride = [tagging](const std::vector<float>&) { return tagging->future(); };
    // Gives the session far-side audio, so that there is something to tag when the meeting ends.
    captures.front()->deliver(AudioStreamSource::system, std::vector<float>(16000, 0.2f));
    auto finishing = app.meeting().finishMeetingSession(first, QStringLiteral("Meeting stopped"));
    ASSERT_TRUE(first->isDraining());
    // The first meeting has not finished yet, but since it records no more, a new one may take its
    // place as the active session.
    auto second = app.meeting().createMeetingSession(QStringLiteral("Second"), std::nullopt);
    EXPECT_EQ(app.meeting().activeMeetingSession(), second.get());
    // An empty result is enough to let the first meeting finish. That late end may clear the
    // active session just when it is still its own, so the second must survive it.
    tagging->addResult(std::nullopt);
    tagging->finish();
    ASSERT_TRUE(finishes(finishing));
    EXPECT_EQ(app.meeting().activeMeetingSession(), second.get())
        << "the finished first meeting leaves the second in place";
}

TEST_F(MeetingStart, AnAutomaticStopEndsTheMeetingThroughTheApplicationObject)
{
    auto& app = buildWithFakeCaptures();
    // The process has the bundle ID and window title of the detected meeting, so the first check
    // finds the meeting still open.
    runningApps->run(7, QStringLiteral("us.zoom.xos"), { QStringLiteral("Weekly Sync - Zoom") });
    const DetectedMeeting detected { QStringLiteral("Zoom"), QStringLiteral("us.zoom.xos"),
        QStringLiteral("Weekly Sync"), false, std::nullopt };
    auto session = app.meeting().createMeetingSession(QStringLiteral("Weekly Sync"), detected);
    ASSERT_TRUE(spinUntil([&] { return session->isActive(); }));
    timers->fire(std::chrono::seconds(5));
    BackgroundWork::pool()->waitForDone(); // the desktop is read on the pool
    // The pool's answer comes back through the event loop. Without both the wait and the drain,
    // the session would look active simply because no check had finished.
    drainEvents();
    EXPECT_TRUE(session->isActive());

    // With the process gone, firing the timer once more is enough to end the meeting.
    runningApps->quit(7);
    timers->fire(std::chrono::seconds(5));
    ASSERT_TRUE(spinUntil(
        [&] { return logMessages().contains(QStringLiteral("Meeting transcription auto-stopped: Weekly Sync")); }));
    // The automatic stop has to go through the application object: it frees the active session, so
    // that another meeting can start, and gives the transcript an end date.
    EXPECT_EQ(app.meeting().activeMeetingSession(), nullptr);
    EXPECT_FALSE(session->isActive());
    EXPECT_TRUE(session->transcript().endDate().has_value());
}

} // namespace appstatetest
