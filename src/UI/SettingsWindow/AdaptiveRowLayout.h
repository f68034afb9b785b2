#pragma once
#include <QLayout>
#include <QList>

// A row that gives way when it does not fit: while the width offered holds the row at its
// preferred size, the items stand left to right `rowSpacing` apart (a flexible space, if added,
// takes what is left, at least its minimum); otherwise the fallback arrangement takes over, in the
// same item order: a column (`fallbackSpacing` apart, flexible spaces left out) or a grid of as
// many columns at least `minimumColumnWidth` wide as fit, widened to fill the width, rows
// `fallbackSpacing` apart and columns `rowSpacing` apart. Items keep their preferred height; the
// layout answers its height for a width, so the parent grows when it falls back.
class AdaptiveRowLayout : public QLayout {
public:
    enum class Fallback { column, grid };

    AdaptiveRowLayout(
        Fallback fallback, int rowSpacing, int fallbackSpacing, int minimumColumnWidth = 0, QWidget* parent = nullptr);
    ~AdaptiveRowLayout() override;

    // A space that grows in the row, at least `minimum` wide; absent from the fallback.
    void addFlexibleSpace(int minimum);

    // Whether the row fits `width`: the items' preferred widths, the spacing between them and the
    // flexible spaces' minimums.
    static bool rowFits(const QList<int>& preferredWidths, int spacing, int width);
    // Columns of the grid fallback: as many of `minimumColumnWidth` as fit with `spacing` between, at least one.
    static int gridColumnCount(int width, int minimumColumnWidth, int spacing);

    // Whether the last layout pass used the row.
    bool usesRow() const { return usesRow_; }

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }

private:
    struct Entry {
        QLayoutItem* item = nullptr;
        int flexibleMinimum = -1; // >= 0 for a flexible space
    };
    QList<Entry> visibleEntries() const;
    QList<int> preferredWidths(bool inRow) const;
    static int columnItemWidth(QLayoutItem* item, int width);
    // Lays the items out in `rect` (or only measures when `apply` is false); answers the height used.
    int arrange(const QRect& rect, bool apply) const;

    Fallback fallback_;
    int rowSpacing_;
    int fallbackSpacing_;
    int minimumColumnWidth_;
    QList<Entry> entries_;
    mutable bool usesRow_ = true;
};
