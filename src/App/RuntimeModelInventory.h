#pragma once
#include "App/RuntimeModelRow.h"
#include "Cleanup/CleanupModelDescriptor.h"
#include "Cleanup/CleanupModelState.h"
#include "Transcription/ModelManagerState.h"
#include "Transcription/SpeechModelDescriptor.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

class ModelManager;
class TextCleanupManager;

// Model lists: the one sentence that tells which model is being fetched, and the rows of the
// speech models and the local language models built from their services' published states.
// Pure functions.
struct RuntimeModelInventory {
    // For the first row, in list order, that is downloading: "Preparing <name>..." while its
    // progress is unknown, else "Downloading <name> (<percent>%)..." with the percentage cut
    // toward zero. None when no row is downloading.
    static std::optional<QString> activeDownloadText(const QList<RuntimeModelRow>& rows);

    // What the full model list is built from: the selections and what the two model services
    // publish.
    struct Inputs {
        // The stored speech model ("speechModel").
        QString selectedSpeechModelName;
        // The model the speech model manager holds or loads, its state and download progress.
        QString activeSpeechModelName;
        ModelManagerState speechModelState = ModelManagerState::idle;
        std::optional<double> speechDownloadProgress;
        // Why the manager's model failed, while it is in error.
        std::optional<QString> speechModelError;
        // The size of the file the manager downloads, where the catalog pins it.
        std::optional<qint64> speechModelByteCount;
        // The speech models whose files are on disk.
        QSet<QString> cachedSpeechModelNames;
        CleanupModelState cleanupState = CleanupModelState::idle();
        LocalCleanupModelKind selectedCleanupModelKind = LocalCleanupModelKind::qwen35_0_8b_q4_k_m;
        LocalCleanupModelKind selectedWikiModelKind = LocalCleanupModelKind::qwen35_4b_q4_k_m;
        // The local models whose files are on disk.
        QSet<LocalCleanupModelKind> cachedCleanupKinds;

        // Read from the services now (both ask the disk which models are there).
        static Inputs current(const ModelManager& modelManager, const TextCleanupManager& textCleanupManager,
            const QString& selectedSpeechModelName, LocalCleanupModelKind selectedWikiModelKind);
    };

    // The identifier of a local model's row: "cleanup-" and its file name.
    static QString cleanupRowID(const CleanupModelDescriptor& model);
    static bool isCleanupRowID(const QString& id) { return id.startsWith(QStringLiteral("cleanup-")); }
    // The catalog entry whose row identifier is `id`; none for any other text.
    static std::optional<CleanupModelDescriptor> cleanupModel(const QString& rowID);

    // Every model the app can keep on disk: first one row per speech model this system offers, in
    // catalog order (id = its name, name = its status name, selected when it is the stored one;
    // the desktop's own model is system-managed and offers no download or removal), then one row
    // per local model of the catalog, the repository-form one included (id = cleanupRowID,
    // selected when it is the cleanup or the wiki model, always downloadable and removable).
    //
    // A speech row is, while the manager loads that model: downloading with the manager's
    // progress (files not on disk, or a desktop model), else loading; failed with the manager's
    // reason when that model's download or load failed (offering the download again); otherwise
    // loaded when its files are on disk, not loaded when not. A local row is downloading with the service's
    // progress or loading while the service fetches or loads that kind; otherwise loaded or not
    // loaded by the disk. A progress that is not a finite number counts as unknown.
    static QList<RuntimeModelRow> rows(const Inputs& inputs);

    // What the speech model manager says of its current model.
    struct SpeechModelManagerSnapshot {
        // The model the manager holds or loads (its catalog name).
        QString modelName;
        ModelManagerState state = ModelManagerState::idle;
        // The fraction of the current model's file download, while there is one.
        std::optional<double> downloadProgress;
        // Why the current model failed, while the manager is in error.
        std::optional<QString> error;
    };

    // The row of one speech model. The manager's current model is downloading while the manager
    // loads it and reports a download progress, loading while it loads otherwise, loaded when
    // ready, failed with the reason when its load failed; every other model (and the current one
    // when idle) is not loaded. A model
    // the desktop manages is system-managed whatever the manager says, and offers neither a
    // download nor a removal; the others offer a download while their file is missing and a
    // removal while it is present.
    static RuntimeModelRow speechModelRow(
        const SpeechModelDescriptor& model, const SpeechModelManagerSnapshot& manager, bool isSelected, bool isCached);

    // The row of one local language model, from the local-model service's state: downloading with
    // the fraction while that kind downloads, loading while it loads, loaded while the service is
    // ready with this kind active, not loaded otherwise. It offers a download while its file is
    // missing and a removal while it is present and not in use.
    static RuntimeModelRow cleanupModelRow(const CleanupModelDescriptor& model, const CleanupModelState& state,
        std::optional<LocalCleanupModelKind> activeLoadedKind, bool isSelected, bool isDownloaded);
};
