#include "UI/MeetingTranscriptWindow/NavTabContentView.h"

#include "App/MeetingWindowState.h"
#include "App/OpenIndexTab.h"
#include "UI/MeetingTranscriptWindow/AirtableTablePreviewView.h"
#include "UI/MeetingTranscriptWindow/GeneratedWikiPageView.h"
#include "UI/MeetingTranscriptWindow/IndexEntryView.h"
#include "UI/MeetingTranscriptWindow/IndexListView.h"
#include "UI/MeetingTranscriptWindow/MeetingTabContentView.h"
#include "UI/MeetingTranscriptWindow/SecondBrainDashboardView.h"

#include <QVBoxLayout>

NavTabContentView::NavTabContentView(std::shared_ptr<OpenIndexTab> tab, MeetingWindowState& state, QWidget* parent)
    : HostedViewPlaceholder(QStringLiteral("NavTabContentView"), parent)
    , tab_(std::move(tab))
    , state_(&state)
{
    connect(tab_.get(), &OpenIndexTab::contentChanged, this, &NavTabContentView::showContent);
    showContent();
}

void NavTabContentView::showContent()
{
    if (content_ != nullptr) {
        content_->hide();
        content_->deleteLater();
    }
    const NavTabContent& shown = tab_->content();
    setDetail(shown.title());
    if (const auto* entry = shown.as<NavTabContent::IndexEntryContent>()) {
        content_ = new IndexEntryView(entry->entry, MeetingWindowState::saveDirectory());
    } else if (const auto* meeting = shown.as<NavTabContent::MeetingContent>()) {
        content_ = new MeetingTabContentView(meeting->tab, *state_);
    } else if (const auto* list = shown.as<NavTabContent::IndexListContent>()) {
        content_ = new IndexListView(list->kind, state_->indexItems().value(list->kind));
    } else if (const auto* page = shown.as<NavTabContent::GeneratedWikiPageContent>()) {
        content_ = new GeneratedWikiPageView(page->page);
    } else if (const auto* table = shown.as<NavTabContent::AirtableTableContent>()) {
        content_ = new AirtableTablePreviewView(table->preview);
    } else {
        content_ = new SecondBrainDashboardView(*state_);
    }
    stack()->insertWidget(stack()->count() - 1, content_, 1);
}
