/*
 * Shows whatever content an index tab currently holds below a thin header with a Back button. The
 * constructor builds the header once and connects to the tab's two signals: contentChanged leads
 * to showContent, which swaps the view under the header, and historyChanged leads to updateBack.
 * The views receive callbacks that either move this tab on through navigate, replace its content
 * through setContent, or hand the request to the window state. A navigation therefore comes back
 * here as a signal from the tab, not as a direct call from the view that was clicked. Callbacks
 * hold the tab and the state weakly and check them when they run.
 */
#include "UI/MainWindow/NavTabContentView.h"

#include "App/MainWindow/MeetingWindowState.h"
#include "App/MainWindow/OpenIndexTab.h"
#include "Platform/DesktopPlatform.h"
#include "UI/IndexViews/IndexEntryView.h"
#include "UI/IndexViews/IndexListView.h"
#include "UI/MainWindow/AirtableTablePreviewView.h"
#include "UI/MainWindow/GeneratedWikiPageView.h"
#include "UI/MainWindow/MeetingTabContentView.h"
#include "UI/MainWindow/NoteOpeningView.h"
#include "UI/MainWindow/SecondBrainDashboardView.h"
#include "Wiki/GeneratedWikiPaths.h"

#include "UI/Components/SymbolIcon.h"
#include "UI/MainWindow/BrowserBackEventBridge.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPointer>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

// Sets up the fixed part of the view, then draws the tab's present state. The header and divider
// go into the layout first, so the content that showContent appends lands below them.
NavTabContentView::NavTabContentView(std::shared_ptr<OpenIndexTab> tab, MeetingWindowState& state,
    std::shared_ptr<TextCleanupManager> cleanupManager, QWidget* parent)
    : QWidget(parent)
    , tab_(std::move(tab))
    , state_(&state)
    , cleanupManager_(std::move(cleanupManager))
    , stack_(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("NavTabContentView"));
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(0);
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("navTabHeader"));
    header->setAutoFillBackground(true);
    QPalette headerPalette = header->palette();
    // With autoFillBackground the header paints its Window colour, so the palette's Button colour
    // at 40 percent opacity is stored under that role.
    QColor headerColor = headerPalette.color(QPalette::Button);
    headerColor.setAlphaF(0.4f);
    headerPalette.setColor(QPalette::Window, headerColor);
    header->setPalette(headerPalette);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 4, 16, 4);
    headerRow->setSpacing(6);
    back_ = new QToolButton;
    back_->setObjectName(QStringLiteral("navTabBackButton"));
    back_->setAccessibleName(QStringLiteral("Back"));
    back_->setText(QStringLiteral("Back"));
    back_->setIcon(SymbolIcon::icon(QStringLiteral("chevron.left")));
    back_->setIconSize(QSize(11, 11));
    back_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    back_->setAutoRaise(true);
    backOpacity_ = new QGraphicsOpacityEffect(back_);
    back_->setGraphicsEffect(backOpacity_);
    headerRow->addWidget(back_, 0, Qt::AlignVCenter);
    headerRow->addStretch(1);
    auto* divider = new QFrame;
    divider->setObjectName(QStringLiteral("navTabDivider"));
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    stack_->addWidget(header);
    stack_->addWidget(divider);

    // Has to exist before the first updateBack below, which calls into it.
    bridge_ = new BrowserBackEventBridge(this);
    // The closures take a weak pointer, so a connection or a stored handler does not prolong the
    // tab's life; once the tab is gone, going back does nothing.
    const std::weak_ptr<OpenIndexTab> weakTab = tab_;
    auto goBack = [weakTab] {
        if (const auto tab = weakTab.lock()) {
            tab->goBack();
        }
    };
    connect(back_, &QToolButton::clicked, this, goBack);
    // The keys go back without the gesture's cool-down; a disabled button leaves them idle.
    auto* backKeys = new QShortcut(this);
    backKeys->setKeys(QList<QKeySequence> { QKeySequence(Qt::CTRL | Qt::Key_BracketLeft) }
        + QKeySequence::keyBindings(QKeySequence::Back));
    // Window context lets the keys work wherever the focus is in the window, not just inside this
    // widget.
    backKeys->setContext(Qt::WindowShortcut);
    connect(backKeys, &QShortcut::activated, this, [this, goBack] {
        // The shortcut is parented to the view and not to the button, so disabling the button does
        // not stop it by itself; hence the check.
        if (back_->isEnabled()) {
            goBack();
        }
    });

    connect(tab_.get(), &OpenIndexTab::contentChanged, this, &NavTabContentView::showContent);
    connect(tab_.get(), &OpenIndexTab::historyChanged, this, &NavTabContentView::updateBack);
    // The signals report later changes, so the content and history the tab already has are drawn
    // by hand once.
    showContent();
    updateBack();
}

// Brings the button, its look and its tooltip, and the bridge in line with the tab's history. The
// shortcut needs no update, as it reads the button's enabled state.
void NavTabContentView::updateBack()
{
    const bool canGoBack = tab_->canGoBack();
    back_->setEnabled(canGoBack);
    backOpacity_->setOpacity(canGoBack ? 1.0 : 0.3);
    back_->setToolTip(canGoBack ? QStringLiteral("Back") : QStringLiteral("Back (no history)"));
    const std::weak_ptr<OpenIndexTab> weakTab = tab_;
    // The bridge gets the flag together with the handler, so its back gesture follows the same
    // condition as the button.
    bridge_->update(canGoBack, [weakTab] {
        if (const auto tab = weakTab.lock()) {
            tab->goBack();
        }
    });
}

// Keeps the page view when the tab goes from one generated page to another; otherwise retires the
// old view and builds the one that matches the content. The callbacks given to a view must not
// hold references into the tab's content, since that can be replaced while the view lives.
void NavTabContentView::showContent()
{
    // A page view stays while the tab goes from page to page, so that it can write what was typed
    // to the page it belongs to before it starts over for the next one.
    if (auto* pageView = dynamic_cast<GeneratedWikiPageView*>(content_)) {
        if (const auto* page = tab_->content().as<NavTabContent::GeneratedWikiPageContent>()) {
            // The callbacks stay as they were set for the first page, which is why they work from
            // the page passed to them or from the tab's content at that time.
            pageView->setPage(page->page);
            return;
        }
    }
    if (content_ != nullptr) {
        // Hidden at once because deleteLater waits for the event loop, and until then old and new
        // content would share the layout. Immediate deletion could destroy a view whose own link
        // handler led here.
        content_->hide();
        content_->deleteLater();
    }
    const NavTabContent& shown = tab_->content();
    // In-place links replace this tab's content only when the load finds something; new-tab links
    // go through the window state's open operations.
    const QPointer<MeetingWindowState> state(state_);
    const std::weak_ptr<OpenIndexTab> weakTab = tab_;
    // An in-place link navigates only when its load found something; otherwise nothing changes.
    auto navigateTo = [weakTab](std::optional<NavTabContent> content) {
        const auto tab = weakTab.lock();
        if (tab && content) {
            tab->navigate(std::move(*content));
        }
    };
    auto openEntryHere = [state, navigateTo](const IndexKind& kind, const QString& slug) {
        if (state) {
            navigateTo(state->loadIndexEntryContent(kind, slug));
        }
    };
    auto openEntryInNewTab = [state](const IndexKind& kind, const QString& slug) {
        if (state) {
            state->openIndexEntry(kind, slug);
        }
    };
    // The kinds are tried in turn and the last else takes whatever is left, so a new kind of
    // content without a branch of its own would show the dashboard.
    if (const auto* entry = shown.as<NavTabContent::IndexEntryContent>()) {
        // The link callbacks go in this order: entry here, meeting here, entry in a new tab,
        // meeting in a new tab. Swapping two with the same signature would still compile.
        content_ = new IndexEntryView(
            entry->entry, MeetingWindowState::saveDirectory(), openEntryHere,
            [state, navigateTo](const QString& path) {
                if (state) {
                    navigateTo(state->loadMeetingContent(path));
                }
            },
            openEntryInNewTab,
            [state](const QString& path) {
                if (state) {
                    state->openMeetingInNewIndexTab(path);
                }
            },
            [state, weakTab] {
                // Refreshing asks the agent about the dossier the tab shows at the time; its answer
                // is offered for a merge into that dossier.
                const auto tab = weakTab.lock();
                if (!state || !tab) {
                    return;
                }
                const auto* current = tab->content().as<NavTabContent::IndexEntryContent>();
                if (current == nullptr) {
                    return;
                }
                // The target and the name are taken before the state is changed, so nothing below
                // reads through `current` again. An entry named "Roadmap" gives the prompt "Tell
                // me about Roadmap", and the target is in place before the prompt is set.
                const MeetingWindowState::PendingDossierApply target { current->kind, current->slug,
                    current->entry.canonicalName };
                const QString name = current->entry.canonicalName;
                state->setPendingDossierApply(target);
                state->setPendingQAPrompt(QStringLiteral("Tell me about ") + name);
            },
            DesktopPlatform::services().workspace.get());
    } else if (const auto* meeting = shown.as<NavTabContent::MeetingContent>()) {
        if (meeting->tab->opening()) {
            // a large note, read on a worker: drawn again once read
            content_ = new NoteOpeningView(meeting->tab, *state_);
            // This method can run again while the same note is still opening; the unique
            // connection keeps one openingChanged from redrawing several times. It works with
            // member function pointers, not with a lambda.
            connect(meeting->tab.get(), &OpenMeetingTab::openingChanged, this, &NavTabContentView::showContent,
                Qt::UniqueConnection);
        } else {
            auto* document = new MeetingTabContentView(meeting->tab, *state_);
            document->setCleanupManager(cleanupManager_);
            content_ = document;
        }
    } else if (const auto* list = shown.as<NavTabContent::IndexListContent>()) {
        // Copied for the closure below, which can outlive the content that `list` points into.
        const IndexKind kind = list->kind;
        content_ = new IndexListView(
            list->kind, state_->indexItems().value(list->kind), openEntryHere, openEntryInNewTab, [state, kind] {
                if (state) {
                    state->presentBuildIndexSheet(kind);
                }
            });
    } else if (const auto* page = shown.as<NavTabContent::GeneratedWikiPageContent>()) {
        auto* view = new GeneratedWikiPageView(page->page);
        // An edited page replaces itself in the tab, without a history entry; a failed edit goes
        // back to the page view and leaves the tab alone.
        auto replaceWith = [weakTab](const GeneratedWikiPage& updated) {
            if (const auto tab = weakTab.lock()) {
                // If this announces contentChanged, showContent finds the page view in place and
                // passes it the page through setPage, so the view survives the callback it is
                // running.
                tab->setContent(NavTabContent::generatedWikiPage(updated));
            }
        };
        // A draft written as the tab moves on goes to its own page and leaves the tab where it went.
        auto replaceShownWith = [weakTab, replaceWith](const GeneratedWikiPage& updated) {
            const auto tab = weakTab.lock();
            const auto* shownPage = tab ? tab->content().as<NavTabContent::GeneratedWikiPageContent>() : nullptr;
            // For example, page A's draft is saved from within setPage when the tab already holds
            // page B: the addresses differ, so the tab stays on B.
            if (shownPage != nullptr && shownPage->page.url == updated.url) {
                replaceWith(updated);
            }
        };
        // The view stores the callback that uses this pointer, and the pointer turns null if the
        // view is destroyed.
        const QPointer<GeneratedWikiPageView> weakView(view);
        view->onSave = [state, replaceShownWith, weakView](const GeneratedWikiPage& edited,
                           const QString& body) -> std::expected<void, MeetingWindowStateError> {
            if (!state) {
                return {};
            }
            auto updated = state->saveGeneratedWikiPage(edited, body);
            if (!updated) {
                // Changed elsewhere: the view takes the file as it is now (the edit is kept in
                // the change log) and shows why.
                if (updated.error().code() == MeetingWindowStateError::changedElsewhereCode
                    && updated.error().domain() == MeetingWindowStateError::stateDomain) {
                    if (auto fresh = state->loadGeneratedWikiPageContent(edited.url)) {
                        if (const auto* freshPage = fresh->as<NavTabContent::GeneratedWikiPageContent>()) {
                            // The view may have moved to another page by now, and that page must
                            // not be overwritten with this one's text.
                            if (weakView && weakView->page().url == edited.url) {
                                weakView->state().takePageFromDisk(freshPage->page);
                            }
                            replaceShownWith(freshPage->page);
                        }
                    }
                }
                // Returned even after the fresh page was taken, so the view still learns that its
                // edit was not saved. Other errors come straight here and leave view and tab as
                // they are.
                return std::unexpected(updated.error());
            }
            replaceShownWith(*updated);
            return {};
        };
        // Turns a member function of the state into an edit callback, so renaming and changing the
        // type share the same handling. On success the tab takes the updated page without
        // comparing addresses, as that test would refuse a page whose address the edit changed.
        auto pageEdit = [state, replaceWith](auto edit) -> GeneratedWikiPageView::PageEdit {
            return [state, replaceWith, edit](const GeneratedWikiPage& edited,
                       const QString& value) -> std::expected<GeneratedWikiPage, MeetingWindowStateError> {
                if (!state) {
                    return edited;
                }
                // QPointer has no ->* operator, so the state is dereferenced first.
                auto updated = ((*state).*edit)(edited, value);
                if (updated) {
                    replaceWith(*updated);
                }
                return updated;
            };
        };
        view->onRename = pageEdit(&MeetingWindowState::renameGeneratedWikiPage);
        view->onChangeType = pageEdit(&MeetingWindowState::changeGeneratedWikiPageType);
        // Goes from slug to address to content; if either step finds nothing, the tab stays where
        // it is.
        view->onOpenWikilink = [state, navigateTo](const QString& slug) {
            if (!state) {
                return;
            }
            if (const auto url = state->resolveGeneratedWikilink(slug)) {
                navigateTo(state->loadGeneratedWikiPageContent(*url));
            }
        };
        view->onOpenWikilinkInNewTab = [state](const QString& slug) {
            if (!state) {
                return;
            }
            if (const auto url = state->resolveGeneratedWikilink(slug)) {
                state->openGeneratedWikiPage(*url);
            }
        };
        // Read fresh each time: the linked page may have been renamed since.
        view->onResolveWikilinkTitle = [state](const QString& slug) -> std::optional<QString> {
            if (!state) {
                return std::nullopt;
            }
            const auto url = state->resolveGeneratedWikilink(slug);
            if (!url) {
                return std::nullopt;
            }
            // Reads the page itself and not the tab's content. A missing state, an unresolved slug
            // and an unreadable page all give no title.
            const auto linked = GeneratedWikiPaths::readPage(*url);
            if (!linked) {
                return std::nullopt;
            }
            return linked->title;
        };
        view->onOpenSourceMeeting = [state, navigateTo](const QString& path) {
            if (state) {
                navigateTo(state->loadMeetingContent(path));
            }
        };
        content_ = view;
    } else if (const auto* table = shown.as<NavTabContent::AirtableTableContent>()) {
        content_ = new AirtableTablePreviewView(table->preview);
    } else {
        auto* view = new SecondBrainDashboardView(*state_);
        // This and the lint callback only set a pending flag on the state; the work is not started
        // here.
        view->onBuildNextBatch = [state] {
            if (state) {
                state->setPendingGenerateWikiBatch(true);
            }
        };
        view->onLint = [state] {
            if (state) {
                state->setPendingSecondBrainLint(true);
            }
        };
        view->onOpenPage = [state, navigateTo](const QString& url) {
            if (state) {
                navigateTo(state->loadGeneratedWikiPageContent(url));
            }
        };
        view->onOpenPageInNewTab = [state](const QString& url) {
            if (state) {
                state->openGeneratedWikiPage(url);
            }
        };
        view->onArchive = [state] {
            if (state) {
                state->loadGeneratedWikiFolders();
            }
        };
        content_ = view;
    }
    // Stretch 1 gives the content the height left over by the header and divider. Adding it to the
    // layout also makes this view its parent, which the views created above without one rely on
    // for their deletion.
    stack_->addWidget(content_, 1);
}
