/*
 * Builds the library sidebar and keeps its rows in step with the window's state. The state's
 * signals queue a rebuild, which gathers history, index items, proposals and open tabs into one
 * input, has it turned into rows and hands them to the list's model. The list answers with row
 * numbers, which are looked up in the model to open a tab, fold a folder or show a menu. Search
 * text and folded folders live in the view state here, so changing them rebuilds at once.
 * Searching needs a memo over the notes, made on a background pool; a rebuild with search text
 * waits while the memo for the present listing is on its way.
 */
#include "UI/MainWindow/MeetingSidebarView.h"

#include "App/AppTheme.h"
#include "App/MainWindow/MeetingWindowState.h"
#include "Indexing/WikiKindStore.h"
#include "MainWindow/MeetingSidebarListModel.h"
#include "Meeting/MeetingSession.h"
#include "Meeting/MeetingTranscriptSettings.h"
#include "Platform/DesktopPlatform.h"
#include "Platform/WorkspaceService.h"
#include "Support/BackgroundWork.h"
#include "Support/MainThread.h"
#include "Support/UserDefaults.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/MainWindow/MeetingSidebarList.h"
#include "UI/ThemeColors.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// Nothing is cached, so a paint after a change of theme already uses the new one. Without a stored
// setting the id is "current".
AppTheme sidebarTheme()
{
    return AppTheme::resolve(
        UserDefaults::standard()->string(QStringLiteral("appTheme")).value_or(QStringLiteral("current")));
}

// The search field's backdrop: the theme's text background at 0.5 ("current") or 0.9, with
// corners of radius 6 (square under "windows95").
class SidebarSearchBackdrop : public QWidget {
public:
    SidebarSearchBackdrop() { setObjectName(QStringLiteral("searchBackdrop")); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const AppTheme theme = sidebarTheme();
        QColor fill = ThemeColors::color(theme.textBackground());
        // The factor scales the alpha the theme's colour already has: 0.8 becomes 0.4 under
        // "current" and 0.72 elsewhere.
        fill.setAlphaF(fill.alphaF() * (theme.id == AppThemeID::current ? 0.5f : 0.9f));
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        const qreal radius = theme.id == AppThemeID::windows95 ? 0 : 6;
        shape.addRoundedRect(QRectF(rect()), radius, radius);
        painter.fillPath(shape, fill);
    }
};

QFont sidebarViewFont(int pixels, QFont::Weight weight = QFont::Normal)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// The button is made without a parent; the layout it is added to gives it one. The symbol is asked
// for at twice the icon size, so that it stays sharp on a scaled display, and its tint comes from
// the application's palette or the theme, as no widget is at hand yet.
QToolButton* sidebarIconButton(const QString& objectName, const QString& symbol, const QString& label, int iconSize)
{
    auto* button = new QToolButton;
    button->setObjectName(objectName);
    button->setAccessibleName(label);
    button->setToolTip(label);
    button->setAutoRaise(true);
    button->setCursor(Qt::ArrowCursor);
    button->setIcon(QIcon(SymbolIcon::tinted(symbol, MeetingSidebarView::textColors(nullptr).secondary, iconSize * 2)));
    button->setIconSize(QSize(iconSize, iconSize));
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 2px; }"));
    return button;
}

// Starting and draining count as running too, so a session is covered before and after its active
// time. A null session does not run.
bool sidebarSessionRuns(const std::shared_ptr<MeetingSession>& session)
{
    return session && (session->isActive() || session->isStarting() || session->isDraining());
}

} // namespace

// The widget matters only under the "current" theme, where its palette gives the primary colour
// (the application's palette if it is null). The other themes take plain black or white. Secondary
// and tertiary are that same colour at a lower alpha, so they depend on what they are drawn over.
MeetingSidebarView::TextColors MeetingSidebarView::textColors(const QWidget* widget)
{
    const AppTheme theme = sidebarTheme();
    QColor primary;
    if (theme.id == AppThemeID::current) {
        primary = (widget != nullptr ? widget->palette() : QApplication::palette()).color(QPalette::WindowText);
    } else {
        primary = theme.usesDarkText() ? QColor(Qt::black) : QColor(Qt::white);
    }
    QColor secondary = primary;
    secondary.setAlphaF(0.6f);
    QColor tertiary = primary;
    tertiary.setAlphaF(0.4f);
    const QColor background = ThemeColors::color(theme.controlBackground());
    // the headings' faint text, in a shade that still reads (4.5:1, with a margin for its 8-bit
    // shade) where the faintness would not
    tertiary = ThemeColors::readableOver(tertiary, { background }, 4.6);
    return { primary, secondary, tertiary, ThemeColors::readableOn(ThemeColors::color(theme.accent()), background),
        ThemeColors::readableOn(ThemeColors::systemOrange(), background) };
}

// `list_` is built from `*model_`, so `model_` must stay declared before it in the class. The
// handlers use `state_` without a check, so the state must outlive this view.
MeetingSidebarView::MeetingSidebarView(MeetingWindowState& state, QWidget* parent)
    : QWidget(parent)
    , state_(&state)
    , title_(new QLabel(QStringLiteral("Library")))
    , folderButton_(sidebarIconButton(
          QStringLiteral("libraryFolderButton"), QStringLiteral("folder"), QStringLiteral("Show in File Manager"), 12))
    , searchBox_(new SidebarSearchBackdrop)
    , searchField_(new QLineEdit)
    , clearButton_(sidebarIconButton(
          QStringLiteral("clearSearchButton"), QStringLiteral("xmark.circle.fill"), QStringLiteral("Clear search"), 10))
    , model_(new MeetingSidebarListModel(this))
    , list_(new MeetingSidebarListView(*model_))
{
    setObjectName(QStringLiteral("MeetingSidebarView"));
    setAccessibleName(QStringLiteral("Library"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 12);
    header->setSpacing(8);
    title_->setObjectName(QStringLiteral("libraryTitle"));
    title_->setFont(sidebarViewFont(13, QFont::DemiBold));
    header->addWidget(title_);
    header->addStretch(1);
    header->addWidget(folderButton_);
    column->addLayout(header);

    auto* divider = new QFrame;
    divider->setObjectName(QStringLiteral("libraryDivider"));
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    auto* dividerRow = new QHBoxLayout;
    dividerRow->setContentsMargins(12, 0, 12, 4);
    dividerRow->addWidget(divider);
    column->addLayout(dividerRow);

    auto* searchRow = new QHBoxLayout(searchBox_);
    searchRow->setContentsMargins(16, 6, 16, 6);
    searchRow->setSpacing(4);
    auto* magnifier = new QLabel;
    magnifier->setObjectName(QStringLiteral("searchIcon"));
    magnifier->setPixmap(SymbolIcon::tinted(QStringLiteral("magnifyingglass"), textColors(nullptr).secondary, 10));
    searchField_->setObjectName(QStringLiteral("searchField"));
    searchField_->setAccessibleName(QStringLiteral("Search library"));
    searchField_->setPlaceholderText(QStringLiteral("Search library"));
    searchField_->setFrame(false);
    searchField_->setFont(sidebarViewFont(11));
    searchField_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    searchRow->addWidget(magnifier);
    searchRow->addWidget(searchField_, 1);
    searchRow->addWidget(clearButton_);
    // The field starts empty; setSearchText shows the button once there is text.
    clearButton_->hide();
    auto* searchOuter = new QHBoxLayout;
    searchOuter->setContentsMargins(12, 0, 12, 4);
    searchOuter->addWidget(searchBox_);
    column->addLayout(searchOuter);

    column->addWidget(list_, 1);

    connect(folderButton_, &QToolButton::clicked, this, [this] { openMeetingsFolder(); });
    connect(searchField_, &QLineEdit::textChanged, this, [this](const QString& text) { setSearchText(text); });
    // Clearing the field emits textChanged, so the button takes the same path as typing:
    // setSearchText empties the search text, hides the button and rebuilds.
    connect(clearButton_, &QToolButton::clicked, this, [this] { searchField_->clear(); });
    list_->onActivate = [this](int row) { activate(row); };
    list_->onFolderButton = [this](int row) { openTopLevelFolder(model_->row(row).key); };
    list_->onContextMenu = [this](int row, const QPoint& position) { showContextMenu(row, position); };

    const auto refresh = [this] { scheduleRebuild(); };
    connect(&state, &MeetingWindowState::historyGroupsChanged, this, refresh);
    // The refresh connected above only queues its rebuild, so this marks the new listing's memo as
    // coming before that rebuild asks noteSearchIsArriving.
    connect(&state, &MeetingWindowState::historyGroupsChanged, this, [this] { prepareNoteSearch(); });
    connect(&state, &MeetingWindowState::generatedWikiFoldersChanged, this, refresh);
    connect(&state, &MeetingWindowState::indexItemsChanged, this, [this] {
        // The rows are made from the copy in `kinds_`, so it has to be read again before the
        // rebuild.
        readKinds();
        scheduleRebuild();
    });
    connect(&state, &MeetingWindowState::wikiProposalsChanged, this, refresh);
    connect(&state, &MeetingWindowState::tabsChanged, this, [this] {
        // Tabs may have come or gone, so the connections to the single tabs are made anew as well.
        followTabs();
        scheduleRebuild();
    });
    connect(&state, &MeetingWindowState::indexTabsChanged, this, [this] {
        followTabs();
        scheduleRebuild();
    });
    // the window removes the sidebar when it hides it: the next one starts afresh
    connect(&state, &MeetingWindowState::showSidebarChanged, this, [this] {
        if (!state_->showSidebar()) {
            viewState_ = MeetingSidebarViewState();
            // With its signals blocked, the field's clear() does not reach setSearchText. The
            // button is therefore hidden by hand, and the rows are rebuilt once, below, from the
            // fresh view state.
            const QSignalBlocker quiet(searchField_);
            searchField_->clear();
            clearButton_->hide();
            rebuild();
        }
    });
    // The first rebuild reads `kinds_`, so the kinds come first. It has no search text and so need
    // not wait for the memo, which is started last.
    readKinds();
    followTabs();
    rebuild();
    prepareNoteSearch();
}

MeetingSidebarView::~MeetingSidebarView() = default;

void MeetingSidebarView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor background = ThemeColors::color(sidebarTheme().controlBackground());
    painter.fillRect(rect(), background);
    // the title in the secondary colour as it shows on the sidebar, kept readable (4.5:1)
    const QColor secondary = textColors(this).secondary;
    // Mixes the translucent colour with the background by hand, since readableOn is to judge the
    // colour as it is seen: black at alpha 0.6 over white gives 0 * 0.6 + 1 * 0.4, a grey of 0.4.
    const float a = secondary.alphaF();
    const QColor shown = QColor::fromRgbF(secondary.redF() * a + background.redF() * (1 - a),
        secondary.greenF() * a + background.greenF() * (1 - a), secondary.blueF() * a + background.blueF() * (1 - a));
    QPalette palette = title_->palette();
    palette.setColor(QPalette::WindowText, ThemeColors::readableOn(shown, background));
    // Setting a palette asks for another repaint, so doing it on every paint could keep the
    // sidebar painting without end. It is set only when the colour has changed.
    if (title_->palette() != palette) {
        title_->setPalette(palette);
    }
}

void MeetingSidebarView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // the lists afresh, read on the state's worker (a window over a large archive shows at once)
    state_->loadSidebarLists();
}

// Only refills the copy of the kinds; the caller sees to the rebuild.
void MeetingSidebarView::readKinds()
{
    kinds_.clear();
    for (const WikiKindSpec& kind : WikiKindStore::shared()->allKinds()) {
        kinds_.append({ IndexKind(kind.slug), kind.displayName, kind.iconSystemName });
    }
}

// Listens to each open tab for a change of its file or content, which alters the rows shown as
// open. The old connections go first: a tab that stayed open would otherwise be connected once
// more at every call. Call it whenever the set of tabs changes.
void MeetingSidebarView::followTabs()
{
    for (const QMetaObject::Connection& connection : std::as_const(tabConnections_)) {
        disconnect(connection);
    }
    tabConnections_.clear();
    for (const auto& tab : state_->tabs()) {
        tabConnections_ << connect(tab.get(), &OpenMeetingTab::fileURLChanged, this, [this] { scheduleRebuild(); });
    }
    for (const auto& tab : state_->indexTabs()) {
        tabConnections_ << connect(tab.get(), &OpenIndexTab::contentChanged, this, [this] { scheduleRebuild(); });
    }
}

// Gathers the changes of one turn of the event loop into one rebuild: three signals in a row start
// one timer, and the other two return at the flag. The timer is bound to this view and does not
// fire once the view is gone.
void MeetingSidebarView::scheduleRebuild()
{
    if (rebuildScheduled_) {
        return;
    }
    rebuildScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild, so that a change signalled during it can queue the next one.
        rebuildScheduled_ = false;
        rebuild();
    });
}

void MeetingSidebarView::rebuild()
{
    // The old rows stay up meanwhile; the memo's arrival in prepareNoteSearch runs the rebuild put
    // off here. An empty search never waits.
    if (!viewState_.searchText.isEmpty() && noteSearchIsArriving()) {
        rebuildAwaitsNoteSearch_ = true;
        return;
    }
    rebuildAwaitsNoteSearch_ = false;
    // The text the rows now shown were made for. While a rebuild waits for the memo, it lags
    // behind the view state's text.
    shownSearchText_ = viewState_.searchText;
    MeetingSidebarRows::Input input;
    input.historyGroups = state_->historyGroups();
    input.kinds = kinds_;
    input.indexItems = state_->indexItems();
    input.wikiProposals = state_->wikiProposals();
    input.generatedWikiFolders = state_->generatedWikiFolders();
    for (const auto& tab : state_->tabs()) {
        // A tab that has no file yet marks no row as open.
        if (tab->fileURL()) {
            input.openMeetingFiles.insert(*tab->fileURL());
        }
    }
    for (const auto& tab : state_->indexTabs()) {
        if (const auto* list = tab->content().as<NavTabContent::IndexListContent>()) {
            input.openIndexKinds.insert(list->kind.rawValue);
        } else if (const auto* page = tab->content().as<NavTabContent::GeneratedWikiPageContent>()) {
            input.openPageFiles.insert(page->page.url);
        }
    }
    // New rows can move the scroll position, so it is put back afterwards. The bar keeps the value
    // within its range: 900 becomes 400 where the maximum is 400.
    const int scrolled = list_->verticalScrollBar()->value();
    model_->setRows(MeetingSidebarRows::list(input, viewState_, &noteSearch_));
    list_->verticalScrollBar()->setValue(scrolled);
}

// Makes the search memo for the present listing away from the main thread. The listing is known by
// the address of its data: the copy taken here shares the state's buffer and keeps it alive during
// the job, so no other listing can have that address meanwhile, and a change by the state goes to
// a buffer of its own.
void MeetingSidebarView::prepareNoteSearch()
{
    const QList<MeetingHistory::Group> groups = state_->historyGroups();
    if (groups.isEmpty()) {
        return;
    }
    noteSearchComing_ = groups.constData();
    // The view may be destroyed before the job ends, so the job carries a guarded pointer instead
    // of `this`.
    QPointer<MeetingSidebarView> guard(this);
    BackgroundWork::pool()->start([groups, guard] {
        auto memo = std::make_shared<MeetingSidebarViewFilters::NoteSearchMemo>(
            MeetingSidebarViewFilters::noteSearchMemo(groups));
        MainThread::post(guard, [memo](MeetingSidebarView& view) {
            // Only the job last started takes the mark away. If listing B replaced A while A's job
            // ran, A's late result leaves B's mark standing.
            if (view.noteSearchComing_ == memo->groups.constData()) {
                view.noteSearchComing_ = nullptr;
            }
            // still the state's listing, and not one the searches made a memo of meanwhile
            const QList<MeetingHistory::Group>& now = view.state_->historyGroups();
            if (now.constData() == memo->groups.constData() && now.size() == memo->groups.size()
                && view.noteSearch_.groups.constData() != now.constData()) {
                view.noteSearch_ = std::move(*memo);
            }
            // This may be the result for an older listing. The rebuild then asks
            // noteSearchIsArriving again and goes on waiting for the newer one.
            if (view.rebuildAwaitsNoteSearch_) {
                view.rebuild();
            }
        });
    });
}

// True only if a job is under way for the very listing the state has now and the memo held does
// not cover it yet. If the listing has since become empty, for which no job starts, the addresses
// differ and the rebuild goes ahead instead of waiting.
bool MeetingSidebarView::noteSearchIsArriving() const
{
    const QList<MeetingHistory::Group>& now = state_->historyGroups();
    return noteSearchComing_ != nullptr && noteSearchComing_ == now.constData()
        && noteSearch_.groups.constData() != now.constData();
}

// The text is stored first because rebuild reads it from the view state. The rebuild runs
// directly, not through the timer, so the rows follow each keystroke.
void MeetingSidebarView::setSearchText(const QString& text)
{
    viewState_.searchText = text;
    clearButton_->setVisible(!text.isEmpty());
    rebuild();
}

// Cases that open something return and leave any change of the rows to the state's signals. Cases
// that fold or unfold a folder change only the view state, which signals nothing, so they break
// out to the rebuild at the end.
void MeetingSidebarView::activate(int index)
{
    // A copy, as the rebuild below replaces the model's rows.
    const MeetingSidebarRow row = model_->row(index);
    using Kind = MeetingSidebarRow::Kind;
    switch (row.kind) {
    case Kind::indexKind:
        state_->openIndexList(IndexKind(row.key));
        return;
    case Kind::suggestion:
        state_->setShowNewWikiSheet(true);
        return;
    case Kind::topLevel:
        // The wiki's row does two things with one click: it opens the wiki and also folds or
        // unfolds its section.
        if (row.key == MeetingSidebarRows::wikiID) {
            state_->openSecondBrain();
        }
        MeetingSidebarViewState::toggle(viewState_.expandedLibraryFolders, row.key);
        break;
    case Kind::wikiFolder:
        MeetingSidebarViewState::toggle(viewState_.expandedWikiFolders, row.key);
        break;
    case Kind::airtableBase:
        MeetingSidebarViewState::toggle(viewState_.expandedAirtableFolders, row.key);
        break;
    case Kind::wikiPage:
        state_->openGeneratedWikiPage(row.fileURL);
        return;
    case Kind::airtableTable:
    case Kind::meeting:
        state_->openFile(row.fileURL);
        return;
    // The remaining kinds have no action, though the list reports a click on them like any other.
    default:
        return;
    }
    rebuild();
}

// Serves both the row's folder button and its context menu. Any key other than the wiki's is taken
// as Airtable's.
void MeetingSidebarView::openTopLevelFolder(const QString& id)
{
    if (id == MeetingSidebarRows::wikiID) {
        if (WorkspaceService* desktop = workspace()) {
            desktop->openFolder(state_->generatedWikiRootForDisplay());
        }
    } else {
        openAirtableFolder();
    }
}

void MeetingSidebarView::showContextMenu(int index, const QPoint& globalPosition)
{
    const MeetingSidebarRow row = model_->row(index);
    using Kind = MeetingSidebarRow::Kind;
    // Only rows that stand for a top-level folder or a single file have something to show in the
    // file manager; for the others no menu appears.
    if (row.kind != Kind::topLevel && row.kind != Kind::wikiPage && row.kind != Kind::airtableTable
        && row.kind != Kind::meeting) {
        return;
    }
    // At most one menu stays open. Closing the earlier one also deletes it, through
    // WA_DeleteOnClose, so menus do not pile up as children of the view.
    if (contextMenu_) {
        contextMenu_->close();
    }
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("sidebarContextMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* show = menu->addAction(QStringLiteral("Show in File Manager"));
    if (row.kind == Kind::topLevel) {
        // The id, and the file below, are captured by value: the menu stays open while the event
        // loop runs, and a rebuild may have given the row number to another row by the time an
        // action is chosen.
        connect(show, &QAction::triggered, this, [this, id = row.key] { openTopLevelFolder(id); });
    } else {
        connect(show, &QAction::triggered, this, [this, file = row.fileURL] { revealInFinder(file); });
    }
    if (row.kind == Kind::meeting) {
        // Filled from the row as a fallback; if the history still lists the same id, the listed
        // entry with all its fields takes its place.
        MeetingHistoryEntry entry;
        entry.id = row.key;
        entry.name = row.title;
        entry.fileURL = row.fileURL;
        for (const auto& group : state_->historyGroups()) {
            for (const MeetingHistoryEntry& listed : group.entries) {
                if (listed.id == row.key) {
                    entry = listed;
                }
            }
        }
        menu->addSeparator();
        QAction* remove = menu->addAction(QStringLiteral("Delete"));
        remove->setObjectName(QStringLiteral("deleteAction"));
        // destructive: drawn in the desktop's red
        remove->setIcon(QIcon(SymbolIcon::tinted(QStringLiteral("trash"), ThemeColors::systemRed(), 16)));
        connect(remove, &QAction::triggered, this, [this, entry] { deleteEntry(entry); });
    }
    contextMenu_ = menu;
    // popup returns at once, so the menu lives on the heap and its actions run after this method
    // has ended.
    menu->popup(globalPosition);
}

// Moves a note to the trash in a fixed order: refuse if it is being recorded, close its tab, move
// the file, reload the history. A failure prints one line and ends the method before the reload.
void MeetingSidebarView::deleteEntry(const MeetingHistoryEntry& entry)
{
    // Both sides of the comparison below are cleaned, so that "/notes//a.md" and "/notes/a.md"
    // count as the same file.
    const QString file = QDir::cleanPath(entry.fileURL);
    const QString name = QFileInfo(file).fileName();
    std::shared_ptr<OpenMeetingTab> shown;
    for (const auto& tab : state_->tabs()) {
        if (!tab->fileURL() || QDir::cleanPath(*tab->fileURL()) != file) {
            continue;
        }
        // the recording's last save would write the note back after it went to the trash
        if (tab->isRecording() || sidebarSessionRuns(tab->session())) {
            printLine(QStringLiteral("Failed to delete ") + name + QStringLiteral(": the meeting is still recording"));
            return;
        }
        // Only remembered here: the remaining tabs may still hold a recording of this file, and
        // closing a tab inside the loop would change the list being walked.
        if (!shown) {
            shown = tab;
        }
    }
    if (shown) {
        state_->closeTab(shown->id());
    }
    WorkspaceService* desktop = workspace();
    if (desktop == nullptr) {
        printLine(
            QStringLiteral("Failed to delete ") + name + QStringLiteral(": the desktop's trash is not available"));
        return;
    }
    const auto moved = desktop->moveToTrash(file);
    if (!moved) {
        printLine(QStringLiteral("Failed to delete ") + name + QStringLiteral(": ") + moved.error());
        return;
    }
    // The row is not removed here; the sidebar follows the history the state reads anew.
    state_->loadHistory();
}

void MeetingSidebarView::revealInFinder(const QString& file)
{
    if (WorkspaceService* desktop = workspace()) {
        desktop->revealFile(file);
    }
}

// Opens the save directory from the settings, or the default one where none is stored.
void MeetingSidebarView::openMeetingsFolder()
{
    if (WorkspaceService* desktop = workspace()) {
        desktop->openFolder(
            MeetingTranscriptSettings::loadSaveDirectory().value_or(MeetingTranscriptSettings::defaultSaveDirectory()));
    }
}

// The Airtable folder lies directly under the save directory: "/home/me/Notes" leads to
// "/home/me/Notes/Airtable".
void MeetingSidebarView::openAirtableFolder()
{
    if (WorkspaceService* desktop = workspace()) {
        desktop->openFolder(
            MeetingTranscriptSettings::loadSaveDirectory().value_or(MeetingTranscriptSettings::defaultSaveDirectory())
            + QStringLiteral("/Airtable"));
    }
}

// A service set on this view goes before the desktop's own. The result can be null where the
// platform offers none, so callers check it before use. It stays owned by its holder.
WorkspaceService* MeetingSidebarView::workspace() const
{
    return workspace_ ? workspace_.get() : DesktopPlatform::services().workspace.get();
}

void MeetingSidebarView::printLine(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    // Output to a pipe or file is buffered in blocks, so without the flush the line could show up
    // much later.
    std::fflush(stdout);
}
