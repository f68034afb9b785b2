#pragma once
#include <QWidget>

#include <functional>

class QBoxLayout;
class QLayout;

// A widget that places its parts again (`fit`) at each resize and whenever a part's size changes
// (a layout request). Main thread.
class RefittingWidget : public QWidget {
public:
    using QWidget::QWidget;

protected:
    virtual void fit() = 0;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

// A row of two blocks: the second beside the first (`spacing` apart, both at the top) where the
// row has room for the first at its least width and the second at its size hint; else the second
// on a line under the first (`spacing` below it), at the leading edge. Chosen again at each
// resize and whenever a block's size changes. Main thread.
class BesideOrUnderRow : public RefittingWidget {
public:
    explicit BesideOrUnderRow(int spacing, QWidget* parent = nullptr);

    // The blocks, once: `first` takes the width the second leaves.
    void setBlocks(QLayout* first, QLayout* second);
    bool isBeside() const;
    // As narrow as the blocks one under the other: a row beside each other never holds the
    // column (or a scroll area's page) wider than that.
    QSize minimumSizeHint() const override;

protected:
    void fit() override;

private:
    int spacing_;
    QBoxLayout* row_;
    QLayout* first_ = nullptr;
    QLayout* second_ = nullptr;
};

// The side margins of a reading column for the width its row is given: 48 from a row of 480 on,
// less as the row narrows, 12 from 240 down.
namespace readingmargins {
constexpr int maximum = 48;
constexpr int minimum = 12;
constexpr int fullMarginRowWidth = 480;
constexpr int narrowRowWidth = 240;
int side(int rowWidth);
// Keeps the left and right margins of `column` at `side(width)` of `row` as it is resized (its
// top and bottom margins stay).
void follow(QWidget* row, QLayout* column);
} // namespace readingmargins
