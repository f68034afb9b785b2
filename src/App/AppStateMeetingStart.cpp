// The start of a meeting as the application object runs it: the request (with or without the
// consent dialog), the session's creation and start, and the main window's controller with the
// hooks it calls.
#include "App/AppState.h"

#include "App/MainWindow/MeetingTranscriptWindowController.h"
#include "App/MainWindow/MeetingWindowState.h"
#include "App/MeetingRecordingStartError.h"
#include "App/MeetingReviewRoad.h"
#include "App/QuestionRoad.h"
#include "App/WikiRoad.h"
#include "Audio/DualStreamCapture.h"
#include "Context/FrontmostWindowOCRService.h"
#include "Debug/DebugLogStore.h"
#include "Meeting/MeetingAudioSpool.h"
#include "Meeting/MeetingSession.h"
#include "Meeting/MeetingTranscript.h"
#include "Meeting/MeetingTranscriptSettings.h"
#include "Platform/AlertPresenter.h"
#include "Platform/DesktopPlatform.h"
#include "Support/FutureCallback.h"
#include "Support/MainThread.h"
#include "Transcription/ModelManager.h"
#include "UsageStats/UsageStatsStore.h"

// Takes a meeting from request to a running session, or back to no session when the start fails. A
// request goes to the window controller, whose onStartRecording hook calls createMeetingSession;
// that registers the session and posts runMeetingStart, which starts it and handles the outcome.
// activeMeetingSession_ holds the current session, sessionsAwaitingStart_ covers the gap between
// creation and the posted start, and pendingMeetingSessionStarts_ counts starts whose outcome is
// still open. The hooks reach the application object through weak pointers, because a controller
// or session can be held elsewhere.
void AppState::startMeetingTranscription(const QString& meetingName, bool skipConsent,
    const std::optional<QString>& sourceURL, const std::optional<DetectedMeeting>& detectedMeeting)
{
    const auto controller = meetingTranscriptWindowController();
    controller->show();
    controller->requestRecording(meetingName, skipConsent, sourceURL, detectedMeeting);
}

// A draining session does not block, even while it is still the active one, so the next meeting
// can begin while the last one winds down.
bool AppState::activeMeetingBlocksNewOne() const
{
    const MeetingSession* active = activeMeetingSession_.get();
    if (active == nullptr || active->isDraining()) {
        return false;
    }
    // The list covers a session whose start() has not been called yet. With two requests in quick
    // succession, the second finds the first session here and is refused.
    return active->isStarting() || active->isActive() || sessionsAwaitingStart_.contains(active);
}

// Refusals are thrown before any state changes, so a caller that catches one has nothing to undo.
// A returned session is registered but not yet started; a later start failure is handled in
// runMeetingStart and does not reach this caller.
std::shared_ptr<MeetingSession> AppState::createMeetingSession(
    const QString& name, const std::optional<DetectedMeeting>& detectedMeeting)
{
    if (!canStartSpeechAnalyzerConsumer()) {
        log(DebugLogCategory::model,
            QStringLiteral("Meeting transcription start skipped because the SpeechAnalyzer model is loading."));
        throw MeetingRecordingStartError::unavailable(
            QStringLiteral("Meeting recording is still getting the speech model ready. Wait a moment, then click Start "
                           "recording again."));
    }
    // One recording at a time: a session replaced while it records would record on, out of
    // reach, and never be finished.
    if (activeMeetingBlocksNewOne()) {
        throw MeetingRecordingStartError::unavailable(
            QStringLiteral("A meeting is already being recorded. Stop it before starting another."));
    }

    MeetingSession::Options options;
    options.detectedMeeting = detectedMeeting;
    options.remoteSpeakerTagger = remoteSpeakerTagger();
    // A factory, when set, supplies the capture; otherwise each meeting gets a new
    // DualStreamCapture.
    options.capture = meetingCaptureFactory_ ? meetingCaptureFactory_() : std::make_shared<DualStreamCapture>();
    options.timers = meetingTimers_;
    options.runningApplications = runningApplications_;
    // each meeting reads window text through a service of its own
    options.windowTextService = meetingWindowTextServiceFactory_ ? meetingWindowTextServiceFactory_()
                                                                 : FrontmostWindowOCRService::lineByLine();
    options.calendar = meetingCalendar_;
    options.sensitiveLogger = DebugLogStore::sensitiveLogger(debugLogStore_.get());
    options.audioSpoolRoot
        = meetingAudioSpoolRoot.isEmpty() ? MeetingAudioSpool::rootDirectory() : meetingAudioSpoolRoot;
    // The options are moved into the session here, so every field has to be filled in before this
    // line.
    auto session = std::make_shared<MeetingSession>(
        name, &transcriber(), MeetingTranscriptSettings::effectiveSaveDirectory(), std::move(options));
    // The session is shared and may outlive the application object, hence the weak pointer. The
    // message is logged even when no alert service exists, and the alert has one button, so its
    // answer is ignored.
    session->onAudioNotSaved = [weak = QPointer<AppState>(this)](MeetingSession&, const QString& message) {
        if (!weak) {
            return;
        }
        weak->log(DebugLogCategory::model, message);
        if (AlertPresenter* alerts = DesktopPlatform::services().alerts.get()) {
            alerts->present({ QStringLiteral("Meeting audio is not being saved"), message, QStringLiteral("AppIcon"),
                                { QStringLiteral("OK") } },
                [](int) {});
        }
    };
    // The session stores this callback, so capturing it strongly would make a cycle that keeps it
    // alive for good. Finishing is posted rather than done inside the session's own callback, and
    // nothing happens if the session is gone by then.
    session->onAutoStopRequested
        = [weak = QPointer<AppState>(this), stopping = std::weak_ptr<MeetingSession>(session)](MeetingSession&) {
              MainThread::post(weak, [stopping](AppState& app) {
                  if (auto session = stopping.lock()) {
                      app.finishMeetingSession(session, QStringLiteral("Meeting transcription auto-stopped"));
                  }
              });
          };

    // All three pieces of state are set before the start is posted, because runMeetingStart takes
    // the session off the list and later lowers the count.
    setActiveMeetingSession(session);
    ++pendingMeetingSessionStarts_;
    // The raw pointer serves only for comparison. The posted call holds the session, so the
    // address stays valid until runMeetingStart removes it.
    sessionsAwaitingStart_.append(session.get());
    MainThread::post(QPointer<AppState>(this), [session, name](AppState& app) { app.runMeetingStart(session, name); });
    return session;
}

void AppState::runMeetingStart(std::shared_ptr<MeetingSession> session, QString name)
{
    // From here the session's own isStarting() and isActive() answer for it in
    // activeMeetingBlocksNewOne.
    sessionsAwaitingStart_.removeAll(session.get());
    // Balances the increment in createMeetingSession, so each way a start can end has to call it
    // once. The check keeps the count from going below zero.
    const auto startEnded = [this] {
        if (pendingMeetingSessionStarts_ > 0) {
            --pendingMeetingSessionStarts_;
        }
    };
    FutureCallback::whenFinished(session->start(), this,
        [this, session, name, startEnded](const QFuture<MeetingSession::StartResult>& finished) {
            // There are two layers to test: the outer one is empty when the future gave no result,
            // the inner one holds either success or the start error.
            const auto result = FutureCallback::resultOf(finished);
            if (result && result->has_value()) {
                // A start can succeed for a session that has stopped being active by the time this
                // runs. Such a meeting is not counted in the usage statistics.
                if (session->isActive()) {
                    usageStats_->record(UsageStatsStore::Event::meetingRecord, 1, now());
                    log(DebugLogCategory::model, QStringLiteral("Meeting transcription started: ") + name);
                } else if (activeMeetingSession_ == session) {
                    // Cleared only when the slot still holds this session, so a newer meeting that
                    // has taken its place is left alone.
                    setActiveMeetingSession(nullptr);
                }
                startEnded();
                return;
            }
            const QString why = result ? result->error().localizedDescription()
                                       : QStringLiteral("The meeting capture did not start.");
            // A failed start is stopped first, and the slot and the pending count are released
            // only once that stop has finished. The callback's copy of the session keeps it alive
            // until then.
            FutureCallback::whenFinished(session->stop(), this, [this, session, why, startEnded](const QFuture<void>&) {
                log(DebugLogCategory::model, QStringLiteral("Meeting transcription failed to start: ") + why);
                if (activeMeetingSession_ == session) {
                    setActiveMeetingSession(nullptr);
                }
                startEnded();
            });
        });
}

// Builds the controller on the first call and returns the same one afterwards, so the hooks are
// wired once.
std::shared_ptr<MeetingTranscriptWindowController> AppState::meetingTranscriptWindowController()
{
    if (meetingTranscriptWindowController_) {
        return meetingTranscriptWindowController_;
    }
    auto controller = std::make_shared<MeetingTranscriptWindowController>(windows_);
    const QPointer<AppState> weak(this);

    controller->shouldFloatWhileRecording
        = [weak] { return weak ? weak->settings().meetingWindowFloatsWhileRecording() : true; };
    controller->pushToTalkDisplayProvider
        = [weak] { return weak ? weak->settings().pushToTalkChord().displayString() : QString(); };
    controller->onOpenSettings = [weak] {
        if (weak) {
            weak->showSettings(std::nullopt);
        }
    };
    controller->onStartRecording = [weak](const QString& name, const std::optional<DetectedMeeting>& detected) {
        if (!weak) {
            // The hook returns a session, so failure is reported by throwing, just as
            // createMeetingSession does; its exceptions pass through this hook unchanged.
            throw MeetingRecordingStartError::unavailable(MeetingTranscriptWindowController::notReadyMessage());
        }
        return weak->createMeetingSession(name, detected);
    };
    controller->onStopRecording = [weak](std::shared_ptr<MeetingSession> session) {
        MainThread::post(
            weak, [session](AppState& app) { app.finishMeetingSession(session, QStringLiteral("Meeting stopped")); });
    };
    controller->onGenerateSummary = [weak](std::shared_ptr<MeetingTranscript> transcript) {
        MainThread::post(weak, [transcript](AppState& app) {
            // the transcript lives until its summary is written
            FutureCallback::whenFinished(
                app.meetingReview().generateMeetingSummary(*transcript), &app, [transcript](const QFuture<void>&) {});
        });
    };
    controller->onStopSummary = [weak](std::shared_ptr<MeetingTranscript> transcript) {
        // Runs directly rather than being posted, and ignores a null transcript.
        if (weak && transcript) {
            weak->meetingReview().stopMeetingSummary(*transcript);
        }
    };
    controller->onLoadSpeakerReviewItems = [weak](const MeetingTranscript& transcript) {
        return weak ? weak->meetingReview().meetingSpeakerReviewItems(transcript) : QList<MeetingSpeakerReviewItem>();
    };
    controller->onUpdateSpeakerLabel = [weak](MeetingTranscript& transcript, const QString& current,
                                           const QString& renamed) -> std::expected<void, QString> {
        if (!weak) {
            return {};
        }
        return weak->meetingReview().updateMeetingSpeakerLabel(transcript, current, renamed);
    };
    // question_ and wiki_ are dereferenced here, so both must exist before the first call to this
    // method.
    controller->onAskQuestion = question_->askQuestionHandler();
    controller->onMakeIndexBuilder = wiki_->makeIndexBuilderHandler();
    controller->onGenerateWikiProposals = wiki_->generateWikiProposalsHandler();
    controller->onApproveWikiKind = wiki_->approveWikiKindHandler();
    controller->onGenerateMeetingWiki = wiki_->generateMeetingWikiHandler();
    controller->cleanupManager = textCleanupManager_;
    controller->modelManager = modelManager_;
    // This and the settings below are plain pointers to objects the application object provides,
    // so they must not be used after those are gone.
    controller->usageStats = usageStats_.get();
    controller->settings = &settings();
    controller->onDownloadSpeechModel = [weak](const QString& modelIdentifier) {
        if (!weak) {
            return;
        }
        // The choice is stored before loading is posted, so the setting already names the new
        // model when loadSpeechModel runs.
        weak->settings().setSpeechModel(modelIdentifier);
        MainThread::post(weak, [modelIdentifier](AppState& app) { app.loadSpeechModel(modelIdentifier); });
    };

    meetingTranscriptWindowController_ = controller;
    return controller;
}
