#pragma once
#include "App/RuntimeModelStatus.h"

#include <QString>

#include <optional>

// One selectable model in a model list, with its download and load status. Identified by `id`;
// equal when every field is equal.
struct RuntimeModelRow {
    QString id;
    // Display name, used in the download sentence.
    QString name;
    QString sizeDescription;
    // The size of its file in bytes, where the catalog pins it (a download's "of" figure).
    std::optional<qint64> byteCount;
    bool isSelected = false;
    RuntimeModelStatus status = RuntimeModelStatus::notLoaded();
    // The list may offer a download action for this row.
    bool allowsManualDownload = false;
    // The list may offer a remove action for this row.
    bool allowsDeletion = false;

    // Its files are being fetched, with or without a known progress.
    bool isDownloading() const { return status.is<RuntimeModelStatus::Downloading>(); }

    friend bool operator==(const RuntimeModelRow&, const RuntimeModelRow&) = default;
};
