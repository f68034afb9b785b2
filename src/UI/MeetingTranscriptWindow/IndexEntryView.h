/*
 * Keeps an index entry and a save directory, shows the entry's canonical name as the detail line,
 * and offers callbacks for the owner to set.
 */
#pragma once
#include "UI/MeetingTranscriptWindow/HostedViewPlaceholder.h"
#include "Indexing/IndexEntry.h"
#include "Indexing/IndexKind.h"
#include <functional>
#include <memory>

// The dossier page of one index entry.
// A placeholder until its feature builds it (HostedViewPlaceholder). Main thread.
class IndexEntryView : public HostedViewPlaceholder {
public:
    explicit IndexEntryView(IndexEntry entry, QString saveDirectory, QWidget* parent = nullptr)
        : HostedViewPlaceholder(QStringLiteral("IndexEntryView"), parent)
    {
        entry_ = std::move(entry);
        saveDirectory_ = std::move(saveDirectory);
        // Reads the member, since the parameter has been moved from.
        setDetail(entry_.canonicalName);
    }

    const IndexEntry& entry() const { return entry_; }
    const QString& saveDirectory() const { return saveDirectory_; }
    // The callbacks start empty, and calling an empty std::function throws std::bad_function_call,
    // so test each one before a call.
    std::function<void(const IndexKind&, const QString& slug)> onOpenEntry;
    std::function<void(const QString& relativePath)> onOpenMeeting;
    std::function<void(const IndexKind&, const QString& slug)> onOpenEntryInNewTab;
    std::function<void(const QString& relativePath)> onOpenMeetingInNewTab;
    std::function<void()> onRefresh;

private:
    IndexEntry entry_;
    QString saveDirectory_;
};
