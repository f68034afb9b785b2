#include "App/MeetingTranscriptWindowController.h"

#include "App/AppWindows.h"
#include "App/MeetingWindowState.h"
#include "Meeting/MeetingSession.h"

MeetingTranscriptWindowController::MeetingTranscriptWindowController(std::shared_ptr<AppWindows> windows)
    : windows_(std::move(windows))
{
}

MeetingTranscriptWindowController::~MeetingTranscriptWindowController() = default;

void MeetingTranscriptWindowController::show(const std::shared_ptr<MeetingSession>& session)
{
    if (!windowState_) {
        windowState_ = std::make_unique<MeetingWindowState>(*this);
    }
    if (session) {
        windowState_->openSessionTab(session);
    }
    if (windows_) {
        windows_->showMeetingTranscriptWindow();
    }
}
