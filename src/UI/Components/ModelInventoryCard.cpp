/*
 * Keeps a column of row views in step with the list of model rows it is given. setRows matches
 * each new row to an existing view by rowKey, reuses that view where it can, builds the others
 * with the actions offersDelete and offersDownload permit, and then retires what is left over. The
 * views hold their own copy of the row, and matching reads that copy, so rows_ is only a record
 * for callers.
 */
#include "UI/Components/ModelInventoryCard.h"

#include "UI/Components/ModelInventoryRow.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

ModelInventoryCard::ModelInventoryCard(RowAction onDelete, RowAction onDownload, QWidget* parent)
    : QWidget(parent)
    , onDelete_(std::move(onDelete))
    , onDownload_(std::move(onDownload))
{
    setObjectName(QStringLiteral("modelInventoryCard"));
    setAccessibleName(QStringLiteral("Models on this computer"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(8);
}

// A selected model "m" at any step of its download gives "m-downloading-true". When the download
// ends, the status part changes and the row gets a fresh view.
QString ModelInventoryCard::rowKey(const RuntimeModelRow& row)
{
    // a download keeps its row from step to step: its fraction is no part of the key
    const QString status = row.isDownloading() ? QStringLiteral("downloading") : row.status.identityKey();
    return row.id + QLatin1Char('-') + status + QLatin1Char('-')
        + (row.isSelected ? QStringLiteral("true") : QStringLiteral("false"));
}

// A selected model has to be deselected before it can be removed.
bool ModelInventoryCard::offersDelete(const RuntimeModelRow& row, bool cardHasOnDelete)
{
    return cardHasOnDelete && row.allowsDeletion && row.status.is<RuntimeModelStatus::Loaded>() && !row.isSelected;
}

bool ModelInventoryCard::offersDownload(const RuntimeModelRow& row, bool cardHasOnDownload)
{
    return cardHasOnDownload && row.allowsManualDownload
        && (row.status.is<RuntimeModelStatus::NotLoaded>() || row.status.is<RuntimeModelStatus::Failed>());
}

ModelInventoryRow* ModelInventoryCard::rowView(const QString& id) const
{
    for (ModelInventoryRow* view : rowViews_) {
        if (view->row().id == id) {
            return view;
        }
    }
    return nullptr;
}

void ModelInventoryCard::setRows(const QList<RuntimeModelRow>& rows)
{
    // a row view stays while its key does and it shows the same (its removal runs on) or the
    // next step of its download (moved in place); any other is made afresh
    QList<ModelInventoryRow*> kept;
    QList<ModelInventoryRow*> next;
    for (const RuntimeModelRow& row : rows) {
        ModelInventoryRow* reuse = nullptr;
        for (ModelInventoryRow* view : rowViews_) {
            // A view already in kept is passed over, so two identical rows in the list get two
            // views instead of sharing one.
            if (!kept.contains(view) && rowKey(view->row()) == rowKey(row)
                && (view->row() == row || view->showsInPlace(row))) {
                reuse = view;
                break;
            }
        }
        // An equal row needs no work; a view that differs got here through showsInPlace, which is
        // what showProgressStep requires.
        if (reuse != nullptr && !(reuse->row() == row)) {
            reuse->showProgressStep(row);
        }
        if (reuse == nullptr) {
            std::function<void()> remove;
            std::function<void()> download;
            if (offersDelete(row, static_cast<bool>(onDelete_))) {
                // The action and the row are captured by value, so the button still works on its
                // own data after the caller's list is gone. When the action is not offered, the
                // function stays empty, and the row view builds no button for it.
                remove = [action = onDelete_, row] { action(row); };
            }
            if (offersDownload(row, static_cast<bool>(onDownload_))) {
                download = [action = onDownload_, row] { action(row); };
            }
            reuse = new ModelInventoryRow(row, std::move(remove), std::move(download), this);
        } else {
            kept << reuse;
        }
        next << reuse;
    }
    // With an empty list next is empty too, and all views are retired.
    for (ModelInventoryRow* view : rowViews_) {
        if (!next.contains(view)) {
            // later: the row may be inside its own removal step
            view->retire();
            view->hide();
            view->deleteLater();
        }
    }
    // The cast relies on the constructor, which installs a QVBoxLayout.
    auto* column = static_cast<QVBoxLayout*>(layout());
    // Taking the views out and adding them back in list order is what makes the column follow a
    // changed order; the kept widgets themselves are not recreated, so their state survives.
    for (ModelInventoryRow* view : next) {
        column->removeWidget(view);
    }
    for (ModelInventoryRow* view : next) {
        column->addWidget(view);
        view->show();
    }
    rows_ = rows;
    rowViews_ = next;
}

void ModelInventoryCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    // Only the rounded shape is filled, so the parent's background shows in the corners.
    panel.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(panel, palette().color(QPalette::Button));
}
