#pragma once
#include <QLayout>
#include <QList>
#include <QPoint>
#include <QSize>

#include <limits>

// Places its items left to right at their size hints, `spacing` apart, and starts a new row
// (`spacing` below the tallest item of the row) when the next item would pass the available width
// and the row already holds one; rows are aligned top-left, neither centred nor justified. An item
// wider than the width stays alone on its row and overflows, unless the layout shrinks wide items:
// then it is cut to the width, down to its own minimum, and each item sits centred in its row's
// height. The same spacing separates items and rows. Nothing is cached: every query measures every
// item once. Main thread.
class FlowLayout : public QLayout {
public:
    struct Arrangement {
        QSize size;
        QList<QPoint> positions; // top-left of each item, in item order
    };

    explicit FlowLayout(int spacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    // The rows for items of `sizes` in `availableWidth` (infinity: one row). The reported width
    // holds the trailing spacing of its widest row; the wrap test does not.
    static Arrangement arrange(
        const QList<QSize>& sizes, qreal availableWidth = std::numeric_limits<qreal>::infinity(), int spacing = 0);

    int flowSpacing() const { return spacing_; }
    // Items wider than the width shrink to it (not below their minimum width), items sit centred in
    // their row, and the layout's minimum is its widest item's minimum, so that it fits any column
    // at least that wide. Off by default.
    void setShrinksWideItems(bool shrinks);

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Each item's size hint; when wide items shrink, no wider than `width` nor narrower than the
    // item's minimum.
    QList<QSize> itemSizes(qreal width = std::numeric_limits<qreal>::infinity()) const;

    int spacing_;
    bool shrinksWideItems_ = false;
    QList<QLayoutItem*> items_;
};
