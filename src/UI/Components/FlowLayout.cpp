/*
 * Measures the items, packs them into rows and hands each item its rectangle. itemSizes turns the
 * items into plain sizes and arrange turns those sizes into positions; heightForWidth, sizeHint
 * and setGeometry go through both steps with the same spacing, so the height promised for a width
 * matches the rows later laid out in it. Sizes and positions are matched to items_ by index, so an
 * item is not left out of either list.
 */
#include "UI/Components/FlowLayout.h"

#include <QWidget>

#include <algorithm>

FlowLayout::FlowLayout(int spacing, QWidget* parent)
    : QLayout(parent)
    , spacing_(spacing)
{
    // setGeometry places items from the rectangle's own corner without taking margins off, so the
    // style's default margins must not apply.
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items: takeAt(0) hands them out one by one and answers null once the list is
// empty, which ends the loop.
FlowLayout::~FlowLayout()
{
    while (QLayoutItem* item = takeAt(0)) {
        delete item;
    }
}

// With widths 40, 40, 40, a spacing of 10 and 100 available, the second item ends at 90 and stays,
// while the third would end at 140 and opens a new row at x 0. The reported width is then 100, as
// x has already moved past the second item's spacing. An exact fit does not wrap.
FlowLayout::Arrangement FlowLayout::arrange(const QList<QSize>& sizes, qreal availableWidth, int spacing)
{
    Arrangement result;
    result.positions.reserve(sizes.size());
    qreal x = 0;
    int y = 0;
    int rowHeight = 0;
    qreal widest = 0;
    for (const QSize& size : sizes) {
        if (x + size.width() > availableWidth && x > 0) {
            y += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
        }
        result.positions.append(QPoint(static_cast<int>(x), y));
        x += size.width() + spacing;
        widest = std::max(widest, x);
        rowHeight = std::max(rowHeight, size.height());
    }
    result.size = QSize(static_cast<int>(widest), y + rowHeight);
    return result;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    items_.append(item);
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

// Sizes and minimum both depend on this flag, so the parent layout has to ask again.
void FlowLayout::setShrinksWideItems(bool shrinks)
{
    shrinksWideItems_ = shrinks;
    invalidate();
}

QList<QSize> FlowLayout::itemSizes(qreal width) const
{
    QList<QSize> sizes;
    sizes.reserve(items_.size());
    for (const QLayoutItem* item : items_) {
        // An empty item, such as a hidden widget, measures 0 by 0 but keeps its entry so that the
        // indexes still line up.
        QSize size = item->isEmpty() ? QSize(0, 0) : item->sizeHint();
        if (shrinksWideItems_ && !item->isEmpty() && size.width() > width) {
            // For a width of 100 and a hint of 180, a minimum of 60 gives 100, and a minimum of
            // 120 gives 120, which overflows.
            size.setWidth(std::max(item->minimumSize().width(), static_cast<int>(width)));
        }
        sizes.append(size);
    }
    return sizes;
}

int FlowLayout::heightForWidth(int width) const
{
    return arrange(itemSizes(width), width, spacing_).size.height();
}

QSize FlowLayout::sizeHint() const
{
    return arrange(itemSizes(), std::numeric_limits<qreal>::infinity(), spacing_).size;
}

QSize FlowLayout::minimumSize() const
{
    if (!shrinksWideItems_) {
        // Any width will do: what does not fit wraps or overflows.
        return QSize(0, 0);
    }
    QSize least(0, 0);
    for (const QLayoutItem* item : items_) {
        if (!item->isEmpty()) {
            least = least.expandedTo(item->minimumSize());
        }
    }
    return least;
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QList<QSize> sizes = itemSizes(rect.width());
    const Arrangement arrangement = arrange(sizes, rect.width(), spacing_);
    for (qsizetype i = 0; i < items_.size(); ++i) {
        QPoint at = rect.topLeft() + arrangement.positions.at(i);
        if (shrinksWideItems_) {
            // Items of one row share the same y from arrange, which is how the row's height is
            // found again here. An item 20 high in a row 30 high moves down by 5.
            int rowHeight = 0;
            for (qsizetype j = 0; j < items_.size(); ++j) {
                if (arrangement.positions.at(j).y() == arrangement.positions.at(i).y()) {
                    rowHeight = std::max(rowHeight, sizes.at(j).height());
                }
            }
            at.ry() += (rowHeight - sizes.at(i).height()) / 2;
        }
        items_.at(i)->setGeometry(QRect(at, sizes.at(i)));
    }
}
