/*
 * Shows a table as a fixed grid whose sizes are worked out once, in the constructor. The headers
 * and rows are first normalised to a rectangle, which the model then serves without further
 * checks. Column widths are measured from the texts, and row heights follow from wrapping the
 * texts at those widths, so the columns must be sized before the rows. The delegate measures and
 * paints with the same wrapping function, so a row is as high as the lines drawn in it.
 */
#include "UI/MainWindow/AirtableTablePreviewView.h"

#include "UI/Components/ScaledFont.h"
#include "UI/Components/SheetControls.h"
#include "UI/Components/SymbolIcon.h"
#include "UI/ThemeColors.h"

#include <QAbstractTableModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The shown rows as a model: one column per header, the header texts as its horizontal header.
class TablePreviewModel : public QAbstractTableModel {
public:
    // Every row must have exactly as many cells as there are headers, because `data` indexes
    // without a check of its own. `shownRows` produces rows of that shape.
    TablePreviewModel(QStringList headers, QList<QStringList> rows, QObject* parent)
        : QAbstractTableModel(parent)
        , headers_(std::move(headers))
        , rows_(std::move(rows))
    {
    }

    // Cells have no children: for a valid parent both counts must be 0, as Qt expects of a table
    // model.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(headers_.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)) {
            return {};
        }
        return rows_.at(index.row()).at(index.column());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || section < 0 || section >= headers_.size()) {
            return {};
        }
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
            return headers_.at(section);
        }
        if (role == Qt::TextAlignmentRole) {
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        }
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        // Neither selectable nor editable, so the model itself rules out both, whatever the view's
        // settings.
        return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
    }

private:
    QStringList headers_;
    QList<QStringList> rows_;
};

// A data cell: the text wrapped at the column's width, at most three lines (the last elided),
// with 8 of padding on every side.
class TablePreviewCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Draws the text line by line and doesn't call the base class, so no selection, focus or hover
    // look is painted. The painter is shared with the other cells, which is why its font and pen
    // are saved and restored.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QString text = index.data().toString();
        const QRect area
            = option.rect.adjusted(AirtableTablePreviewView::cellPadding, AirtableTablePreviewView::cellPadding,
                -AirtableTablePreviewView::cellPadding, -AirtableTablePreviewView::cellPadding);
        painter->save();
        painter->setFont(option.font);
        painter->setPen(option.palette.color(QPalette::Text));
        const QStringList lines = wrappedLines(text, option.font, area.width());
        const QFontMetrics metrics(option.font);
        int y = area.top();
        for (const QString& line : lines) {
            painter->drawText(
                QRect(area.left(), y, area.width(), metrics.height()), Qt::AlignLeft | Qt::AlignTop, line);
            y += metrics.lineSpacing();
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The width decides where the text wraps, and so the height. Without a width in the
        // option, the widest column is assumed: 240, which leaves 224 for the text.
        const int width = option.rect.width() > 0 ? option.rect.width() : AirtableTablePreviewView::maximumColumnWidth;
        // An empty text gives no lines, but its cell still counts as one line high. With a line
        // spacing of 15, an empty cell asks for 15 + 16 = 31 and a cell of three lines for 45 + 16
        // = 61.
        const qsizetype lines = std::max<qsizetype>(1,
            wrappedLines(index.data().toString(), option.font, width - 2 * AirtableTablePreviewView::cellPadding)
                .size());
        const QFontMetrics metrics(option.font);
        return { width, int(lines) * metrics.lineSpacing() + 2 * AirtableTablePreviewView::cellPadding };
    }

    // The text's lines at `width`, at most three, the third elided when more follows.
    static QStringList wrappedLines(const QString& text, const QFont& font, int width)
    {
        QStringList lines;
        if (text.isEmpty() || width <= 0) {
            return lines;
        }
        QString flat = text;
        // QTextLayout breaks lines at the Unicode line separator, not at "\n". One character
        // replaces one character, so the positions in `spans` stay valid for `flat`.
        flat.replace(QLatin1Char('\n'), QChar::LineSeparator);
        QTextLayout layout(flat, font);
        QTextOption wrap;
        wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(wrap);
        layout.beginLayout();
        QList<std::pair<int, int>> spans;
        // Lays out the whole text, not just three lines, because the loop below has to know
        // whether a fourth one exists. The width must be set before a line's length is read.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            spans.append({ line.textStart(), line.textLength() });
        }
        layout.endLayout();
        const QFontMetrics metrics(font);
        for (qsizetype i = 0; i < spans.size() && i < AirtableTablePreviewView::maximumCellLines; ++i) {
            QString line = flat.mid(spans[i].first, spans[i].second);
            line.remove(QChar::LineSeparator);
            // True only for the third line when a fourth exists. The line is then rebuilt from
            // everything that is left, with breaks turned into spaces, and cut to the width. If
            // that remainder fits, it is shown whole: "a", "b", "c" and "d" on four lines become
            // "a", "b" and "c d".
            if (i == AirtableTablePreviewView::maximumCellLines - 1 && i + 1 < spans.size()) {
                line = metrics.elidedText(
                    flat.mid(spans[i].first).replace(QChar::LineSeparator, QLatin1Char(' ')), Qt::ElideRight, width);
            }
            lines.append(line.trimmed());
        }
        return lines;
    }
};

} // namespace

QString AirtableTablePreviewView::recordCountText(qsizetype count)
{
    return QString::number(count) + QStringLiteral(" records");
}

QStringList AirtableTablePreviewView::headerTexts(const QStringList& headers)
{
    QStringList texts;
    texts.reserve(headers.size());
    for (const QString& header : headers) {
        texts.append(header.isEmpty() ? QStringLiteral("Untitled") : header);
    }
    return texts;
}

// Makes the rows rectangular, which both the model and the width measurement rely on when they
// index cells. For 3 columns, a row of one field "a" becomes "a" and two empty cells, and a row of
// five fields keeps its first three. Of 700 rows, 500 remain.
QList<QStringList> AirtableTablePreviewView::shownRows(const QList<QStringList>& rows, qsizetype columnCount)
{
    QList<QStringList> shown;
    const qsizetype count = std::min<qsizetype>(rows.size(), maximumShownRows);
    shown.reserve(count);
    for (qsizetype r = 0; r < count; ++r) {
        QStringList cells = rows.at(r).mid(0, columnCount);
        while (cells.size() < columnCount) {
            cells.append(QString());
        }
        shown.append(cells);
    }
    return shown;
}

// The padding counts on both sides: a text 180 wide gives 180 + 16 = 196, while 100 gives 116 and
// is raised to 140, and 300 gives 316 and is cut to 240.
int AirtableTablePreviewView::columnWidth(int widestText)
{
    return std::clamp(widestText + 2 * cellPadding, minimumColumnWidth, maximumColumnWidth);
}

AirtableTablePreviewView::AirtableTablePreviewView(AirtableTablePreview table, QWidget* parent)
    : QWidget(parent)
    , table_(std::move(table))
{
    setObjectName(QStringLiteral("AirtableTablePreviewView"));
    setAccessibleName(table_.name);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(18, 14, 18, 0);
    header->setSpacing(8);
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("tableIcon"));
    icon->setPixmap(SymbolIcon::tinted(QStringLiteral("tablecells"), ThemeColors::systemOrange(), 18));
    header->addWidget(icon);
    QFont titleFont = font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setWeight(QFont::DemiBold);
    title_ = SheetControls::label(QStringLiteral("tableTitle"), table_.name, titleFont);
    header->addWidget(title_);
    header->addStretch(1);
    count_ = SheetControls::label(
        QStringLiteral("recordCount"), recordCountText(table_.rows.size()), scaledFont(this, 0.85));
    count_->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(count_);
    column->addLayout(header);

    const QStringList headers = headerTexts(table_.headers);
    const QList<QStringList> rows = shownRows(table_.rows, headers.size());
    grid_ = new QTableView;
    grid_->setObjectName(QStringLiteral("tableGrid"));
    grid_->setAccessibleName(QStringLiteral("Table"));
    // A view doesn't take ownership of its model or its delegate, so both get the grid as parent
    // and are deleted with it.
    grid_->setModel(new TablePreviewModel(headers, rows, grid_));
    grid_->setItemDelegate(new TablePreviewCellDelegate(grid_));
    grid_->setSelectionMode(QAbstractItemView::NoSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setFocusPolicy(Qt::NoFocus);
    grid_->setShowGrid(false);
    grid_->setFrameShape(QFrame::NoFrame);
    // With word wrap on, the table hands the column's width to the delegate's size hint, which
    // needs it to count the wrapped lines.
    grid_->setWordWrap(true);
    grid_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    grid_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grid_->verticalHeader()->hide();
    // Set before the measuring below, which reads this font back from the grid for the column
    // widths and the row heights.
    grid_->setFont(scaledFont(this, 0.85));
    QHeaderView* top = grid_->horizontalHeader();
    QFont headerFont = scaledFont(this, 0.85);
    headerFont.setWeight(QFont::DemiBold);
    top->setFont(headerFont);
    top->setSectionsClickable(false);
    top->setHighlightSections(false);
    top->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    top->setTextElideMode(Qt::ElideRight);
    // The user can't drag the columns, so the row heights computed for these widths stay right.
    // `setColumnWidth` still works in this mode.
    top->setSectionResizeMode(QHeaderView::Fixed);
    top->setStyleSheet(
        QStringLiteral("QHeaderView::section { background: palette(button); color: %1; border: none; padding: %2px; }")
            .arg(palette().color(QPalette::PlaceholderText).name())
            .arg(cellPadding));
    top->setVisible(!headers.isEmpty());
    // every column as wide as its widest text, within the bounds
    const QFontMetrics headerMetrics(headerFont);
    const QFontMetrics cellMetrics(grid_->font());
    for (qsizetype c = 0; c < headers.size(); ++c) {
        int widest = headerMetrics.horizontalAdvance(headers.at(c));
        for (const QStringList& row : rows) {
            widest = std::max(widest, cellMetrics.horizontalAdvance(row.at(c)));
            // A text this wide already reaches the upper bound of 240, so the remaining rows can't
            // change the result.
            if (widest >= maximumColumnWidth) {
                break;
            }
        }
        grid_->setColumnWidth(int(c), columnWidth(widest));
    }
    // Has to follow the loop above, since each height depends on how the cells wrap at the final
    // column widths. The mode is fixed only afterwards, so that the heights stay as computed.
    grid_->resizeRowsToContents();
    grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);

    auto* gridFrame = new QWidget;
    auto* gridColumn = new QVBoxLayout(gridFrame);
    gridColumn->setContentsMargins(18, 0, 18, 18);
    gridColumn->addWidget(grid_);
    column->addWidget(gridFrame, 1);
}
