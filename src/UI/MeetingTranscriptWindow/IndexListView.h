/*
 * Keeps an index kind with its list of items, shows the kind's display name as the detail line,
 * and offers callbacks for the owner to set. The items are fixed at construction, so a changed
 * list needs a new view.
 */
#pragma once
#include "UI/MeetingTranscriptWindow/HostedViewPlaceholder.h"
#include "App/IndexHistoryItem.h"
#include "Indexing/IndexKind.h"

#include <QList>
#include <functional>
#include <memory>

// The searchable list of one kind's dossiers.
// A placeholder until its feature builds it (HostedViewPlaceholder). Main thread.
class IndexListView : public HostedViewPlaceholder {
public:
    explicit IndexListView(IndexKind kind, QList<IndexHistoryItem> items, QWidget* parent = nullptr)
        : HostedViewPlaceholder(QStringLiteral("IndexListView"), parent)
    {
        kind_ = std::move(kind);
        items_ = std::move(items);
        setDetail(kind_.displayName());
    }

    const IndexKind& kind() const { return kind_; }
    const QList<IndexHistoryItem>& items() const { return items_; }
    // Empty until the owner assigns them; test before calling, as with any std::function.
    std::function<void(const IndexKind&, const QString& slug)> onOpenEntry;
    std::function<void(const IndexKind&, const QString& slug)> onOpenEntryInNewTab;
    std::function<void()> onBuild;

private:
    IndexKind kind_;
    QList<IndexHistoryItem> items_;
};
