#pragma once
#include "UI/MeetingTranscriptWindow/HostedViewPlaceholder.h"
#include "App/MeetingWindowStateError.h"
#include "Wiki/GeneratedWikiPage.h"

#include <expected>
#include <optional>
#include <functional>
#include <memory>

// Shows and edits one generated 2vo Vorez page; a failed edit is shown by the view itself.
// A placeholder until its feature builds it (HostedViewPlaceholder). Main thread.
class GeneratedWikiPageView : public HostedViewPlaceholder {
public:
    explicit GeneratedWikiPageView(GeneratedWikiPage page, QWidget* parent = nullptr)
        : HostedViewPlaceholder(QStringLiteral("GeneratedWikiPageView"), parent)
    {
        page_ = std::move(page);
        setDetail(page_.title);
    }

    using PageEdit = std::function<std::expected<GeneratedWikiPage, MeetingWindowStateError>(const GeneratedWikiPage&, const QString&)>;

    const GeneratedWikiPage& page() const { return page_; }
    std::function<std::expected<void, MeetingWindowStateError>(const GeneratedWikiPage&, const QString& body)> onSave;
    PageEdit onRename;
    PageEdit onChangeType;
    std::function<void(const QString& slug)> onOpenWikilink;
    std::function<void(const QString& slug)> onOpenWikilinkInNewTab;
    std::function<std::optional<QString>(const QString& slug)> onResolveWikilinkTitle;
    std::function<void(const QString& relativePath)> onOpenSourceMeeting;

private:
    GeneratedWikiPage page_;
};
