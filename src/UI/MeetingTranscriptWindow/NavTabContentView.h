#pragma once
#include "UI/MeetingTranscriptWindow/HostedViewPlaceholder.h"

#include <memory>

class MeetingWindowState;
class OpenIndexTab;

// The content of one index tab: the hosted view for its current content (a dossier, a dossier
// list, a generated page, a table, the dashboard or a meeting), changed as the tab navigates.
// The links, back navigation and the hosted views' callbacks come with the index tab content;
// until then this is a placeholder (HostedViewPlaceholder). Main thread.
class NavTabContentView : public HostedViewPlaceholder {
public:
    NavTabContentView(std::shared_ptr<OpenIndexTab> tab, MeetingWindowState& state, QWidget* parent = nullptr);

    const std::shared_ptr<OpenIndexTab>& tab() const { return tab_; }
    // The hosted view for the current content.
    QWidget* content() const { return content_; }

private:
    void showContent();

    std::shared_ptr<OpenIndexTab> tab_;
    MeetingWindowState* state_;
    QWidget* content_ = nullptr;
};
