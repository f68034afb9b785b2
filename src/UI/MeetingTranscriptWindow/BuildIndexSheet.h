#pragma once
#include "UI/MeetingTranscriptWindow/HostedViewPlaceholder.h"
#include "Indexing/IndexBuilding.h"
#include "Indexing/IndexKind.h"
#include <functional>
#include <memory>

// The build sheet of one index kind.
// A placeholder until its feature builds it (HostedViewPlaceholder). Main thread.
class BuildIndexSheet : public HostedViewPlaceholder {
public:
    explicit BuildIndexSheet(IndexKind kind, std::function<std::shared_ptr<IndexBuilding>()> fetchBuilder, std::function<void()> onClose, QWidget* parent = nullptr)
        : HostedViewPlaceholder(QStringLiteral("BuildIndexSheet"), parent)
    {
        kind_ = std::move(kind);
        fetchBuilder_ = std::move(fetchBuilder);
        onClose_ = std::move(onClose);
        setDetail(kind_.displayName());
    }

    const IndexKind& kind() const { return kind_; }
    // A builder for the kind, asked anew at each call.
    std::shared_ptr<IndexBuilding> fetchBuilder() const { return fetchBuilder_ ? fetchBuilder_() : nullptr; }
    void close() const
    {
        if (onClose_) {
            onClose_();
        }
    }

private:
    IndexKind kind_;
    std::function<std::shared_ptr<IndexBuilding>()> fetchBuilder_;
    std::function<void()> onClose_;
};
