#pragma once
#include "Cleanup/CleanupModelDescriptor.h"
#include "Cleanup/CleanupModelState.h"
#include "MainWindow/ModelRowData.h"
#include "MainWindow/ModelsSidebarSettings.h"
#include "MainWindow/RowProgress.h"
#include "QA/AgentBackend.h"
#include "Transcription/ModelManagerState.h"
#include "Transcription/SpeechModelDescriptor.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

// What the models sidebar derives from the services' states, the settings and the key flag.
// Pure: every disk answer comes in through the two predicates, so a redraw reads no model file.
struct ModelsSidebarModel {
    QList<SpeechModelDescriptor> speechModels;
    QSet<QString> cachedSpeechModels;
    QList<CleanupModelDescriptor> cleanupModels;
    std::function<bool(LocalCleanupModelKind)> isCleanupModelDownloaded;
    ModelsSidebarSettings settings;
    bool hasClaudeKey = false;
    ModelManagerState speechState = ModelManagerState::idle;
    QString speechLoadingModelName;
    std::optional<double> speechDownloadProgress;
    // The size of the downloading speech model's file, where the catalog pins it.
    std::optional<qint64> speechDownloadByteCount;
    CleanupModelState cleanupState;
    bool cleanupLoadCancellable = false;

    static QString diarizationUnavailableLabel() { return QStringLiteral("needs a speech-toolkit model"); }

    bool isSpeechModelDownloaded(const SpeechModelDescriptor& model) const;
    QList<SpeechModelDescriptor> downloadedSpeechModels() const;
    QList<CleanupModelDescriptor> downloadedCleanupModels() const;
    std::optional<CleanupModelDescriptor> cleanupModel() const;
    std::optional<CleanupModelDescriptor> wikiQAModel() const;
    AgentBackend agentBackend() const;
    // The cloud model builds use when the backend is a cloud one; none for a local backend.
    std::optional<ClaudeAPIModel> activeCloudModel() const;
    bool diarizationAvailable() const;
    QString diarizationLabel() const;
    static QStringList capabilities(const SpeechModelDescriptor& model);

    QString meetingSummaryLabel() const;
    bool meetingSummaryAvailable() const;
    QString wikiQALabel() const;

    std::optional<RowProgress> speechRowProgress(const SpeechModelDescriptor& model, bool downloaded) const;
    std::optional<RowProgress> cleanupRowProgress(LocalCleanupModelKind kind) const;
    QList<ModelRowData> speechRows() const;
    QList<ModelRowData> cleanupRows() const;
    QList<ModelRowData> cloudRows() const;
};
