#pragma once
#include "Debug/DebugLogger.h"
#include "Support/ModelHubEndpoint.h"
#include "Transcription/ModelManagerError.h"
#include "Transcription/ModelManagerState.h"
#include "Transcription/ParakeetRecognizer.h"
#include "Transcription/SpeechAnalyzerTranscribing.h"
#include "Transcription/SpeechModelCatalog.h"
#include "Transcription/WhisperRecognizer.h"

#include <QFuture>
#include <QObject>
#include <QSet>
#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class LocalModelDownloads;
class QThreadPool;
class RecordingTranscriptionSession;
class SerialQueue;

// The one owner of the loaded speech model: loads a catalog model on request (downloading its
// file first when it is missing), reports the load through `state`, `downloadProgress` and
// `error`, retries a timed-out load once, lets one request wait behind a running load, lists and
// deletes the models on disk, and transcribes with the loaded engine.
//
// Main thread, except transcribe() and makeRecordingTranscriptionSession(), which any thread may
// call. Engine creation and every engine call run off the main thread.
class ModelManager : public QObject {
    Q_OBJECT

public:
    using LoadDone = std::function<void(std::optional<ModelManagerError>)>;
    // Replaces the per-engine loading (tests): answers through `done` on the main thread.
    using ModelLoadOverride = std::function<void(const SpeechModelDescriptor&, LoadDone done)>;
    // Replaces the pause before the retry (tests): calls `resume` on the main thread.
    using LoadRetryDelayOverride = std::function<void(std::function<void()> resume)>;
    using SpeechAnalyzerBackendFactory = std::function<std::expected<std::shared_ptr<SpeechAnalyzerTranscribing>, ModelManagerError>(
        const std::optional<QString>& language)>;

    // Where the manager keeps its files and what runs the models; the defaults are the app's.
    struct Environment {
        // ~/.local/share/VorntSaffel/whisper-models
        QString whisperModelsDirectory;
        // ~/.local/share/VorntSaffel/speech-toolkit (the Parakeet models below its "models")
        QString toolkitModelsDirectory;
        ModelHubEndpoint hub;
        // Blocking engine creation from a model file (on the manager's load queue).
        std::function<std::expected<std::shared_ptr<WhisperRecognizer>, QString>(const QString& path)> makeWhisperRecognizer;
        std::function<std::expected<std::shared_ptr<ParakeetRecognizer>, QString>(const QString& path)> makeParakeetRecognizer;
        // The inactivity limit of a download.
        int transferTimeoutMilliseconds = 60000;
    };
    static Environment standardEnvironment();

    explicit ModelManager(QString modelName = SpeechModelCatalog::defaultModelID(), ModelLoadOverride modelLoadOverride = {},
                          LoadRetryDelayOverride loadRetryDelayOverride = {},
                          SpeechAnalyzerBackendFactory speechAnalyzerBackendFactory = {},
                          Environment environment = standardEnvironment(), QObject* parent = nullptr);
    ~ModelManager() override;

    ModelManagerState state() const { return state_; }
    bool isReady() const { return state_ == ModelManagerState::ready; }
    std::optional<double> downloadProgress() const { return downloadProgress_; }
    const std::optional<ModelManagerError>& error() const { return error_; }
    QString modelName() const;
    DebugLogger debugLogger;

    // Loads the named catalog model (none: the current one); the language matters only to the
    // system analyzer. Finishes when this load and any load queued behind it have run; read the
    // outcome from state() and error().
    QFuture<void> loadModel(const std::optional<QString>& name = std::nullopt, const std::optional<QString>& language = std::nullopt);

    static QList<SpeechModelDescriptor> availableModels() { return SpeechModelCatalog::availableModels(); }
    // Names of the available models whose files are present.
    QSet<QString> cachedModelNames() const;
    static bool isCached(const SpeechModelDescriptor& descriptor, const Environment& environment = standardEnvironment());
    void deleteCachedModel(const SpeechModelDescriptor& descriptor);

    // The folder of a Whisper or Parakeet row and the model file inside it.
    static QString modelFolder(const SpeechModelDescriptor& descriptor, const Environment& environment);
    static std::optional<QString> modelFilePath(const SpeechModelDescriptor& descriptor, const Environment& environment);
    static QString whisperModelsDirectory();
    static QString toolkitModelsDirectory();

    // The text of a buffer with the loaded engine: trimmed, none for an empty buffer, no engine,
    // an engine error or an empty result. Any thread; the engine runs on a worker.
    QFuture<std::optional<QString>> transcribe(std::vector<float> audioBuffer, std::optional<QString> language = std::nullopt);

    // The live session of the loaded model: a sliding-window session over the loaded Parakeet
    // engine; none for every other model and while nothing is loaded.
    std::shared_ptr<RecordingTranscriptionSession> makeRecordingTranscriptionSession();

    // Speaker tagging and speaker filtering come later: no coordinator here.
    std::nullptr_t makeRecordingSessionCoordinator() const { return nullptr; }

    // A time-out: the network domain with code −1001, a description containing "timed out" in
    // any case, or an underlying error that is one.
    static bool isRetryableLoadError(const ModelManagerError& error);

Q_SIGNALS:
    // Before a published property changes, and when the present models may have changed.
    void objectWillChange();
    void stateChanged();
    void downloadProgressChanged();
    void errorChanged();

private:
    struct QueuedLoadRequest {
        QString name;
        std::optional<QString> language;
    };
    struct Engines {
        std::shared_ptr<WhisperRecognizer> whisperEngine;
        std::shared_ptr<ParakeetRecognizer> toolkitAsrManager;
        std::shared_ptr<SpeechAnalyzerTranscribing> speechAnalyzerBackend;
        std::optional<QString> loadedSpeechAnalyzerLanguage;
    };
    using Done = std::function<void()>;

    void loadModelThen(const QString& requested, const std::optional<QString>& language, Done done);
    void finishLoad(std::optional<ModelManagerError> error, Done done);
    void loadRequestedModel(const SpeechModelDescriptor& descriptor, const std::optional<QString>& language, LoadDone done);
    void loadModelFile(const SpeechModelDescriptor& descriptor, LoadDone done);
    void createEngine(const SpeechModelDescriptor& descriptor, const QString& path, qint64 byteCount, const QString& sha256,
                      LoadDone done);
    void clearLoadedModelInstances();
    void setState(ModelManagerState state);
    void setError(std::optional<ModelManagerError> error);
    void setDownloadProgress(std::optional<double> progress);
    void setModelName(const QString& name);
    void log(const QString& message) const;
    Engines engines() const;

    ModelLoadOverride modelLoadOverride_;
    LoadRetryDelayOverride loadRetryDelayOverride_;
    SpeechAnalyzerBackendFactory speechAnalyzerBackendFactory_;
    Environment environment_;

    ModelManagerState state_ = ModelManagerState::idle;
    std::optional<double> downloadProgress_;
    std::optional<ModelManagerError> error_;
    std::optional<QueuedLoadRequest> queuedLoadRequest_;
    std::vector<Done> queuedLoadWaiters_;

    // modelName_ and the engines: read by transcribe() from any thread
    mutable std::mutex mutex_;
    QString modelName_;
    Engines engines_;

    LocalModelDownloads* downloads_;
    std::unique_ptr<QThreadPool> enginePool_;
    // last: drains and joins first
    std::unique_ptr<SerialQueue> loadQueue_;
};
