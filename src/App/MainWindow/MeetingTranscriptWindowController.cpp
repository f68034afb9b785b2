/*
 * Runs the main window for the application object: it makes the window state once, hands it the
 * installed hooks, and asks AppWindows to build, raise, show and hide the window itself. The hooks
 * must be set before the first show, which copies them; the window is built by the first show that
 * finds the required services. Recording changes come back from the state through a callback into
 * the level rule, which does nothing until the window is built.
 */
#include "App/MainWindow/MeetingTranscriptWindowController.h"

#include "App/AppWindows.h"
#include "App/MainWindow/MeetingWindowState.h"
#include "Meeting/MeetingSession.h"

#include <QGuiApplication>
#include <QScreen>

MeetingTranscriptWindowController::MeetingTranscriptWindowController(std::shared_ptr<AppWindows> windows)
    : windows_(std::move(windows))
{
}

// Defined here, where MeetingWindowState is complete: the header only forward-declares it, and its
// unique_ptr must be able to delete it.
MeetingTranscriptWindowController::~MeetingTranscriptWindowController() = default;

QRect MeetingTranscriptWindowController::windowFrame(const std::optional<QRect>& workArea)
{
    const QRect area = workArea.value_or(QRect(0, 0, 720, 900));
    constexpr int width = 960;
    // the horizontal middle, rounded down as the point values are
    const int x = area.x() + area.width() / 2 - width / 2;
    // A work area 1367 wide at x 0 gives 683 - 480 = 203 as the left edge.
    return QRect(x, area.y(), width, area.height());
}

std::optional<QRect> MeetingTranscriptWindowController::primaryWorkArea()
{
    // primaryScreen needs a GUI application; under a plain QCoreApplication, or with none, the
    // cast gives null and no screen is asked for.
    const QScreen* screen
        = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::primaryScreen() : nullptr;
    if (screen == nullptr) {
        return std::nullopt;
    }
    return screen->availableGeometry();
}

bool MeetingTranscriptWindowController::floats(bool shouldFloatWhileRecording, bool hasActiveRecording)
{
    return shouldFloatWhileRecording && hasActiveRecording;
}

void MeetingTranscriptWindowController::applyLevelRule()
{
    // Adding a recording tab in show fires the recording callback before the window may exist;
    // show applies the rule again once it does.
    if (!windowBuilt_ || !windowState_ || !windows_) {
        return;
    }
    const bool shouldFloat = shouldFloatWhileRecording ? shouldFloatWhileRecording() : false;
    windows_->setMeetingTranscriptWindowFloating(floats(shouldFloat, windowState_->hasActiveRecording()));
}

void MeetingTranscriptWindowController::show(const std::shared_ptr<MeetingSession>& session)
{
    if (!windowState_) {
        auto state = std::make_unique<MeetingWindowState>();
        // Copies taken now: later changes of the controller's hooks do not reach the state.
        state->onOpenSettings = onOpenSettings;
        state->onStartRecording = onStartRecording;
        state->onStopRecording = onStopRecording;
        state->onGenerateSummary = onGenerateSummary;
        state->onStopSummary = onStopSummary;
        state->onLoadSpeakerReviewItems = onLoadSpeakerReviewItems;
        state->onUpdateSpeakerLabel = onUpdateSpeakerLabel;
        state->onAskQuestion = onAskQuestion;
        state->onMakeIndexBuilder = onMakeIndexBuilder;
        state->onGenerateWikiProposals = onGenerateWikiProposals;
        state->onApproveWikiKind = onApproveWikiKind;
        state->onGenerateMeetingWiki = onGenerateMeetingWiki;
        state->setPushToTalkDisplay(pushToTalkDisplayProvider ? pushToTalkDisplayProvider() : QString());
        // self_ is the last member and so is destroyed first: a callback during the state's own
        // destruction finds nothing to lock.
        state->onRecordingStateChanged = [self = std::weak_ptr<MeetingTranscriptWindowController*>(self_)] {
            if (const auto controller = self.lock()) {
                (*controller)->applyLevelRule();
            }
        };
        windowState_ = std::move(state);
    }
    // Done before the checks below, so that the session has its tab even when no window can be
    // shown yet.
    if (session) {
        windowState_->addRecordingTab(session);
    }
    if (!windows_) {
        return;
    }
    if (!windowBuilt_) {
        if (!cleanupManager || !modelManager || usageStats == nullptr || !onDownloadSpeechModel
            || settings == nullptr) {
            // kept: the next show builds the window around this state and its tabs
            return;
        }
        const MeetingTranscriptWindowServices services { cleanupManager, modelManager, usageStats,
            onDownloadSpeechModel, settings, calendar };
        // The window gets the state object itself, not a copy, so windowState_ must stay the same
        // object from here on.
        windows_->buildMeetingTranscriptWindow(*windowState_, services, windowFrame(primaryWorkArea()),
            [self = std::weak_ptr<MeetingTranscriptWindowController*>(self_)] {
                if (const auto controller = self.lock()) {
                    (*controller)->windowShouldClose();
                }
            });
        // Set before applyLevelRule, which would otherwise return early and leave the window
        // without its level on this show.
        windowBuilt_ = true;
    }
    applyLevelRule();
    windows_->showMeetingTranscriptWindow();
}

void MeetingTranscriptWindowController::refreshPresentation()
{
    applyLevelRule();
}

void MeetingTranscriptWindowController::requestRecording(const QString& name, bool skipConsent,
    const std::optional<QString>& sourceURL, const std::optional<DetectedMeeting>& detectedMeeting)
{
    if (windowState_) {
        windowState_->requestRecording(name, skipConsent, sourceURL, detectedMeeting, std::nullopt);
    }
}

void MeetingTranscriptWindowController::windowShouldClose()
{
    if (windows_ && windowBuilt_) {
        windows_->hideMeetingTranscriptWindow();
    }
}
