#pragma once
#include "UI/MeetingTranscriptWindow/HostedViewPlaceholder.h"

#include <functional>
#include <memory>

// Shown in the build-index sheet when no index builder can be made.
// A placeholder until its feature builds it (HostedViewPlaceholder). Main thread.
class MissingAPIKeyView : public HostedViewPlaceholder {
public:
    explicit MissingAPIKeyView(QWidget* parent = nullptr)
        : HostedViewPlaceholder(QStringLiteral("MissingAPIKeyView"), parent)
    {

    }

    std::function<void()> onClose;
    std::function<void()> onOpenSettings;
};
