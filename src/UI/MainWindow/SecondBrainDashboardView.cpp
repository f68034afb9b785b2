/*
 * Shows a graph of pages as counts, a drawing and a grid of its most linked nodes, under a header
 * of buttons. rebuildGraph reloads the folders through the window state, a pool thread builds the
 * graph from a copy of them, and applyGraph swaps it in and refreshes each part, ignoring all but
 * the newest build. Archiving is a chain of window-modal steps: confirmation, folder chooser, the
 * state's archive call, then a rebuild whose continuation reports the result. Opening pages,
 * starting a batch and linting are left to callbacks that may be unset.
 */
#include "UI/MainWindow/SecondBrainDashboardView.h"

#include "App/MainWindow/MeetingWindowState.h"
#include "Support/BackgroundWork.h"
#include "Support/MainThread.h"
#include "UI/Components/ElidedLabel.h"
#include "UI/Components/FlowLayout.h"
#include "UI/Components/NarrowRows.h"
#include "UI/Components/SheetControls.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/MainWindow/GeneratedWikiPageViewParts.h"
#include "UI/MainWindow/SecondBrainGraphView.h"
#include "UI/ThemeColors.h"

#include <QEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShowEvent>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>

using namespace pageviewparts;

const QString SecondBrainDashboardView::archiveConfirmationTitle = QStringLiteral("Archive 2vo Vorez?");
const QString SecondBrainDashboardView::archiveConfirmationMessage = QStringLiteral(
    "This moves only derived 2vo Vorez files, local history, and 2vo Vorez cache files into an archive folder. "
    "Meeting sources, recordings, Granola imports, and Airtable imports are not moved.");
const QString SecondBrainDashboardView::archivePanelTitle = QStringLiteral("Choose where to archive this 2vo Vorez");
const QString SecondBrainDashboardView::archivePanelMessage = QStringLiteral(
    "Vornt Saffel will create a dated archive folder here. Source meetings and imports will stay where they are.");
const QString SecondBrainDashboardView::archiveAlertTitle = QStringLiteral("2vo Vorez Archive");

namespace {

QPushButton* dashboardButton(const QString& objectName, const QString& text, const QString& symbol)
{
    auto* button = SheetControls::button(objectName, text);
    button->setIcon(SymbolIcon::icon(symbol));
    button->setIconSize(QSize(12, 12));
    button->setFont(pageFont(12));
    return button;
}

QLabel* dashboardLabel(const QString& objectName, const QString& text, const QFont& font, bool secondary)
{
    auto* label = SheetControls::label(objectName, text, font);
    if (secondary) {
        setTextColor(label, secondaryTextColor());
    }
    return label;
}

// The header: the brand and the counts at the leading edge and the buttons at the trailing edge,
// all on one line where they fit at their size hints; else everything flows onto as many lines as
// the width needs, in the same order, each control whole. Chosen again at each resize and whenever
// a control's size changes ("Add next 50" reads "Adding..." while a batch runs).
class DashboardHeader : public RefittingWidget {
public:
    DashboardHeader(QList<QWidget*> leading, QList<QWidget*> buttons)
        : leading_(std::move(leading))
        , buttons_(std::move(buttons))
        , row_(new QHBoxLayout)
        , flow_(new FlowLayout(flowSpacing))
    {
        // The outer layout is installed on the header before place() runs, so widgets added to
        // either inner layout become the header's children.
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(margin, 12, margin, 12);
        outer->setSpacing(0);
        row_->setContentsMargins(0, 0, 0, 0);
        row_->setSpacing(rowSpacing);
        flow_->setShrinksWideItems(true);
        outer->addLayout(row_);
        outer->addLayout(flow_);
        // oneLine_ is already true here; placed_ being false is what lets this first call through.
        place(true);
    }

    // As narrow as its widest control: on one line, the header never holds the column wider.
    QSize minimumSizeHint() const override
    {
        // Hidden controls don't count. With minimums of 40, 95 and 60 px the width is 95 + 2 * 18
        // = 131.
        int widest = 0;
        for (QWidget* widget : all()) {
            if (!widget->isHidden()) {
                widest = std::max(widest, widget->minimumSizeHint().width());
            }
        }
        return QSize(widest + 2 * margin, QWidget::minimumSizeHint().height());
    }

private:
    static constexpr int margin = 18;
    static constexpr int rowSpacing = 12;
    static constexpr int flowSpacing = 8;

    QList<QWidget*> all() const { return leading_ + buttons_; }

    // Adds up the margins, the size hints of the visible controls and the gaps between them. Six
    // controls with hints of 520 px in all need 36 + 520 + 5 * 12 = 616, so they share a line at
    // 616 px and flow at 615.
    void fit() override
    {
        int needed = 2 * margin;
        int shown = 0;
        for (QWidget* widget : all()) {
            if (!widget->isHidden()) {
                needed += widget->sizeHint().width();
                ++shown;
            }
        }
        // The max keeps the gaps at zero, not minus one, when no control is visible.
        needed += rowSpacing * std::max(0, shown - 1);
        place(needed <= width());
    }

    void place(bool oneLine)
    {
        // Most resizes don't change the mode, so they end here without touching the layouts.
        if (oneLine == oneLine_ && placed_) {
            return;
        }
        placed_ = true;
        oneLine_ = oneLine;
        // takeAt hands over the layout item, and deleting it frees the item but not its widget,
        // which stays a child of the header. Both layouts are emptied first, so that a widget is
        // never held by two at once.
        while (QLayoutItem* item = row_->takeAt(0)) {
            delete item;
        }
        while (QLayoutItem* item = flow_->takeAt(0)) {
            delete item;
        }
        if (oneLine) {
            for (QWidget* widget : leading_) {
                row_->addWidget(widget);
            }
            // The stretch sends the buttons to the trailing edge. It is a layout item too and goes
            // with the others when the row is emptied, so it is added again each time.
            row_->addStretch(1);
            for (QWidget* widget : buttons_) {
                row_->addWidget(widget);
            }
        } else {
            for (QWidget* widget : all()) {
                flow_->addWidget(widget);
            }
        }
    }

    QList<QWidget*> leading_;
    QList<QWidget*> buttons_;
    QHBoxLayout* row_;
    FlowLayout* flow_;
    bool oneLine_ = true;
    bool placed_ = false;
};

// One hub: the page's symbol (orange for a hub), its title and "N links · Folder".
QAbstractButton* makeHubCard(const SecondBrainGraph::Node& node)
{
    // The card has no parent yet: it gets one when layOutHubs adds it to the grid.
    auto* card = new PanelButton;
    card->setObjectName(QStringLiteral("secondBrainHubCard"));
    card->setAccessibleName(node.title);
    card->setToolTip(node.title);
    card->setProperty("pageURL", node.url);
    setPanelColor(card, secondaryTextColor(), 0.07, 8);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(8);
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("secondBrainHubIcon"));
    icon->setProperty("symbol", node.icon());
    const QColor tint = node.isHub ? ThemeColors::systemOrange() : secondaryTextColor();
    icon->setProperty("tint", tint);
    icon->setPixmap(SymbolIcon::tinted(node.icon(), tint, 12));
    // The icon and both labels let the mouse through, so a click anywhere on the card reaches the
    // button.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(icon);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* title = new ElidedLabel(QStringLiteral("secondBrainHubTitle"), Qt::ElideRight);
    title->setFont(pageFont(12, QFont::Medium));
    title->setFullText(node.title);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(title);
    auto* detail = dashboardLabel(QStringLiteral("secondBrainHubDetail"),
        QString::number(node.degree) + QStringLiteral(" links · ") + node.folderTitle, pageFont(10), true);
    detail->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(detail);
    row->addLayout(column, 1);
    return card;
}

} // namespace

// Keeps the address of `state` without owning it. chooseArchiveFolder starts as the built-in
// dialog and can be replaced by another chooser. nodes_ starts null because its font is prepared
// in the body; the label must exist before the applyGraph call at the end, which writes to it.
SecondBrainDashboardView::SecondBrainDashboardView(MeetingWindowState& state, QWidget* parent)
    : QWidget(parent)
    , chooseArchiveFolder(&SecondBrainDashboardView::chooseArchiveFolderWithDialog)
    , state_(&state)
    , counts_(dashboardLabel(QStringLiteral("secondBrainCounts"), countsText({}), pageFont(12), true))
    , nodes_(nullptr)
    , addNext_(dashboardButton(QStringLiteral("secondBrainAddNext"), QStringLiteral("Add next 50"),
          QStringLiteral("sparkles.rectangle.stack")))
    , refresh_(dashboardButton(
          QStringLiteral("secondBrainRefresh"), QStringLiteral("Refresh"), QStringLiteral("arrow.clockwise")))
    , lint_(dashboardButton(QStringLiteral("secondBrainLint"), QStringLiteral("Lint"), QStringLiteral("checklist")))
    , archive_(dashboardButton(
          QStringLiteral("secondBrainArchive"), QStringLiteral("Archive"), QStringLiteral("archivebox")))
    , graphView_(new SecondBrainGraphView)
    , hubsEmpty_(dashboardLabel(
          QStringLiteral("secondBrainHubsEmpty"), QStringLiteral("No 2vo Vorez pages yet."), pageFont(12), true))
    , hubGrid_(new QWidget)
    , hubLayout_(new QGridLayout(hubGrid_))
{
    setObjectName(QStringLiteral("SecondBrainDashboardView"));
    setAccessibleName(QStringLiteral("2vo Vorez"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    // the header: the brand, the counts and the buttons
    auto* brand = new QWidget;
    brand->setObjectName(QStringLiteral("secondBrainBrand"));
    auto* brandRow = new QHBoxLayout(brand);
    brandRow->setContentsMargins(0, 0, 0, 0);
    brandRow->setSpacing(6);
    auto* brandIcon = new QLabel;
    brandIcon->setPixmap(SymbolIcon::icon(QStringLiteral("brain.head.profile")).pixmap(16, 16));
    brandRow->addWidget(brandIcon);
    brandRow->addWidget(dashboardLabel(
        QStringLiteral("secondBrainTitle"), QStringLiteral("2vo Vorez"), pageFont(16, QFont::DemiBold), false));
    SheetControls::makeProminent(addNext_, ThemeColors::systemOrange());
    // a destructive action reads red
    setTextColor(archive_, ThemeColors::systemRed());
    auto* header = new DashboardHeader({ brand, counts_ }, { addNext_, refresh_, lint_, archive_ });
    header->setObjectName(QStringLiteral("secondBrainHeader"));
    page->addWidget(header);
    auto* divider = new QFrame;
    divider->setObjectName(QStringLiteral("secondBrainDivider"));
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    setTextColor(divider, secondaryTextColor());
    page->addWidget(divider);

    // the scrolled column: the graph block, then the hubs
    auto* scroll = scroll_ = new QScrollArea;
    scroll->setObjectName(QStringLiteral("secondBrainScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width, which is how the hub grid gets the width its column
    // count depends on.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the bar there at all times, a growing content can't narrow the viewport by bringing the
    // bar up, so added hub rows don't alter the column count.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("secondBrainContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(18, 18, 18, 18);

    auto* graphBlock = new QVBoxLayout;
    graphBlock->setSpacing(8);
    auto* graphHeader = new QHBoxLayout;
    graphHeader->addWidget(dashboardLabel(
        QStringLiteral("secondBrainGraphTitle"), QStringLiteral("Graph"), pageFont(13, QFont::DemiBold), true));
    graphHeader->addStretch(1);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    nodes_ = dashboardLabel(QStringLiteral("secondBrainNodes"), QStringLiteral("0 nodes"), mono, true);
    graphHeader->addWidget(nodes_);
    graphBlock->addLayout(graphHeader);
    graphView_->setMinimumHeight(graphMinimumHeight);
    graphBlock->addWidget(graphView_);
    column->addLayout(graphBlock);

    // the hubs straight in the column (spaced 8 among themselves), so that the column's size
    // follows the grid's rows as they change
    column->setSpacing(0);
    column->addSpacing(16);
    column->addWidget(dashboardLabel(
        QStringLiteral("secondBrainHubsTitle"), QStringLiteral("Hubs"), pageFont(13, QFont::DemiBold), true));
    column->addSpacing(8);
    column->addWidget(hubsEmpty_);
    hubGrid_->setObjectName(QStringLiteral("secondBrainHubGrid"));
    hubLayout_->setContentsMargins(0, 0, 0, 0);
    hubLayout_->setHorizontalSpacing(hubSpacing);
    hubLayout_->setVerticalSpacing(hubSpacing);
    // Watches the grid itself, as its width also depends on the column's margins and the scroll
    // bar and not just on this view's size.
    hubGrid_->installEventFilter(this);
    column->addWidget(hubGrid_);
    // Takes the spare height, so the cards are not stretched on a tall window.
    column->addStretch(1);
    scroll->setWidget(content);
    page->addWidget(scroll, 1);

    // The callbacks are looked up at the click, so they can be set or changed after construction.
    connect(addNext_, &QPushButton::clicked, this, [this] {
        if (onBuildNextBatch) {
            onBuildNextBatch();
        }
    });
    // The lambda drops the signal's checked flag and rebuilds without a continuation.
    connect(refresh_, &QPushButton::clicked, this, [this] { rebuildGraph(); });
    connect(lint_, &QPushButton::clicked, this, [this] {
        if (onLint) {
            onLint();
        }
    });
    connect(archive_, &QPushButton::clicked, this, [this] { setShowArchiveConfirmation(true); });
    connect(state_, &MeetingWindowState::isGeneratingMeetingWikiChanged, this, &SecondBrainDashboardView::updateHeader);
    connect(state_, &MeetingWindowState::generatedWikiFoldersChanged, this, &SecondBrainDashboardView::foldersChanged);

    // Build 0 passes applyGraph's guard only while pendingBuild_ is still 0, so this must come
    // before any rebuildGraph. It puts the zero counts, the empty-hubs text and the button states
    // in place before the first real graph arrives.
    applyGraph(0, {});
}

SecondBrainDashboardView::~SecondBrainDashboardView()
{
    // the boxes are the window's children: they must not outlive the view that answers them
    delete archiveConfirmation_;
    delete archiveAlert_;
}

QString SecondBrainDashboardView::countsText(const SecondBrainGraph& graph)
{
    return QString::number(graph.nodes.size()) + QStringLiteral(" pages · ") + QString::number(graph.edges.size())
        + QStringLiteral(" links");
}

// Sorts a copy, so the graph keeps its own node order. Most links come first, then titles
// ascending: B with 5 links, then A and C with 3 each. Nodes equal in both keep their graph order.
QList<SecondBrainGraph::Node> SecondBrainDashboardView::hubNodes(const SecondBrainGraph& graph)
{
    QList<SecondBrainGraph::Node> nodes = graph.nodes;
    std::stable_sort(nodes.begin(), nodes.end(), [](const SecondBrainGraph::Node& a, const SecondBrainGraph::Node& b) {
        if (a.degree != b.degree) {
            return a.degree > b.degree;
        }
        // QString's operator compares by character code, so uppercase sorts before lowercase:
        // "Zoo" comes before "apple".
        return a.title < b.title;
    });
    // mid() stops at the end of the list, so fewer than hubLimit nodes are simply all returned.
    return nodes.mid(0, hubLimit);
}

int SecondBrainDashboardView::hubColumns(int width)
{
    // n columns take n minimum widths and n - 1 gaps; one more gap on both sides makes it a plain
    // division. Were the minimum 200 and the gap 8, 616 px would give 624 / 208 = 3 columns and
    // 615 px would give 2. At least 1 is returned, because layOutHubs divides by the result and
    // the grid can be very narrow.
    return std::max(1, (width + hubSpacing) / (hubColumnMinimumWidth + hubSpacing));
}

QString SecondBrainDashboardView::archivedMessage(const QString& folder)
{
    return QStringLiteral("Archived 2vo Vorez to:\n") + folder
        + QStringLiteral("\n\nSource meetings and imports were not moved.");
}

// Returns at once; the answer comes through `done` when the dialog finishes, with nullopt for a
// cancelled dialog or an empty selection.
void SecondBrainDashboardView::chooseArchiveFolderWithDialog(
    QWidget* parent, std::function<void(std::optional<QString>)> done)
{
    // Parented to the whole window, which is what the window-modal dialog then blocks.
    auto* dialog = new QFileDialog(parent != nullptr ? parent->window() : nullptr);
    dialog->setObjectName(QStringLiteral("secondBrainArchiveFolderDialog"));
    // The message row below is added to the dialog's widget layout, which the platform's native
    // dialog would not show.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setWindowTitle(archivePanelTitle);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Archive Here"));
    // the explanation under the dialog's own rows
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
        auto* message = new QLabel(archivePanelMessage);
        message->setObjectName(QStringLiteral("secondBrainArchiveFolderMessage"));
        message->setWordWrap(true);
        // rowCount() is the first row past the existing ones, and the message spans every column.
        grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
    }
    // Shared, so that the connected lambda, whose captures are const, can still empty the function
    // it holds.
    auto reply = std::make_shared<std::function<void(std::optional<QString>)>>(std::move(done));
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, reply](int result) {
        const QStringList folders = dialog->selectedFiles();
        if (*reply) {
            // Moved out and cleared before the call, so `done` runs at most once even if finished
            // comes again or arrives while the answer is running.
            auto answer = std::move(*reply);
            *reply = nullptr;
            answer(result == QDialog::Accepted && !folders.isEmpty() ? std::optional<QString>(folders.first())
                                                                     : std::nullopt);
        }
    });
    dialog->open();
}

void SecondBrainDashboardView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, as when a minimized window is restored; they
    // don't reload. Each show made by the program does.
    if (event->spontaneous()) {
        return;
    }
    // From here on foldersChanged may rebuild. Before the first show it does nothing, as this
    // handler will load the folders anyway.
    appeared_ = true;
    rebuildGraph();
}

void SecondBrainDashboardView::foldersChanged()
{
    // a change made by this view's own reload is the one it is about to build from
    if (!appeared_ || reloadingFolders_ || state_->generatedWikiFolders() == seenFolders_) {
        return;
    }
    rebuildGraph();
}

// Starts a build and keeps `then` until a graph is applied. If a newer build overtakes this one,
// the continuation is not lost: it waits in afterBuild_ and runs with the newer graph.
void SecondBrainDashboardView::rebuildGraph(std::function<void()> then)
{
    // Loading can emit generatedWikiFoldersChanged before it returns. Without the flag
    // foldersChanged would call back into this method in the middle of the load.
    reloadingFolders_ = true;
    state_->loadGeneratedWikiFolders();
    reloadingFolders_ = false;
    seenFolders_ = state_->generatedWikiFolders();
    if (then) {
        afterBuild_.append(std::move(then));
    }
    // Each build gets the next number. With 4 and 5 both running, pendingBuild_ is 5, so
    // applyGraph drops 4 whether it lands before or after 5.
    const quint64 build = ++pendingBuild_;
    // Reading and parsing every page is disk work: the thread pool does it; the newest build wins.
    BackgroundWork::pool()->start([folders = seenFolders_, build, self = QPointer<SecondBrainDashboardView>(this)] {
        // Works on the captured copy of the folders and touches no member of the view. The guarded
        // pointer is only passed along here; the view itself is used in the posted function.
        SecondBrainGraph graph = SecondBrainGraph::build(folders);
        MainThread::post(
            self, [build, graph = std::move(graph)](SecondBrainDashboardView& view) { view.applyGraph(build, graph); });
    });
}

void SecondBrainDashboardView::applyGraph(quint64 build, const SecondBrainGraph& graph)
{
    // An overtaken build leaves everything as it is, the waiting continuations included.
    if (build != pendingBuild_) {
        return;
    }
    shownBuild_ = build;
    graph_ = graph;
    counts_->setText(countsText(graph_));
    counts_->setAccessibleName(counts_->text());
    nodes_->setText(QString::number(graph_.nodes.size()) + QStringLiteral(" nodes"));
    nodes_->setAccessibleName(nodes_->text());
    // Both lambdas look up their callback when a node is opened, so the graph need not be set
    // again when a callback changes.
    graphView_->setGraph(
        graph_,
        [this](const QString& url) {
            if (onOpenPage) {
                onOpenPage(url);
            }
        },
        [this](const QString& url) {
            if (onOpenPageInNewTab) {
                onOpenPageInNewTab(url);
            }
        });
    // graph_ must be assigned by now: the hubs are picked from it, and updateHeader looks at it to
    // decide whether archiving is possible.
    rebuildHubs();
    updateHeader();
    // The list is emptied before any continuation runs. One that calls rebuildGraph then appends
    // to a fresh list and not to the one being looped over.
    const auto continuations = std::exchange(afterBuild_, {});
    for (const auto& then : continuations) {
        then();
    }
}

// Runs when generation starts or stops and after each applied graph, because the archive button
// depends on both. The changed button text also changes its size, which may make the header refit.
void SecondBrainDashboardView::updateHeader()
{
    const bool generating = state_->isGeneratingMeetingWiki();
    addNext_->setText(generating ? QStringLiteral("Adding...") : QStringLiteral("Add next 50"));
    addNext_->setAccessibleName(addNext_->text());
    addNext_->setEnabled(!generating);
    // No archiving while a batch is running or when the graph has no pages.
    archive_->setEnabled(!generating && !graph_.nodes.isEmpty());
}

// Replaces all cards, even for an unchanged graph, and then lays them out.
void SecondBrainDashboardView::rebuildHubs()
{
    for (QAbstractButton* card : std::as_const(hubCards_)) {
        hubLayout_->removeWidget(card);
        // Hidden at once but deleted later: a rebuild reached from a card's own click handler must
        // not destroy the card whose signal is still being delivered.
        card->hide();
        card->deleteLater();
    }
    hubCards_.clear();
    const QList<SecondBrainGraph::Node> hubs = hubNodes(graph_);
    for (const auto& node : hubs) {
        QAbstractButton* card = makeHubCard(node);
        // The handler keeps its own copy of the URL, as `hubs` is gone when this method returns.
        connect(card, &QAbstractButton::clicked, this, [this, url = node.url] {
            if (onOpenPageInNewTab) {
                onOpenPageInNewTab(url);
            }
        });
        hubCards_.append(card);
    }
    hubsEmpty_->setVisible(hubs.isEmpty());
    hubGrid_->setVisible(!hubs.isEmpty());
    // hubColumns never returns 0, so this gets layOutHubs past its early return. Without it, new
    // cards at an unchanged width would not be placed.
    hubColumnCount_ = 0;
    layOutHubs();
}

// Fills the grid row by row in hub order. With 3 columns, card 5 goes to row 5 / 3 = 1 and column
// 5 % 3 = 2, both counted from 0.
void SecondBrainDashboardView::layOutHubs()
{
    const int columns = hubColumns(hubGrid_->width());
    // The same column count means the same cells, so a resize within one count costs nothing more.
    if (columns == hubColumnCount_) {
        return;
    }
    hubColumnCount_ = columns;
    for (QAbstractButton* card : std::as_const(hubCards_)) {
        hubLayout_->removeWidget(card);
    }
    // A grid layout keeps its columns and their stretch when they empty. Going from 4 columns to
    // 3, the old fourth would go on taking a share of the width unless its stretch is cleared.
    for (int column = 0; column < hubLayout_->columnCount(); ++column) {
        hubLayout_->setColumnStretch(column, 0);
    }
    for (int i = 0; i < hubCards_.size(); ++i) {
        hubLayout_->addWidget(hubCards_.at(i), i / columns, i % columns);
        hubCards_.at(i)->show();
    }
    // Equal stretch shares the width evenly among the columns in use, also when the last row is
    // not full.
    for (int column = 0; column < columns; ++column) {
        hubLayout_->setColumnStretch(column, 1);
    }
    // the scroll area sizes the column only when asked: it must see the new rows
    hubGrid_->updateGeometry();
    QCoreApplication::postEvent(scroll_, new QEvent(QEvent::LayoutRequest));
}

bool SecondBrainDashboardView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == hubGrid_ && event->type() == QEvent::Resize) {
        // Not inside the resize: the outer layout that resized the grid would keep the size hint
        // it had before the new rows.
        QMetaObject::invokeMethod(this, &SecondBrainDashboardView::layOutHubs, Qt::QueuedConnection);
    }
    // The event is only observed: the base class's answer goes back, so the grid still handles its
    // resize.
    return QWidget::eventFilter(watched, event);
}

// Opens or closes the confirmation. At most one is open: asking again while it is up changes
// nothing.
void SecondBrainDashboardView::setShowArchiveConfirmation(bool shown)
{
    if (!shown) {
        if (archiveConfirmation_) {
            archiveConfirmation_->close();
        }
        return;
    }
    if (archiveConfirmation_) {
        return;
    }
    auto* box = new QMessageBox(
        QMessageBox::Warning, archiveConfirmationTitle, archiveConfirmationTitle, QMessageBox::NoButton, window());
    box->setObjectName(QStringLiteral("secondBrainArchiveConfirmation"));
    box->setInformativeText(archiveConfirmationMessage);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* choose = box->addButton(QStringLiteral("Choose Archive Location..."), QMessageBox::DestructiveRole);
    choose->setObjectName(QStringLiteral("secondBrainArchiveChoose"));
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("secondBrainArchiveCancel"));
    // Cancel answers both Return and Escape, so a stray key press can't start the archive.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::buttonClicked, this, [this, choose](QAbstractButton* button) {
        if (button == choose) {
            // after the box has gone: the chooser is modal on the same window
            QMetaObject::invokeMethod(
                this, &SecondBrainDashboardView::chooseArchiveLocationAndArchive, Qt::QueuedConnection);
        }
    });
    // Nothing here resets this member when the box deletes itself on closing. It has to be a
    // pointer that clears itself, or the check above would block the next confirmation;
    // archiveAlert_ relies on the same.
    archiveConfirmation_ = box;
    box->open();
}

void SecondBrainDashboardView::chooseArchiveLocationAndArchive()
{
    if (!chooseArchiveFolder) {
        return;
    }
    // The answer can come long after this call, when the view may be gone, hence the guarded
    // pointer in place of a plain `this`.
    chooseArchiveFolder(this, [self = QPointer<SecondBrainDashboardView>(this)](std::optional<QString> folder) {
        // A cancelled chooser and an empty path both end the chain silently, with nothing moved
        // and no alert.
        if (!self || !folder || folder->isEmpty()) {
            return;
        }
        auto archived = self->state_->archiveSecondBrain(*folder);
        // On failure the error text is shown straight away; onArchive is not called and the graph
        // is not rebuilt.
        if (!archived) {
            self->setArchiveAlertMessage(archived.error().text());
            return;
        }
        if (self->onArchive) {
            self->onArchive();
        }
        // Checked again because onArchive runs outside code that may delete this view.
        if (!self) {
            return;
        }
        // The success message waits for the rebuilt graph, so the counts and hubs behind the box
        // are already the ones after the archive. The text is captured by value, as `archived` is
        // gone by then.
        self->rebuildGraph([self, message = archivedMessage(*archived)] {
            if (self) {
                self->setArchiveAlertMessage(message);
            }
        });
    });
}

// Keeps the message and the box in step: a text opens the box, nullopt closes it.
void SecondBrainDashboardView::setArchiveAlertMessage(const std::optional<QString>& message)
{
    archiveAlertMessage_ = message;
    if (!message) {
        if (archiveAlert_) {
            archiveAlert_->close();
        }
        return;
    }
    // A second message replaces the text of the open box, so alerts don't pile up.
    if (archiveAlert_) {
        archiveAlert_->setInformativeText(*message);
        return;
    }
    auto* box = new QMessageBox(
        QMessageBox::Information, archiveAlertTitle, archiveAlertTitle, QMessageBox::NoButton, window());
    box->setObjectName(QStringLiteral("secondBrainArchiveAlert"));
    box->setInformativeText(*message);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* ok = box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    ok->setObjectName(QStringLiteral("secondBrainArchiveAlertOK"));
    box->setEscapeButton(ok);
    // finished is emitted however the box is dismissed, by button, Escape or close(), so the
    // stored message is cleared in each case.
    connect(box, &QMessageBox::finished, this, [this] { archiveAlertMessage_ = std::nullopt; });
    archiveAlert_ = box;
    box->open();
}
