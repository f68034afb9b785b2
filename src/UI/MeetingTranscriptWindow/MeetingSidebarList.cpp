/*
 * Draws the sidebar's rows and turns mouse, keyboard, context menu and tooltip events into
 * callbacks that carry a row number. One geometry table, keyed by row kind, feeds both the
 * measured height and the painting, and one folder button rectangle serves painting, clicks,
 * tooltips and the button's screen position, so what is drawn and what reacts stay in line. A
 * click is a left press and release on the same row, joined by the pressed row the view remembers.
 * Callbacks that are not set are skipped.
 */
#include "UI/MeetingTranscriptWindow/MeetingSidebarList.h"

#include "MainWindow/MeetingSidebarListModel.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/MeetingTranscriptWindow/MeetingSidebarView.h"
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

namespace {

using SidebarRowKind = MeetingSidebarRow::Kind;

// Where a row kind puts its content: the extra space above the row, the leading inset (outside
// and inside the button together), the vertical inset, the title's size and weight, the icon size.
struct SidebarRowGeometry {
    int top;
    int leading;
    int vertical;
    int titleSize;
    QFont::Weight titleWeight;
    int iconSize;
};

// A change here moves the painted content and the row height together, since rowHeight and paint
// both read this table. An icon size of 0 means that the kind draws no icon.
SidebarRowGeometry sidebarRowGeometry(SidebarRowKind kind)
{
    switch (kind) {
    case SidebarRowKind::indexKind:
        return {4, 12, 6, 12, QFont::Medium, 11};
    case SidebarRowKind::suggestion:
        return {2, 12, 6, 12, QFont::Medium, 11};
    case SidebarRowKind::topLevel:
        return {8, 12, 6, 12, QFont::DemiBold, 11};
    case SidebarRowKind::wikiFolder:
        return {0, 24, 5, 12, QFont::Medium, 11};
    // The inset puts a page's icon 6 to the right of its folder's icon: the folder starts at 24
    // and its chevron takes 16, which gives 40, and the page starts at 46. Tables under a base
    // follow the same rule, with 12 + 16 = 28 against 34.
    case SidebarRowKind::wikiPage:
        return {0, 46, 4, 12, QFont::Normal, 10};
    case SidebarRowKind::airtableBase:
        return {0, 12, 5, 12, QFont::Medium, 11};
    case SidebarRowKind::airtableTable:
        return {0, 34, 4, 12, QFont::Normal, 10};
    case SidebarRowKind::noAirtableImports:
        return {0, 34, 4, 11, QFont::Normal, 0};
    case SidebarRowKind::noMatches:
        return {8, 16, 0, 10, QFont::Normal, 0};
    case SidebarRowKind::meetingsHeading:
        return {12, 16, 0, 10, QFont::DemiBold, 0};
    case SidebarRowKind::dateHeading:
        return {10, 16, 0, 10, QFont::DemiBold, 0};
    case SidebarRowKind::meeting:
        return {0, 16, 5, 12, QFont::Normal, 10};
    }
    // Reached only by a value outside the cases above. Without a default label in the switch,
    // compilers can report a kind that was left out.
    return {0, 16, 4, 12, QFont::Normal, 10};
}

// Sized in pixels rather than points, so that text keeps to the same unit as the insets and icon
// sizes in the geometry table.
QFont sidebarFont(int pixels, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// These kinds shift their icon and title 16 to the right in paint to make room for the chevron.
bool sidebarRowHasChevron(SidebarRowKind kind)
{
    return kind == SidebarRowKind::topLevel || kind == SidebarRowKind::wikiFolder || kind == SidebarRowKind::airtableBase;
}

// The space under a heading (2), and between rows of the list (2).
constexpr int sidebarHeadingBottom = 2;

}  // namespace

// The model is kept as a bare pointer and not owned, so it must outlive the delegate. Rows are
// looked up by number in this model, whatever model an index came from.
MeetingSidebarRowDelegate::MeetingSidebarRowDelegate(const MeetingSidebarListModel& model, QObject* parent)
    : QStyledItemDelegate(parent), model_(&model)
{
}

int MeetingSidebarRowDelegate::rowHeight(MeetingSidebarRow::Kind kind)
{
    const SidebarRowGeometry geometry = sidebarRowGeometry(kind);
    const int line = QFontMetrics(sidebarFont(geometry.titleSize, geometry.titleWeight)).height();
    const int bottom = (kind == SidebarRowKind::meetingsHeading || kind == SidebarRowKind::dateHeading) ? sidebarHeadingBottom : 0;
    // A top level row also holds the folder button, which is 18 high, so its content never gets
    // lower than that. With a text line of 15 the row is 8 + 6 * 2 + 18 = 38 high.
    const int content = kind == SidebarRowKind::topLevel ? std::max(line, 18) : line;
    return geometry.top + geometry.vertical * 2 + content + bottom;
}

QSize MeetingSidebarRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    // one height per kind, measured once: the list asks for every row at each layout
    static QHash<int, int> heights;
    const SidebarRowKind kind = model_->row(index.row()).kind;
    auto found = heights.constFind(int(kind));
    if (found == heights.cend()) {
        found = heights.insert(int(kind), rowHeight(kind));
    }
    return {1, *found};
}

// Expects the full row rectangle, including the space above the content, and works in the same
// coordinates as its input.
QRect MeetingSidebarRowDelegate::folderButtonRect(const QRect& rowRect)
{
    const SidebarRowGeometry geometry = sidebarRowGeometry(SidebarRowKind::topLevel);
    const QRect content = rowRect.adjusted(0, geometry.top, 0, 0);
    // QRect::right() is the last pixel inside, hence the + 1. In a row from 0 to 299 the button
    // starts at 299 - 12 - 18 + 1 = 270 and ends at 287, leaving 12 pixels free at the right.
    return {content.right() - 12 - 18 + 1, content.center().y() - 9, 18, 18};
}

QPixmap MeetingSidebarRowDelegate::symbol(const QString& name, const QColor& tint, int size) const
{
    // The key uses the tint with its alpha, because the same green is used at 0.75 and at 0.7 and
    // the two must not share a pixmap.
    const QString key = name + u'|' + tint.name(QColor::HexArgb) + u'|' + QString::number(size);
    auto found = symbols_.constFind(key);
    if (found == symbols_.cend()) {
        found = symbols_.insert(key, SymbolIcon::tinted(name, tint, size));
    }
    return *found;
}

void MeetingSidebarRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const MeetingSidebarRow& row = model_->row(index.row());
    const SidebarRowGeometry geometry = sidebarRowGeometry(row.kind);
    const MeetingSidebarView::TextColors colors = MeetingSidebarView::textColors(option.widget);
    // The space above the row is cut off here, so everything centred on this rectangle ignores it;
    // the 12 at the right matches the folder button's margin.
    const QRect content = option.rect.adjusted(geometry.leading, geometry.top, -12, 0);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if ((option.state & QStyle::State_HasFocus) && row.isClickable()) {
        // the keyboard's current row: the desktop's highlight, never the accent of open rows
        QColor focus = option.palette.color(QPalette::Highlight);
        focus.setAlphaF(0.6f);
        painter->setPen(QPen(focus, 1));
        painter->setBrush(Qt::NoBrush);
        // The half pixel inset puts the one pixel pen on whole pixels; without it antialiasing
        // would spread the line over two.
        painter->drawRoundedRect(QRectF(option.rect.adjusted(4, geometry.top, -4, -1)).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }

    int x = content.left();
    // Headings leave out the 2 pixels below their text, which rowHeight added, so that the text is
    // centred in its own line and not in the whole row.
    const int middle = content.top() + (content.height() - (row.kind == SidebarRowKind::meetingsHeading ||
                                                                    row.kind == SidebarRowKind::dateHeading
                                                                ? sidebarHeadingBottom
                                                                : 0)) / 2;
    if (sidebarRowHasChevron(row.kind)) {
        const QPixmap chevron =
            symbol(row.expanded.value_or(false) ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), colors.tertiary, 8);
        painter->drawPixmap(x + 1, middle - 4, chevron);
        x += 10 + 6;
    }

    QColor titleColor = colors.primary;
    QColor iconColor = colors.secondary;
    switch (row.kind) {
    case SidebarRowKind::indexKind:
    case SidebarRowKind::wikiPage:
        if (row.isOpen) {
            titleColor = iconColor = ThemeColors::systemOrange();
        }
        break;
    case SidebarRowKind::suggestion:
        titleColor = iconColor = ThemeColors::systemOrange();
        break;
    case SidebarRowKind::airtableTable:
        iconColor = ThemeColors::systemGreen();
        iconColor.setAlphaF(0.75f);
        break;
    case SidebarRowKind::meeting:
        // The open state is tested first, so an open meeting shows the accent on its icon even
        // when it would otherwise be tinted green.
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

    // x moves on only when an icon is really drawn, so a row without one starts its title where
    // the icon would have been.
    if (geometry.iconSize > 0 && !row.icon.isEmpty()) {
        const QPixmap icon = symbol(row.icon, iconColor, geometry.iconSize);
        painter->drawPixmap(x, middle - geometry.iconSize / 2, icon);
        x += geometry.iconSize + 6;
    }

    int trailing = content.right();
    if (row.kind == SidebarRowKind::topLevel) {
        const QRect button = folderButtonRect(option.rect);
        // The symbol of 10 sits centred in the 18 wide button: (18 - 10) / 2 = 4 at each side.
        painter->drawPixmap(button.left() + 4, button.top() + 4, symbol(QStringLiteral("folder"), colors.secondary, 10));
        trailing = button.left() - 6;
    }

    const QFont titleFont = sidebarFont(geometry.titleSize, geometry.titleWeight);
    const QFont countFont = sidebarFont(11, QFont::Normal);
    const QString count = row.count ? u'(' + QString::number(*row.count) + u')' : QString();
    // Includes the gap of 6 before the count. The count's width is reserved first, so a long title
    // is cut and the count stays whole.
    const int countWidth = count.isEmpty() ? 0 : QFontMetrics(countFont).horizontalAdvance(count) + 6;
    const QFontMetrics titleMetrics(titleFont);
    // In a top level row 300 wide with an icon, x is 12 + 16 + 17 = 45 and trailing is 270 - 6 =
    // 264, which leaves 219 for title and count. The lower bound of 0 covers rows too narrow for
    // any title.
    const QString title = titleMetrics.elidedText(row.title, Qt::ElideRight, std::max(0, trailing - x - countWidth));
    painter->setFont(titleFont);
    painter->setPen(titleColor);
    const QRect titleRect(x, middle - titleMetrics.height() / 2, titleMetrics.horizontalAdvance(title), titleMetrics.height());
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
    if (!count.isEmpty()) {
        painter->setFont(countFont);
        painter->setPen(colors.secondary);
        const QFontMetrics countMetrics(countFont);
        // right() is the title's last pixel, so + 7 leaves 6 free: a title from 45 with a width of
        // 60 ends at 104 and the count starts at 111.
        painter->drawText(QRect(titleRect.right() + 7, middle - countMetrics.height() / 2, countWidth, countMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, count);
    }
    painter->restore();
}

MeetingSidebarListView::MeetingSidebarListView(MeetingSidebarListModel& model, QWidget* parent) : QListView(parent), model_(&model)
{
    setObjectName(QStringLiteral("sidebarList"));
    setAccessibleName(QStringLiteral("Library"));
    setModel(&model);
    setItemDelegate(new MeetingSidebarRowDelegate(model, this));
    // Nothing is ever selected, but the view still has a current index, which the keyboard moves
    // and paint marks with the focus outline.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setTextElideMode(Qt::ElideRight);
    setMouseTracking(true);
    // Both the viewport and the view itself stop filling their background, so that what lies
    // behind the list shows through.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
}

// The row's rectangle is in viewport coordinates, so it is mapped from the viewport and not from
// the view. A row scrolled out of sight gives a place outside the list.
QRect MeetingSidebarListView::globalFolderButtonRect(int row) const
{
    const QRect local = MeetingSidebarRowDelegate::folderButtonRect(visualRect(model_->index(row)));
    return {viewport()->mapToGlobal(local.topLeft()), local.size()};
}

void MeetingSidebarListView::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // Any other button, or a press below the last row, stores -1 and so cancels a click that was
    // under way.
    pressedRow_ = event->button() == Qt::LeftButton && index.isValid() ? index.row() : -1;
    QListView::mousePressEvent(event);
}

void MeetingSidebarListView::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint position = event->position().toPoint();
    const QModelIndex index = indexAt(position);
    const int pressed = pressedRow_;
    // Cleared before anything else runs, so one press can give at most one click.
    pressedRow_ = -1;
    QListView::mouseReleaseEvent(event);
    // The validity test is needed besides the comparison: an invalid index has row -1, which
    // equals the stored value when no row was pressed.
    if (event->button() != Qt::LeftButton || !index.isValid() || index.row() != pressed) {
        return;
    }
    const MeetingSidebarRow& row = model_->row(index.row());
    if (!row.isClickable()) {
        return;
    }
    // Where the button is released decides between folder button and row; the press only has to be
    // in the same row. The early return keeps a click on the button from also activating the row.
    if (row.kind == MeetingSidebarRow::Kind::topLevel &&
        MeetingSidebarRowDelegate::folderButtonRect(visualRect(index)).contains(position)) {
        if (onFolderButton) {
            onFolderButton(index.row());
        }
        return;
    }
    if (onActivate) {
        onActivate(index.row());
    }
}

void MeetingSidebarListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // a second click is one more click of the row, no other action
    mousePressEvent(event);
}

void MeetingSidebarListView::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && currentIndex().isValid()) {
        if (model_->row(currentIndex().row()).isClickable() && onActivate) {
            onActivate(currentIndex().row());
        }
        // The key is taken even when the row is not clickable, so that the list's own handling of
        // it does not run.
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void MeetingSidebarListView::contextMenuEvent(QContextMenuEvent* event)
{
    QModelIndex index;
    QPoint global = event->globalPos();
    // A menu opened by key has no useful mouse position, so it opens at the middle of the current
    // row. Without a current row the index is invalid and no callback runs.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        index = currentIndex();
        global = viewport()->mapToGlobal(visualRect(index).center());
    } else {
        index = indexAt(viewport()->mapFromGlobal(event->globalPos()));
    }
    // Rows that are not clickable are passed on too, so the callback has to sort out the kinds it
    // offers a menu for.
    if (index.isValid() && onContextMenu) {
        onContextMenu(index.row(), global);
    }
    event->accept();
}

bool MeetingSidebarListView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        if (index.isValid() && model_->row(index.row()).kind == MeetingSidebarRow::Kind::topLevel &&
            MeetingSidebarRowDelegate::folderButtonRect(visualRect(index)).contains(help->pos())) {
            QToolTip::showText(help->globalPos(), model_->data(index, Qt::ToolTipRole).toString(), viewport());
        } else {
            QToolTip::hideText();
        }
        // Handled in every case, so the base class never shows a row's tooltip text outside the
        // folder button.
        return true;
    }
    return QListView::viewportEvent(event);
}
