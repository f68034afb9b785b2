// The start of a meeting: the request (with or without the consent dialog), the session's creation
// and start, and the main window's controller with the hooks it calls.
#include "App/MeetingRoad.h"

#include "App/AppSettings.h"
#include "App/AppWindows.h"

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

void MeetingRoad::startMeetingTranscription(const QString& meetingName, bool skipConsent,
    const std::optional<QString>& sourceURL, const std::optional<DetectedMeeting>& detectedMeeting)
{
    // The window comes first: the first show builds the window state, and a refused start then has
    // a place to be shown.
    const auto controller = meetingTranscriptWindowController();
    controller->show();
    controller->requestRecording(meetingName, skipConsent, sourceURL, detectedMeeting);
}

// Tells whether a new recording must be refused. A draining session does not block, so the next
// meeting can start while the last one is still being finished. The waiting list covers the gap
// between a session's creation and its posted start, when it may not yet report itself as starting
// or active.
bool MeetingRoad::activeMeetingBlocksNewOne() const
{
    const MeetingSession* active = activeMeetingSession_.get();
    if (active == nullptr || active->isDraining()) {
        return false;
    }
    return active->isStarting() || active->isActive() || sessionsAwaitingStart_.contains(active);
}

// Builds the session, makes it the active one and posts its start; the caller gets it back without
// waiting for the outcome. Both refusals throw before anything is changed, so the active session,
// the count and the waiting list stay as they were. A capture that fails later is not thrown from
// here but handled in runMeetingStart.
std::shared_ptr<MeetingSession> MeetingRoad::createMeetingSession(
    const QString& name, const std::optional<DetectedMeeting>& detectedMeeting)
{
    if (!services_.canStartSpeechAnalyzerConsumer()) {
        log(QStringLiteral("Meeting transcription start skipped because the SpeechAnalyzer model is loading."));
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
    // The capture, window text service and spool folder each take the supplied replacement when
    // there is one, and the standard choice otherwise.
    options.capture
        = services_.meetingCaptureFactory ? services_.meetingCaptureFactory() : std::make_shared<DualStreamCapture>();
    options.timers = services_.meetingTimers;
    options.runningApplications = services_.runningApplications;
    // each meeting reads window text through a service of its own
    options.windowTextService = services_.meetingWindowTextServiceFactory ? services_.meetingWindowTextServiceFactory()
                                                                          : FrontmostWindowOCRService::lineByLine();
    options.calendar = services_.meetingCalendar;
    options.sensitiveLogger = DebugLogStore::sensitiveLogger(services_.debugLogStore.get());
    options.audioSpoolRoot
        = meetingAudioSpoolRoot.isEmpty() ? MeetingAudioSpool::rootDirectory() : meetingAudioSpoolRoot;
    // The save folder is read at this moment and handed to the session. `options` is moved from
    // here and must not be used below.
    auto session = std::make_shared<MeetingSession>(
        name, services_.transcriber, MeetingTranscriptSettings::effectiveSaveDirectory(), std::move(options));
    // The hook holds the application object weakly, since a session can be kept alive by others,
    // such as a window tab.
    session->onAudioNotSaved = [weak = QPointer<MeetingRoad>(this)](MeetingSession&, const QString& message) {
        if (!weak) {
            return;
        }
        weak->log(message);
        if (AlertPresenter* alerts = DesktopPlatform::services().alerts.get()) {
            alerts->present({ QStringLiteral("Meeting audio is not being saved"), message, QStringLiteral("AppIcon"),
                                { QStringLiteral("OK") } },
                [](int) {});
        }
    };
    // The session is held weakly because it owns this hook: a strong pointer would make it keep
    // itself alive. If it has been released by the time the posted call runs, there is nothing
    // left to finish.
    session->onAutoStopRequested
        = [weak = QPointer<MeetingRoad>(this), stopping = std::weak_ptr<MeetingSession>(session)](MeetingSession&) {
              MainThread::post(weak, [stopping](MeetingRoad& app) {
                  if (auto session = stopping.lock()) {
                      app.finishMeetingSession(session, QStringLiteral("Meeting transcription auto-stopped"));
                  }
              });
          };

    // The session is registered in all three places before its start is posted, so a second
    // request arriving in between is refused.
    setActiveMeetingSession(session);
    ++pendingMeetingSessionStarts_;
    sessionsAwaitingStart_.append(session.get());
    // The posted call owns the session, which keeps the raw pointer in the waiting list valid
    // until runMeetingStart removes it.
    MainThread::post(
        QPointer<MeetingRoad>(this), [session, name](MeetingRoad& app) { app.runMeetingStart(session, name); });
    return session;
}

// Starts the session and settles the bookkeeping that createMeetingSession opened. Each outcome
// ends in one startEnded call: at once after a successful start, or after the stop has finished
// when the start failed.
void MeetingRoad::runMeetingStart(std::shared_ptr<MeetingSession> session, QString name)
{
    // Removed before start() is called; from here on the session's own isStarting and isActive
    // decide whether it blocks another.
    sessionsAwaitingStart_.removeAll(session.get());
    const auto startEnded = [this] {
        // Takes back the one added at creation, and the count never drops below zero.
        if (pendingMeetingSessionStarts_ > 0) {
            --pendingMeetingSessionStarts_;
        }
    };
    FutureCallback::whenFinished(session->start(), this,
        [this, session, name, startEnded](const QFuture<MeetingSession::StartResult>& finished) {
            const auto result = FutureCallback::resultOf(finished);
            if (result && result->has_value()) {
                // A start can succeed for a session that is no longer active by the time this
                // runs. It is then neither counted nor logged as started, and only gives up its
                // place.
                if (session->isActive()) {
                    services_.usageStats->record(UsageStatsStore::Event::meetingRecord, 1, services_.clock());
                    log(QStringLiteral("Meeting transcription started: ") + name);
                } else if (activeMeetingSession_ == session) {
                    // Reached only if this session still holds the place; a newer one that took it
                    // over is left alone.
                    setActiveMeetingSession(nullptr);
                }
                startEnded();
                return;
            }
            // A start that ended without a result has no error to quote, hence the fixed text.
            const QString why = result ? result->error().localizedDescription()
                                       : QStringLiteral("The meeting capture did not start.");
            // The failed session is stopped first and released as the active one only afterwards.
            // The callback owns it, so it lives until the stop is done.
            FutureCallback::whenFinished(session->stop(), this, [this, session, why, startEnded](const QFuture<void>&) {
                log(QStringLiteral("Meeting transcription failed to start: ") + why);
                if (activeMeetingSession_ == session) {
                    setActiveMeetingSession(nullptr);
                }
                startEnded();
            });
        });
}

// Makes the controller on the first call and returns the same one afterwards. The hooks have to be
// in place before its first show, which copies them into the window state.
std::shared_ptr<MeetingTranscriptWindowController> MeetingRoad::meetingTranscriptWindowController()
{
    if (meetingTranscriptWindowController_) {
        return meetingTranscriptWindowController_;
    }
    auto controller = std::make_shared<MeetingTranscriptWindowController>(services_.windows);
    // The hooks hold this object weakly, because the controller is shared and may outlive it. Each
    // then falls back to a harmless answer, such as an empty list, or does nothing; only the
    // recording start throws.
    const QPointer<MeetingRoad> weak(this);

    controller->shouldFloatWhileRecording
        = [weak] { return weak ? weak->services_.settings->meetingWindowFloatsWhileRecording() : true; };
    controller->pushToTalkDisplayProvider
        = [weak] { return weak ? weak->services_.settings->pushToTalkChord().displayString() : QString(); };
    controller->onOpenSettings = [weak] {
        if (weak) {
            weak->services_.showSettings();
        }
    };
    // Exceptions from createMeetingSession pass through to the caller of the hook, which turns
    // them into the start error.
    controller->onStartRecording = [weak](const QString& name, const std::optional<DetectedMeeting>& detected) {
        if (!weak) {
            throw MeetingRecordingStartError::unavailable(MeetingTranscriptWindowController::notReadyMessage());
        }
        return weak->createMeetingSession(name, detected);
    };
    // The posted call owns the session, so it is still there to be finished even if its tab lets
    // go of it first.
    controller->onStopRecording = [weak](std::shared_ptr<MeetingSession> session) {
        MainThread::post(weak,
            [session](MeetingRoad& app) { app.finishMeetingSession(session, QStringLiteral("Meeting stopped")); });
    };
    controller->onGenerateSummary = [weak](std::shared_ptr<MeetingTranscript> transcript) {
        MainThread::post(weak, [transcript](MeetingRoad& app) {
            // the transcript lives until its summary is written
            FutureCallback::whenFinished(app.services_.meetingReview->generateMeetingSummary(*transcript), &app,
                [transcript](const QFuture<void>&) {});
        });
    };
    controller->onStopSummary = [weak](std::shared_ptr<MeetingTranscript> transcript) {
        if (weak && transcript) {
            weak->services_.meetingReview->stopMeetingSummary(*transcript);
        }
    };
    controller->onLoadSpeakerReviewItems = [weak](const MeetingTranscript& transcript) {
        return weak ? weak->services_.meetingReview->meetingSpeakerReviewItems(transcript)
                    : QList<MeetingSpeakerReviewItem>();
    };
    // With the application object gone the default value is returned, which means success with
    // nothing renamed.
    controller->onUpdateSpeakerLabel = [weak](MeetingTranscript& transcript, const QString& current,
                                           const QString& renamed) -> std::expected<void, QString> {
        if (!weak) {
            return {};
        }
        return weak->services_.meetingReview->updateMeetingSpeakerLabel(transcript, current, renamed);
    };
    // These handlers are fetched once, here, so the question and wiki services must exist before
    // the controller is first asked for.
    controller->onAskQuestion = services_.question->askQuestionHandler();
    controller->onMakeIndexBuilder = services_.wiki->makeIndexBuilderHandler();
    controller->onGenerateWikiProposals = services_.wiki->generateWikiProposalsHandler();
    controller->onApproveWikiKind = services_.wiki->approveWikiKindHandler();
    controller->onGenerateMeetingWiki = services_.wiki->generateMeetingWikiHandler();
    controller->cleanupManager = services_.textCleanupManager;
    controller->modelManager = services_.modelManager;
    controller->usageStats = services_.usageStats;
    controller->settings = services_.settings;
    controller->onDownloadSpeechModel = [weak](const QString& modelIdentifier) {
        if (!weak) {
            return;
        }
        // The choice is stored at once, while the loading is handed to the main thread as a
        // separate step.
        weak->services_.settings->setSpeechModel(modelIdentifier);
        MainThread::post(weak, [modelIdentifier](MeetingRoad& app) { app.services_.loadSpeechModel(modelIdentifier); });
    };

    // Kept only after the hooks are filled in, so later callers do not get a half-equipped
    // controller.
    meetingTranscriptWindowController_ = controller;
    return controller;
}
