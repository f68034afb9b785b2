#pragma once
#include "UI/MeetingTranscriptWindow/HostedViewPlaceholder.h"
#include "App/MeetingWindowState.h"
#include "App/OpenMeetingTab.h"
#include "Meeting/MeetingTranscript.h"
#include <functional>
#include <memory>

// One meeting document: its notes, transcript and summary; it saves and renames through the state.
// A placeholder until its feature builds it (HostedViewPlaceholder). Main thread.
class MeetingTabContentView : public HostedViewPlaceholder {
public:
    explicit MeetingTabContentView(std::shared_ptr<OpenMeetingTab> tab, MeetingWindowState& state, QWidget* parent = nullptr)
        : HostedViewPlaceholder(QStringLiteral("MeetingTabContentView"), parent, &state)
    {
        tab_ = std::move(tab);
        setDetail(tab_->transcript()->meetingName());
    }

    const std::shared_ptr<OpenMeetingTab>& tab() const { return tab_; }

private:
    std::shared_ptr<OpenMeetingTab> tab_;
};
