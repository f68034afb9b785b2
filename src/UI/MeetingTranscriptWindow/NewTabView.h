#pragma once
#include "UI/MeetingTranscriptWindow/HostedViewPlaceholder.h"
#include "App/MeetingWindowState.h"
#include <functional>
#include <memory>

// The home view: the import rows, calendar rows and quick actions of the home surface.
// A placeholder until its feature builds it (HostedViewPlaceholder). Main thread.
class NewTabView : public HostedViewPlaceholder {
public:
    explicit NewTabView(MeetingWindowState& state, QWidget* parent = nullptr)
        : HostedViewPlaceholder(QStringLiteral("NewTabView"), parent, &state)
    {
    }

    // Its quick actions start a note, an ad hoc meeting or a calendar meeting through the state.
};
