#pragma once
#include "UI/MeetingTranscriptWindow/HostedViewPlaceholder.h"
#include "App/MeetingWindowState.h"
#include <functional>
#include <memory>

// The 2vo Vorez dashboard: its pages, graph, next batch, lint and archive actions.
// A placeholder until its feature builds it (HostedViewPlaceholder). Main thread.
class SecondBrainDashboardView : public HostedViewPlaceholder {
public:
    explicit SecondBrainDashboardView(MeetingWindowState& state, QWidget* parent = nullptr)
        : HostedViewPlaceholder(QStringLiteral("SecondBrainDashboardView"), parent, &state)
    {
    }

    std::function<void()> onBuildNextBatch;
    std::function<void()> onLint;
    std::function<void(const QString& pageURL)> onOpenPage;
    std::function<void(const QString& pageURL)> onOpenPageInNewTab;
    // After the dashboard archived the 2vo Vorez.
    std::function<void()> onArchive;
};
