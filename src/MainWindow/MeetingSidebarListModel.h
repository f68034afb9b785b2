#pragma once
#include "MainWindow/MeetingSidebarRows.h"

#include <QAbstractListModel>
#include <QList>

// The sidebar's rows as a list model, so that one view draws any number of notes (each row made
// when asked for: MeetingSidebarRowList). `setRows` replaces the rows: when every row keeps its
// kind and key in the same place only the rows whose content changed are announced (a tab opened
// or closed, a count changed), otherwise the model is reset. Main thread (it belongs to its view).
class MeetingSidebarListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    void setRows(QList<MeetingSidebarRow> rows);
    void setRows(MeetingSidebarRowList rows);
    QList<MeetingSidebarRow> rows() const { return rows_.toList(); }
    MeetingSidebarRow row(int index) const { return rows_.at(index); }
    MeetingSidebarRow::Kind kind(int index) const { return rows_.kindAt(index); }
    // The first row of that kind and title; -1 when none.
    int rowOf(MeetingSidebarRow::Kind kind, const QString& title) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    // The title (display and accessible text, the count added to the latter) and the top-level
    // rows' folder-button tooltip.
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    MeetingSidebarRowList rows_;
};
