#include "MainWindow/MeetingSidebarListModel.h"

void MeetingSidebarListModel::setRows(QList<MeetingSidebarRow> rows)
{
    bool samePlaces = rows.size() == rows_.size();
    for (qsizetype i = 0; samePlaces && i < rows.size(); ++i) {
        samePlaces = rows[i].kind == rows_[i].kind && rows[i].key == rows_[i].key;
    }
    if (!samePlaces) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
        return;
    }
    // announce each run of changed rows once
    qsizetype first = -1;
    for (qsizetype i = 0; i <= rows.size(); ++i) {
        const bool changed = i < rows.size() && !(rows[i] == rows_[i]);
        if (changed) {
            rows_[i] = std::move(rows[i]);
            if (first < 0) {
                first = i;
            }
        } else if (first >= 0) {
            Q_EMIT dataChanged(index(int(first)), index(int(i - 1)));
            first = -1;
        }
    }
}

int MeetingSidebarListModel::rowOf(MeetingSidebarRow::Kind kind, const QString& title) const
{
    for (qsizetype i = 0; i < rows_.size(); ++i) {
        if (rows_[i].kind == kind && rows_[i].title == title) {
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
    const MeetingSidebarRow& row = rows_.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.title;
    case Qt::AccessibleTextRole:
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
