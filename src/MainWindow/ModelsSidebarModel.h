#pragma once
#include "Cleanup/CleanupModelDescriptor.h"
#include "Cleanup/CleanupModelState.h"
#include "QA/AgentBackend.h"
#include "Transcription/ModelManagerState.h"
#include "Transcription/SpeechModelDescriptor.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class UserDefaults;

// Whether a function runs on this machine or in the cloud; picks the badge text and colour.
enum class ModelLocation { local, cloud };

// The progress a model row shows: files being fetched (with a fraction once the size is known)
// or a present model being loaded.
struct RowProgress {
    enum class Kind { downloading, loading };
    Kind kind = Kind::loading;
    std::optional<double> fraction;

    static RowProgress downloading(std::optional<double> fraction) { return {Kind::downloading, fraction}; }
    static RowProgress loading() { return {Kind::loading, std::nullopt}; }

    // The whole percent of a known, finite fraction (truncated toward zero); none otherwise.
    std::optional<int> percentage() const;
    // "Loading…", "Preparing…" (no fraction, or one that is not a finite number), or "NN%".
    QString text() const;
    // A determinate bar is shown exactly when there is a percentage.
    bool showsBar() const { return percentage().has_value(); }

    bool operator==(const RowProgress&) const = default;
};

// The trailing control of a model row; the first match of the table decides.
enum class ModelRowAction { cancel, spinner, download, remove, none };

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
};

// The four settings the sidebar reads, with their defaults.
struct ModelsSidebarSettings {
    QString speechModelID;
    QString cleanupModelKindRaw = QStringLiteral("qwen35_0_8b_q4_k_m");
    QString claudeModelRaw = QStringLiteral("claude-sonnet-4-6");
    QString agentBackendRaw = QStringLiteral("claude:claude-sonnet-4-6");

    static ModelsSidebarSettings read(const UserDefaults& defaults);
};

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
