/*
 * Shows whichever kind of content an index tab holds and swaps the hosted view when the tab
 * reports a change. The constructor and the tab's contentChanged signal both lead to showContent,
 * which retires the old view, picks the new one by content type and gives it its callbacks. A link
 * followed in place loads content through the window state and calls navigate on the tab. Links to
 * a new tab, dossier refreshes and index builds go to the window state instead.
 */
#include "UI/MeetingTranscriptWindow/NavTabContentView.h"

#include "App/MeetingWindowState.h"
#include "App/OpenIndexTab.h"
#include "UI/MeetingTranscriptWindow/AirtableTablePreviewView.h"
#include "UI/MeetingTranscriptWindow/GeneratedWikiPageView.h"
#include "UI/MeetingTranscriptWindow/MeetingTabContentView.h"
#include "UI/MeetingTranscriptWindow/SecondBrainDashboardView.h"
#include "Indexing/MarkdownArchivePaths.h"
#include "Platform/DesktopPlatform.h"
#include "UI/IndexViews/IndexEntryView.h"
#include "UI/IndexViews/IndexListView.h"

#include <QPointer>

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
    // The old view's own link callback may be what navigated the tab, so this can run inside its
    // click handling. Hiding the view now and deleting it from the event loop keeps that
    // callback's captures alive until it returns.
    if (content_ != nullptr) {
        content_->hide();
        content_->deleteLater();
    }
    const NavTabContent& shown = tab_->content();
    setDetail(shown.title());
    // In-place links replace this tab's content only when the load finds something; new-tab links
    // go through the window state's open operations.
    const QPointer<MeetingWindowState> state(state_);
    const std::weak_ptr<OpenIndexTab> weakTab = tab_;
    // The callbacks hold the state by QPointer and the tab weakly, so a click that comes after
    // either is gone does nothing. The locked pointer keeps the tab alive while navigate runs.
    auto openEntryHere = [state, weakTab](const IndexKind& kind, const QString& slug) {
        const auto tab = weakTab.lock();
        if (!state || !tab) {
            return;
        }
        if (auto content = state->loadIndexEntryContent(kind, slug)) {
            tab->navigate(std::move(*content));
        }
    };
    auto openEntryInNewTab = [state](const IndexKind& kind, const QString& slug) {
        if (state) {
            state->openIndexEntry(kind, slug);
        }
    };
    if (const auto* entry = shown.as<NavTabContent::IndexEntryContent>()) {
        // Copied because the refresh callback runs later, when the tab's content, and with it the
        // entry behind this pointer, may have been replaced.
        const IndexEntry shownEntry = entry->entry;
        content_ = new IndexEntryView(
            entry->entry, MeetingWindowState::saveDirectory(), openEntryHere,
            [state, weakTab](const QString& path) {
                const auto tab = weakTab.lock();
                if (!state || !tab) {
                    return;
                }
                if (auto content = state->loadMeetingContent(path)) {
                    tab->navigate(std::move(*content));
                }
            },
            openEntryInNewTab,
            [state](const QString& path) {
                if (state) {
                    state->openMeetingInNewIndexTab(path);
                }
            },
            [state, shownEntry] {
                // Refreshing asks the agent about the dossier; its answer is offered for a merge.
                if (!state) {
                    return;
                }
                // The merge target is recorded before the prompt is set, so whatever reacts to the
                // prompt finds it in place. An entry named Atlas gives the prompt "Tell me about
                // Atlas".
                state->setPendingDossierApply(
                    MeetingWindowState::PendingDossierApply{shownEntry.kind, MarkdownArchivePaths::slugForIndexEntry(shownEntry.canonicalName),
                                                     shownEntry.canonicalName});
                state->setPendingQAPrompt(QStringLiteral("Tell me about ") + shownEntry.canonicalName);
            },
            DesktopPlatform::services().workspace.get());
    } else if (const auto* meeting = shown.as<NavTabContent::MeetingContent>()) {
        content_ = new MeetingTabContentView(meeting->tab, *state_);
    } else if (const auto* list = shown.as<NavTabContent::IndexListContent>()) {
        const IndexKind kind = list->kind;
        content_ = new IndexListView(list->kind, state_->indexItems().value(list->kind), openEntryHere, openEntryInNewTab,
                                     [state, kind] {
                                         if (state) {
                                             state->setPendingBuildIndexKind(kind);
                                             state->setShowBuildIndexSheet(true);
                                         }
                                     });
    } else if (const auto* page = shown.as<NavTabContent::GeneratedWikiPageContent>()) {
        content_ = new GeneratedWikiPageView(page->page);
    } else if (const auto* table = shown.as<NavTabContent::AirtableTableContent>()) {
        content_ = new AirtableTablePreviewView(table->preview);
    } else {
        content_ = new SecondBrainDashboardView(*state_);
    }
    // The new view goes in front of the stack's last item: with 3 items it takes index 2 and the
    // last one moves to 3. A view being replaced still counts here until its deferred deletion.
    stack()->insertWidget(stack()->count() - 1, content_, 1);
}
