#include "App/RuntimeModelInventory.h"

#include <algorithm>
#include <cmath>

namespace {

// The whole percent of a fraction, cut toward zero. The tiny allowance keeps a fraction whose
// binary form lies just under a whole percent (0.29 is 0.28999…) at that percent; a value
// outside 0 to 1 is shown clamped, and one that is not a number as 0.
qint64 wholePercent(double fraction)
{
    if (std::isnan(fraction)) {
        return 0;
    }
    const double percent = std::clamp(fraction, 0.0, 1.0) * 100.0;
    return static_cast<qint64>(std::trunc(percent + 1e-9));
}

}  // namespace

std::optional<QString> RuntimeModelInventory::activeDownloadText(const QList<RuntimeModelRow>& rows)
{
    const auto first = std::find_if(rows.begin(), rows.end(), [](const RuntimeModelRow& row) { return row.isDownloading(); });
    if (first == rows.end()) {
        return std::nullopt;
    }
    const std::optional<double> progress = first->status.progress();
    if (!progress) {
        return QStringLiteral("Preparing ") + first->name + QStringLiteral("...");
    }
    return QStringLiteral("Downloading ") + first->name + QStringLiteral(" (") + QString::number(wholePercent(*progress))
        + QStringLiteral("%)...");
}

RuntimeModelRow RuntimeModelInventory::speechModelRow(const SpeechModelDescriptor& model, const SpeechModelManagerSnapshot& manager,
                                                      bool isSelected, bool isCached)
{
    RuntimeModelRow row;
    row.id = model.id();
    row.name = model.statusName();
    row.sizeDescription = model.sizeDescription;
    row.isSelected = isSelected;
    if (model.isSystemManaged()) {
        row.status = RuntimeModelStatus::systemManaged();
        return row;
    }
    const bool isCurrent = manager.modelName == model.name;
    if (isCurrent && manager.state == ModelManagerState::loading) {
        row.status = manager.downloadProgress ? RuntimeModelStatus::downloading(manager.downloadProgress) : RuntimeModelStatus::loading();
    } else if (isCurrent && manager.state == ModelManagerState::ready) {
        row.status = RuntimeModelStatus::loaded();
    } else {
        row.status = RuntimeModelStatus::notLoaded();
    }
    const bool busy = row.status != RuntimeModelStatus::notLoaded();
    row.allowsManualDownload = !isCached && !busy;
    row.allowsDeletion = isCached && !busy;
    return row;
}

RuntimeModelRow RuntimeModelInventory::cleanupModelRow(const CleanupModelDescriptor& model, const CleanupModelState& state,
                                                       std::optional<LocalCleanupModelKind> activeLoadedKind, bool isSelected,
                                                       bool isDownloaded)
{
    RuntimeModelRow row;
    row.id = LocalCleanupModelKinds::id(model.kind);
    row.name = model.displayName;
    row.sizeDescription = model.sizeDescription;
    row.isSelected = isSelected;
    const bool isThisKind = state.kind() == model.kind;
    if (state.isDownloading() && isThisKind) {
        row.status = RuntimeModelStatus::downloading(state.progress());
    } else if (state.isLoadingModel() && isThisKind) {
        row.status = RuntimeModelStatus::loading();
    } else if (state.isReady() && activeLoadedKind == model.kind) {
        row.status = RuntimeModelStatus::loaded();
    } else {
        row.status = RuntimeModelStatus::notLoaded();
    }
    const bool busy = row.status != RuntimeModelStatus::notLoaded();
    row.allowsManualDownload = !isDownloaded && !busy;
    row.allowsDeletion = isDownloaded && !busy;
    return row;
}
