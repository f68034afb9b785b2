/*
 * Turns the states of the speech and local language model services into list rows, and rows into
 * one download sentence. Inputs::current copies what the services publish, and rows() builds the
 * whole list from that copy. speechModelRow and cleanupModelRow each build a single row from their
 * arguments instead. The two ways read "loaded" differently: rows() means that the files are on
 * disk, the single-row builders that the service reports the model ready.
 */
#include "App/RuntimeModelInventory.h"

#include "Cleanup/TextCleanupManager.h"
#include "Transcription/ModelManager.h"
#include "Transcription/SpeechModelCatalog.h"

#include <algorithm>
#include <cmath>

namespace {

// The words of a failure; a failure without any still says that it failed.
QString failureReason(const std::optional<QString>& error)
{
    // An error of nothing but spaces counts as no error text, so the status line does not end in a
    // bare "Failed: ".
    const QString reason = error.value_or(QString()).trimmed();
    return reason.isEmpty() ? QStringLiteral("The speech model did not load.") : reason;
}

} // namespace

std::optional<QString> RuntimeModelInventory::activeDownloadText(const QList<RuntimeModelRow>& rows)
{
    const auto first
        = std::find_if(rows.begin(), rows.end(), [](const RuntimeModelRow& row) { return row.isDownloading(); });
    if (first == rows.end()) {
        return std::nullopt;
    }
    // rows() has already replaced a NaN or an infinity by an absent progress, so such a download
    // gets the "Preparing" sentence.
    const std::optional<double> progress = first->status.progress();
    if (!progress) {
        return QStringLiteral("Preparing ") + first->name + QStringLiteral("...");
    }
    // A progress of 0.426 gives "(42%)...".
    return QStringLiteral("Downloading ") + first->name + QStringLiteral(" (")
        + QString::number(RuntimeModelStatus::wholePercent(*progress)) + QStringLiteral("%)...");
}

RuntimeModelRow RuntimeModelInventory::speechModelRow(
    const SpeechModelDescriptor& model, const SpeechModelManagerSnapshot& manager, bool isSelected, bool isCached)
{
    RuntimeModelRow row;
    row.id = model.id();
    row.name = model.statusName();
    row.sizeDescription = model.sizeDescription;
    row.isSelected = isSelected;
    // Returns before the manager's state is looked at; both offers keep their default of false.
    if (model.isSystemManaged()) {
        row.status = RuntimeModelStatus::systemManaged();
        return row;
    }
    // The manager speaks of one model at a time. Its state must not colour the other rows, which
    // all fall through to not loaded.
    const bool isCurrent = manager.modelName == model.name;
    if (isCurrent && manager.state == ModelManagerState::loading) {
        // The presence of a progress decides, not its value: 0.0 is already a download, while none
        // means that the model is being loaded.
        row.status = manager.downloadProgress ? RuntimeModelStatus::downloading(manager.downloadProgress)
                                              : RuntimeModelStatus::loading();
    } else if (isCurrent && manager.state == ModelManagerState::ready) {
        row.status = RuntimeModelStatus::loaded();
    } else if (isCurrent && manager.state == ModelManagerState::error) {
        row.status = RuntimeModelStatus::failed(failureReason(manager.error));
    } else {
        row.status = RuntimeModelStatus::notLoaded();
    }
    const bool failed = row.status.is<RuntimeModelStatus::Failed>();
    // Busy covers downloading, loading and loaded here, since a system-managed row has returned
    // above. A failure is left out because it has its own offers.
    const bool busy = row.status != RuntimeModelStatus::notLoaded() && !failed;
    // After a failure the download is offered even when the file is on disk, and the removal is
    // not.
    if (failed) {
        row.allowsManualDownload = true;
        row.allowsDeletion = false;
        return row;
    }
    // An idle row gets exactly one of the two offers, chosen by the disk. A busy row gets neither:
    // a cached model that is ready can be neither fetched nor removed.
    row.allowsManualDownload = !isCached && !busy;
    row.allowsDeletion = isCached && !busy;
    return row;
}

RuntimeModelRow RuntimeModelInventory::cleanupModelRow(const CleanupModelDescriptor& model,
    const CleanupModelState& state, std::optional<LocalCleanupModelKind> activeLoadedKind, bool isSelected,
    bool isDownloaded)
{
    RuntimeModelRow row;
    row.id = LocalCleanupModelKinds::id(model.kind);
    row.name = model.displayName;
    row.sizeDescription = model.sizeDescription;
    row.isSelected = isSelected;
    // The service has one state for all kinds, so a download or load belongs only to the row whose
    // kind it names.
    const bool isThisKind = state.kind() == model.kind;
    if (state.isDownloading() && isThisKind) {
        row.status = RuntimeModelStatus::downloading(state.progress());
    } else if (state.isLoadingModel() && isThisKind) {
        // Readiness is matched against the kind that is active, not against the kind in the state.
        row.status = RuntimeModelStatus::loading();
    } else if (state.isReady() && activeLoadedKind == model.kind) {
        row.status = RuntimeModelStatus::loaded();
    } else {
        row.status = RuntimeModelStatus::notLoaded();
    }
    // There is no failed case for a local model: whatever matches no branch above is not loaded,
    // and the disk then decides which offer it gets.
    const bool busy = row.status != RuntimeModelStatus::notLoaded();
    row.allowsManualDownload = !isDownloaded && !busy;
    row.allowsDeletion = isDownloaded && !busy;
    return row;
}

// Takes a copy, so the rows built from it do not follow later changes in the services; call it
// again for a fresh list.
RuntimeModelInventory::Inputs RuntimeModelInventory::Inputs::current(const ModelManager& modelManager,
    const TextCleanupManager& textCleanupManager, const QString& selectedSpeechModelName,
    LocalCleanupModelKind selectedWikiModelKind)
{
    Inputs inputs;
    inputs.selectedSpeechModelName = selectedSpeechModelName;
    inputs.activeSpeechModelName = modelManager.modelName();
    inputs.speechModelState = modelManager.state();
    inputs.speechDownloadProgress = modelManager.downloadProgress();
    inputs.speechModelByteCount = modelManager.downloadByteCount();
    // The reason is filled only while the manager is in error. An error state without an error
    // object yields an empty text, which failureReason replaces with its general sentence.
    if (modelManager.state() == ModelManagerState::error) {
        inputs.speechModelError = modelManager.error() ? modelManager.error()->localizedDescription() : QString();
    }
    inputs.cachedSpeechModelNames = modelManager.cachedModelNames();
    inputs.cleanupState = textCleanupManager.state();
    inputs.selectedCleanupModelKind = textCleanupManager.selectedCleanupModelKind();
    inputs.selectedWikiModelKind = selectedWikiModelKind;
    inputs.cachedCleanupKinds = textCleanupManager.cachedModelKinds();
    return inputs;
}

QString RuntimeModelInventory::cleanupRowID(const CleanupModelDescriptor& model)
{
    // cleanupModel() finds a catalog entry by this form only. Rows from cleanupModelRow carry the
    // identifier of the kind instead.
    return QStringLiteral("cleanup-") + model.fileName;
}

std::optional<CleanupModelDescriptor> RuntimeModelInventory::cleanupModel(const QString& rowID)
{
    // The prefix test spares the rows of speech models a walk through the catalog.
    if (!isCleanupRowID(rowID)) {
        return std::nullopt;
    }
    for (const CleanupModelDescriptor& model : TextCleanupManager::cleanupModels()) {
        if (cleanupRowID(model) == rowID) {
            return model;
        }
    }
    return std::nullopt;
}

namespace {

// A download progress the rows can show: a NaN or an infinity is no fraction at all.
std::optional<double> finiteRowProgress(std::optional<double> progress)
{
    // Used for both services' progress in rows(), so that an unusable number ends up as
    // "Preparing".
    return progress && std::isfinite(*progress) ? progress : std::nullopt;
}

} // namespace

QList<RuntimeModelRow> RuntimeModelInventory::rows(const Inputs& inputs)
{
    QList<RuntimeModelRow> result;
    for (const SpeechModelDescriptor& model : SpeechModelCatalog::availableModels()) {
        RuntimeModelRow row;
        row.id = model.name;
        row.name = model.statusName();
        row.sizeDescription = model.sizeDescription;
        row.isSelected = model.name == inputs.selectedSpeechModelName;
        // These offers follow the kind of model, not the disk or the state; only a failure changes
        // one of them further down.
        row.allowsManualDownload = !model.isSystemManaged();
        row.allowsDeletion = !model.isSystemManaged();
        const bool isCached = inputs.cachedSpeechModelNames.contains(model.name);
        // The byte count belongs to the manager's current model, so the other speech rows stay
        // without one.
        if (model.name == inputs.activeSpeechModelName) {
            row.byteCount = inputs.speechModelByteCount;
        }
        const auto downloading = RuntimeModelStatus::downloading(finiteRowProgress(inputs.speechDownloadProgress));
        // Loading is tested before system-managed, so a desktop model shows its download while it
        // is being fetched and returns to "Managed by the system" afterwards.
        if (inputs.speechModelState == ModelManagerState::loading && model.name == inputs.activeSpeechModelName) {
            row.status = !model.isSystemManaged() && isCached ? RuntimeModelStatus::loading() : downloading;
        } else if (model.isSystemManaged()) {
            row.status = RuntimeModelStatus::systemManaged();
        } else if (inputs.speechModelState == ModelManagerState::error && model.name == inputs.activeSpeechModelName) {
            // a file on disk that did not load is no loaded model: the row says why and offers
            // the download again
            row.status = RuntimeModelStatus::failed(failureReason(inputs.speechModelError));
            row.allowsDeletion = false;
        } else {
            // The disk alone decides here: a cached model counts as loaded even if the manager
            // holds another one.
            row.status = isCached ? RuntimeModelStatus::loaded() : RuntimeModelStatus::notLoaded();
        }
        result.append(row);
    }
    const CleanupModelState& cleanup = inputs.cleanupState;
    for (const CleanupModelDescriptor& model : TextCleanupManager::cleanupModels()) {
        // a model this build cannot run is not offered; one already on disk stays, to be removed
        if (!model.runtime.isGguf() && !inputs.cachedCleanupKinds.contains(model.kind)) {
            continue;
        }
        RuntimeModelRow row;
        row.id = cleanupRowID(model);
        row.name = model.displayName;
        row.sizeDescription = model.sizeDescription;
        // A count of zero or less means no known size and leaves the field absent.
        if (model.expectedByteCount > 0) {
            row.byteCount = model.expectedByteCount;
        }
        // Two rows can be selected at once, one for cleanup and one for the wiki; they are the
        // same row when both use one kind.
        row.isSelected = model.kind == inputs.selectedCleanupModelKind || model.kind == inputs.selectedWikiModelKind;
        row.allowsManualDownload = true;
        row.allowsDeletion = true;
        const bool isThisKind = cleanup.kind() == model.kind;
        if (cleanup.isDownloading() && isThisKind) {
            row.status = RuntimeModelStatus::downloading(finiteRowProgress(cleanup.progress()));
        } else if (cleanup.isLoadingModel() && isThisKind) {
            row.status = RuntimeModelStatus::loading();
        } else {
            row.status = inputs.cachedCleanupKinds.contains(model.kind) ? RuntimeModelStatus::loaded()
                                                                        : RuntimeModelStatus::notLoaded();
        }
        result.append(row);
    }
    return result;
}
