/*
 * Backs the sidebar's list view and tells it how much to redraw when the rows are replaced. New
 * rows are compared with the held ones position by position, which ends in either a reset or
 * change signals over the existing rows; rows are never inserted or removed one by one. The read
 * methods answer straight from the held list.
 */
#include "MainWindow/MeetingSidebarListModel.h"

void MeetingSidebarListModel::setRows(QList<MeetingSidebarRow> rows)
{
    setRows(MeetingSidebarRowList::of(std::move(rows)));
}

void MeetingSidebarListModel::setRows(MeetingSidebarRowList rows)
{
    // Sizes are compared first because samePlace reads the same index in both lists; unequal sizes
    // skip the loop and lead to a reset.
    bool samePlaces = rows.size() == rows_.size();
    for (qsizetype i = 0; samePlaces && i < rows.size(); ++i) {
        samePlaces = rows.samePlace(i, rows_);
    }
    if (!samePlaces) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
        return;
    }
    // announce each run of changed rows once
    std::vector<std::pair<qsizetype, qsizetype>> changed;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (!rows.sameRow(i, rows_)) {
            // With rows 2, 3 and 5 changed, the pairs grow from {2, 2} to {2, 3}, then {5, 5} is
            // added: two signals.
            if (!changed.empty() && changed.back().second == i - 1) {
                changed.back().second = i;
            } else {
                changed.push_back({ i, i });
            }
        }
    }
    // The new rows go in before the signals, since a view may call data() while handling
    // dataChanged.
    rows_ = std::move(rows);
    for (const auto& [first, last] : changed) {
        Q_EMIT dataChanged(index(int(first)), index(int(last)));
    }
}

int MeetingSidebarListModel::rowOf(MeetingSidebarRow::Kind kind, const QString& title) const
{
    for (qsizetype i = 0; i < rows_.size(); ++i) {
        if (rows_.kindAt(i) == kind && rows_.at(i).title == title) {
            return int(i);
        }
    }
    return -1;
}

int MeetingSidebarListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant MeetingSidebarListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size()) {
        return {};
    }
    const MeetingSidebarRow row = rows_.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.title;
    case Qt::AccessibleTextRole:
        // The test is for a count being present, so a count of 0 still gives "Title (0)".
        return row.count ? QString(row.title + QStringLiteral(" (") + QString::number(*row.count) + u')') : row.title;
    case Qt::ToolTipRole:
        if (row.kind == MeetingSidebarRow::Kind::topLevel) {
            return QString(QStringLiteral("Show ") + row.title + QStringLiteral(" source folder in File Manager"));
        }
        return {};
    default:
        return {};
    }
}

Qt::ItemFlags MeetingSidebarListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    return rows_.at(index.row()).isClickable() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}
