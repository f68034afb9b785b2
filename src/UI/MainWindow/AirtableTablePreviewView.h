#pragma once
#include "App/AirtableTablePreview.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QTableView;

// A read-only grid of one spreadsheet table read from a CSV file, as it was when the tab opened:
// the header bar (the table's name and "N records", counting every row of the file) over a grid
// that scrolls both ways. The grid shows the header row and the first 500 rows, each with exactly
// as many cells as there are headers (missing fields empty, extra fields left out); columns are
// 140 to 240 wide, header cells one line, data cells up to 3 lines. No selection, editing or
// sorting. Main thread.
class AirtableTablePreviewView : public QWidget {
public:
    static constexpr int maximumShownRows = 500;
    static constexpr int minimumColumnWidth = 140;
    static constexpr int maximumColumnWidth = 240;
    static constexpr int cellPadding = 8;
    static constexpr int maximumCellLines = 3;

    explicit AirtableTablePreviewView(AirtableTablePreview table, QWidget* parent = nullptr);

    const AirtableTablePreview& table() const { return table_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* recordCountLabel() const { return count_; }
    QTableView* grid() const { return grid_; }

    // ---- What the grid shows, from the table alone -----------------------------------------
    // "N records" for every count (no singular).
    static QString recordCountText(qsizetype count);
    // The header texts, "Untitled" for an empty one.
    static QStringList headerTexts(const QStringList& headers);
    // The first 500 rows, each padded with empty cells or cut to `columnCount`.
    static QList<QStringList> shownRows(const QList<QStringList>& rows, qsizetype columnCount);
    // A column's width for the widest text it holds (padding included), kept within the bounds.
    static int columnWidth(int widestText);

private:
    AirtableTablePreview table_;
    QLabel* title_ = nullptr;
    QLabel* count_ = nullptr;
    QTableView* grid_ = nullptr;
};
