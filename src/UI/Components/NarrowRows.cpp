/*
 * Fits rows and reading columns to the width they are given. RefittingWidget turns resizes and
 * layout requests into calls of fit(), where BesideOrUnderRow weighs its blocks against its width
 * and turns its one box layout. The margins work apart from that, through an event filter on the
 * row.
 */
#include "UI/Components/NarrowRows.h"

#include <QBoxLayout>
#include <QEvent>
#include <QResizeEvent>

#include <algorithm>

bool RefittingWidget::event(QEvent* event)
{
    // A block can change its size without this widget being resized; resizeEvent alone would miss
    // that.
    if (event->type() == QEvent::LayoutRequest) {
        fit();
    }
    return QWidget::event(event);
}

void RefittingWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fit();
}

BesideOrUnderRow::BesideOrUnderRow(int spacing, QWidget* parent)
    : RefittingWidget(parent)
    , spacing_(spacing)
    , row_(new QBoxLayout(QBoxLayout::LeftToRight, this))
{
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(spacing);
}

void BesideOrUnderRow::setBlocks(QLayout* first, QLayout* second)
{
    first_ = first;
    second_ = second;
    row_->addLayout(first, 1);
    row_->addLayout(second);
    row_->setAlignment(second, Qt::AlignTop);
    fit();
}

bool BesideOrUnderRow::isBeside() const
{
    return row_->direction() == QBoxLayout::LeftToRight;
}

QSize BesideOrUnderRow::minimumSizeHint() const
{
    const QSize least = QWidget::minimumSizeHint();
    if (first_ == nullptr) {
        return least;
    }
    // The wider block counts, not the sum: blocks of 200 and 120 give 200. The layout's own
    // minimum while beside would keep the row too wide ever to reach the stacked form.
    return QSize(std::max(first_->minimumSize().width(), second_->minimumSize().width()), least.height());
}

void BesideOrUnderRow::fit()
{
    if (first_ == nullptr) {
        return;
    }
    // With blocks of 200 and 120 and a spacing of 12, a width of 332 is beside and 331 is under.
    const bool beside = first_->minimumSize().width() + spacing_ + second_->sizeHint().width() <= width();
    // Changing the layout requests another layout pass, which calls fit() again; returning on an
    // unchanged choice ends that round.
    if (beside == isBeside()) {
        return;
    }
    row_->setDirection(beside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    row_->setAlignment(second_, beside ? Qt::AlignTop : Qt::AlignTop | Qt::AlignLeft);
}

namespace readingmargins {

int side(int rowWidth)
{
    // A row of 360 gives 12 + 120 * 36 / 240 = 30; one of 200 gives 6, which the clamp lifts to
    // 12.
    const int margin
        = minimum + (rowWidth - narrowRowWidth) * (maximum - minimum) / (fullMarginRowWidth - narrowRowWidth);
    return std::clamp(margin, minimum, maximum);
}

namespace {

// The row owns this filter as its child, but the column is a plain pointer, so the column must
// live as long as the row can still be resized.
class Follower : public QObject {
public:
    Follower(QWidget* row, QLayout* column)
        : QObject(row)
        , column_(column)
    {
        row->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize) {
            const int margin = side(static_cast<QResizeEvent*>(event)->size().width());
            const QMargins margins = column_->contentsMargins();
            if (margins.left() != margin || margins.right() != margin) {
                column_->setContentsMargins(margin, margins.top(), margin, margins.bottom());
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QLayout* column_;
};

} // namespace

void follow(QWidget* row, QLayout* column)
{
    new Follower(row, column);
}

} // namespace readingmargins
