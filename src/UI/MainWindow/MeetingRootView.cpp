/*
 * Lays out the main window's content as left sidebar, centre column and right sidebar above a spot
 * for the ask panel, and keeps it in step with the shared MeetingWindowState. The state's signals
 * drive it: a changed surface, tab list or save error redraws the centre, and a pending request is
 * cleared from the state and then run through a feature hook or the view's own flow. applySidebars
 * settles the docked widths and visibility after drags, resizes, state changes and the closing of
 * an overlay. Theme colours are applied at the first show, on a theme change and to each new
 * surface.
 */
#include "UI/MainWindow/MeetingRootView.h"

#include "App/AppSettings.h"
#include "App/AppTheme.h"
#include "App/MainWindow/MeetingWindowState.h"
#include "Cleanup/TextCleanupManager.h"
#include "MainWindow/AskPanelModel.h"
#include "MainWindow/SecondBrainLintFlow.h"
#include "MainWindow/WikiGenerationRun.h"
#include "Support/Notifications.h"
#include "Support/UserDefaults.h"
#include "UI/Components/ContrastRatio.h"
#include "UI/Components/ModelDownloadQuestion.h"
#include "UI/MainWindow/BrainBuildRow.h"
#include "UI/MainWindow/FileTabBar.h"
#include "UI/MainWindow/MeetingSidebarView.h"
#include "UI/MainWindow/MeetingTabContentView.h"
#include "UI/MainWindow/NavTabContentView.h"
#include "UI/MainWindow/NewTabView.h"
#include "UI/MainWindow/NoteOpeningView.h"
#include "UI/MainWindow/RightSidebarView.h"
#include "UI/MainWindow/SidebarOverlay.h"
#include "UI/MainWindow/SidebarResizeHandle.h"
#include "UI/MainWindow/WikiGenerationConsoleSheet.h"
#include "UI/MainWindow/WikiGenerationOverlay.h"
#include "UI/ThemeColors.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Read from the defaults at each call, so a repaint after a theme change uses the new theme with
// no cached copy to refresh. A missing setting resolves as "current".
AppTheme rootViewTheme()
{
    return AppTheme::resolve(
        UserDefaults::standard()->string(QStringLiteral("appTheme")).value_or(QStringLiteral("current")));
}

// The centre column: the theme's text background behind the strip and the surface.
class RootViewCentreColumn : public QWidget {
public:
    RootViewCentreColumn() { setObjectName(QStringLiteral("centreColumn")); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), ThemeColors::color(rootViewTheme().textBackground()));
    }
};

} // namespace

MeetingRootView::MeetingRootView(MeetingWindowState& state, MeetingTranscriptWindowServices services, QWidget* parent)
    : QWidget(parent)
    , state_(&state)
    , services_(std::move(services))
    , flows_(new WikiGenerationFlows(state, this))
    , sidebar_(new MeetingSidebarView(state))
    , sidebarHandle_(new SidebarResizeHandle(QStringLiteral("sidebarResizeHandle")))
    , tabBar_(new FileTabBar(state))
    , notice_(new QLabel)
    , surfaceHolder_(new QWidget)
    , surfaceLayout_(new QVBoxLayout(surfaceHolder_))
    , modelsHandle_(new SidebarResizeHandle(QStringLiteral("modelsSidebarResizeHandle")))
    , sidebarOverlay_(new SidebarOverlay(this))
    , askPanelSpot_(new QWidget)
    , overlay_(new WikiGenerationOverlay(this))
    , historyTimer_(new QTimer(this))
    , lintFlow_(new SecondBrainLintFlow(
          { [] { return MeetingWindowState::saveDirectory(); }, [this] { state_->openSecondBrain(); },
              [this] { state_->loadGeneratedWikiFolders(); } },
          this))
{
    setObjectName(QStringLiteral("MeetingRootView"));
    // as narrow as the window gets; no height of its own: the window's 400-px minimum holds the
    // menu bar and the status bar as well, and a root view 400 high would push the ask bar below
    // the window's bottom edge
    setMinimumWidth(500);

    auto* centre = new RootViewCentreColumn;
    auto* centreStack = new QVBoxLayout(centre);
    centreStack->setContentsMargins(0, 0, 0, 0);
    centreStack->setSpacing(0);
    notice_->setObjectName(QStringLiteral("noteSaveNotice"));
    notice_->setWordWrap(false);
    notice_->setContentsMargins(12, 4, 12, 4);
    notice_->setStyleSheet(QStringLiteral("color: white; background: %1")
                               .arg(ThemeColors::underWhiteText(ThemeColors::systemRed()).name()));
    notice_->hide();
    surfaceHolder_->setObjectName(QStringLiteral("surfaceHolder"));
    surfaceLayout_->setContentsMargins(0, 0, 0, 0);
    centreStack->addWidget(tabBar_);
    centreStack->addWidget(notice_);
    // Stretch 1 gives the surface all the height that the strip and the notice leave.
    centreStack->addWidget(surfaceHolder_, 1);

    auto* columns = new QHBoxLayout;
    // Kept as a member because the sidebars are later taken out of this layout and put back by
    // position: the left one at index 0, the right one at the end, after its handle.
    columns_ = columns;
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    columns->addWidget(sidebar_);
    columns->addWidget(sidebarHandle_);
    columns->addWidget(centre, 1);
    columns->addWidget(modelsHandle_);

    askPanelSpot_->setObjectName(QStringLiteral("askPanelSpot"));
    askPanelSpot_->setLayout(new QVBoxLayout);
    askPanelSpot_->layout()->setContentsMargins(0, 0, 0, 0);

    auto* body = new QVBoxLayout(this);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addLayout(columns, 1);
    body->addWidget(askPanelSpot_);

    // The clamped width is stored and is the starting point of the next call. It is the width the
    // user wants; what is actually shown may be less, as applySidebars fits it to the window.
    sidebarHandle_->onDrag = [this](int translation) {
        sidebarWidth_ = draggedSidebarWidth(sidebarWidth_, translation);
        applySidebars();
    };
    modelsHandle_->onDrag = [this](int translation) {
        modelsSidebarWidth_ = draggedModelsSidebarWidth(modelsSidebarWidth_, translation);
        applySidebars();
    };
    tabBar_->onNewReader = [this] { setShowReaderCapture(true); };
    tabBar_->onSideButton
        = [this](bool models) { toggleSidebar(models ? OverlaidSidebar::models : OverlaidSidebar::sidebar); };
    // A side counts as shown when it lies over the content, or when the state wants it and it fits
    // in its place. A wanted but collapsed sidebar therefore reads as not shown.
    tabBar_->sideShown = [this](bool models) {
        if (models) {
            return overlaid_ == OverlaidSidebar::models || (state_->showModelsSidebar() && !layout_.modelsCollapsed);
        }
        return overlaid_ == OverlaidSidebar::sidebar || (state_->showSidebar() && !layout_.sidebarCollapsed);
    };
    sidebarOverlay_->onDismiss = [this] { closeSidebarOverlay(); };

    // Ctrl+K opens quick search (the one key for both of its usual chords); Ctrl+N a quick note
    auto* quickSearch = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), this);
    // The window context lets the key work wherever in the window the focus lies.
    quickSearch->setContext(Qt::WindowShortcut);
    connect(quickSearch, &QShortcut::activated, this, [this] { setShowCommandKSearch(true); });
    auto* quickNote = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), this);
    quickNote->setContext(Qt::WindowShortcut);
    connect(quickNote, &QShortcut::activated, this, [this] { state_->startNewNote(); });

    overlay_->hide();
    // The timer is started by the first show, not here. Its tick skips the reload while the
    // sidebar is hidden, and the showSidebarChanged handler makes up for that when the sidebar
    // returns.
    historyTimer_->setInterval(historyReloadIntervalMs);
    connect(historyTimer_, &QTimer::timeout, this, [this] {
        if (state_->showSidebar()) {
            state_->loadHistory();
        }
    });
    setUpHomeTab();
    wireHandlers();
    installAskPanel();
    // Whatever the state held before the handlers were wired raised no signal here, so sidebars,
    // surface and save error are drawn once from the current values.
    applySidebars();
    showSelectedSurface();
    showNoteSaveError();
}

// Child widgets would otherwise go in the QWidget base destructor, which runs after this class's
// own members are destroyed. The home view and an open sheet are deleted here, while those members
// still exist.
MeetingRootView::~MeetingRootView()
{
    // before the home tab's model goes
    delete homeView_.data();
    if (sheet_) {
        delete sheet_.data();
    }
}

// Keeps the width within 160 to 400: 240 dragged by 200 gives 440, cut to 400, and 240 dragged by
// -100 gives 140, raised to 160.
int MeetingRootView::draggedSidebarWidth(int width, int translation)
{
    return std::max(std::min(width + translation, 400), 160);
}

// The translation is subtracted because this sidebar lies to the right of its handle, so a drag to
// the right narrows it: 300 dragged by 50 gives 250. The result stays within 200 to 420, so 300
// dragged by -150 gives 420, not 450.
int MeetingRootView::draggedModelsSidebarWidth(int width, int translation)
{
    return std::max(std::min(width - translation, 420), 200);
}

// Finds the docked widths for a window width in up to three attempts: every wanted side, then the
// left one without the right, then neither. The right sidebar thus gives way first. A collapsed
// flag is set only for a side that was asked for, so a side the user has hidden has width 0 and no
// flag. Callers rely on that difference, and toggleSidebar and applySidebars pass true for a
// hidden side to learn whether it would fit.
MeetingRootView::SidebarWidths MeetingRootView::fittedSidebarWidths(
    int width, int sidebar, int models, bool showSidebar, bool showModels)
{
    const int handle = SidebarResizeHandle::thickness;
    const int room = width - centreMinimumWidth;
    // the docked sidebars' widths, or none when even their floors leave the centre too narrow
    const auto fit = [&](bool left, bool right) -> std::optional<SidebarWidths> {
        const int wanted = (left ? sidebar + handle : 0) + (right ? models + handle : 0);
        if (wanted <= room) {
            return SidebarWidths { left ? sidebar : 0, right ? models : 0 };
        }
        const int handles = (left ? handle : 0) + (right ? handle : 0);
        const int shared = room - handles;
        const int total = (left ? sidebar : 0) + (right ? models : 0);
        // Each side's part is in proportion to its own width: with 450 px to share between
        // sidebars of 240 and 300, the parts are 240 * 450 / 540 = 200 and 300 * 450 / 540 = 250.
        const auto part = [&](int own) { return int(std::lround(double(shared) * own / total)); };
        // One side below its floor fails the whole attempt, so a sidebar is collapsed before it
        // gets too narrow to use. The shared room is zero or negative when the window hardly holds
        // the centre's minimum.
        if (shared <= 0 || (left && std::min(sidebar, part(sidebar)) < sidebarFloorWidth)
            || (right && std::min(models, part(models)) < sidebarFloorWidth)) {
            return std::nullopt;
        }
        return SidebarWidths { left ? std::min(sidebar, part(sidebar)) : 0,
            right ? std::min(models, part(models)) : 0 };
    };
    if (auto both = fit(showSidebar, showModels)) {
        return *both;
    }
    if (showModels) {
        if (auto left = fit(showSidebar, false)) {
            left->modelsCollapsed = true;
            return *left;
        }
    }
    return { 0, 0, showSidebar, showModels };
}

// Fits the console into the window less 72 px each way. The tighter direction sets the one scale,
// which keeps the proportions, and 1.0 caps it so that a large window does not enlarge the
// console. The floors stop the shrinking in a small window: at a width of 500 the calculation uses
// 520, not 428.
double MeetingRootView::wikiGenerationConsoleScale(const QSizeF& window)
{
    const double across = std::max(window.width() - 72, 520.0) / WikiGenerationOverlay::consoleWidth;
    const double down = std::max(window.height() - 72, 420.0) / WikiGenerationOverlay::consoleHeight;
    return std::min({ across, down, 1.0 });
}

// Connects the signals of the state, the flows and the notifications to this view. With the view
// as receiver or context object, Qt drops each connection when the view is destroyed, even if the
// sender lives on.
void MeetingRootView::wireHandlers()
{
    MeetingWindowState& state = *state_;
    connect(&state, &MeetingWindowState::showSidebarChanged, this, [this] {
        applySidebars();
        // The history timer does nothing while the sidebar is hidden, so the list is reloaded as
        // soon as it is back.
        if (state_->showSidebar()) {
            state_->loadHistory();
        }
    });
    connect(&state, &MeetingWindowState::showModelsSidebarChanged, this, &MeetingRootView::applySidebars);
    connect(&state, &MeetingWindowState::pendingQAPromptChanged, this, &MeetingRootView::handlePendingQAPrompt);
    connect(
        &state, &MeetingWindowState::pendingScopedQAPromptChanged, this, &MeetingRootView::handlePendingScopedQAPrompt);
    connect(&state, &MeetingWindowState::pendingGenerateWikiURLChanged, this, [this] {
        const std::optional<QString> url = state_->pendingGenerateWikiURL();
        if (!url) {
            return;
        }
        // Cleared before the run, so that a signal raised by the clearing itself finds no request
        // and returns. The local copy of the URL stays valid for the call below. The batch and
        // lint requests keep the same order.
        state_->setPendingGenerateWikiURL(std::nullopt);
        runMeetingWikiGeneration(*url);
    });
    connect(&state, &MeetingWindowState::pendingGenerateWikiBatchChanged, this, [this] {
        if (!state_->pendingGenerateWikiBatch()) {
            return;
        }
        state_->setPendingGenerateWikiBatch(false);
        runWikiBatchGeneration(wikiBatchLimit);
    });
    connect(&state, &MeetingWindowState::pendingSecondBrainLintChanged, this, [this] {
        if (!state_->pendingSecondBrainLint()) {
            return;
        }
        state_->setPendingSecondBrainLint(false);
        runSecondBrainLint();
    });
    connect(flows_, &WikiGenerationFlows::wikiGenerationRunChanged, this, &MeetingRootView::observeWikiGenerationRun);
    connect(flows_, &WikiGenerationFlows::isWikiGenerationMinimizedChanged, this, &MeetingRootView::updateOverlay);
    connect(&Notifications::instance(), &Notifications::wikiKindsChanged, this, [this] { state_->loadIndexes(); });
    connect(&Notifications::instance(), &Notifications::indexUpdated, this, [this] { state_->loadIndexes(); });

    connect(&state, &MeetingWindowState::selectedSurfaceChanged, this, &MeetingRootView::showSelectedSurface);
    // what the user opened from the sidebar over the content shows at once
    connect(&state, &MeetingWindowState::selectedSurfaceChanged, this, [this] {
        // Slots run in the order they were connected, so the new surface is already in place when
        // the overlay closes. A right sidebar lying over the content stays open.
        if (overlaid_ == OverlaidSidebar::sidebar) {
            closeSidebarOverlay();
        }
    });
    // A changed tab list rebuilds the surface even when the selection is the same, since the tab
    // behind it may have gone.
    connect(&state, &MeetingWindowState::tabsChanged, this, &MeetingRootView::showSelectedSurface);
    connect(&state, &MeetingWindowState::indexTabsChanged, this, &MeetingRootView::showSelectedSurface);
    connect(&state, &MeetingWindowState::noteOpeningChanged, this, [this](const QUuid& id) {
        // Another tab needs no redraw now: its surface is built from its current state when it is
        // selected.
        if (state_->activeTabID() == id) {
            showSelectedSurface();
        }
    });
    connect(&state, &MeetingWindowState::noteSaveErrorChanged, this, &MeetingRootView::showNoteSaveError);
    connect(&state, &MeetingWindowState::showConsentDialogChanged, this, &MeetingRootView::presentSheets);
    connect(&state, &MeetingWindowState::showBuildIndexSheetChanged, this, &MeetingRootView::presentSheets);
    connect(&state, &MeetingWindowState::showNewWikiSheetChanged, this, &MeetingRootView::presentSheets);
    connect(lintFlow_, &SecondBrainLintFlow::secondBrainLintRunChanged, this, &MeetingRootView::presentSheets);
}

// Moves the pending prompt into qaQuestion_ and asks without an explicit question, which makes
// askAcrossMeetings fall back to qaQuestion_ when the panel model answers. The request leaves the
// state only when it is really asked; an empty one is ignored.
void MeetingRootView::handlePendingQAPrompt()
{
    const std::optional<QString> prompt = state_->pendingQAPrompt();
    if (!prompt || prompt->isEmpty() || qaIsLoading()) {
        // while an answer is produced the request stays pending
        return;
    }
    qaQuestion_ = *prompt;
    state_->setPendingQAPrompt(std::nullopt);
    askAcrossMeetings(std::nullopt, std::nullopt);
}

// Passes both texts of the request along explicitly and leaves qaQuestion_ untouched. The prompt
// is a local copy, so clearing the state's request first does not affect the two texts.
void MeetingRootView::handlePendingScopedQAPrompt()
{
    const std::optional<ScopedQAPrompt> prompt = state_->pendingScopedQAPrompt();
    if (!prompt || prompt->displayQuestion.isEmpty() || qaIsLoading()) {
        return;
    }
    state_->setPendingScopedQAPrompt(std::nullopt);
    askAcrossMeetings(prompt->displayQuestion, prompt->agentQuestion);
}

// A feature hook, when set, takes the place of the ask panel and receives the arguments as they
// came, without the fallback to qaQuestion_. With neither a hook nor a panel model the call does
// nothing.
void MeetingRootView::askAcrossMeetings(
    const std::optional<QString>& displayQuestion, const std::optional<QString>& agentQuestionOverride)
{
    if (features.askAcrossMeetings) {
        features.askAcrossMeetings(*this, displayQuestion, agentQuestionOverride);
    } else if (askPanelModel_) {
        askPanelModel_->askAcrossMeetings(
            displayQuestion ? displayQuestion : std::optional<QString>(qaQuestion_), agentQuestionOverride);
    }
}

// A feature hook replaces the built-in path as a whole, including the question about the model
// download.
void MeetingRootView::runMeetingWikiGeneration(const QString& fileURL)
{
    if (features.runMeetingWikiGeneration) {
        features.runMeetingWikiGeneration(*this, fileURL);
    } else {
        // The URL is captured by value because the generation may start long after this method has
        // returned, once the user has answered.
        askBeforeWikiModelDownload([this, fileURL] { flows_->runMeetingWikiGeneration(fileURL); });
    }
}

void MeetingRootView::runWikiBatchGeneration(int limit)
{
    if (features.runWikiBatchGeneration) {
        features.runWikiBatchGeneration(*this, limit);
    } else {
        askBeforeWikiModelDownload([this, limit] { flows_->runWikiBatchGeneration(limit); });
    }
}

QMessageBox* MeetingRootView::wikiModelDownloadQuestion() const
{
    return wikiModelDownloadQuestion_;
}

// Runs `generate` at once unless the selected wiki model would first have to be downloaded; in
// that case the user is asked and `generate` is handed to the question. Without a model manager or
// settings, or while a generation is already running, nothing is asked here and the call goes
// straight through to the flow.
void MeetingRootView::askBeforeWikiModelDownload(std::function<void()> generate)
{
    TextCleanupManager* models = services_.cleanupManager.get();
    if (models == nullptr || services_.settings == nullptr || state_->isGeneratingMeetingWiki()) {
        generate();
        return;
    }
    const LocalCleanupModelKind kind = services_.settings->selectedWikiModelKind();
    // A model that is loaded or already in the cache needs no download, so there is nothing to
    // ask.
    if (models->activeLoadedModelKind() == kind || models->cachedModelKinds().contains(kind)) {
        generate();
        return;
    }
    // The `generate` of this second call is dropped; the question keeps the one it was given
    // first.
    if (wikiModelDownloadQuestion_) {
        return; // already asked: that answer decides
    }
    const CleanupModelDescriptor model = models->descriptor(kind);
    wikiModelDownloadQuestion_ = ModelDownloadQuestion::ask(this, model.displayName, model.sizeDescription,
        QStringLiteral("to write the 2vo Vorez pages."), std::move(generate));
}

void MeetingRootView::refreshBrainBuildStatus()
{
    flows_->refreshBrainBuildStatus();
}

QWidget* MeetingRootView::brainBuildRow()
{
    // A new row is made at each call and no parent is passed, so the caller has to put it into a
    // layout or own it.
    return new BrainBuildRow(*state_, *flows_);
}

void MeetingRootView::runSecondBrainLint()
{
    if (features.runSecondBrainLint) {
        features.runSecondBrainLint(*this);
        return;
    }
    lintFlow_->runSecondBrainLint();
}

// Brings the sidebars, their handles and the strip's side buttons in line with the state's flags,
// the user's widths and the window's width. The user's widths are only read here, so a sidebar
// squeezed by a narrow window regains its width when the window grows. A sidebar lying over the
// content keeps the size and visibility the overlay gave it. closeSidebarOverlay calls this method
// again, but with overlaid_ already reset, so the two do not loop.
void MeetingRootView::applySidebars()
{
    const bool showSidebar = state_->showSidebar();
    const bool showModels = state_->showModelsSidebar();
    layout_ = fittedSidebarWidths(width(), sidebarWidth_, modelsSidebarWidth_, showSidebar, showModels);
    // a sidebar over the content goes once the window holds it in its place again (or, for one the
    // user had hidden, once it would no longer collapse)
    if (overlaid_ != OverlaidSidebar::none) {
        const bool models = overlaid_ == OverlaidSidebar::models;
        // Asks whether the overlaid side would fit if it were wanted, because its flag is off when
        // the user had hidden it. For an overlaid right sidebar only showModels is forced to true,
        // for a left one only showSidebar.
        const SidebarWidths shownNow = fittedSidebarWidths(
            width(), sidebarWidth_, modelsSidebarWidth_, showSidebar || !models, showModels || models);
        if (!(models ? shownNow.modelsCollapsed : shownNow.sidebarCollapsed)) {
            closeSidebarOverlay();
            // closeSidebarOverlay has already run the whole layout for the docked state.
            return;
        }
    }
    const bool overSidebar = overlaid_ == OverlaidSidebar::sidebar;
    const bool overModels = overlaid_ == OverlaidSidebar::models;
    if (!overSidebar) {
        // The fitted width is 0 for a hidden or collapsed side, so the user's width is set
        // instead.
        sidebar_->setFixedWidth(showSidebar && !layout_.sidebarCollapsed ? layout_.sidebar : sidebarWidth_);
        sidebar_->setVisible(showSidebar && !layout_.sidebarCollapsed);
    }
    sidebarHandle_->setVisible(showSidebar && !layout_.sidebarCollapsed);
    // the right sidebar is made each time it is shown, so that it opens on its first tab with
    // fresh content, and goes when hidden; a collapsed one stays, out of view
    const bool wantModels = showModels || overModels;
    if (wantModels && !modelsSidebar_) {
        modelsSidebar_ = new RightSidebarView(services_.cleanupManager, services_.modelManager, services_.usageStats,
            services_.onDownloadSpeechModel, services_.settings);
        // Appended at the end, which places it to the right of its handle.
        columns_->addWidget(modelsSidebar_);
    } else if (!wantModels && modelsSidebar_) {
        // The guarded pointer turns null with the delete, so the next time the sidebar is wanted a
        // new one is made.
        delete modelsSidebar_.data();
    }
    if (modelsSidebar_ && !overModels) {
        modelsSidebar_->setFixedWidth(showModels && !layout_.modelsCollapsed ? layout_.models : modelsSidebarWidth_);
        modelsSidebar_->setVisible(showModels && !layout_.modelsCollapsed);
    }
    modelsHandle_->setVisible(showModels && !layout_.modelsCollapsed);
    tabBar_->updateSideButtons();
}

// Answers the strip's side buttons. An open overlay is closed first; the button of that same side
// stops there, while the other button goes on to its own side. If that side fits in its place,
// only the state's flag is flipped and the state's signal leads to the new layout. Otherwise the
// panel is moved over the content and the flag stays as it was.
void MeetingRootView::toggleSidebar(OverlaidSidebar which)
{
    const bool models = which == OverlaidSidebar::models;
    if (which == OverlaidSidebar::none) {
        return;
    }
    if (overlaid_ != OverlaidSidebar::none) {
        const bool same = overlaid_ == which;
        closeSidebarOverlay();
        if (same) {
            return;
        }
    }
    const bool shown = models ? state_->showModelsSidebar() : state_->showSidebar();
    // Fitted as if this side were wanted, since layout_ holds no answer for a side that is hidden.
    const SidebarWidths ifShown = fittedSidebarWidths(width(), sidebarWidth_, modelsSidebarWidth_,
        state_->showSidebar() || !models, state_->showModelsSidebar() || models);
    if (!(models ? ifShown.modelsCollapsed : ifShown.sidebarCollapsed)) {
        // there is room: shown or hidden in its place, as always
        if (models) {
            state_->setShowModelsSidebar(!shown);
        } else {
            state_->setShowSidebar(!shown);
        }
        return;
    }
    // Set before applySidebars runs, which reads it to make a right sidebar the state does not
    // want and to leave its size alone. The fit check there uses the same values as ifShown, so it
    // does not close the overlay again at once.
    overlaid_ = which;
    if (models) {
        applySidebars(); // makes the right sidebar when it was hidden
        if (modelsSidebar_) {
            // Out of the column layout first, so that the layout no longer places a widget that
            // the overlay now positions.
            columns_->removeWidget(modelsSidebar_);
            sidebarOverlay_->present(modelsSidebar_, SidebarOverlay::Edge::trailing, modelsSidebarWidth_);
        }
    } else {
        columns_->removeWidget(sidebar_);
        sidebarOverlay_->present(sidebar_, SidebarOverlay::Edge::leading, sidebarWidth_);
        if (!state_->showSidebar()) {
            // what showing the sidebar in its place does: its lists afresh
            state_->loadHistory();
        }
    }
    tabBar_->updateSideButtons();
}

// Puts the overlaid panel back into the columns and lays them out again. overlaid_ is reset first,
// because applySidebars leaves an overlaid side alone and could call back here. A right sidebar
// that the state does not want is put back too and then deleted by applySidebars. With no panel to
// take, only the layout is redone.
void MeetingRootView::closeSidebarOverlay()
{
    const OverlaidSidebar was = overlaid_;
    overlaid_ = OverlaidSidebar::none;
    QWidget* panel = sidebarOverlay_->takePanel();
    if (panel != nullptr) {
        if (was == OverlaidSidebar::sidebar) {
            columns_->insertWidget(0, panel);
        } else {
            columns_->addWidget(panel);
        }
    }
    applySidebars();
    // the keyboard back on the strip's button that opened it
    if (was != OverlaidSidebar::none && isVisible()) {
        QToolButton* button = was == OverlaidSidebar::models ? tabBar_->modelsButton() : tabBar_->sidebarButton();
        button->setFocus(Qt::OtherFocusReason);
    }
}

// Returns null when no open index tab has this id; the surface then reads "Tab not found".
std::shared_ptr<OpenIndexTab> MeetingRootView::indexTab(const QUuid& id) const
{
    for (const auto& tab : state_->indexTabs()) {
        if (tab->id() == id) {
            return tab;
        }
    }
    return nullptr;
}

// Chooses the widget for the selected surface; tab and index tab content is built anew at each
// call. A tab surface with no active tab leaves the switch and shows the home tab, whereas an
// index tab that is gone gets a label saying so.
QWidget* MeetingRootView::selectedSurfaceContent()
{
    const MeetingSurface& surface = state_->selectedSurface();
    switch (surface.kind) {
    case MeetingSurface::Case::tab:
        if (const auto tab = state_->activeTab()) {
            // A later noteOpeningChanged for the active tab runs showSelectedSurface again, which
            // replaces this view once the note is no longer opening.
            if (tab->opening()) {
                return new NoteOpeningView(tab, *state_);
            }
            auto* view = new MeetingTabContentView(tab, *state_);
            view->setCleanupManager(services_.cleanupManager);
            return view;
        }
        break;
    case MeetingSurface::Case::indexTab:
        if (const auto tab = indexTab(surface.id)) {
            return new NavTabContentView(tab, *state_, services_.cleanupManager);
        } else {
            auto* missing = new QLabel(QStringLiteral("Tab not found"));
            missing->setObjectName(QStringLiteral("tabNotFound"));
            missing->setAccessibleName(missing->text());
            missing->setAlignment(Qt::AlignCenter);
            return missing;
        }
    case MeetingSurface::Case::home:
        break;
    }
    return newTabView();
}

// Swaps the centre's content for the selected surface. The home view is only hidden and taken out
// of the layout, so that it can be shown again with its state intact; another surface is discarded
// and has to be rebuilt from the state.
void MeetingRootView::showSelectedSurface()
{
    QWidget* next = selectedSurfaceContent();
    if (next == surface_) {
        // the home tab stays as it is
        return;
    }
    if (surface_ != nullptr) {
        surface_->hide();
        surfaceLayout_->removeWidget(surface_);
        if (surface_ != homeView_) {
            // Deleted later, not at once, as the call may come from a signal raised by an action
            // inside this very surface.
            surface_->deleteLater();
        }
    }
    surface_ = next;
    surfaceLayout_->addWidget(surface_);
    surface_->show();
    // once its widgets are polished (a style sheet's at their show)
    QTimer::singleShot(0, surface_, [this, shown = QPointer<QWidget>(surface_)] {
        // By the time this runs another surface may have taken its place. Before the first show
        // there is nothing to do either, because showEvent then goes through the whole view.
        if (shown && shown == surface_ && shownOnce_) {
            followThemeIn(shown);
        }
    });
}

void MeetingRootView::showNoteSaveError()
{
    const auto& error = state_->noteSaveError();
    notice_->setText(error.value_or(QString()));
    notice_->setAccessibleName(notice_->text());
    notice_->setVisible(error.has_value());
}

namespace {

// The palette's placeholder colour (which the view also uses for its quiet texts: inactive tab
// titles, the note's date), moved toward the text colour until it keeps 4.5:1 on the palette's
// backgrounds and the skin's own surfaces.
QColor readablePlaceholder(const QPalette& palette, const QList<QColor>& surfaces)
{
    const QColor text = palette.color(QPalette::WindowText);
    // a translucent placeholder (Fusion's is the text at half opacity) as it shows on the window
    const QColor given = palette.color(QPalette::PlaceholderText);
    const QColor window = palette.color(QPalette::Window);
    const float a = given.alphaF();
    // Contrast needs an opaque colour, so each channel is mixed by the alpha: black at 0.5 over a
    // white window becomes a mid grey of 0.5.
    const QColor start = QColor::fromRgbF(given.redF() * a + window.redF() * (1 - a),
        given.greenF() * a + window.greenF() * (1 - a), given.blueF() * a + window.blueF() * (1 - a));
    QColor shade = start;
    // Goes from the start colour to the text colour in tenths and stops at the first shade that
    // reaches 4.6 on each background. The check comes before the step, so a start colour that is
    // already readable is kept as it is. If no shade passes, the result is the text colour itself;
    // the 1e-9 absorbs the error of adding 0.1 repeatedly, so that this last step is not lost.
    for (double toward = 0.1; toward <= 1.0 + 1e-9; toward += 0.1) {
        QList<QColor> behind = surfaces;
        behind << palette.color(QPalette::Window) << palette.color(QPalette::Base);
        if (std::all_of(behind.cbegin(), behind.cend(),
                [&](const QColor& surface) { return ContrastRatio::between(shade, surface) >= 4.6; })) {
            break;
        }
        shade = QColor::fromRgbF(float(start.redF() + (text.redF() - start.redF()) * toward),
            float(start.greenF() + (text.greenF() - start.greenF()) * toward),
            float(start.blueF() + (text.blueF() - start.blueF()) * toward));
    }
    return shade;
}

} // namespace

namespace {

// Whether a style sheet sets a text colour itself ("color:", not "background-color:").
bool sheetNamesTextColour(const QString& sheet)
{
    for (qsizetype at = sheet.indexOf(u"color"); at >= 0; at = sheet.indexOf(u"color", at + 1)) {
        // Accepts "color" only where it begins a property name: "color: red" counts, while the '-'
        // in front rules out "background-color: red" and "border-color: red". The loop then goes
        // on to the next occurrence.
        const bool own = at == 0 || !(sheet.at(at - 1).isLetterOrNumber() || sheet.at(at - 1) == u'-');
        // Five characters for "color"; blanks before the colon are allowed, so "color : red"
        // counts as well.
        qsizetype after = at + 5;
        while (after < sheet.size() && sheet.at(after).isSpace()) {
            ++after;
        }
        if (own && after < sheet.size() && sheet.at(after) == u':') {
            return true;
        }
    }
    return false;
}

} // namespace

// Gives the view its palette for the current theme. The space theme sets text, background and
// frame colours itself, the other themes just the placeholder. Children with colours of their own
// do not follow a parent's palette, so followThemeIn has to run after setPalette, when the new
// colours can be read from the parents.
void MeetingRootView::applyThemePalette()
{
    const AppTheme theme = rootViewTheme();
    QPalette palette = QApplication::palette();
    const QList<QColor> surfaces { ThemeColors::color(theme.windowBackground()),
        ThemeColors::color(theme.textBackground()), ThemeColors::color(theme.controlBackground()) };
    if (theme.id == AppThemeID::space) {
        const QColor text(0xE6, 0xEA, 0xF8);
        QColor faded = text;
        faded.setAlphaF(0.55f);
        for (QPalette::ColorRole role :
            { QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::BrightText }) {
            palette.setColor(QPalette::Active, role, text);
            palette.setColor(QPalette::Inactive, role, text);
            palette.setColor(QPalette::Disabled, role, faded);
        }
        palette.setColor(QPalette::PlaceholderText, QColor(0xB4, 0xBC, 0xDC));
        palette.setColor(QPalette::Window, ThemeColors::color(theme.windowBackground()));
        palette.setColor(QPalette::Base, ThemeColors::color(theme.textBackground()));
        palette.setColor(QPalette::AlternateBase, ThemeColors::color(theme.controlBackground()));
        palette.setColor(QPalette::Button, ThemeColors::color(theme.controlBackground()));
        palette.setColor(QPalette::Mid, QColor(0x4A, 0x52, 0x80));
        palette.setColor(QPalette::Dark, QColor(0x30, 0x36, 0x5C));
        palette.setColor(QPalette::Light, QColor(0x6A, 0x74, 0xA8));
    }
    // the desktop's own palette is inherited, so that a change of the desktop's colours follows;
    // only its quiet texts are made readable
    if (theme.id == AppThemeID::space) {
        // Works on the palette filled in above, so the contrast is measured against the space
        // theme's backgrounds and not the desktop's.
        palette.setColor(QPalette::PlaceholderText, readablePlaceholder(palette, surfaces));
        setPalette(palette);
    } else {
        // A new QPalette has no roles marked as set, so Qt fills in the others from the inherited
        // palette.
        QPalette quiet;
        quiet.setColor(QPalette::PlaceholderText, readablePlaceholder(QApplication::palette(), surfaces));
        setPalette(quiet);
    }
    followThemeIn(this);
    update();
}

// Corrects the descendants that a palette set on the view does not reach: those polished by a
// style sheet, those marked as quiet text and those with a translucent text colour of their own.
// `top` itself is left alone. It runs on the whole view after a theme change and on a single new
// surface; running it again with unchanged colours gives the same result.
void MeetingRootView::followThemeIn(QWidget* top)
{
    // parents come before their children: a shade follows its parent's new text colour
    for (QWidget* widget : top->findChildren<QWidget*>()) {
        // a style sheet polishes its widget with the application's text colours, not the
        // view's: where the sheet names no colour of its own, the texts take the view's
        if (const QString sheet = widget->styleSheet();
            !sheet.isEmpty() && widget->parentWidget() != nullptr && !sheetNamesTextColour(sheet)) {
            const QPalette& around = widget->parentWidget()->palette();
            QPalette own = widget->palette();
            for (QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
                for (QPalette::ColorRole role :
                    { QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::PlaceholderText }) {
                    own.setColor(group, role, around.color(group, role));
                }
            }
            // Set only on a difference, as each setPalette sends change events down through the
            // widget's children.
            if (own != widget->palette()) {
                widget->setPalette(own);
            }
        }
        // a control drawn in the quiet text colour takes the view's
        if (widget->property("quietText").toBool() && widget->parentWidget() != nullptr) {
            const QColor quietColour = widget->parentWidget()->palette().color(QPalette::PlaceholderText);
            QPalette own = widget->palette();
            // Both roles are set because buttons draw their text with ButtonText and labels with
            // WindowText.
            own.setColor(QPalette::ButtonText, quietColour);
            own.setColor(QPalette::WindowText, quietColour);
            if (own != widget->palette()) {
                widget->setPalette(own);
            }
        }
        // The attribute marks a widget that was given a palette of its own. If its text colour is
        // translucent, it is treated as a shade of the surrounding text: the colour comes from the
        // parent and the alpha is kept, so text at 0.6 stays at 0.6 in the new colour. An opaque
        // colour is taken as chosen on purpose and kept.
        if (widget->testAttribute(Qt::WA_SetPalette) && widget->parentWidget() != nullptr) {
            const QColor own = widget->palette().color(QPalette::WindowText);
            if (own.alphaF() < 0.99) {
                QColor shade = widget->parentWidget()->palette().color(QPalette::WindowText);
                shade.setAlphaF(own.alphaF());
                QPalette changed = widget->palette();
                changed.setColor(QPalette::WindowText, shade);
                widget->setPalette(changed);
            }
        }
        // Repainted even when the palette did not change, since a widget may paint with theme
        // colours read at paint time, as the centre column does.
        widget->update();
    }
}

// Does the one-time work at the first show: theme colours, sidebar lists and the history timer.
// Later shows return early, which also keeps the theme signal from being connected twice. Once
// shownOnce_ is set, showSelectedSurface applies the theme to new surfaces itself.
void MeetingRootView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (shownOnce_) {
        return;
    }
    shownOnce_ = true;
    applyThemePalette();
    if (services_.settings) {
        connect(services_.settings, &AppSettings::appThemeChanged, this, &MeetingRootView::applyThemePalette);
    }
    state_->loadSidebarLists();
    historyTimer_->start();
}

void MeetingRootView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // the sidebars give way in a narrow window
    applySidebars();
    // The overlay is in no layout, so it has to be sized to the view by hand.
    overlay_->setGeometry(rect());
    if (strip_ != nullptr) {
        updateOverlay();
    }
}

void MeetingRootView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The theme is read at each paint, so the update() at the end of applyThemePalette is enough
    // to show a new background.
    painter.fillRect(rect(), ThemeColors::color(rootViewTheme().windowBackground()));
}
