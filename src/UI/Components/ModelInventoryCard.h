#pragma once
#include "App/RuntimeModelRow.h"

#include <QList>
#include <QWidget>

#include <functional>

class ModelInventoryRow;

// The models the app can keep on disk, one ModelInventoryRow per row in order, 8 apart, inside 10
// of padding on a rounded panel (radius 10) in the control background colour. A row offers
// removal only when the card has onDelete and the row allows deletion, is loaded and is not
// selected; download only when the card has onDownload and the row allows it and is not loaded
// or failed (a failed row offers it as "Retry" beside its reason).
// Rows are keyed by id, status and selection: a new status or selection makes a fresh row view
// (its removal state starts over), an unchanged row keeps its view, and so does a download at its
// next step (its wedge and status line move in place: hover, focus and an open menu stay).
class ModelInventoryCard : public QWidget {
    Q_OBJECT

public:
    using RowAction = std::function<void(const RuntimeModelRow&)>;

    ModelInventoryCard(RowAction onDelete, RowAction onDownload, QWidget* parent = nullptr);

    void setRows(const QList<RuntimeModelRow>& rows);
    const QList<RuntimeModelRow>& rows() const { return rows_; }
    const QList<ModelInventoryRow*>& rowViews() const { return rowViews_; }
    // The view of the row with this id; none when there is no such row.
    ModelInventoryRow* rowView(const QString& id) const;

    // id + "-" + the status's identity key ("downloading" for a download at any step) + "-" +
    // "true" or "false" for the selection.
    static QString rowKey(const RuntimeModelRow& row);
    static bool offersDelete(const RuntimeModelRow& row, bool cardHasOnDelete);
    static bool offersDownload(const RuntimeModelRow& row, bool cardHasOnDownload);

    static constexpr int padding = 10;
    static constexpr int cornerRadius = 10;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RowAction onDelete_;
    RowAction onDownload_;
    QList<RuntimeModelRow> rows_;
    QList<ModelInventoryRow*> rowViews_;
};
