/*
 * Works out what the models sidebar shows: which models count as downloaded, which one serves each
 * job, and the rows for speech, cleanup and cloud models. The members are inputs that are only
 * read here, so answers are computed anew on a call and are as fresh as those inputs. The row
 * builders combine the downloaded test, the id stored in the settings and the progress helpers
 * into flags, from which the row's own action() picks its control.
 */
#include "MainWindow/ModelsSidebarModel.h"

#include "Transcription/SpeechModelCatalog.h"

// System-managed models count as downloaded without an entry in cachedSpeechModels; the others
// need their name in that set.
bool ModelsSidebarModel::isSpeechModelDownloaded(const SpeechModelDescriptor& model) const
{
    return model.isSystemManaged() || cachedSpeechModels.contains(model.name);
}

QList<SpeechModelDescriptor> ModelsSidebarModel::downloadedSpeechModels() const
{
    QList<SpeechModelDescriptor> models;
    for (const auto& model : speechModels) {
        if (isSpeechModelDownloaded(model)) {
            models.append(model);
        }
    }
    return models;
}

QList<CleanupModelDescriptor> ModelsSidebarModel::downloadedCleanupModels() const
{
    QList<CleanupModelDescriptor> models;
    for (const auto& model : cleanupModels) {
        if (isCleanupModelDownloaded(model.kind)) {
            models.append(model);
        }
    }
    return models;
}

// Finds the model chosen in the settings by its raw kind, downloaded or not; a stored kind that is
// not listed gives none.
std::optional<CleanupModelDescriptor> ModelsSidebarModel::cleanupModel() const
{
    for (const auto& model : cleanupModels) {
        if (rawValue(model.kind) == settings.cleanupModelKindRaw) {
            return model;
        }
    }
    return std::nullopt;
}

std::optional<CleanupModelDescriptor> ModelsSidebarModel::wikiQAModel() const
{
    // The order is the preference: the first downloaded kind that is also listed in cleanupModels
    // wins, whatever cleanup model the settings name. With only qwen35_2b_q4_k_m and
    // qwen35_0_8b_q4_k_m downloaded, the former is returned.
    for (const auto kind : { LocalCleanupModelKind::qwen35_4b_q4_k_m, LocalCleanupModelKind::qwen35_2b_q4_k_m,
             LocalCleanupModelKind::qwen35_0_8b_q4_k_m }) {
        if (!isCleanupModelDownloaded(kind)) {
            continue;
        }
        for (const auto& model : cleanupModels) {
            if (model.kind == kind) {
                return model;
            }
        }
    }
    return std::nullopt;
}

AgentBackend ModelsSidebarModel::agentBackend() const
{
    if (const auto decoded = AgentBackend::decode(settings.agentBackendRaw)) {
        return *decoded;
    }
    // A stored backend that cannot be decoded falls back to Claude with the separately stored
    // model, and to the default model when that text is unknown too.
    return AgentBackend::claude(
        ClaudeAPIModels::fromRawValue(settings.claudeModelRaw).value_or(ClaudeAPIModels::defaultModel));
}

std::optional<ClaudeAPIModel> ModelsSidebarModel::activeCloudModel() const
{
    if (agentBackend().isLocal()) {
        return std::nullopt;
    }
    // Builds send "claudeAPIModel", whatever model the stored backend names.
    return ClaudeAPIModels::fromRawValue(settings.claudeModelRaw).value_or(ClaudeAPIModels::defaultModel);
}

bool ModelsSidebarModel::diarizationAvailable() const
{
    for (const auto& model : speechModels) {
        if (model.name == settings.speechModelID) {
            // This asks cachedSpeechModels directly, so being system-managed is not enough to
            // pass. The chosen model decides alone; others with the same backend are not
            // considered.
            return model.backend == SpeechBackendKind::speechToolkit && cachedSpeechModels.contains(model.name);
        }
    }
    return false;
}

QString ModelsSidebarModel::diarizationLabel() const
{
    for (const auto& model : speechModels) {
        // There is no download test here, so a chosen toolkit model gives its title even while
        // diarizationAvailable() is false.
        if (model.name == settings.speechModelID && model.backend == SpeechBackendKind::speechToolkit) {
            return model.pickerTitle;
        }
    }
    return diarizationUnavailableLabel();
}

QStringList ModelsSidebarModel::capabilities(const SpeechModelDescriptor& model)
{
    QStringList labels { QStringLiteral("speech-to-text") };
    if (model.backend == SpeechBackendKind::speechToolkit) {
        labels.append(QStringLiteral("diarization"));
    }
    return labels;
}

QString ModelsSidebarModel::meetingSummaryLabel() const
{
    const auto model = cleanupModel();
    return (model ? model->displayName : QStringLiteral("\u2014")) + QStringLiteral(" (same as Cleanup)");
}

bool ModelsSidebarModel::meetingSummaryAvailable() const
{
    const auto model = cleanupModel();
    return model && isCleanupModelDownloaded(model->kind);
}

QString ModelsSidebarModel::wikiQALabel() const
{
    const auto model = wikiQAModel();
    return model ? model->displayName : QStringLiteral("Qwen 3.5 4B Q4_K_M (auto)");
}

std::optional<RowProgress> ModelsSidebarModel::speechRowProgress(
    const SpeechModelDescriptor& model, bool downloaded) const
{
    // Only the model being loaded gets progress. If its file is already there, loading is what
    // remains; otherwise the row shows a download. A system-managed model takes the downloading
    // branch although it counts as downloaded.
    if (speechLoadingModelName != model.name || speechState != ModelManagerState::loading) {
        return std::nullopt;
    }
    if (!model.isSystemManaged() && downloaded) {
        return RowProgress::loading();
    }
    return RowProgress::downloading(speechDownloadProgress, speechDownloadByteCount);
}

std::optional<RowProgress> ModelsSidebarModel::cleanupRowProgress(LocalCleanupModelKind kind) const
{
    if (cleanupState.isDownloading() && cleanupState.kind() == kind) {
        std::optional<qint64> byteCount;
        for (const auto& model : cleanupModels) {
            // An expected size of zero or less is passed on as unknown.
            if (model.kind == kind && model.expectedByteCount > 0) {
                byteCount = model.expectedByteCount;
            }
        }
        return RowProgress::downloading(cleanupState.progress(), byteCount);
    }
    if (cleanupState.isLoadingModel() && cleanupState.kind() == kind) {
        return RowProgress::loading();
    }
    return std::nullopt;
}

QList<ModelRowData> ModelsSidebarModel::speechRows() const
{
    QList<ModelRowData> rows;
    for (const auto& model : speechModels) {
        ModelRowData row;
        row.id = model.name;
        row.title = model.pickerTitle;
        row.subtitle = model.variantName + QStringLiteral(" \u00B7 ") + model.sizeDescription;
        row.capabilities = capabilities(model);
        row.isDownloaded = isSpeechModelDownloaded(model);
        row.isActive = model.name == settings.speechModelID;
        // Needs row.isDownloaded from above, which chooses between loading and downloading.
        row.progress = speechRowProgress(model, row.isDownloaded);
        row.offersDownload = !model.isSystemManaged() && !row.isDownloaded;
        // The active model offers no delete; another must be chosen first.
        row.offersDelete = !model.isSystemManaged() && row.isDownloaded && !row.isActive;
        rows.append(row);
    }
    return rows;
}

QList<ModelRowData> ModelsSidebarModel::cleanupRows() const
{
    QList<ModelRowData> rows;
    for (const auto& model : cleanupModels) {
        ModelRowData row;
        row.id = rawValue(model.kind);
        row.title = model.displayName;
        row.subtitle = model.sizeDescription;
        row.capabilities = model.kind == LocalCleanupModelKind::gemma4_12b_it_optiq_4bit_mlx
            ? QStringList { QStringLiteral("2vo Vorez"), QStringLiteral("MLX") }
            : QStringList { QStringLiteral("cleanup"), QStringLiteral("meeting summary") };
        row.isDownloaded = isCleanupModelDownloaded(model.kind);
        row.isActive = row.id == settings.cleanupModelKindRaw;
        row.progress = cleanupRowProgress(model.kind);
        row.offersDownload = !row.isDownloaded;
        row.offersDelete = row.isDownloaded && !row.isActive;
        // Cancel is tied to this row's progress, since the flag on its own belongs to no
        // particular row.
        row.offersCancel = row.progress && cleanupLoadCancellable;
        rows.append(row);
    }
    return rows;
}

QList<ModelRowData> ModelsSidebarModel::cloudRows() const
{
    QList<ModelRowData> rows;
    const auto active = activeCloudModel();
    for (const auto model : ClaudeAPIModels::allCases()) {
        ModelRowData row;
        row.id = ClaudeAPIModels::id(model);
        row.title = ClaudeAPIModels::shortDisplayName(model);
        row.subtitle = row.id;
        row.capabilities = { QStringLiteral("optional cloud indexing") };
        // A cloud model has no download here, so having a key takes that place. The offers and the
        // progress stay unset, so action() gives none.
        row.isDownloaded = hasClaudeKey;
        // For a local backend `active` is empty and equals no model, so no row is marked.
        row.isActive = hasClaudeKey && active == model;
        rows.append(row);
    }
    return rows;
}
