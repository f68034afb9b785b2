/*
 * Draws the sidebar's rows in a list view that keeps its own table of row tops instead of using
 * QListView's layout. Heights follow from the row kind; layOutRows adds them up into tops_, and
 * hit testing, scrolling, painting and cursor moves read that table after ensureLaidOut. The
 * delegate's rowLayout and folderButtonRect place a row's parts for the painting as well as for
 * the mouse and tooltip code, so what is drawn and what reacts agree. Clicks, keys and context
 * menus go out through the callbacks onActivate, onFolderButton and onContextMenu.
 */
#include "UI/MainWindow/MeetingSidebarList.h"

#include "MainWindow/MeetingSidebarListModel.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/MainWindow/MeetingSidebarView.h"
#include "UI/ThemeColors.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>
#include <array>
#include <climits>

namespace {

using SidebarRowKind = MeetingSidebarRow::Kind;

// Where a row kind puts its content: the extra space above the row, the leading inset (outside
// and inside the button together) of a full row and of a narrow one, the vertical inset, the
// title's size and weight, the icon size.
struct SidebarRowGeometry {
    int top;
    int leading;
    int narrowLeading;
    int vertical;
    int titleSize;
    QFont::Weight titleWeight;
    int iconSize;
};

// An icon size of 0 tells rowLayout to leave no room for an icon, whatever the row holds. The
// return after the switch gives a value for a kind the switch doesn't name.
SidebarRowGeometry sidebarRowGeometry(SidebarRowKind kind)
{
    switch (kind) {
    case SidebarRowKind::indexKind:
        return { 4, 12, 8, 6, 12, QFont::Medium, 11 };
    case SidebarRowKind::suggestion:
        return { 2, 12, 8, 6, 12, QFont::Medium, 11 };
    case SidebarRowKind::topLevel:
        return { 8, 12, 8, 6, 12, QFont::DemiBold, 11 };
    case SidebarRowKind::wikiFolder:
        return { 0, 24, 14, 5, 12, QFont::Medium, 11 };
    case SidebarRowKind::wikiPage:
        return { 0, 46, 32, 4, 12, QFont::Normal, 10 };
    case SidebarRowKind::airtableBase:
        return { 0, 12, 8, 5, 12, QFont::Medium, 11 };
    case SidebarRowKind::airtableTable:
        return { 0, 34, 26, 4, 12, QFont::Normal, 10 };
    case SidebarRowKind::noAirtableImports:
        return { 0, 34, 26, 4, 11, QFont::Normal, 0 };
    case SidebarRowKind::noMatches:
        return { 8, 16, 10, 0, 10, QFont::Normal, 0 };
    case SidebarRowKind::meetingsHeading:
        return { 12, 16, 10, 0, 10, QFont::DemiBold, 0 };
    case SidebarRowKind::dateHeading:
        return { 10, 16, 10, 0, 10, QFont::DemiBold, 0 };
    case SidebarRowKind::meeting:
        return { 0, 16, 10, 5, 12, QFont::Normal, 10 };
    }
    return { 0, 16, 10, 4, 12, QFont::Normal, 10 };
}

// The insets and gaps of a row of that width: a narrow sidebar gives the names the room.
struct SidebarRowSpacing {
    int leading;
    int trailing; // the trailing inset, also the folder button's
    int afterChevron;
    int afterIcon;
};

SidebarRowSpacing sidebarRowSpacing(const SidebarRowGeometry& geometry, int rowWidth)
{
    if (rowWidth < MeetingSidebarRowDelegate::narrowRowWidth) {
        return { geometry.narrowLeading, 6, 3, 4 };
    }
    return { geometry.leading, 12, 6, 6 };
}

QFont sidebarFont(int pixels, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

bool sidebarRowHasChevron(SidebarRowKind kind)
{
    return kind == SidebarRowKind::topLevel || kind == SidebarRowKind::wikiFolder
        || kind == SidebarRowKind::airtableBase;
}

// The space under a heading (2), and between rows of the list (2).
constexpr int sidebarHeadingBottom = 2;

} // namespace

MeetingSidebarRowDelegate::MeetingSidebarRowDelegate(const MeetingSidebarListModel& model, QObject* parent)
    : QStyledItemDelegate(parent)
    , model_(&model)
{
}

// Adds the space above, both vertical insets, the content and the space under a heading. For a
// top-level row with a 15 pixel line this is 8 + 2 * 6 + 18 + 0 = 38, since the content is at
// least as high as the 18 pixel folder button.
int MeetingSidebarRowDelegate::rowHeight(MeetingSidebarRow::Kind kind)
{
    const SidebarRowGeometry geometry = sidebarRowGeometry(kind);
    const int line = QFontMetrics(sidebarFont(geometry.titleSize, geometry.titleWeight)).height();
    const int bottom
        = (kind == SidebarRowKind::meetingsHeading || kind == SidebarRowKind::dateHeading) ? sidebarHeadingBottom : 0;
    const int content = kind == SidebarRowKind::topLevel ? std::max(line, 18) : line;
    return geometry.top + geometry.vertical * 2 + content + bottom;
}

// The cache is shared by all delegates, so rowHeight must depend on nothing but the kind.
QSize MeetingSidebarRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    // one height per kind, measured once: the list asks for every row at each layout
    static QHash<int, int> heights;
    const SidebarRowKind kind = model_->kind(index.row());
    auto found = heights.constFind(int(kind));
    if (found == heights.cend()) {
        found = heights.insert(int(kind), rowHeight(kind));
    }
    return { 1, *found };
}

// The button is centred below the row's top space and set in from the right by the trailing inset.
// QRect::right is the last pixel inside, hence the + 1: in a row 300 wide with an inset of 12 the
// button starts at 299 - 12 - 18 + 1 = 270 and ends at 287, leaving 12 pixels.
QRect MeetingSidebarRowDelegate::folderButtonRect(const QRect& rowRect)
{
    const SidebarRowGeometry geometry = sidebarRowGeometry(SidebarRowKind::topLevel);
    const QRect content = rowRect.adjusted(0, geometry.top, 0, 0);
    const int trailing = sidebarRowSpacing(geometry, rowRect.width()).trailing;
    return { content.right() - trailing - 18 + 1, content.center().y() - 9, 18, 18 };
}

// Places the parts from the left, moving x past each part that is there, then fits title and count
// into what is left. It needs no painter, so the tooltip code can ask, with the same result,
// whether paint cut the row.
MeetingSidebarRowDelegate::RowLayout MeetingSidebarRowDelegate::rowLayout(
    const MeetingSidebarRow& row, const QRect& rowRect)
{
    const SidebarRowGeometry geometry = sidebarRowGeometry(row.kind);
    const SidebarRowSpacing spacing = sidebarRowSpacing(geometry, rowRect.width());
    const QRect content = rowRect.adjusted(spacing.leading, geometry.top, -spacing.trailing, 0);
    RowLayout layout;
    // The middle leaves out the 2 pixels under a heading, so that the text is centred on its line
    // and not on line plus gap.
    layout.middle = content.top()
        + (content.height()
              - (row.kind == SidebarRowKind::meetingsHeading || row.kind == SidebarRowKind::dateHeading
                      ? sidebarHeadingBottom
                      : 0))
            / 2;
    // A wide wiki folder row at 0 starts with x = 24: the chevron goes to 25, the icon to 24 + 10
    // + 6 = 40 and the title to 40 + 11 + 6 = 57.
    int x = content.left();
    if (sidebarRowHasChevron(row.kind)) {
        layout.chevronLeft = x + 1;
        x += 10 + spacing.afterChevron;
    }
    if (geometry.iconSize > 0 && !row.icon.isEmpty()) {
        layout.iconLeft = x;
        x += geometry.iconSize + spacing.afterIcon;
    }
    int trailing = content.right();
    if (row.kind == SidebarRowKind::topLevel) {
        trailing = folderButtonRect(rowRect).left() - spacing.afterIcon;
    }

    const QFontMetrics titleMetrics(sidebarFont(geometry.titleSize, geometry.titleWeight));
    const QFontMetrics countMetrics(sidebarFont(11, QFont::Normal));
    const QString count = row.count ? u'(' + QString::number(*row.count) + u')' : QString();
    const int countWidth = count.isEmpty() ? 0 : countMetrics.horizontalAdvance(count) + 6;
    // In a very narrow row x can pass the right edge; a room of 0 then takes the place of a
    // negative width.
    const int room = std::max(0, trailing - x);
    const int wholeTitle = titleMetrics.horizontalAdvance(row.title);
    // a narrow row keeps the name before the count: the count shows only beside the whole name
    const bool narrow = rowRect.width() < narrowRowWidth;
    // With a room of 120, a title of 100 and a count of 31, a narrow row drops the count and shows
    // the title whole, while a wide row keeps the count and elides the title to 89.
    const bool showsCount = !count.isEmpty() && (!narrow || wholeTitle + countWidth <= room);
    layout.title
        = titleMetrics.elidedText(row.title, Qt::ElideRight, std::max(0, room - (showsCount ? countWidth : 0)));
    layout.titleRect = QRect(x, layout.middle - titleMetrics.height() / 2, titleMetrics.horizontalAdvance(layout.title),
        titleMetrics.height());
    if (showsCount) {
        layout.count = count;
        // QRect::right is the title's last pixel, so + 7 leaves the 6 pixel gap counted in
        // countWidth: a title over 40 to 89 puts the count at 96.
        layout.countRect = QRect(
            layout.titleRect.right() + 7, layout.middle - countMetrics.height() / 2, countWidth, countMetrics.height());
    }
    layout.isCut = layout.title != row.title || layout.count != count;
    return layout;
}

// Keeps each tinted symbol, so that painting a row again needs no new rendering. The key holds
// name, tint and size; the tint goes in with its alpha, as paint uses faded greens.
QPixmap MeetingSidebarRowDelegate::symbol(const QString& name, const QColor& tint, int size) const
{
    const QString key = name + u'|' + tint.name(QColor::HexArgb) + u'|' + QString::number(size);
    auto found = symbols_.constFind(key);
    if (found == symbols_.cend()) {
        found = symbols_.insert(key, SymbolIcon::tinted(name, tint, size));
    }
    return *found;
}

void MeetingSidebarRowDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const MeetingSidebarRow& row = model_->row(index.row());
    const SidebarRowGeometry geometry = sidebarRowGeometry(row.kind);
    const MeetingSidebarView::TextColors colors = MeetingSidebarView::textColors(option.widget);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if ((option.state & QStyle::State_HasFocus) && row.isClickable()) {
        // the keyboard's current row: the desktop's highlight, never the accent of open rows
        QColor focus = option.palette.color(QPalette::Highlight);
        focus.setAlphaF(0.6f);
        painter->setPen(QPen(focus, 1));
        painter->setBrush(Qt::NoBrush);
        // The extra space above the row stays outside the ring. The half pixels put the 1 pixel
        // pen on pixel centres, so the straight lines are sharp.
        painter->drawRoundedRect(
            QRectF(option.rect.adjusted(4, geometry.top, -4, -1)).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }

    const RowLayout layout = rowLayout(row, option.rect);
    if (layout.chevronLeft >= 0) {
        const QPixmap chevron
            = symbol(row.expanded.value_or(false) ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                colors.tertiary, 8);
        painter->drawPixmap(layout.chevronLeft, layout.middle - 4, chevron);
    }

    QColor titleColor = colors.primary;
    QColor iconColor = colors.secondary;
    switch (row.kind) {
    case SidebarRowKind::indexKind:
    case SidebarRowKind::wikiPage:
        if (row.isOpen) {
            titleColor = iconColor = colors.orange;
        }
        break;
    case SidebarRowKind::suggestion:
        titleColor = iconColor = colors.orange;
        break;
    case SidebarRowKind::airtableTable:
        iconColor = ThemeColors::systemGreen();
        iconColor.setAlphaF(0.75f);
        break;
    case SidebarRowKind::meeting:
        // isGranola tints the icon alone, and only while the row is not open; an open row takes
        // the accent for both title and icon.
        if (row.isOpen) {
            titleColor = iconColor = colors.accent;
        } else if (row.isGranola) {
            iconColor = ThemeColors::systemGreen();
            iconColor.setAlphaF(0.7f);
        }
        break;
    case SidebarRowKind::noAirtableImports:
    case SidebarRowKind::noMatches:
        titleColor = colors.secondary;
        break;
    case SidebarRowKind::meetingsHeading:
    case SidebarRowKind::dateHeading:
        titleColor = colors.tertiary;
        break;
    default:
        break;
    }

    if (layout.iconLeft >= 0) {
        painter->drawPixmap(
            layout.iconLeft, layout.middle - geometry.iconSize / 2, symbol(row.icon, iconColor, geometry.iconSize));
    }
    if (row.kind == SidebarRowKind::topLevel) {
        const QRect button = folderButtonRect(option.rect);
        painter->drawPixmap(
            button.left() + 4, button.top() + 4, symbol(QStringLiteral("folder"), colors.secondary, 10));
    }

    painter->setFont(sidebarFont(geometry.titleSize, geometry.titleWeight));
    painter->setPen(titleColor);
    painter->drawText(layout.titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, layout.title);
    if (!layout.count.isEmpty()) {
        painter->setFont(sidebarFont(11, QFont::Normal));
        painter->setPen(colors.secondary);
        painter->drawText(layout.countRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, layout.count);
    }
    painter->restore();
}

MeetingSidebarListView::MeetingSidebarListView(MeetingSidebarListModel& model, QWidget* parent)
    : QListView(parent)
    , model_(&model)
{
    setObjectName(QStringLiteral("sidebarList"));
    setAccessibleName(QStringLiteral("Library"));
    setModel(&model);
    setItemDelegate(new MeetingSidebarRowDelegate(model, this));
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // tops_ and the scroll bar value are both in pixels, so the offset can be taken off directly;
    // stepping by item would break that.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setTextElideMode(Qt::ElideRight);
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
}

QRect MeetingSidebarListView::globalFolderButtonRect(int row) const
{
    const QRect local = MeetingSidebarRowDelegate::folderButtonRect(visualRect(model_->index(row)));
    return { viewport()->mapToGlobal(local.topLeft()), local.size() };
}

void MeetingSidebarListView::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // The press is only noted; the release decides. Another button or a press beside the rows
    // gives -1, which no valid row equals.
    pressedRow_ = event->button() == Qt::LeftButton && index.isValid() ? index.row() : -1;
    QListView::mousePressEvent(event);
}

void MeetingSidebarListView::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint position = event->position().toPoint();
    const QModelIndex index = indexAt(position);
    // Read and reset first, so that a press serves one release at most and the early returns leave
    // nothing behind.
    const int pressed = pressedRow_;
    pressedRow_ = -1;
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !index.isValid() || index.row() != pressed) {
        return;
    }
    const MeetingSidebarRow& row = model_->row(index.row());
    if (!row.isClickable()) {
        return;
    }
    // The button uses up the click even when it has no callback, so that it never activates the
    // row as well.
    if (row.kind == MeetingSidebarRow::Kind::topLevel
        && MeetingSidebarRowDelegate::folderButtonRect(visualRect(index)).contains(position)) {
        if (onFolderButton) {
            onFolderButton(index.row());
        }
        return;
    }
    if (onActivate) {
        onActivate(index.row());
    }
}

// Qt sends this event in place of the second press. If the row weren't noted here, the second
// release would find pressedRow_ at -1 and be ignored.
void MeetingSidebarListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // a second click is one more click of the row, no other action
    mousePressEvent(event);
}

void MeetingSidebarListView::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // These keys are used up for any current row, clickable or not; without a current row they go
    // to the base class.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && currentIndex().isValid()) {
        if (model_->row(currentIndex().row()).isClickable() && onActivate) {
            onActivate(currentIndex().row());
        }
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void MeetingSidebarListView::contextMenuEvent(QContextMenuEvent* event)
{
    QModelIndex index;
    QPoint global = event->globalPos();
    // A menu asked for by key belongs to the current row, not to the row under the pointer, and
    // opens at the middle of it.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        index = currentIndex();
        global = viewport()->mapToGlobal(visualRect(index).center());
    } else {
        index = indexAt(viewport()->mapFromGlobal(event->globalPos()));
    }
    if (index.isValid() && onContextMenu) {
        onContextMenu(index.row(), global);
    }
    event->accept();
}

QString MeetingSidebarListView::fullRowText(const MeetingSidebarRow& row)
{
    return row.count ? row.title + QStringLiteral(" (") + QString::number(*row.count) + u')' : row.title;
}

bool MeetingSidebarListView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        // The folder button is tested first, since it lies within the row and has a tooltip of its
        // own from the model.
        if (index.isValid() && model_->row(index.row()).kind == MeetingSidebarRow::Kind::topLevel
            && MeetingSidebarRowDelegate::folderButtonRect(visualRect(index)).contains(help->pos())) {
            QToolTip::showText(help->globalPos(), model_->data(index, Qt::ToolTipRole).toString(), viewport());
        } else if (index.isValid()
            && MeetingSidebarRowDelegate::rowLayout(model_->row(index.row()), visualRect(index)).isCut) {
            // a name the row cuts (or whose count it leaves out) shows whole
            QToolTip::showText(help->globalPos(), fullRowText(model_->row(index.row())), viewport());
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QListView::viewportEvent(event);
}

// Fills tops_ with the top of each row and, as a last entry, the end of the list. Heights of 38,
// 27 and 22 give 0, 38, 65, 87, so a row's height is the difference to the next entry, and an
// empty model gives the single entry 0.
void MeetingSidebarListView::layOutRows() const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // a row's height follows from its kind alone: the delegate is asked once per kind
    std::array<int, 32> heights;
    heights.fill(-1);
    const int count = model_->rowCount();
    tops_.assign(size_t(count) + 1, 0);
    int y = 0;
    for (int row = 0; row < count; ++row) {
        tops_[size_t(row)] = y;
        const auto kind = size_t(model_->kind(row));
        // The kind is used as an index, so the enum's values must stay below the array's 32
        // entries.
        Q_ASSERT(kind < heights.size());
        if (heights[kind] < 0) {
            heights[kind] = itemDelegate()->sizeHint(option, model_->index(row)).height();
        }
        y += heights[kind];
    }
    tops_[size_t(count)] = y;
}

// Has to run before tops_ is read. It first carries out a layout that Qt has put off, then fills
// the table itself if its size still doesn't match the number of rows. That test sees only the
// count; changed kinds come in through the layout.
void MeetingSidebarListView::ensureLaidOut() const
{
    auto* self = const_cast<MeetingSidebarListView*>(this);
    self->executeDelayedItemsLayout();
    if (tops_.size() != size_t(model_->rowCount()) + 1) {
        layOutRows();
    }
}

void MeetingSidebarListView::doItemsLayout()
{
    // The table has to be new before the base class runs, because that calls updateGeometries,
    // which reads it for the scroll bar.
    layOutRows();
    // the scroll bars, then the viewport drawn again
    QAbstractItemView::doItemsLayout();
}

// Finds the row at a height in the contents by binary search, or -1 outside them. upper_bound
// gives the first top greater than y, and the row is the one before: with tops 0, 38, 65, 87, y =
// 38 finds 65 at position 2, so row 1, and y = 87 is past the end.
int MeetingSidebarListView::rowAt(int y) const
{
    if (tops_.size() < 2 || y < 0 || y >= tops_.back()) {
        return -1;
    }
    return int(std::upper_bound(tops_.cbegin(), tops_.cend(), y) - tops_.cbegin()) - 1;
}

// In contents coordinates, before scrolling is taken off. The row isn't checked here: tops_ must
// be current and hold row + 1.
QRect MeetingSidebarListView::contentsRect(int row) const
{
    return { 0, tops_[size_t(row)], viewport()->width(), tops_[size_t(row) + 1] - tops_[size_t(row)] };
}

bool MeetingSidebarListView::isAvailable(int row) const
{
    return !isRowHidden(row) && (model_->flags(model_->index(row)) & Qt::ItemIsEnabled);
}

// Gives the row's place in the viewport. An index of another model, a hidden row or a row that
// tops_ doesn't hold gives an empty rectangle, which scrollTo takes as nothing to do.
QRect MeetingSidebarListView::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != model_ || index.column() != 0 || isRowHidden(index.row())) {
        return {};
    }
    ensureLaidOut();
    if (index.row() >= int(tops_.size()) - 1) {
        return {};
    }
    return contentsRect(index.row()).translated(-horizontalOffset(), -verticalOffset());
}

QModelIndex MeetingSidebarListView::indexAt(const QPoint& point) const
{
    ensureLaidOut();
    // rowAt looks at the height alone, so a point beside the viewport has to be turned away here.
    if (point.x() < 0 || point.x() >= viewport()->width()) {
        return {};
    }
    const int row = rowAt(point.y() + verticalOffset());
    return row < 0 || isRowHidden(row) ? QModelIndex() : model_->index(row);
}

int MeetingSidebarListView::horizontalOffset() const
{
    return horizontalScrollBar()->value();
}

int MeetingSidebarListView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

// Sets the scroll bars from the row table. The base class called at the end is QAbstractItemView,
// past QListView, whose own version works from the layout not used here.
void MeetingSidebarListView::updateGeometries()
{
    ensureLaidOut();
    QScrollBar* bar = verticalScrollBar();
    // An empty model has no tops_[1], so the step below must not be worked out for it.
    if (geometry().isEmpty() || model_->rowCount() == 0) {
        bar->setRange(0, 0);
    } else {
        // a step of the first row's height, a page of the viewport's
        bar->setSingleStep(tops_[1] - tops_[0]);
        bar->setPageStep(viewport()->height());
        // Contents of 900 in a viewport of 400 scroll from 0 to 500; contents that fit give 0, and
        // so no scrolling.
        bar->setRange(0, std::max(0, contentsHeight() - viewport()->height()));
    }
    horizontalScrollBar()->setRange(0, 0);
    QAbstractItemView::updateGeometries();
}

void MeetingSidebarListView::scrollContentsBy(int dx, int dy)
{
    // the pixels moved, the uncovered strip drawn (the plain list moves only rows it laid out)
    scrollDirtyRegion(dx, dy);
    viewport()->scroll(dx, dy);
}

void MeetingSidebarListView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    const QRect rect = visualRect(index);
    if (!rect.isValid()) {
        return;
    }
    const QRect area = viewport()->rect();
    if (hint == EnsureVisible && area.contains(rect)) {
        viewport()->update(rect);
        return;
    }
    const bool above = hint == EnsureVisible && rect.top() < area.top();
    const bool below = hint == EnsureVisible && rect.bottom() > area.bottom();
    int value = verticalScrollBar()->value();
    if (hint == PositionAtTop || above) {
        value += rect.top();
    } else if (hint == PositionAtBottom || below) {
        // Brings the row's last pixel to the bottom edge: with a viewport of 400 and a row over
        // 390 to 411, it scrolls by 411 - 400 + 1 = 12. For a row taller than the viewport, min
        // picks the row's top instead.
        value += std::min(rect.top(), rect.bottom() - area.height() + 1);
    } else if (hint == PositionAtCenter) {
        // A row 22 high at 300 in a viewport of 400 adds 300 - 189 = 111, which leaves equal space
        // above and below.
        value += rect.top() - (area.height() - rect.height()) / 2;
    }
    verticalScrollBar()->setValue(value);
}

void MeetingSidebarListView::paintEvent(QPaintEvent* event)
{
    ensureLaidOut();
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QStyle::State state = option.state;
    const bool enabled = (state & QStyle::State_Enabled) != 0;
    const QModelIndex current = currentIndex();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    QPainter painter(viewport());
    const int offset = verticalOffset();
    const int bottom = event->rect().bottom() + offset;
    // Below the last row rowAt gives -1 and the loop would start at row 0; its test against
    // contentsHeight then stops it before anything is drawn.
    const int count = int(tops_.size()) - 1;
    // the rows in the area, in order (the delegate draws no hover)
    for (int row = std::max(rowAt(std::max(0, event->rect().top() + offset)), 0);
         row < count && tops_[size_t(row)] <= bottom && event->rect().top() + offset < contentsHeight(); ++row) {
        if (isRowHidden(row)) {
            continue;
        }
        const QModelIndex index = model_->index(row);
        option.rect = contentsRect(row).translated(-horizontalOffset(), -offset);
        // option is reused from row to row, so the state starts afresh each time, and the colour
        // group below is set for enabled rows too.
        option.state = state;
        if (selectionModel() != nullptr && selectionModel()->isSelected(index)) {
            option.state |= QStyle::State_Selected;
        }
        if (enabled) {
            const bool rowEnabled = (model_->flags(index) & Qt::ItemIsEnabled) != 0;
            if (!rowEnabled) {
                option.state &= ~QStyle::State_Enabled;
            }
            option.palette.setCurrentColorGroup(rowEnabled ? QPalette::Normal : QPalette::Disabled);
        }
        if (focus && current == index) {
            option.state |= QStyle::State_HasFocus;
        }
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}

// Works out the row a cursor key leads to, without moving there itself. With no current row, any
// key leads to the first available one. Up and down go by availability, the page keys by distance
// in pixels, and left and right stay.
QModelIndex MeetingSidebarListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    ensureLaidOut();
    const QModelIndex current = currentIndex();
    const int count = model_->rowCount();
    // the next available row from `row` on in `step`'s direction; -1 when none
    const auto available = [&](int row, int step) {
        while (row >= 0 && row < count && !isAvailable(row)) {
            row += step;
        }
        return row >= 0 && row < count ? row : -1;
    };
    if (!current.isValid()) {
        const int first = available(0, 1);
        return first < 0 ? QModelIndex() : model_->index(first);
    }
    if (action == MoveUp || action == MovePrevious || action == MoveDown || action == MoveNext) {
        // one available row on, over the headings
        const int step = action == MoveUp || action == MovePrevious ? -1 : 1;
        // From row 4 with a row 5 that isn't available, moving down leads to row 6. When the
        // search runs off either end, the current row stays.
        const int row = available(current.row() + step, step);
        return row < 0 ? current : model_->index(row);
    }
    const QRect initial = contentsRect(current.row());
    const int viewportHeight = viewport()->height();
    // the candidate closest to the current row, the first of equals
    const auto closest = [&](int first, int last) {
        int best = -1;
        int shortest = INT_MAX;
        for (int row = first; row <= last; ++row) {
            if (isRowHidden(row)) {
                continue;
            }
            const int distance = std::abs(contentsRect(row).center().y() - initial.center().y());
            if (distance < shortest) {
                shortest = distance;
                best = row;
            }
        }
        return best;
    };
    // the rows that meet a band of the contents
    const auto closestMeeting = [&](int top, int bottom) {
        // The band is cut to the contents first. The result is -1 when nothing is left of it or
        // when its rows are all hidden.
        const int first = rowAt(std::max(0, top));
        const int last = rowAt(std::min(bottom, contentsHeight() - 1));
        return first < 0 || last < first ? -1 : closest(first, last);
    };
    switch (action) {
    case MoveLeft:
    case MoveRight:
        return current;
    case MoveHome:
        return model_->index(0);
    case MoveEnd:
        return model_->index(count - 1);
    case MovePageUp: {
        if (initial.height() >= viewportHeight) {
            return moveCursor(MoveUp, modifiers);
        }
        // a band of the row's height a page up, walked down until it meets a row that stays
        // within a page of the current one
        int top = initial.top() - viewportHeight + 1;
        int height = initial.height();
        // Close to the top the band could start above the contents, so a band 2 pixels high is
        // walked from the very top instead.
        if (top < initial.height()) {
            top = 0;
            height = 2;
        }
        for (;;) {
            top += 1;
            if (top + height - 1 <= 0) {
                return current;
            }
            const int found = closestMeeting(top, top + height - 1);
            // With rows of 20 in a viewport of 100, row 10 covers 200 to 219. The band starts as
            // 102 to 121 and meets rows 5 and 6; row 6 is closer, and its top 120 is greater than
            // 219 - 100 = 119, so it is returned: rows 6 to 10 fill exactly one page.
            if (found >= 0 && contentsRect(found).top() > initial.bottom() - viewportHeight && top > 0) {
                return model_->index(found);
            }
            if (found < 0 && top > contentsHeight()) {
                return current;
            }
        }
    }
    // The mirror image of MovePageUp, walking a band upwards. In a long list of the same rows, row
    // 10 gives a band of 298 to 317 over rows 14 and 15; row 14 is closer and its bottom 299 is
    // less than 100 + 200, so rows 10 to 14 fill the page.
    case MovePageDown: {
        if (initial.height() >= viewportHeight) {
            return moveCursor(MoveDown, modifiers);
        }
        int top = initial.top() + viewportHeight - 1;
        int height = initial.height();
        // Near the end the band would reach too far down, so the walk begins with the last 2
        // pixels of the contents.
        if (top + height - 1 > contentsHeight() - initial.height()) {
            top = contentsHeight() - 1;
            height = 2;
        }
        for (;;) {
            top -= 1;
            if (top >= contentsHeight()) {
                return current;
            }
            const int found = closestMeeting(top, top + height - 1);
            if (found >= 0 && contentsRect(found).bottom() < viewportHeight + initial.top()
                && top + height - 1 <= contentsHeight()) {
                return model_->index(found);
            }
            if (top + height - 1 < 0) {
                return current;
            }
        }
    }
    default:
        return current;
    }
}

// Turns the rectangle into rows of the contents and selects from the first to the last, provided
// both are available.
void MeetingSidebarListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command)
{
    if (selectionModel() == nullptr) {
        return;
    }
    ensureLaidOut();
    const QRect contents = rect.normalized().translated(horizontalOffset(), verticalOffset());
    QItemSelection selection;
    const int first = rowAt(std::max(0, contents.top()));
    const int last = rowAt(std::min(contents.bottom(), contentsHeight() - 1));
    if (first >= 0 && last >= first) {
        if (contents.height() == 1) {
            // a click: the row under it
            if (isAvailable(first)) {
                selection.select(model_->index(first), model_->index(first));
            }
        } else if (isAvailable(first) && isAvailable(last)) {
            selection.select(model_->index(first), model_->index(last));
        }
    }
    // Called with an empty selection too, so that a command that clears still takes effect when no
    // row was hit.
    selectionModel()->select(selection, command);
}

// Gives one rectangle per range, from the top of its first row to the end of its last, in viewport
// coordinates. Ranges outside the viewport add nothing, and ranges with a parent are passed over
// because the list is flat.
QRegion MeetingSidebarListView::visualRegionForSelection(const QItemSelection& selection) const
{
    QRegion region;
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid() || range.parent().isValid()) {
            continue;
        }
        const QRect rect(
            visualRect(model_->index(range.top())).topLeft(), visualRect(model_->index(range.bottom())).bottomRight());
        if (viewport()->rect().intersects(rect)) {
            region += rect;
        }
    }
    return region;
}
