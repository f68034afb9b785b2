#pragma once
#include "App/RuntimeModelRow.h"
#include "Cleanup/CleanupModelDescriptor.h"
#include "Cleanup/CleanupModelState.h"
#include "Transcription/ModelManagerState.h"
#include "Transcription/SpeechModelDescriptor.h"

#include <QList>
#include <QString>

#include <optional>

// Model lists: the one sentence that tells which model is being fetched, and the rows of the
// speech models and the local language models built from their services' published states.
// Pure functions.
struct RuntimeModelInventory {
    // For the first row, in list order, that is downloading: "Preparing <name>..." while its
    // progress is unknown, else "Downloading <name> (<percent>%)..." with the percentage cut
    // toward zero. None when no row is downloading.
    static std::optional<QString> activeDownloadText(const QList<RuntimeModelRow>& rows);

    // What the speech model manager says of its current model.
    struct SpeechModelManagerSnapshot {
        // The model the manager holds or loads (its catalog name).
        QString modelName;
        ModelManagerState state = ModelManagerState::idle;
        // The fraction of the current model's file download, while there is one.
        std::optional<double> downloadProgress;
    };

    // The row of one speech model. The manager's current model is downloading while the manager
    // loads it and reports a download progress, loading while it loads otherwise, loaded when
    // ready; every other model (and the current one when idle or failed) is not loaded. A model
    // the desktop manages is system-managed whatever the manager says, and offers neither a
    // download nor a removal; the others offer a download while their file is missing and a
    // removal while it is present.
    static RuntimeModelRow speechModelRow(const SpeechModelDescriptor& model, const SpeechModelManagerSnapshot& manager,
                                          bool isSelected, bool isCached);

    // The row of one local language model, from the local-model service's state: downloading with
    // the fraction while that kind downloads, loading while it loads, loaded while the service is
    // ready with this kind active, not loaded otherwise. It offers a download while its file is
    // missing and a removal while it is present and not in use.
    static RuntimeModelRow cleanupModelRow(const CleanupModelDescriptor& model, const CleanupModelState& state,
                                           std::optional<LocalCleanupModelKind> activeLoadedKind, bool isSelected,
                                           bool isDownloaded);
};
