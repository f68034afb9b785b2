/*
 * Picks a model row's trailing control by testing its flags in a fixed order, where the first hit
 * wins, and builds its capability text.
 */
#include "MainWindow/ModelRowData.h"

ModelRowAction ModelRowData::action() const
{
    if (progress && offersCancel) {
        return ModelRowAction::cancel;
    }
    if (progress) {
        return ModelRowAction::spinner;
    }
    if (offersDownload && !isDownloaded) {
        return ModelRowAction::download;
    }
    if (offersDelete) {
        return ModelRowAction::remove;
    }
    return ModelRowAction::none;
}

QString ModelRowData::capabilityLine() const
{
    return capabilities.join(QStringLiteral(" \u00B7 "));
}
