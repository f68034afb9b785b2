/*
 * Runs the quick-search palette, from reading what can be searched to acting on the chosen row.
 * Background reads deliver a haystack, first titles and then pages, and each arrival or keystroke
 * goes through recomputeResults, which fills results_ and the flat list flatItems_, then
 * renderResults, which lays out pooled rows, then renderSelection. The selection is an index into
 * flatItems_, and rows_ runs parallel to it, so both must be built in the same section order. A
 * generation number drops the results of outdated reads. Return or a click ends in a callback or
 * the item's own action, after which the sheet closes.
 */
#include "UI/CommandKSearchSheet/CommandKSearchSheet.h"

#include "App/AppSettings.h"
#include "App/AppTheme.h"
#include "App/MainWindow/MeetingWindowState.h"
#include "App/MainWindow/SidebarRefreshWorker.h"
#include "Support/BackgroundWork.h"
#include "Support/MainThread.h"
#include "Support/UserDefaults.h"
#include "UI/CommandKSearchSheet/CommandKResultRow.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/ThemeColors.h"

#include <QCursor>
#include <QEasingCurve>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <memory>

#include <malloc.h>

namespace {

QColor commandKSecondary(const QWidget* widget)
{
    return widget->palette().color(QPalette::PlaceholderText);
}

// A key cap: the quiet text on a faint chip of its own colour, the text kept readable (4.5:1,
// with a margin for its 8-bit shade) on the chip as it shows on `ground`.
QString keyHintStyle(const QColor& secondary, const QColor& ground, int horizontalInset)
{
    QColor background = secondary;
    background.setAlphaF(0.15f);
    const QColor text = ThemeColors::readableOver(secondary, { ThemeColors::over(background, ground) }, 4.6);
    // HexArgb keeps the chip's 15 % alpha; the plain colour name would drop it and paint a solid
    // chip.
    return QStringLiteral("color: %1; background: %2; border: none; border-radius: 3px; padding: 2px %3px;")
        .arg(text.name(QColor::HexArgb), background.name(QColor::HexArgb))
        .arg(horizontalInset);
}

void makeKeyHintFont(QWidget* widget)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(10);
    font.setWeight(QFont::Medium);
    widget->setFont(font);
}

QLabel* commandKKeyHint(const QString& objectName, const QString& text, const QColor& secondary, const QColor& ground)
{
    auto* hint = new QLabel(text);
    hint->setObjectName(objectName);
    hint->setAccessibleName(text);
    makeKeyHintFont(hint);
    hint->setStyleSheet(keyHintStyle(secondary, ground, 5));
    return hint;
}

} // namespace

// Builds the widgets and connects them; reading waits for the first show. Only a pointer to state
// is kept, so state must outlive the sheet. With onAttach set, the sheet hands the chosen entry to
// the caller instead of opening it, and offers no ask row.
CommandKSearchSheet::CommandKSearchSheet(
    MeetingWindowState& state, OnAttach onAttach, OnAskQuestion onAskQuestion, QWidget* parent)
    : QDialog(parent)
    , state_(&state)
    , onAttach_(std::move(onAttach))
    , onAskQuestion_(std::move(onAskQuestion))
    , field_(new QLineEdit)
    , clearButton_(new QToolButton)
    , escapeButton_(new QToolButton)
    , body_(new QStackedWidget)
    , emptyState_(new QWidget)
    , emptySymbol_(new QLabel)
    , emptyText_(new QLabel)
    , list_(new QScrollArea)
    , content_(new QWidget)
    , scroll_(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("CommandKSearchSheet"));
    setAccessibleName(QStringLiteral("Quick search"));
    // a palette over its window: no title bar, no buttons of the window manager
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // drawn over its window, it takes the window's colours (a skin's) as its own
    setAttribute(Qt::WA_WindowPropagation);
    setWindowTitle(QStringLiteral("Quick Search"));
    const QColor secondary = commandKSecondary(this);
    const QColor ground = palette().color(QPalette::Window);

    // the search row
    auto* glass = new QLabel;
    glass->setObjectName(QStringLiteral("commandKSearchSymbol"));
    glass->setPixmap(SymbolIcon::tinted(QStringLiteral("magnifyingglass"), secondary, 14));
    field_->setObjectName(QStringLiteral("commandKSearchField"));
    field_->setPlaceholderText(placeholder(isAttachMode()));
    field_->setAccessibleName(field_->placeholderText());
    field_->setFrame(false);
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    QFont fieldFont = field_->font();
    fieldFont.setPointSizeF(16);
    field_->setFont(fieldFont);
    clearButton_->setObjectName(QStringLiteral("commandKClearButton"));
    clearButton_->setAccessibleName(QStringLiteral("Clear"));
    clearButton_->setAutoRaise(true);
    // Without focus of their own, the clear and esc buttons leave the keyboard in the field when
    // clicked.
    clearButton_->setFocusPolicy(Qt::NoFocus);
    clearButton_->setIcon(QIcon(SymbolIcon::tinted(QStringLiteral("xmark.circle.fill"), secondary, 12)));
    clearButton_->setIconSize(QSize(12, 12));
    clearButton_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    clearButton_->hide();
    escapeButton_->setObjectName(QStringLiteral("commandKEscapeButton"));
    escapeButton_->setText(QStringLiteral("esc"));
    escapeButton_->setAccessibleName(QStringLiteral("esc"));
    escapeButton_->setFocusPolicy(Qt::NoFocus);
    // The Escape key arrives as a click of this button, so key and mouse close the sheet by the
    // same path.
    escapeButton_->setShortcut(QKeySequence(Qt::Key_Escape));
    makeKeyHintFont(escapeButton_);
    escapeButton_->setStyleSheet(
        QStringLiteral("QToolButton { ") + keyHintStyle(secondary, ground, 6) + QStringLiteral(" }"));

    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(16, 14, 16, 14);
    searchRow->setSpacing(10);
    searchRow->addWidget(glass, 0, Qt::AlignVCenter);
    searchRow->addWidget(field_, 1, Qt::AlignVCenter);
    searchRow->addWidget(clearButton_, 0, Qt::AlignVCenter);
    searchRow->addWidget(
        commandKKeyHint(QStringLiteral("commandKArrowsHint"), QStringLiteral("\u2191\u2193"), secondary, ground), 0,
        Qt::AlignVCenter);
    searchRow->addWidget(
        commandKKeyHint(QStringLiteral("commandKReturnHint"), QStringLiteral("\u23CE"), secondary, ground), 0,
        Qt::AlignVCenter);
    searchRow->addWidget(escapeButton_, 0, Qt::AlignVCenter);

    auto* divider = new QFrame;
    divider->setObjectName(QStringLiteral("commandKDivider"));
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: ") + palette().color(QPalette::Mid).name());

    // the empty state
    emptyState_->setObjectName(QStringLiteral("commandKEmptyState"));
    auto* emptyStack = new QVBoxLayout(emptyState_);
    emptyStack->setContentsMargins(16, 36, 16, 36);
    emptyStack->setSpacing(6);
    emptySymbol_->setObjectName(QStringLiteral("commandKEmptySymbol"));
    emptySymbol_->setAlignment(Qt::AlignCenter);
    emptyText_->setObjectName(QStringLiteral("commandKEmptyText"));
    emptyText_->setTextFormat(Qt::PlainText);
    emptyText_->setAlignment(Qt::AlignCenter);
    QFont emptyFont = emptyText_->font();
    emptyFont.setPointSizeF(13);
    emptyText_->setFont(emptyFont);
    QPalette emptyPalette = emptyText_->palette();
    emptyPalette.setColor(QPalette::WindowText, secondary);
    emptyText_->setPalette(emptyPalette);
    emptyStack->addWidget(emptySymbol_);
    emptyStack->addWidget(emptyText_);

    // the list
    list_->setObjectName(QStringLiteral("commandKResults"));
    list_->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport, so the rows span the list and need no
    // horizontal scrolling.
    list_->setWidgetResizable(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->setFocusPolicy(Qt::NoFocus);
    content_->setObjectName(QStringLiteral("commandKResultsContent"));
    auto* rowsStack = new QVBoxLayout(content_);
    rowsStack->setContentsMargins(0, 6, 0, 6);
    rowsStack->setSpacing(0);
    list_->setWidget(content_);

    body_->addWidget(emptyState_);
    body_->addWidget(list_);

    auto* stack = new QVBoxLayout(this);
    // inside the edge: the list would cover it where it reaches the sides and the bottom
    stack->setContentsMargins(edgeWidth, edgeWidth, edgeWidth, edgeWidth);
    stack->setSpacing(0);
    stack->addLayout(searchRow);
    stack->addWidget(divider);
    stack->addWidget(body_);

    scroll_->setDuration(scrollDurationMs);
    scroll_->setEasingCurve(QEasingCurve::OutCubic);
    connect(scroll_, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& value) { list_->verticalScrollBar()->setValue(value.toInt()); });

    connect(field_, &QLineEdit::textChanged, this, &CommandKSearchSheet::queryChanged);
    connect(field_, &QLineEdit::returnPressed, this, &CommandKSearchSheet::activateSelected);
    connect(clearButton_, &QToolButton::clicked, field_, &QLineEdit::clear);
    connect(escapeButton_, &QToolButton::clicked, this, [this] { done(QDialog::Rejected); });
    // The field is filtered so that Up and Down are caught before the line edit sees them, and the
    // sheet itself for when the field does not have the focus.
    field_->installEventFilter(this);
    installEventFilter(this);

    // Nothing has been read yet, so this puts up the empty state and gives the sheet its size
    // before it is first shown.
    renderResults();
}

CommandKSearchSheet::~CommandKSearchSheet() = default;

// ---- Pure rules ---------------------------------------------------------------------------------

QString CommandKSearchSheet::placeholder(bool attachMode)
{
    return attachMode ? QStringLiteral("Attach context: search 2vo Vorez, people, meetings, notes\u2026")
                      : QStringLiteral("Search 2vo Vorez, people, meetings, notes\u2026");
}

QString CommandKSearchSheet::emptyStateText(const QString& query)
{
    if (query.isEmpty()) {
        return QStringLiteral("Type to search across 2vo Vorez, people, meetings, and notes.");
    }
    return QStringLiteral("No matches for \"") + query + u'"';
}

QString CommandKSearchSheet::emptyStateSymbol(const QString& query)
{
    return query.isEmpty() ? QStringLiteral("magnifyingglass") : QStringLiteral("questionmark.circle");
}

QString CommandKSearchSheet::sectionHeader(const QString& title, qsizetype count)
{
    // The count is upper-cased along with the title: "People" with 3 items gives "PEOPLE (3)".
    return (title + QStringLiteral(" (") + QString::number(count) + u')').toUpper();
}

// Brings an index into the range of a list: of 3 items, 7 gives 2 and -1 gives 0. An empty list
// gives 0 too, which is no valid index there, so callers check for emptiness before using it.
int CommandKSearchSheet::clampedIndex(int selectedIndex, qsizetype count)
{
    if (count <= 0) {
        return 0;
    }
    return std::max(0, std::min(selectedIndex, static_cast<int>(count) - 1));
}

// Moves one step without wrapping round. With 3 items, Down from 2 stays at 2; an outdated index
// of 9 is first brought to 2, so Up gives 1. An empty list has nothing to move to and gives no
// value.
std::optional<int> CommandKSearchSheet::movedSelection(int selectedIndex, qsizetype count, int step)
{
    if (count <= 0) {
        return std::nullopt;
    }
    const int current = clampedIndex(selectedIndex, count);
    return step < 0 ? std::max(current - 1, 0) : std::min(current + 1, static_cast<int>(count) - 1);
}

// ---- State --------------------------------------------------------------------------------------

QString CommandKSearchSheet::query() const
{
    return field_->text();
}

// Both tests are needed: the field must hold the text, and the answer now drawn must have been
// computed for it. It does not tell whether the pages have been read; hasReadPages_ does.
bool CommandKSearchSheet::showsResultsFor(const QString& text) const
{
    return query() == text && shownQuery_ == text;
}

// Tries sizes from 16 points down in half points and stops at the first where the whole
// placeholder fits. A text 300 pixels wide at 16 needs 312, so in a field of 305 it goes on to
// 15.5. If nothing fits, the last size tried is returned. Starting from 16 each time lets a
// widened field get its larger font back.
QFont CommandKSearchSheet::fieldFont(const QFont& base, const QString& placeholder, int fieldWidth)
{
    QFont font = base;
    for (double points = 16; points >= smallestFieldPoints; points -= 0.5) {
        font.setPointSizeF(points);
        // the line edit's own margins, and a little air
        if (QFontMetrics(font).horizontalAdvance(placeholder) + 12 <= fieldWidth) {
            break;
        }
    }
    return font;
}

// Centres the popup across the window and puts it a fifth of the way down, or higher if it is
// tall. In a window 800 high, a popup of 400 starts at 160, but one of 600 starts at 100, where it
// is centred. A popup larger than the window starts at the window's left or top edge, so its
// search row stays in view.
QPoint CommandKSearchSheet::popupPosition(const QRect& window, const QSize& popup)
{
    const int x = window.left() + (window.width() - popup.width()) / 2;
    const int y = window.top() + std::min(window.height() / 5, std::max(0, window.height() / 2 - popup.height() / 2));
    return { std::max(window.left(), x), std::max(window.top(), y) };
}

void CommandKSearchSheet::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    const QFont font = fieldFont(field_->font(), field_->placeholderText(), field_->width());
    // Setting a font can cause another layout, so it is set only when the size really changes.
    if (font != field_->font()) {
        field_->setFont(font);
    }
}

void CommandKSearchSheet::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    // without the window manager's frame the palette draws its own edge
    QPainter painter(this);
    painter.setPen(edgeColour());
    // A one-pixel outline reaches one pixel past the rectangle's width and height; without the
    // adjustment the right and bottom edges would fall outside the sheet.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

QColor CommandKSearchSheet::edgeColour() const
{
    // the palette's own ground, and the surfaces of the window under it in the chosen skin
    const AppTheme skin = AppTheme::resolve(
        UserDefaults::standard()->string(AppSettings::Keys::appTheme).value_or(QStringLiteral("current")));
    QList<QColor> grounds { palette().color(QPalette::Window), ThemeColors::color(skin.windowBackground()),
        ThemeColors::color(skin.textBackground()), ThemeColors::color(skin.controlBackground()) };
    if (const QWidget* under = parentWidget()) {
        grounds << under->palette().color(QPalette::Window) << under->palette().color(QPalette::Base);
    }
    // The edge is a line and not text, so it asks for less contrast than the key hints: 3 instead
    // of 4.6.
    return ThemeColors::readableOver(palette().color(QPalette::Mid), grounds, 3.0);
}

void CommandKSearchSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Zero means not measured yet, so the width is worked out on the first show only.
    if (wholePlaceholderWidth_ == 0) {
        // wider than its usual width where the placeholder would not fit whole at the smallest
        // field font (the attach mode's, in a wide desktop font)
        layout()->activate();
        QFont smallest = field_->font();
        smallest.setPointSizeF(smallestFieldPoints);
        // The last term is what the rest of the search row takes beside the field, which is why
        // the layout had to be activated first. In a sheet 600 wide with a field of 380, a text of
        // 400 needs 400 + 12 + 220 = 632.
        const int needed
            = QFontMetrics(smallest).horizontalAdvance(field_->placeholderText()) + 12 + (width() - field_->width());
        // Kept in a member because renderResults fixes the size again with each answer and would
        // otherwise shrink the sheet back.
        wholePlaceholderWidth_ = std::max(sheetWidth, needed);
        if (wholePlaceholderWidth_ > width()) {
            setFixedSize(wholePlaceholderWidth_, height());
        }
    }
    // Done on each show and after the width is settled, since the position depends on the size.
    if (QWidget* over = parentWidget() ? parentWidget()->window() : nullptr) {
        move(popupPosition(over->frameGeometry(), size()));
    }
    // A later show only places the sheet again; the reading, the connection below and the row pool
    // are started once.
    if (shownOnce_) {
        return;
    }
    shownOnce_ = true;
    field_->setFocus(Qt::OtherFocusReason);
    // Starts with the lists as they are now, so there is something to search while the fresh ones
    // are being loaded.
    readInBackground(CommandKHaystackEntry::sources(*state_));
    // the lists afresh from the archive (the read that takes this request is the next to start
    // when one runs now)
    SidebarRefreshWorker& refresh = state_->sidebarRefresh();
    // Both values must be taken before loadHistory, which can change them.
    const bool wasRunning = refresh.isRunning();
    const int started = refresh.readsStarted();
    state_->loadHistory();
    // With 5 reads started and one still running, that one began before this request, so read 6 is
    // awaited. With none running, the count after loadHistory already includes the read it
    // started.
    awaitedRefresh_ = wasRunning ? started + 1 : refresh.readsStarted();
    connect(&refresh, &SidebarRefreshWorker::readApplied, this, &CommandKSearchSheet::listsRefreshed);
    // A zero timer waits for the event loop, so making the rows does not hold up this show.
    QTimer::singleShot(0, this, &CommandKSearchSheet::growRowPool);
}

// Makes the rows of a full answer ahead of time, a few per turn of the event loop, then warms up
// the headers and the unused rows. With a limit of 8 per list that would be 4 * 8 + 1 = 33 rows in
// nine turns. addSection may add rows to the same pool in between, so the size is checked before
// each new row.
void CommandKSearchSheet::growRowPool()
{
    // four lists and the ask row
    constexpr qsizetype mostRows = 4 * CommandKResults::maximumItemsPerList + 1;
    constexpr qsizetype rowsPerTurn = 4;
    for (qsizetype made = 0; made < rowsPerTurn && rowPool_.size() < mostRows; ++made) {
        auto* row = new CommandKResultRow(CommandKItem(), QStringLiteral("doc.text"), content_);
        // The row is a child of the content but not yet in its column, so it must stay hidden
        // until an answer uses it.
        row->hide();
        row->ensurePolished();
        rowPool_.append(row);
    }
    if (rowPool_.size() < mostRows) {
        // Going back to the event loop between batches lets waiting keystrokes and paints through.
        QTimer::singleShot(0, this, &CommandKSearchSheet::growRowPool);
        return;
    }
    // the headers' and rows' fonts and layouts set up before a keystroke needs them
    constexpr int sections = 5;
    for (int section = 0; section < sections; ++section) {
        QLabel* header = sectionHeaderLabel(section);
        header->ensurePolished();
        header->sizeHint();
    }
    list_->ensurePolished();
    CommandKItem sample;
    sample.title = QStringLiteral("Quick search");
    sample.subtitle = QStringLiteral("Quick search");
    // the rows an answer shows already keep theirs
    for (qsizetype i = rows_.size(); i < rowPool_.size(); ++i) {
        CommandKResultRow* row = rowPool_.at(i);
        // each row with the symbol of the section it holds in a full answer, drawn in both shades
        const auto section = std::min<qsizetype>(i / CommandKResults::maximumItemsPerList, sections - 1);
        row->setItem(sample, sectionSymbol(int(section)));
        // The rows of a section share a symbol, so it is enough to draw the first one as selected
        // and back. With a limit of 8, those are rows 0, 8, 16, 24 and 32.
        if (i % CommandKResults::maximumItemsPerList == 0) {
            row->setSelected(true);
            row->setSelected(false);
        }
        row->sizeHint();
    }
}

namespace {

// Tells whether a new read would find the same lists. Order counts, so a list that was only
// reordered is treated as changed. The sizes are compared first so that one index fits both lists
// in the loop.
bool sameCommandKSources(const CommandKHaystackEntry::Sources& a, const CommandKHaystackEntry::Sources& b)
{
    if (a.generatedWikiFolders != b.generatedWikiFolders || a.historyGroups != b.historyGroups
        || a.indexKinds.size() != b.indexKinds.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.indexKinds.size(); ++i) {
        if (a.indexKinds[i].kind != b.indexKinds[i].kind || a.indexKinds[i].displayName != b.indexKinds[i].displayName
            || a.indexKinds[i].items != b.indexKinds[i].items) {
            return false;
        }
    }
    return true;
}

} // namespace

void CommandKSearchSheet::listsRefreshed()
{
    // The signal comes for other reads too. While read 6 is awaited and only 5 have started, the
    // lists are still older than the request; once the awaited read has been handled, later
    // signals are ignored.
    if (!awaitedRefresh_ || state_->sidebarRefresh().readsStarted() < *awaitedRefresh_) {
        return;
    }
    // Cleared before a new read starts, because the arrival of the pages looks at it to decide
    // whether hasReadPages_ may be set.
    awaitedRefresh_.reset();
    const CommandKHaystackEntry::Sources sources = CommandKHaystackEntry::sources(*state_);
    if (!sameCommandKSources(sources, sourcesRead_)) {
        readInBackground(sources);
    } else if (pagesReadForGeneration_) {
        // The lists did not change and the pages are already here, so nothing is left to wait for.
        // If the pages are still on their way, their arrival sets the flag instead.
        hasReadPages_ = true;
    }
}

// Starts a read of the titles and then the pages for these lists, and makes any earlier read
// outdated. The old haystack stays in use until the new titles arrive, so searching goes on
// meanwhile.
void CommandKSearchSheet::readInBackground(const CommandKHaystackEntry::Sources& sources)
{
    using Haystack = QList<CommandKHaystackEntry>;
    const quint64 generation = ++readGeneration_;
    sourcesRead_ = sources;
    pagesReadForGeneration_ = false;
    hasReadPages_ = false;
    // One task on the pool, titles first: the sheet's own first frame and keystrokes keep the
    // other cores.
    QPointer<CommandKSearchSheet> guard(this);
    // each haystack comes with what its searches read (its titles' text, each entry's facts),
    // made here too
    const auto arrive = [guard, generation](Haystack haystack, bool whole) {
        // Made before the haystack is moved into the closure below. Captures are constant inside
        // that closure, so the shared pointer is what lets the result be moved out there instead
        // of copied.
        auto narrowing = std::make_shared<CommandKResults::Narrowing>(CommandKResults::Narrowing::of(haystack));
        MainThread::post(
            guard, [generation, whole, narrowing, haystack = std::move(haystack)](CommandKSearchSheet& sheet) {
                // A newer read has begun since this one was started; its results must not be
                // overwritten by older ones that arrive late.
                if (generation != sheet.readGeneration_) {
                    return;
                }
                // The haystack and its narrowing are replaced together, since compute uses both
                // and the narrowing was made from this very haystack.
                sheet.haystack_ = haystack;
                sheet.narrowing_ = std::move(*narrowing);
                if (whole) {
                    sheet.pagesReadForGeneration_ = true;
                    // The pages count as read only if no list refresh is still awaited, as that
                    // may start the read over. Whichever of the two comes last sets the flag.
                    sheet.hasReadPages_ = !sheet.awaitedRefresh_.has_value();
                    // The haystack without the pages went with the line above, and the worker's
                    // temporaries (the page files read, the titles' collation keys) before it: most
                    // of it lies below the allocator's mapping threshold and would stay in the process.
                    BackgroundWork::pool()->start([] { malloc_trim(0); });
                }
                sheet.recomputeResults();
            });
    };
    // The task works on its own copies of the sources and does not touch the sheet's members; only
    // the closures it posts do that.
    BackgroundWork::pool()->start([sources, arrive] {
        Haystack titles = CommandKHaystackEntry::snapshot(sources, CommandKHaystackEntry::PageReading::skipped);
        // Passed as a copy, because the titles are still needed as the base for the read with
        // pages. This first delivery makes titles searchable before any page file is opened.
        arrive(titles, false);
        Haystack whole = CommandKHaystackEntry::withPagesRead(titles, sources);
        // the window's copy is the last: the haystack without the pages goes when it takes this one
        titles = Haystack();
        arrive(std::move(whole), true);
    });
}

void CommandKSearchSheet::queryChanged()
{
    clearButton_->setVisible(!query().isEmpty());
    // A new text starts again at the first result; this must come before the recompute, which
    // draws the selection. A haystack arriving in the background leaves the index alone.
    selectedIndex_ = 0;
    recomputeResults();
}

void CommandKSearchSheet::recomputeResults()
{
    // The ask row needs a callback to receive the question and is left out in attach mode, where
    // only entries can be picked.
    const bool includeAskQuestion = !onAttach_ && static_cast<bool>(onAskQuestion_);
    results_ = CommandKResults::compute(haystack_, query(), includeAskQuestion, &narrowing_);
    // Recorded with the results it belongs to, so that showsResultsFor can tell an outdated answer
    // from the current one.
    shownQuery_ = query();
    flatItems_.clear();
    // Must be the order in which renderResults adds its sections: a row's position on screen is
    // used as an index into this list.
    flatItems_ << results_.wiki << results_.people << results_.meetings << results_.notes;
    if (results_.askQuestion) {
        flatItems_.append(*results_.askQuestion);
    }
    renderResults();
}

void CommandKSearchSheet::setSelectedIndex(int index)
{
    // Stored as given; the places that use it bring it into range, so it may lie past the end
    // after the results shrink.
    selectedIndex_ = index;
    renderSelection();
}

// ---- Drawing ------------------------------------------------------------------------------------

void CommandKSearchSheet::renderResults()
{
    // Only empties the list of rows in use; the widgets stay in rowPool_ and are handed out again
    // below.
    rows_.clear();
    // A scroll still running for the last answer would pull the new one away from its top.
    scroll_->stop();
    auto* stack = static_cast<QVBoxLayout*>(content_->layout());
    // the kept rows and headers come out of the column and go back in the answer's order; those
    // left over are hidden
    while (QLayoutItem* item = stack->takeAt(0)) {
        // Deletes the layout's item only; the row or header widget it stood for remains a child of
        // the content.
        delete item;
    }
    if (results_.totalCount() == 0) {
        emptySymbol_->setPixmap(SymbolIcon::tinted(emptyStateSymbol(query()), commandKSecondary(this), 28));
        SymbolIcon::describe(emptySymbol_, emptyStateSymbol(query()));
        emptyText_->setText(emptyStateText(query()));
        emptyText_->setAccessibleName(emptyText_->text());
        body_->setCurrentWidget(emptyState_);
        // A stacked widget asks for the height of its tallest page, so the height is fixed to that
        // of the page being shown.
        body_->setFixedHeight(emptyState_->sizeHint().height());
        // Forgotten so that the next list does not scroll as if the selection had moved from the
        // one before this empty answer.
        renderedIndex_.reset();
    } else {
        // Counts rows across the sections: with 2 rows in the first section and 3 in the second,
        // the second holds positions 2, 3 and 4.
        int position = 0;
        addSection(0, QStringLiteral("2vo Vorez"), results_.wiki, position);
        addSection(1, QStringLiteral("People"), results_.people, position);
        addSection(2, QStringLiteral("Meetings"), results_.meetings, position);
        addSection(3, QStringLiteral("Notes"), results_.notes, position);
        if (results_.askQuestion) {
            addSection(4, QStringLiteral("Ask"), { *results_.askQuestion }, position);
        }
        // Takes up spare height, so the rows stay together at the top instead of spreading out.
        stack->addStretch(1);
        // The column must be laid out now, because its size hint decides the height just below.
        stack->activate();
        body_->setCurrentWidget(list_);
        body_->setFixedHeight(std::min(content_->sizeHint().height(), maximumListHeight));
        // each answer is shown from its top
        list_->verticalScrollBar()->setValue(0);
    }
    // Rows are taken from the front of the pool, so those past the number in use are the spare
    // ones: with 12 of 33 used, rows 12 to 32 are hidden.
    for (qsizetype i = rows_.size(); i < rowPool_.size(); ++i) {
        rowPool_.at(i)->hide();
    }
    for (QLabel* header : std::as_const(headers_)) {
        if (stack->indexOf(header) < 0) {
            header->hide();
        }
    }
    // Fixed anew with each answer, so the sheet grows and shrinks with its list. Before the first
    // show the measured width is still 0 and sheetWidth applies.
    setFixedSize(std::max(sheetWidth, wholePlaceholderWidth_), layout()->sizeHint().height());
    // a row put under a pointer that stays still is not hovered
    lastHoverPosition_ = QCursor::pos();
    renderSelection();
}

// Gives the header kept for a section, making it and any missing ones before it, so that the place
// in headers_ is the section number. Asking for section 4 first makes five labels.
QLabel* CommandKSearchSheet::sectionHeaderLabel(int section)
{
    while (headers_.size() <= section) {
        auto* header = new QLabel(content_);
        header->setObjectName(QStringLiteral("commandKSectionHeader"));
        header->setContentsMargins(16, 10, 16, 4);
        QFont font = header->font();
        font.setPointSizeF(10);
        font.setWeight(QFont::DemiBold);
        header->setFont(font);
        QPalette palette = header->palette();
        QColor tertiary = palette.color(QPalette::WindowText);
        tertiary.setAlphaF(0.45f);
        // faint, in a shade that still reads (4.5:1, with a margin for its 8-bit shade) where the
        // faintness would not
        palette.setColor(
            QPalette::WindowText, ThemeColors::readableOver(tertiary, { palette.color(QPalette::Window) }, 4.6));
        header->setPalette(palette);
        header->hide();
        headers_.append(header);
    }
    return headers_.at(section);
}

QString CommandKSearchSheet::sectionSymbol(int section)
{
    switch (section) {
    case 0:
        return QStringLiteral("books.vertical");
    case 1:
        return QStringLiteral("person.3");
    case 2:
        return QStringLiteral("doc.text");
    case 3:
        return QStringLiteral("note.text");
    default:
        return QStringLiteral("sparkle.magnifyingglass");
    }
}

// Appends a header and its rows to the column, or nothing at all for an empty section. Row n of
// the answer is row n of the pool, reused if there is one. The callbacks are set each time because
// a reused row now stands for another item.
void CommandKSearchSheet::addSection(int section, const QString& title, const QList<CommandKItem>& items, int& position)
{
    if (items.isEmpty()) {
        return;
    }
    const QString symbol = sectionSymbol(section);
    auto* stack = static_cast<QVBoxLayout*>(content_->layout());
    QLabel* header = sectionHeaderLabel(section);
    header->setText(sectionHeader(title, items.size()));
    header->setAccessibleName(header->text());
    stack->addWidget(header);
    header->setVisible(true);
    for (const CommandKItem& item : items) {
        CommandKResultRow* row = nullptr;
        if (rows_.size() < rowPool_.size()) {
            row = rowPool_.at(rows_.size());
            row->setItem(item, symbol);
        } else {
            // An answer can need more rows than growRowPool has made so far; the new one joins the
            // pool and is counted there.
            row = new CommandKResultRow(item, symbol, content_);
            rowPool_.append(row);
        }
        const QString id = item.id;
        row->onHover = [this, id](const QPoint& pointer) {
            // The same global position as last time means that the row moved under a still
            // pointer, as after a new answer or a scroll, and the selection must not follow.
            if (lastHoverPosition_ == pointer) {
                return;
            }
            lastHoverPosition_ = pointer;
            // Found by id at the moment of the hover, so the index is the item's place in the
            // current list.
            const auto found = std::find_if(
                flatItems_.cbegin(), flatItems_.cend(), [&id](const CommandKItem& flat) { return flat.id == id; });
            if (found != flatItems_.cend()) {
                setSelectedIndex(static_cast<int>(found - flatItems_.cbegin()));
            }
        };
        // A copy by value is needed: position refers to a counter of renderResults that is gone by
        // the time of a click and changes with each row.
        const int at = position;
        row->onClick = [this, at] {
            if (at < flatItems_.size()) {
                activate(flatItems_.at(at));
            }
        };
        stack->addWidget(row);
        row->setVisible(true);
        rows_.append(row);
        ++position;
    }
}

void CommandKSearchSheet::renderSelection()
{
    const int clamped = clampedIndex();
    const QString selectedID = flatItems_.isEmpty() ? QString() : flatItems_.at(clamped).id;
    for (CommandKResultRow* row : std::as_const(rows_)) {
        // Matched by id against the selected item; setSelected returns at once for rows whose
        // state is unchanged, so only the rows that change are drawn again.
        row->setSelected(!flatItems_.isEmpty() && row->itemID() == selectedID);
    }
    if (flatItems_.isEmpty()) {
        return;
    }
    // Scrolls only when the selection has moved since it was last drawn; the first drawing of a
    // list has no earlier index and stays at the top.
    if (renderedIndex_ && *renderedIndex_ != clamped) {
        scrollToSelected();
    }
    renderedIndex_ = clamped;
}

void CommandKSearchSheet::scrollToSelected()
{
    const int clamped = clampedIndex();
    if (clamped >= rows_.size()) {
        return;
    }
    // Settles the size of the column first, since the row's position and the bar's range are read
    // from it below.
    content_->adjustSize();
    const CommandKResultRow* row = rows_.at(clamped);
    QScrollBar* bar = list_->verticalScrollBar();
    const int centre = row->y() + row->height() / 2;
    // Aims to put the row in the middle of the view. A row at 400 that is 40 high has its centre
    // at 420, and a view 300 high gives 270; if the bar ends at 200, the list stops there.
    const int target = std::clamp(centre - list_->viewport()->height() / 2, bar->minimum(), bar->maximum());
    scroll_->stop();
    if (bar->value() == target) {
        return;
    }
    scroll_->setStartValue(bar->value());
    scroll_->setEndValue(target);
    // The rows are about to slide under the pointer; noting where it is now keeps the rows passing
    // below from taking the selection.
    lastHoverPosition_ = QCursor::pos();
    scroll_->start();
}

// ---- Keys and activation ------------------------------------------------------------------------

bool CommandKSearchSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            // A handled arrow key is swallowed here and does not reach the line edit.
            return handleArrow(key == Qt::Key_Up ? -1 : 1);
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool CommandKSearchSheet::handleArrow(int step)
{
    const std::optional<int> moved = movedSelection(selectedIndex_, flatItems_.size(), step);
    // With no results the key is not handled and goes on as usual. At either end of a list it
    // still counts as handled, though the selection stays put.
    if (!moved) {
        return false;
    }
    setSelectedIndex(*moved);
    return true;
}

void CommandKSearchSheet::activateSelected()
{
    if (!flatItems_.isEmpty()) {
        // The index is brought into range here, as the results may have shrunk since it was set.
        const CommandKItem item = flatItems_.at(clampedIndex());
        activate(item);
        return;
    }
    const QString trimmed = query().trimmed();
    // With nothing to choose, a blank text or attach mode leaves the sheet open.
    if (trimmed.isEmpty() || onAttach_) {
        return;
    }
    if (onAskQuestion_) {
        onAskQuestion_(trimmed);
    }
    done(QDialog::Accepted);
}

void CommandKSearchSheet::activate(const CommandKItem& chosen)
{
    // the row may go while its action runs
    const CommandKItem item = chosen;
    if (onAttach_) {
        // The callback wants the haystack's entry and not the item drawn in the row, so the entry
        // is looked up by id. If none has that id, nothing is attached and the sheet still closes.
        const auto entry = std::find_if(haystack_.cbegin(), haystack_.cend(),
            [&item](const CommandKHaystackEntry& candidate) { return candidate.hasID(item.id); });
        if (entry != haystack_.cend()) {
            // A copy, so that the callback's entry does not depend on haystack_, which a finished
            // read replaces.
            const CommandKHaystackEntry picked = *entry;
            onAttach_(picked);
        }
        done(QDialog::Accepted);
        return;
    }
    if (item.isAskQuestion) {
        if (onAskQuestion_) {
            // The question is the text in the field with its outer spaces removed, not the text of
            // the row.
            onAskQuestion_(query().trimmed());
        }
    } else if (item.activate) {
        item.activate(*state_);
    }
    // Closes after the action has run, so query() and the state are still at hand while it does.
    done(QDialog::Accepted);
}
