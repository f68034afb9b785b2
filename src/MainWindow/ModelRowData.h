#pragma once
#include "MainWindow/ModelRowAction.h"
#include "MainWindow/RowProgress.h"

#include <QString>
#include <QStringList>

#include <optional>

// One model row as the sidebar shows it; the offers say which closures the row gets.
struct ModelRowData {
    QString id;
    QString title;
    QString subtitle;
    QStringList capabilities;
    bool isDownloaded = false;
    bool isActive = false;
    std::optional<RowProgress> progress;
    bool offersDownload = false;
    bool offersDelete = false;
    bool offersCancel = false;

    // progress and cancel → cancel; progress → spinner; download and not downloaded → download;
    // delete → remove; otherwise none.
    ModelRowAction action() const;
    // The capabilities joined with " · ".
    QString capabilityLine() const;

    bool operator==(const ModelRowData&) const = default;
};
