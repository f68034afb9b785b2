/*
 * Shows a generated wiki page as a scrolling column (header, error row, two callouts, markdown
 * body) and lets its name, type and blocks be edited. A GeneratedWikiPageViewState holds the page
 * and the edit in progress: input goes to it, and its changed signal runs refresh(), which copies
 * the state back into the widgets. Saves, renames, type changes and wikilinks leave through the
 * state's handlers to callbacks the owner sets. The body keeps two parallel lists, widgets and
 * keys, so that a refresh replaces just the stretch of blocks that differs.
 */
#include "UI/MainWindow/GeneratedWikiPageView.h"

#include "Platform/DesktopPlatform.h"
#include "Platform/WorkspaceService.h"
#include "UI/Components/NarrowRows.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/MainWindow/BlockKeyboardTextEditor.h"
#include "UI/MainWindow/GeneratedWikiPageViewParts.h"

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

using namespace pageviewparts;

namespace {
// Starts with a control character, which ordinary markdown text does not, so refreshBody() can
// tell the editor's key from a block's text by this prefix.
const QString editorKey = QStringLiteral("\u0001editor:");
}

namespace {

// The tint is drawn into the pixmap once, here, so a later palette change leaves the symbol as it
// is.
QLabel* pageSymbolLabel(const QString& symbol, int size, const QColor& tint)
{
    auto* label = new QLabel;
    label->setPixmap(SymbolIcon::tinted(symbol, tint, size));
    label->setFixedSize(size, size);
    return label;
}

// A tinted, rounded panel with a symbol and a title over a detail line.
struct PageCalloutParts {
    QWidget* panel;
    QLabel* title;
    QLabel* detail;
};

// Fills a panel the caller made, so the same layout serves a plain widget and a button. The object
// names of the labels are built from `name`: "sourceCallout" gives "sourceCalloutTitle" and
// "sourceCalloutDetail". An elided detail stays on one line, any other wraps.
PageCalloutParts pageCallout(
    QWidget* panel, const QString& symbol, const QColor& tint, const QString& name, bool elidedDetail)
{
    panel->setObjectName(name);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    row->addWidget(
        pageSymbolLabel(symbol, 16, QApplication::palette().color(QPalette::WindowText)), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new QLabel;
    title->setObjectName(name + QStringLiteral("Title"));
    title->setFont(pageFont(12, QFont::DemiBold));
    QLabel* detail = elidedDetail ? new MiddleElidedLabel : new QLabel;
    detail->setObjectName(name + QStringLiteral("Detail"));
    detail->setWordWrap(!elidedDetail);
    detail->setFont(pageFont(11));
    texts->addWidget(title);
    texts->addWidget(detail);
    // The two labels become children of the panel only here, so this must come before the
    // findChildren() loop below, or clicks on them would not pass through to the panel.
    row->addLayout(texts, 1);
    setPanelColor(panel, tint, 0.1, 6);
    // A click anywhere on the panel is the panel's.
    for (QWidget* child : panel->findChildren<QWidget*>()) {
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    return { panel, title, detail };
}

} // namespace

// Builds every widget that refresh() touches, and only then connects the state's signal. The state
// is a child of the view, so it is deleted with it.
GeneratedWikiPageView::GeneratedWikiPageView(GeneratedWikiPage page, QWidget* parent)
    : QWidget(parent)
    , state_(new GeneratedWikiPageViewState(std::move(page), this))
{
    setObjectName(QStringLiteral("GeneratedWikiPageView"));
    // Each handler looks up the view's own callback when it is called, so the owner can set or
    // replace callbacks after construction. With none set, a save reports success, and a rename or
    // type change hands back the page it was given.
    state_->onSave
        = [this](const GeneratedWikiPage& edited, const QString& body) -> std::expected<void, MeetingWindowStateError> {
        return onSave ? onSave(edited, body) : std::expected<void, MeetingWindowStateError>();
    };
    state_->onRename = [this](const GeneratedWikiPage& edited,
                           const QString& name) -> std::expected<GeneratedWikiPage, MeetingWindowStateError> {
        return onRename ? onRename(edited, name) : std::expected<GeneratedWikiPage, MeetingWindowStateError>(edited);
    };
    state_->onChangeType = [this](const GeneratedWikiPage& edited,
                               const QString& type) -> std::expected<GeneratedWikiPage, MeetingWindowStateError> {
        return onChangeType ? onChangeType(edited, type)
                            : std::expected<GeneratedWikiPage, MeetingWindowStateError>(edited);
    };
    state_->onOpenWikilink = [this](const QString& slug) {
        if (onOpenWikilink) {
            onOpenWikilink(slug);
        }
    };
    state_->onOpenWikilinkInNewTab = [this](const QString& slug) {
        if (onOpenWikilinkInNewTab) {
            onOpenWikilinkInNewTab(slug);
        }
    };

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea;
    scroll_->setObjectName(QStringLiteral("pageScrollArea"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll_);

    auto* canvas = new QWidget;
    canvas->setObjectName(QStringLiteral("pageCanvas"));
    auto* centring = new QHBoxLayout(canvas);
    centring->setContentsMargins(0, 0, 0, 0);
    auto* columnWidget = new QWidget;
    columnWidget->setObjectName(QStringLiteral("pageColumn"));
    // The column takes all the width up to this limit, and the stretches beside it share the rest
    // equally: a canvas 1000 wide leaves 140, so 70 on each side.
    columnWidget->setMaximumWidth(860);
    QSizePolicy columnPolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Wrapped text makes the column's height depend on its width, and the canvas layout asks for
    // that height only when the policy says so.
    columnPolicy.setHeightForWidth(true);
    columnWidget->setSizePolicy(columnPolicy);
    centring->addStretch(0);
    centring->addWidget(columnWidget, 1, Qt::AlignTop);
    centring->addStretch(0);
    auto* column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(readingmargins::maximum, 24, readingmargins::maximum, 24);
    column->setSpacing(16);
    // in a narrow view the side margins narrow with it
    readingmargins::follow(canvas, column);

    buildHeader(column);

    errorRow_ = new QWidget;
    errorRow_->setObjectName(QStringLiteral("pageErrorRow"));
    auto* errorLine = new QHBoxLayout(errorRow_);
    errorLine->setContentsMargins(10, 10, 10, 10);
    errorLine->setSpacing(8);
    const QColor red(Qt::red);
    errorLine->addWidget(pageSymbolLabel(QStringLiteral("exclamationmark.triangle"), 14, red), 0, Qt::AlignVCenter);
    errorText_ = new QLabel;
    errorText_->setObjectName(QStringLiteral("pageErrorText"));
    errorText_->setFont(pageFont(12));
    errorText_->setWordWrap(true);
    errorText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTextColor(errorText_, red);
    errorLine->addWidget(errorText_, 1, Qt::AlignVCenter);
    setPanelColor(errorRow_, red, 0.1, 6);
    column->addWidget(errorRow_);

    const auto history = pageCallout(new QWidget, QStringLiteral("clock.arrow.circlepath"), QColor(Qt::blue),
        QStringLiteral("editHistoryCallout"), false);
    historyCallout_ = history.panel;
    historyTitle_ = history.title;
    historyDetail_ = history.detail;
    column->addWidget(historyCallout_);

    auto* sourceButton = new PanelButton;
    const auto source = pageCallout(sourceButton, QStringLiteral("doc.text.magnifyingglass"), QColor(255, 149, 0),
        QStringLiteral("sourceCallout"), true);
    sourceCallout_ = source.panel;
    source.title->setText(QStringLiteral("Generated overview"));
    // The cast holds because pageCallout() was called with elidedDetail true, which makes the
    // detail a MiddleElidedLabel. Passing false there would break it.
    sourcePath_ = static_cast<MiddleElidedLabel*>(source.detail);
    connect(sourceButton, &QAbstractButton::clicked, this, [this] {
        // Read at the click, so it is the present page's path, and copied, so it stays valid if
        // the callback makes the state change its page.
        const auto path = state_->page().sourceMeetingPath;
        if (path && onOpenSourceMeeting) {
            onOpenSourceMeeting(*path);
        }
    });
    column->addWidget(sourceCallout_);

    auto* bodyWidget = new QWidget;
    bodyWidget->setObjectName(QStringLiteral("pageBody"));
    body_ = new QVBoxLayout(bodyWidget);
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(10);
    column->addWidget(bodyWidget);
    column->addStretch(1);
    scroll_->setWidget(canvas);

    // Connected before appear(), so that a change signalled from there already reaches the
    // widgets.
    connect(state_, &GeneratedWikiPageViewState::changed, this, &GeneratedWikiPageView::refresh);
    state_->appear();
}

// The order matters. The open editor is dismissed while the state is still connected, then the
// connection is cut, so that a change signalled by disappear() does not refresh a view that is
// going away. The view's members still exist here, so handlers the state calls find the owner's
// callbacks.
GeneratedWikiPageView::~GeneratedWikiPageView()
{
    if (editor_) {
        editor_->dismiss();
    }
    disconnect(state_, nullptr, this, nullptr);
    state_->disappear();
}

// Creates both forms of the title (the label with Rename, the field with its buttons) and both
// forms of the type (picker and label). refreshHeader() then shows one of each pair and fills in
// the texts.
void GeneratedWikiPageView::buildHeader(QVBoxLayout* column)
{
    // the save status and Revert beside the title block, or under it where the row is too narrow
    auto* header = new BesideOrUnderRow(16);
    header->setObjectName(QStringLiteral("pageHeader"));
    auto* left = new QVBoxLayout;
    left->setSpacing(6);

    titleLine_ = new QWidget;
    auto* titleRow = new QHBoxLayout(titleLine_);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(8);
    title_ = new QLabel;
    title_->setObjectName(QStringLiteral("pageTitle"));
    title_->setFont(pageFont(24, QFont::DemiBold));
    title_->setWordWrap(true);
    titleRow->addWidget(title_, 0, Qt::AlignVCenter);
    rename_ = new QPushButton(QStringLiteral("Rename"));
    rename_->setObjectName(QStringLiteral("renameButton"));
    rename_->setIcon(SymbolIcon::icon(QStringLiteral("pencil.line")));
    rename_->setFlat(true);
    rename_->setFont(pageFont(12, QFont::Medium));
    rename_->setToolTip(QStringLiteral("Rename this 2vo Vorez entity and keep the old name as an alias"));
    connect(rename_, &QPushButton::clicked, this, [this] { state_->beginRename(); });
    titleRow->addWidget(rename_, 0, Qt::AlignVCenter);
    titleRow->addStretch(1);
    left->addWidget(titleLine_);

    renameLine_ = new QWidget;
    auto* renameRow = new QHBoxLayout(renameLine_);
    renameRow->setContentsMargins(0, 0, 0, 0);
    renameRow->setSpacing(8);
    renameField_ = new QLineEdit;
    renameField_->setObjectName(QStringLiteral("renameField"));
    renameField_->setAccessibleName(QStringLiteral("Page name"));
    renameField_->setPlaceholderText(QStringLiteral("Page name"));
    renameField_->setFont(pageFont(24, QFont::DemiBold));
    renameField_->setFrame(false);
    QColor fieldBackground = QApplication::palette().color(QPalette::Base);
    fieldBackground.setAlphaF(0.35f);
    // HexArgb keeps the alpha, which the plain colour name would drop: a white base at 0.35 is
    // written as #59ffffff.
    renameField_->setStyleSheet(
        QStringLiteral("QLineEdit#renameField { padding: 3px 8px; border-radius: 6px; background: %1; }")
            .arg(fieldBackground.name(QColor::HexArgb)));
    // textEdited comes from the user's typing and not from setText(), so the draft that
    // refreshHeader() writes into the field is not sent back to the state.
    connect(renameField_, &QLineEdit::textEdited, this, [this](const QString& text) { state_->setRenameDraft(text); });
    renameRow->addWidget(renameField_, 1, Qt::AlignVCenter);
    saveName_ = new QPushButton(QStringLiteral("Save name"));
    saveName_->setObjectName(QStringLiteral("saveNameButton"));
    saveName_->setDefault(true);
    connect(saveName_, &QPushButton::clicked, this, [this] { state_->saveName(); });
    renameRow->addWidget(saveName_, 0, Qt::AlignVCenter);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("cancelRenameButton"));
    connect(cancel, &QPushButton::clicked, this, [this] { state_->cancelRename(); });
    renameRow->addWidget(cancel, 0, Qt::AlignVCenter);
    left->addWidget(renameLine_);

    auto* details = new QHBoxLayout;
    details->setSpacing(12);
    typePicker_ = new QComboBox;
    typePicker_->setObjectName(QStringLiteral("entityTypePicker"));
    typePicker_->setAccessibleName(QStringLiteral("Entity type"));
    typePicker_->setFixedWidth(118);
    typePicker_->setFont(pageFont(11));
    // Each entry carries the page's stored type as its data beside the label shown.
    // refreshHeader() finds the entry by that data, and a choice passes it on to changeType().
    typePicker_->addItem(QStringLiteral("Person"), QStringLiteral("person"));
    typePicker_->addItem(QStringLiteral("Company"), QStringLiteral("company"));
    typePicker_->addItem(QStringLiteral("Concept"), QStringLiteral("concept"));
    // activated is sent for a user's choice only, also when the entry already shown is chosen
    // again, so setting the index from code does not change the type.
    connect(typePicker_, &QComboBox::activated, this, [this](int index) {
        state_->changeType(typePicker_->itemData(index).toString());
        // The picker always shows the page's type: a failed change puts it back.
        refreshHeader();
    });
    details->addWidget(typePicker_, 0, Qt::AlignVCenter);
    const GeneratedWikiPage& page = state_->page();
    typeLabel_ = new QWidget;
    typeLabel_->setObjectName(QStringLiteral("pageTypeLabel"));
    auto* typeRow = new QHBoxLayout(typeLabel_);
    typeRow->setContentsMargins(0, 0, 0, 0);
    typeRow->setSpacing(4);
    const QColor secondary = secondaryTextColor();
    typeRow->addWidget(pageSymbolLabel(GeneratedWikiPageViewState::typeSymbol(page.type), 11, secondary));
    auto* typeText = new QLabel(GeneratedWikiPageViewState::typeLabel(page.type));
    typeText->setObjectName(QStringLiteral("pageTypeText"));
    typeText->setFont(pageFont(11));
    setTextColor(typeText, secondary);
    typeRow->addWidget(typeText);
    details->addWidget(typeLabel_, 0, Qt::AlignVCenter);
    pageID_ = new QLabel;
    pageID_->setObjectName(QStringLiteral("pageIDLabel"));
    pageID_->setFont(pageFont(11));
    setTextColor(pageID_, secondary);
    details->addWidget(pageID_, 0, Qt::AlignVCenter);
    path_ = new MiddleElidedLabel;
    path_->setObjectName(QStringLiteral("pagePathLabel"));
    path_->setFont(pageFont(11));
    setTextColor(path_, secondary);
    details->addWidget(path_, 1, Qt::AlignVCenter);
    left->addLayout(details);

    auto* right = new QHBoxLayout;
    right->setSpacing(8);
    saveStatus_ = new QLabel;
    saveStatus_->setObjectName(QStringLiteral("saveStatusLabel"));
    saveStatus_->setFont(pageFont(11, QFont::Medium));
    right->addWidget(saveStatus_, 0, Qt::AlignVCenter);
    revert_ = new QPushButton(QStringLiteral("Revert"));
    revert_->setObjectName(QStringLiteral("revertButton"));
    connect(revert_, &QPushButton::clicked, this, [this] { state_->revert(); });
    right->addWidget(revert_, 0, Qt::AlignVCenter);
    header->setBlocks(left, right);
    column->addWidget(header);
}

// Runs for each change the state signals. A call that arrives during a pass only leaves a note and
// returns, so refreshBody() is never entered while it is still working on the block lists.
void GeneratedWikiPageView::refresh()
{
    // A refresh can set off another (an editor closing commits); they run one after the other.
    if (refreshing_) {
        refreshAgain_ = true;
        return;
    }
    refreshing_ = true;
    do {
        // Cleared before the pass, so a change during any of the three steps is caught. If
        // refreshBody() dismisses an editor and that changes the state, the nested call sets the
        // flag again, this pass ends with the blocks it had read, and the next one reads the new
        // ones.
        refreshAgain_ = false;
        refreshHeader();
        refreshCallouts();
        refreshBody();
    } while (refreshAgain_);
    refreshing_ = false;
}

// Copies the state into the header and writes nothing back. The type picker's handler also calls
// it directly, outside the guard in refresh(), which works because it does not touch the block
// lists.
void GeneratedWikiPageView::refreshHeader()
{
    const GeneratedWikiPage& page = state_->page();
    const bool renaming = state_->isRenaming();
    titleLine_->setVisible(!renaming);
    renameLine_->setVisible(renaming);
    title_->setText(page.title);
    rename_->setVisible(state_->canRename());
    // Setting the text moves the cursor to the end and clears the undo history, so it is left
    // alone while it already matches, as it does when the user's own typing caused the refresh.
    if (renameField_->text() != state_->renameDraft()) {
        renameField_->setText(state_->renameDraft());
    }
    saveName_->setEnabled(state_->canSaveName());

    const bool picker = state_->canChangeType();
    typePicker_->setVisible(picker);
    typeLabel_->setVisible(!picker);
    if (picker) {
        // Keeps the picker silent while its index is set from the state. A type that is not among
        // the entries gives -1, which leaves the picker with nothing selected.
        const QSignalBlocker quiet(typePicker_);
        typePicker_->setCurrentIndex(typePicker_->findData(page.type));
    } else {
        // Found by the object name given in buildHeader(). The result is used without a check, so
        // the two names must stay the same.
        typeLabel_->findChild<QLabel*>(QStringLiteral("pageTypeText"))
            ->setText(GeneratedWikiPageViewState::typeLabel(page.type));
    }
    pageID_->setVisible(page.pageID.has_value());
    pageID_->setText(page.pageID.value_or(QString()));
    path_->setText(page.url);
    path_->setToolTip(page.url);

    saveStatus_->setText(state_->saveStatus());
    setTextColor(saveStatus_, state_->isSaving() ? QColor(255, 149, 0) : secondaryTextColor());
    revert_->setVisible(state_->hasUnsavedChanges());

    errorRow_->setVisible(state_->errorMessage().has_value());
    errorText_->setText(state_->errorMessage().value_or(QString()));
}

// A callout without content is hidden. The history labels then keep their former text, which is
// set anew before they show again. A source path that is present but empty counts as none.
void GeneratedWikiPageView::refreshCallouts()
{
    const GeneratedWikiPage& page = state_->page();
    const auto history = GeneratedWikiPageViewState::editHistoryCallout(page);
    historyCallout_->setVisible(history.has_value());
    if (history) {
        historyTitle_->setText(history->title);
        historyDetail_->setText(history->detail);
    }
    const bool hasSource = page.sourceMeetingPath && !page.sourceMeetingPath->isEmpty();
    sourceCallout_->setVisible(hasSource);
    sourcePath_->setText(QStringLiteral("Source of truth: ") + page.sourceMeetingPath.value_or(QString()));
    // The button itself is given no text, as its title is a child label, so assistive tools get
    // the name from here.
    sourceCallout_->setAccessibleName(QStringLiteral("Generated overview"));
}

void GeneratedWikiPageView::refreshBody()
{
    // The body as blocks, each known by its text; the open editor by its place. Only what changed
    // between the first and the last differing block is made anew, so the widgets around an edit
    // (and one being clicked while an editor closes) stay as they are.
    QStringList keys;
    QList<EditableMarkdownBlock> blocks;
    const auto editing = state_->editingBlockIndex();
    qsizetype editorAt = -1;
    // While a block is edited the list is put together from the blocks before it, the text in the
    // editor and the blocks after it. The number of blocks before it is therefore the editor's
    // place in the list.
    if (editing) {
        blocks = state_->blocksBeforeEditedBlock();
        editorAt = blocks.size();
        blocks.append(EditableMarkdownBlock { *editing, state_->editingBlockText() });
        blocks.append(state_->blocksAfterEditedBlock());
    } else {
        blocks = state_->blocks();
    }
    keys.reserve(blocks.size());
    for (const EditableMarkdownBlock& block : std::as_const(blocks)) {
        // keys.size() is the index of the key being added. The editor's key holds its block index
        // and not its text, so typing leaves the key alone and the editor widget stays. With no
        // editor, editorAt is -1 and matches no index.
        keys.append(keys.size() == editorAt ? editorKey + QString::number(*editing) : block.raw);
    }
    // Counts the equal keys at the front. Opening B in A, B, C, D gives the keys A, editor, C, D:
    // the prefix is 1, the suffix 2, and only the widget at index 1 is replaced.
    qsizetype prefix = 0;
    const qsizetype shared = std::min(keys.size(), blockKeys_.size());
    while (prefix < shared && keys.at(prefix) == blockKeys_.at(prefix)) {
        ++prefix;
    }
    qsizetype suffix = 0;
    // The bound keeps prefix and suffix from counting the same block twice. Going from A, A to A,
    // the prefix takes the one shared key and the suffix stays 0, so the second widget goes.
    // Without the bound the suffix would be 1 and nothing would be removed.
    while (suffix < shared - prefix
        && keys.at(keys.size() - 1 - suffix) == blockKeys_.at(blockKeys_.size() - 1 - suffix)) {
        ++suffix;
    }
    for (qsizetype i = prefix; i < blockWidgets_.size() - suffix; ++i) {
        QWidget* widget = blockWidgets_.at(i);
        if (widget == nullptr) {
            continue;
        }
        // The editor is dismissed before its frame goes. What that changes in the state waits for
        // the next pass of refresh(), as this one goes on with the keys already worked out.
        if (auto* frame = qobject_cast<EditingBlock*>(widget)) {
            frame->editor()->dismiss();
        }
        // Hidden at once, because deleteLater() waits for the event loop. Deleting here could
        // destroy a widget whose own click or key handler led to this refresh.
        widget->hide();
        widget->deleteLater();
    }
    // Both lists lose the same range and gain at the same indexes below, so a key and its widget
    // always share an index.
    blockWidgets_.remove(prefix, blockWidgets_.size() - suffix - prefix);
    blockKeys_.remove(prefix, blockKeys_.size() - suffix - prefix);
    for (qsizetype i = prefix; i < keys.size() - suffix; ++i) {
        const EditableMarkdownBlock& block = blocks.at(i);
        QWidget* widget = keys.at(i).startsWith(editorKey) ? editingBlock(block) : readingBlock(block);
        blockWidgets_.insert(i, widget);
        blockKeys_.insert(i, keys.at(i));
        body_->insertWidget(int(i), widget);
    }
    // Taken afresh from the widget list, since the frame may be new or kept. A kept editor is not
    // rebuilt when the edited text changes, as its key does not hold the text, so updateView() is
    // called on every pass.
    editor_ = nullptr;
    editorAt_ = editorAt;
    if (editorAt >= 0) {
        if (auto* frame = qobject_cast<EditingBlock*>(blockWidgets_.at(editorAt).data())) {
            editor_ = frame->editor();
            editor_->updateView();
        }
    }
    updateBadges();
}

// Turns a widget into its index in state_->blocks(), or -1 if it is no longer in the list. The two
// can differ when an edit has been committed but the body not yet refreshed.
int GeneratedWikiPageView::positionOf(const QWidget* widget) const
{
    const qsizetype index = blockWidgets_.indexOf(const_cast<QWidget*>(widget));
    if (index < 0) {
        return -1;
    }
    if (editorAt_ < 0 || index <= editorAt_) {
        return int(index);
    }
    // After an open editor a block keeps its place counted from the end, however many blocks the
    // edited text turns into.
    return int(state_->blocks().size() - (blockWidgets_.size() - index));
}

void GeneratedWikiPageView::updateBadges()
{
    const auto saved = state_->recentlySavedBlockIndex();
    const bool editing = editorAt_ >= 0;
    for (qsizetype i = 0; i < blockWidgets_.size(); ++i) {
        if (auto* block = qobject_cast<ReadingBlock*>(blockWidgets_.at(i).data())) {
            // The saved index counts the state's blocks, which match the widgets one to one only
            // while no editor is open. During an edit no badge shows.
            block->setBadgeVisible(!editing && saved && i == *saved);
        }
    }
}

// Takes a position among the state's blocks, not a widget index. The editor's frame is skipped, so
// its position gives null, as does one out of range.
QWidget* GeneratedWikiPageView::blockWidget(int position) const
{
    for (const QPointer<QWidget>& widget : blockWidgets_) {
        if (qobject_cast<ReadingBlock*>(widget.data()) != nullptr && positionOf(widget) == position) {
            return widget;
        }
    }
    return nullptr;
}

QWidget* GeneratedWikiPageView::readingBlock(const EditableMarkdownBlock& block)
{
    auto* reading = new ReadingBlock(renderBlock(GeneratedWikiPageViewState::rendered(block)));
    // The widget is captured, not its position: a kept widget can move to another place when
    // blocks before it are added or removed.
    connect(reading, &ReadingBlock::clicked, this, [this, reading] { clickedBlock(reading); });
    return reading;
}

void GeneratedWikiPageView::clickedBlock(QWidget* block)
{
    // A click that belonged to a link must not open the editor as well. Clearing the flag here
    // makes it swallow one click only.
    if (state_->linkClickInProgress()) {
        state_->setLinkClickInProgress(false);
        return;
    }
    // Worked out at the click and checked against the present blocks, since the widget may have
    // left the list or the blocks may have changed since it was made.
    const int position = positionOf(block);
    const QList<EditableMarkdownBlock> blocks = state_->blocks();
    if (position < 0 || position >= blocks.size()) {
        return;
    }
    state_->startEditingBlock(position, blocks.at(position).raw);
}

// The callbacks hold a guarded pointer to the state and not the view, as the editor's widget can
// outlive the state while the view is torn down. The position is fixed for the editor's life:
// another index gives another key in refreshBody(), and so a new editor.
QWidget* GeneratedWikiPageView::editingBlock(const EditableMarkdownBlock& block)
{
    const int position = block.id;
    const QPointer<GeneratedWikiPageViewState> state(state_);
    BlockKeyboardTextEditor::Binding binding { [state] { return state ? state->editingBlockText() : QString(); },
        [state](const QString& text) {
            // Text is taken only while a block is being edited, so a late write from a closing
            // editor is dropped, and only if it differs, so an unchanged text does not count as an
            // edit.
            if (state && state->editingBlockIndex() && state->editingBlockText() != text) {
                state->setEditingBlockText(text);
            }
        } };
    auto* editor = new BlockKeyboardTextEditor(
        binding,
        [state, position] {
            if (state) {
                state->finishEditingBlock(position);
            }
        },
        [state] {
            if (state) {
                state->cancelEditingBlock();
            }
        });
    editor->setMinimumEditHeight(GeneratedWikiPageViewState::editHeight(block) - 20);
    return new EditingBlock(editor);
}

// The state gets the link first, with Ctrl asking for a new tab. Only a link it does not take goes
// to the desktop, and without a workspace service nothing opens.
void GeneratedWikiPageView::openLink(const QUrl& url)
{
    const bool newTab = QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier);
    if (!state_->openLink(url, newTab)) {
        if (const auto& workspace = DesktopPlatform::services().workspace) {
            workspace->openURL(url);
        }
    }
}

// The constructor has already called appear(), and a restored window brings another show event, so
// appear() must bear being called again with no disappear() between.
void GeneratedWikiPageView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    state_->appear();
}

void GeneratedWikiPageView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, as when the window is minimised. The page
    // then still counts as open, and its state is left running.
    if (!event->spontaneous()) {
        state_->disappear();
    }
}
