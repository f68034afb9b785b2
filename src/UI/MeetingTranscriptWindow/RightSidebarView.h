/*
 * Holds the managers, usage store and download handler of the models sidebar, and passes download
 * requests for a speech model on to that handler.
 */
#pragma once
#include "UI/MeetingTranscriptWindow/HostedViewPlaceholder.h"
#include "Cleanup/TextCleanupManager.h"
#include "Transcription/ModelManager.h"
#include "UsageStats/UsageStatsStore.h"
#include <functional>
#include <memory>

// The models sidebar: the local models, the speech models and the usage counters.
// A placeholder until its feature builds it (HostedViewPlaceholder). Main thread.
class RightSidebarView : public HostedViewPlaceholder {
public:
    explicit RightSidebarView(std::shared_ptr<TextCleanupManager> cleanupManager, std::shared_ptr<ModelManager> modelManager, UsageStatsStore* usageStats,
                              std::function<void(const QString&)> onDownloadSpeechModel, QWidget* parent = nullptr)
        : HostedViewPlaceholder(QStringLiteral("RightSidebarView"), parent)
    {
        cleanupManager_ = std::move(cleanupManager);
        modelManager_ = std::move(modelManager);
        usageStats_ = usageStats;
        onDownloadSpeechModel_ = std::move(onDownloadSpeechModel);
    }

    // Does nothing if the sidebar was built with an empty handler; otherwise the identifier is
    // passed on unchanged.
    void downloadSpeechModel(const QString& identifier) const
    {
        if (onDownloadSpeechModel_) {
            onDownloadSpeechModel_(identifier);
        }
    }

private:
    std::shared_ptr<TextCleanupManager> cleanupManager_;
    std::shared_ptr<ModelManager> modelManager_;
    // Borrowed, unlike the two shared managers: whoever passes it in must keep it alive as long as
    // the sidebar may use it.
    UsageStatsStore* usageStats_ = nullptr;
    std::function<void(const QString&)> onDownloadSpeechModel_;
};
