#pragma once
#include <QLayout>
#include <QList>
#include <QPoint>
#include <QSize>

#include <limits>

// Places its items left to right at their size hints, `spacing` apart, and starts a new row
// (`spacing` below the tallest item of the row) when the next item would pass the available width
// and the row already holds one; rows are aligned top-left, neither centred nor justified. An item
// wider than the width is never shrunk: it stays alone on its row and overflows. The same spacing
// separates items and rows. Nothing is cached: every query measures every item once. Main thread.
class FlowLayout : public QLayout {
public:
    struct Arrangement {
        QSize size;
        QList<QPoint> positions;  // top-left of each item, in item order
    };

    explicit FlowLayout(int spacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    // The rows for items of `sizes` in `availableWidth` (infinity: one row). The reported width
    // holds the trailing spacing of its widest row; the wrap test does not.
    static Arrangement arrange(const QList<QSize>& sizes, qreal availableWidth = std::numeric_limits<qreal>::infinity(),
                               int spacing = 0);

    int flowSpacing() const { return spacing_; }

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
    QList<QSize> itemSizes() const;

    int spacing_;
    QList<QLayoutItem*> items_;
};
