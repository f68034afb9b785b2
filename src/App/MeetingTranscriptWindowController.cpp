/*
 * Builds the main window's state on the first show and brings the window forward on each one. The
 * installed hooks go into the state before it is stored, so they must be set by then. A session
 * passed in gets its recording tab before the window appears.
 */
#include "App/MeetingTranscriptWindowController.h"

#include "App/AppWindows.h"
#include "App/MeetingWindowState.h"
#include "Meeting/MeetingSession.h"

MeetingTranscriptWindowController::MeetingTranscriptWindowController(std::shared_ptr<AppWindows> windows)
    : windows_(std::move(windows))
{
}

// Defined here because the header only forward-declares MeetingWindowState, and destroying the
// unique_ptr to it needs the complete type.
MeetingTranscriptWindowController::~MeetingTranscriptWindowController() = default;

void MeetingTranscriptWindowController::show(const std::shared_ptr<MeetingSession>& session)
{
    if (!windowState_) {
        auto state = std::make_unique<MeetingWindowState>();
        // Copies taken now: later changes of the controller's hooks do not reach the state.
        state->onOpenSettings = onOpenSettings;
        state->onStartRecording = onStartRecording;
        state->onStopRecording = onStopRecording;
        state->onGenerateSummary = onGenerateSummary;
        state->onLoadSpeakerReviewItems = onLoadSpeakerReviewItems;
        state->onUpdateSpeakerLabel = onUpdateSpeakerLabel;
        state->onAskQuestion = onAskQuestion;
        state->onMakeIndexBuilder = onMakeIndexBuilder;
        state->onGenerateWikiProposals = onGenerateWikiProposals;
        state->onApproveWikiKind = onApproveWikiKind;
        state->onGenerateMeetingWiki = onGenerateMeetingWiki;
        state->setPushToTalkDisplay(pushToTalkDisplayProvider ? pushToTalkDisplayProvider() : QString());
        windowState_ = std::move(state);
    }
    // Runs on later calls too, so a session can be added to a window already built.
    if (session) {
        windowState_->addRecordingTab(session);
    }
    if (windows_) {
        windows_->showMeetingTranscriptWindow();
    }
}
