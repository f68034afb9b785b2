#pragma once
#include "MainWindow/MeetingSidebarRows.h"

#include <QColor>
#include <QHash>
#include <QListView>
#include <QPixmap>
#include <QStyledItemDelegate>

#include <functional>
#include <vector>

class MeetingSidebarListModel;

// Draws one sidebar row: chevron, icon, title on one line (cut at the tail), count, and the
// folder button of the top-level rows, at the row kind's insets and sizes. A row narrower than
// `narrowRowWidth` (the sidebar at a small window) takes smaller insets and gaps and shows the
// count only beside the whole title, so that names stay readable from their start. Colours: the primary,
// secondary and tertiary text of the theme's control background, orange for open index kinds and
// pages and for the suggestion, the theme's accent for open notes, green for Granola notes and
// tables. The theme is read from the stored "appTheme" at each paint. Main thread.
class MeetingSidebarRowDelegate : public QStyledItemDelegate {
public:
    explicit MeetingSidebarRowDelegate(const MeetingSidebarListModel& model, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static constexpr int narrowRowWidth = 180;

    // Where a row's parts go within its rectangle; -1 for a part it has not.
    struct RowLayout {
        int middle = 0;
        int chevronLeft = -1;
        int iconLeft = -1;
        QString title; // as drawn: cut with "…" where it does not fit
        QRect titleRect;
        QString count; // empty when the row has none or leaves it out
        QRect countRect;
        // The title is cut or the count left out.
        bool isCut = false;
    };
    static RowLayout rowLayout(const MeetingSidebarRow& row, const QRect& rowRect);
    // The top-level row's folder button within the row's rectangle (18 by 18 at the trailing end).
    static QRect folderButtonRect(const QRect& rowRect);
    // The height of a row of that kind.
    static int rowHeight(MeetingSidebarRow::Kind kind);

private:
    QPixmap symbol(const QString& name, const QColor& tint, int size) const;

    const MeetingSidebarListModel* model_;
    mutable QHash<QString, QPixmap> symbols_;
};

// The sidebar's scrolling list: every row is a button over its whole width (a click, or Return
// or Space on the current row, runs it); the top-level rows' folder button runs only its own
// action; a right click or the menu key asks for the row's context menu. Over a row whose name
// is cut, a tooltip shows it whole (with its count).
//
// The rows stand one under the other at their delegate's height, which depends only on their
// kind: the list asks the delegate once per kind and keeps the rows' tops as running sums, so
// that a new set of 100,000 rows is laid out without measuring each, and drawing, hit tests and
// scrolling look up only the rows in view (the sidebar hides no rows). Rows, places, keys and
// scrolling are those of a plain list view of the same rows. Main thread.
class MeetingSidebarListView : public QListView {
public:
    explicit MeetingSidebarListView(MeetingSidebarListModel& model, QWidget* parent = nullptr);

    QRect visualRect(const QModelIndex& index) const override;
    QModelIndex indexAt(const QPoint& point) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    void doItemsLayout() override;

    std::function<void(int row)> onActivate;
    std::function<void(int row)> onFolderButton;
    std::function<void(int row, const QPoint& globalPosition)> onContextMenu;

    MeetingSidebarListModel& sidebarModel() const { return *model_; }
    // Where the row's folder button is, in global coordinates (top-level rows).
    QRect globalFolderButtonRect(int row) const;
    // A row's title with its count, as the tooltip of a cut row shows it: "Projects (3)".
    static QString fullRowText(const MeetingSidebarRow& row);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;

private:
    // The rows' tops made for the model's rows as they are now.
    void layOutRows() const;
    void ensureLaidOut() const;
    // The row at `y` of the contents; -1 above or below every row.
    int rowAt(int y) const;
    int contentsHeight() const { return tops_.empty() ? 0 : tops_.back(); }
    // The row's rectangle in the contents.
    QRect contentsRect(int row) const;
    bool isAvailable(int row) const;
    MeetingSidebarListModel* model_;
    int pressedRow_ = -1;
    // the top of every row in the contents, and the contents' height last
    mutable std::vector<int> tops_;
};
