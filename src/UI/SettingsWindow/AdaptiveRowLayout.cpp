/*
 * Places a list of items side by side or, when their preferred widths do not fit, stacked in a
 * column or grid. Ordinary items and flexible spaces share one ordered list and are told apart by
 * `flexibleMinimum`. One routine, `arrange`, both measures and places: `heightForWidth` runs it on
 * a trial width without touching the items, and `setGeometry` runs it on the real rectangle, so
 * both follow the same rules. Changes to the list invalidate the layout, which makes Qt ask for
 * sizes again.
 */
#include "UI/SettingsWindow/AdaptiveRowLayout.h"

#include <QWidget>

#include <algorithm>
#include <numeric>

AdaptiveRowLayout::AdaptiveRowLayout(
    Fallback fallback, int rowSpacing, int fallbackSpacing, int minimumColumnWidth, QWidget* parent)
    : QLayout(parent)
    , fallback_(fallback)
    , rowSpacing_(rowSpacing)
    , fallbackSpacing_(fallbackSpacing)
    , minimumColumnWidth_(std::max(1, minimumColumnWidth))
{
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items, and QLayout's destructor does not delete those a subclass keeps in
// its own list.
AdaptiveRowLayout::~AdaptiveRowLayout()
{
    while (QLayoutItem* item = takeAt(0)) {
        delete item;
    }
}

void AdaptiveRowLayout::addFlexibleSpace(int minimum)
{
    // The stored minimum is clamped to 0 because a negative value marks an ordinary item.
    entries_.append(
        Entry { new QSpacerItem(minimum, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), std::max(0, minimum) });
    invalidate();
}

bool AdaptiveRowLayout::rowFits(const QList<int>& preferredWidths, int spacing, int width)
{
    if (preferredWidths.isEmpty()) {
        return true;
    }
    // Summed in 64 bits so that large widths cannot overflow. Widths 100 and 80 with spacing 10
    // need 190: a width of 190 fits, 189 does not.
    const qint64 total = std::accumulate(preferredWidths.begin(), preferredWidths.end(), qint64(0))
        + qint64(spacing) * (preferredWidths.size() - 1);
    return total <= width;
}

int AdaptiveRowLayout::gridColumnCount(int width, int minimumColumnWidth, int spacing)
{
    const int columnWidth = std::max(1, minimumColumnWidth);
    // n columns need n * columnWidth + (n - 1) * spacing, so adding one spacing to the width lets
    // a plain division find n. With width 500, columns of 160 and spacing 10, 510 / 170 gives 3;
    // at width 499 it gives 2.
    return std::max(1, (width + spacing) / (columnWidth + spacing));
}

void AdaptiveRowLayout::addItem(QLayoutItem* item)
{
    entries_.append(Entry { item, -1 });
    invalidate();
}

int AdaptiveRowLayout::count() const
{
    return int(entries_.size());
}

QLayoutItem* AdaptiveRowLayout::itemAt(int index) const
{
    // Null past the end is how Qt's layout iteration learns that there are no more items.
    return index >= 0 && index < entries_.size() ? entries_[index].item : nullptr;
}

QLayoutItem* AdaptiveRowLayout::takeAt(int index)
{
    if (index < 0 || index >= entries_.size()) {
        return nullptr;
    }
    // Ownership passes to the caller, as the destructor relies on.
    QLayoutItem* item = entries_.takeAt(index).item;
    invalidate();
    return item;
}

QList<AdaptiveRowLayout::Entry> AdaptiveRowLayout::visibleEntries() const
{
    QList<Entry> visible;
    for (const Entry& entry : entries_) {
        // A hidden widget's item normally counts as empty and drops out together with its spacing.
        // A spacer item also reports itself empty, so the second test is what keeps flexible
        // spaces.
        if (!entry.item->isEmpty() || entry.flexibleMinimum >= 0) {
            visible.append(entry);
        }
    }
    return visible;
}

QList<int> AdaptiveRowLayout::preferredWidths(bool inRow) const
{
    QList<int> widths;
    for (const Entry& entry : visibleEntries()) {
        if (entry.flexibleMinimum >= 0) {
            if (inRow) {
                widths.append(entry.flexibleMinimum);
            }
        } else {
            widths.append(entry.item->sizeHint().width());
        }
    }
    return widths;
}

QSize AdaptiveRowLayout::sizeHint() const
{
    // The hint describes the row, with flexible spaces at their minimum, so a parent with enough
    // room offers a width at which the row fits.
    const QList<int> widths = preferredWidths(true);
    int width = widths.isEmpty()
        ? 0
        : std::accumulate(widths.begin(), widths.end(), 0) + rowSpacing_ * int(widths.size() - 1);
    int height = 0;
    for (const Entry& entry : visibleEntries()) {
        height = std::max(height, entry.item->sizeHint().height());
    }
    const QMargins margins = contentsMargins();
    return QSize(width + margins.left() + margins.right(), height + margins.top() + margins.bottom());
}

QSize AdaptiveRowLayout::minimumSize() const
{
    // the fallback can go as narrow as its widest item (or one grid column)
    int width = fallback_ == Fallback::grid ? minimumColumnWidth_ : 0;
    for (const Entry& entry : visibleEntries()) {
        if (entry.flexibleMinimum < 0) {
            // A grid's minimum rests on one column alone; the items' own minimum widths count only
            // for the column fallback.
            width = std::max(width, fallback_ == Fallback::grid ? 0 : entry.item->minimumSize().width());
        }
    }
    const QMargins margins = contentsMargins();
    // The height is the one needed at this narrowest width. `heightForWidth` takes the margins off
    // again, so they are added to its argument.
    return QSize(width + margins.left() + margins.right(), heightForWidth(width + margins.left() + margins.right()));
}

int AdaptiveRowLayout::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    return arrange(QRect(0, 0, width - margins.left() - margins.right(), 0), false) + margins.top() + margins.bottom();
}

void AdaptiveRowLayout::setGeometry(const QRect& rect)
{
    // Stores the rectangle from which `contentsRect` is derived, so it has to run first.
    QLayout::setGeometry(rect);
    arrange(contentsRect(), true);
}

int AdaptiveRowLayout::columnItemWidth(QLayoutItem* item, int width)
{
    // an item that can grow takes the whole width (a nested line then decides for itself)
    if (item->expandingDirections() & Qt::Horizontal) {
        return width;
    }
    return std::min(width, item->sizeHint().width());
}

int AdaptiveRowLayout::arrange(const QRect& rect, bool apply) const
{
    const QList<Entry> visible = visibleEntries();
    const int width = rect.width();
    const bool row = rowFits(preferredWidths(true), rowSpacing_, width);
    // Measuring tries widths that may never be used, so only a real placement updates the answer
    // of `usesRow`.
    if (apply) {
        usesRow_ = row;
    }
    if (visible.isEmpty()) {
        return 0;
    }
    if (row) {
        const QList<int> widths = preferredWidths(true);
        const int used = std::accumulate(widths.begin(), widths.end(), 0) + rowSpacing_ * int(widths.size() - 1);
        const auto flexibleCount = std::count_if(
            visible.begin(), visible.end(), [](const Entry& entry) { return entry.flexibleMinimum >= 0; });
        // Leftover width is shared equally among the flexible spaces. With width 400, items of 100
        // and 80, a space of minimum 20 and spacing 10, 220 is used, 180 is extra and the space
        // becomes 200 wide. Pixels lost to the integer division stay free at the right end.
        const int extra = flexibleCount > 0 ? (width - used) / int(flexibleCount) : 0;
        int height = 0;
        for (const Entry& entry : visible) {
            height = std::max(height, entry.flexibleMinimum >= 0 ? 0 : entry.item->sizeHint().height());
        }
        int x = rect.x();
        for (qsizetype index = 0; index < visible.size(); ++index) {
            const Entry& entry = visible[index];
            const int itemWidth
                = entry.flexibleMinimum >= 0 ? entry.flexibleMinimum + extra : entry.item->sizeHint().width();
            if (apply) {
                const int itemHeight = entry.flexibleMinimum >= 0 ? 0 : entry.item->sizeHint().height();
                // Shorter items are centred on the tallest: a 20 high item in a 30 high row starts
                // 5 down.
                entry.item->setGeometry(QRect(x, rect.y() + (height - itemHeight) / 2, itemWidth, itemHeight));
            }
            x += itemWidth + rowSpacing_;
        }
        return height;
    }
    QList<Entry> items;
    for (const Entry& entry : visible) {
        if (entry.flexibleMinimum < 0) {
            items.append(entry);
        } else if (apply) {
            // Collapses the space, which would otherwise keep its geometry from an earlier row
            // pass.
            entry.item->setGeometry(QRect(rect.x(), rect.y(), 0, 0));
        }
    }
    const int columns = fallback_ == Fallback::grid ? gridColumnCount(width, minimumColumnWidth_, rowSpacing_) : 1;
    // Width left after fitting the columns widens them: 520 with 3 columns and spacing 10 gives
    // (520 - 20) / 3 = 166 each. A single column takes the whole width, even one below the
    // minimum.
    const int columnWidth = columns > 1 ? (width - rowSpacing_ * (columns - 1)) / columns : width;
    int y = rect.y();
    for (qsizetype start = 0; start < items.size(); start += columns) {
        // The line's height must be known before any of its items is placed, hence two passes over
        // the same items with the same widths.
        int lineHeight = 0;
        for (qsizetype index = start; index < std::min(items.size(), start + columns); ++index) {
            QLayoutItem* item = items[index].item;
            const int itemWidth = fallback_ == Fallback::grid ? columnWidth : columnItemWidth(item, width);
            lineHeight = std::max(
                lineHeight, item->hasHeightForWidth() ? item->heightForWidth(itemWidth) : item->sizeHint().height());
        }
        for (qsizetype index = start; index < std::min(items.size(), start + columns); ++index) {
            if (apply) {
                const int column = int(index - start);
                const int itemWidth
                    = fallback_ == Fallback::grid ? columnWidth : columnItemWidth(items[index].item, width);
                items[index].item->setGeometry(
                    QRect(rect.x() + column * (columnWidth + rowSpacing_), y, itemWidth, lineHeight));
            }
        }
        y += lineHeight + fallbackSpacing_;
    }
    // Each line adds a spacing after itself, so the last one is taken off: lines of 30 and 20 with
    // spacing 8 reach 66 and answer 58.
    return y - fallbackSpacing_ - rect.y();
}
