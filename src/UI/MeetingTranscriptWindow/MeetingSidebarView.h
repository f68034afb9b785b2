#pragma once
#include "UI/MeetingTranscriptWindow/HostedViewPlaceholder.h"
#include "App/MeetingWindowState.h"
#include <functional>
#include <memory>

// The left sidebar: past meetings by date folder, dossiers per kind, the 2vo Vorez pages and the Airtable tables.
// A placeholder until its feature builds it (HostedViewPlaceholder). Main thread.
class MeetingSidebarView : public HostedViewPlaceholder {
public:
    explicit MeetingSidebarView(MeetingWindowState& state, QWidget* parent = nullptr)
        : HostedViewPlaceholder(QStringLiteral("MeetingSidebarView"), parent, &state)
    {
    }

};
