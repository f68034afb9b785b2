#pragma once
#include "UI/MeetingTranscriptWindow/HostedViewPlaceholder.h"
#include "App/MeetingWindowState.h"
#include <functional>
#include <memory>

// The sheet of proposed and custom wiki kinds.
// A placeholder until its feature builds it (HostedViewPlaceholder). Main thread.
class NewWikiSheet : public HostedViewPlaceholder {
public:
    explicit NewWikiSheet(MeetingWindowState& state, QWidget* parent = nullptr)
        : HostedViewPlaceholder(QStringLiteral("NewWikiSheet"), parent, &state)
    {
    }

};
