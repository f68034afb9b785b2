#pragma once
#include "UI/MeetingTranscriptWindow/HostedViewPlaceholder.h"
#include "MainWindow/WikiGenerationRun.h"
#include <functional>
#include <memory>

// The console of one 2vo Vorez generation run, laid out at 980 by 720.
// A placeholder until its feature builds it (HostedViewPlaceholder). Main thread.
class WikiGenerationConsoleSheet : public HostedViewPlaceholder {
public:
    explicit WikiGenerationConsoleSheet(std::shared_ptr<WikiGenerationRun> run, QWidget* parent = nullptr)
        : HostedViewPlaceholder(QStringLiteral("WikiGenerationConsoleSheet"), parent)
    {
        run_ = std::move(run);
        setDetail(run_->meetingTitle());
    }

    const std::shared_ptr<WikiGenerationRun>& run() const { return run_; }
    std::function<void()> onCancel;
    std::function<void()> onOpenOverview;
    std::function<void()> onClose;
    // Absent: no minimise action (a batch run).
    std::function<void()> onMinimize;

private:
    std::shared_ptr<WikiGenerationRun> run_;
};
