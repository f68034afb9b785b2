#pragma once
#include "Debug/DebugLogger.h"
#include "SpeakerIdentity/SpeakerTaggedTranscriptionResult.h"
#include "Support/ModelHubEndpoint.h"
#include "Transcription/ModelManagerError.h"
#include "Transcription/ModelManagerState.h"
#include "Transcription/ParakeetRecognizer.h"
#include "Transcription/SpeakerDiarizationSegment.h"
#include "Transcription/SpeechAnalyzerTranscribing.h"
#include "Transcription/SpeechModelCatalog.h"
#include "Transcription/WhisperRecognizer.h"

#include <QFuture>
#include <QObject>

#include <QSet>
#include <QString>
#include <atomic>

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class LocalModelDownloads;
class QThreadPool;
class RecordingSessionCoordinator;
class RecordingTranscriptionSession;
class SerialQueue;
class SpeakerDiarizationEngine;
class SpeakerEmbeddingExtractor;
class VoiceActivityDetector;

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
    using SpeechAnalyzerBackendFactory
        = std::function<std::expected<std::shared_ptr<SpeechAnalyzerTranscribing>, ModelManagerError>(
            const std::optional<QString>& language)>;

    // Where the manager keeps its files and what runs the models; the defaults are the app's.
    struct Environment {
        // ~/.local/share/VorntSaffel/whisper-models
        QString whisperModelsDirectory;
        // ~/.local/share/VorntSaffel/speech-toolkit (the Parakeet models below its "models")
        QString toolkitModelsDirectory;
        ModelHubEndpoint hub;
        // Blocking engine creation from a model file (on the manager's load queue).
        std::function<std::expected<std::shared_ptr<WhisperRecognizer>, QString>(const QString& path)>
            makeWhisperRecognizer;
        std::function<std::expected<std::shared_ptr<ParakeetRecognizer>, QString>(const QString& path)>
            makeParakeetRecognizer;
        // The inactivity limit of a download.
        int transferTimeoutMilliseconds = 60000;
        // ~/.local/share/VorntSaffel/speaker-models (the diarization models)
        QString speakerModelsDirectory;
        // The voice-activity model (the one beside the executable).
        QString voiceActivityModelPath;
        // Blocking creation of the speaker engines from checked files (on the manager's load
        // queue or a speaker worker).
        std::function<std::expected<std::shared_ptr<SpeakerDiarizationEngine>, QString>(
            const QString& segmentationPath, const QString& embeddingPath)>
            makeSpeakerDiarizationEngine;
        std::function<std::expected<std::shared_ptr<SpeakerEmbeddingExtractor>, QString>(const QString& embeddingPath)>
            makeSpeakerEmbeddingExtractor;
        std::function<std::expected<std::shared_ptr<VoiceActivityDetector>, QString>(const QString& modelPath)>
            makeVoiceActivityDetector;
    };
    static Environment standardEnvironment();

    explicit ModelManager(QString modelName = SpeechModelCatalog::defaultModelID(),
        ModelLoadOverride modelLoadOverride = {}, LoadRetryDelayOverride loadRetryDelayOverride = {},
        SpeechAnalyzerBackendFactory speechAnalyzerBackendFactory = {}, Environment environment = standardEnvironment(),
        QObject* parent = nullptr);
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
    QFuture<void> loadModel(
        const std::optional<QString>& name = std::nullopt, const std::optional<QString>& language = std::nullopt);
    // The app is ending: the speech engine's running call stops at its next check (whisper.cpp's
    // abort callback) and ends without text, as does every transcription asked for from now on,
    // so that the engine pool the destructor waits for empties at once. Any thread; for good.
    void abortEngineWork();

    static QList<SpeechModelDescriptor> availableModels() { return SpeechModelCatalog::availableModels(); }
    // The size of the file being downloaded, as the catalog pins it; none when no download runs
    // or the catalog pins no size.
    std::optional<qint64> downloadByteCount() const { return downloadByteCount_; }
    // Names of the available models whose files are present.
    QSet<QString> cachedModelNames() const;
    static bool isCached(
        const SpeechModelDescriptor& descriptor, const Environment& environment = standardEnvironment());
    void deleteCachedModel(const SpeechModelDescriptor& descriptor);

    // The folder of a Whisper or Parakeet row and the model file inside it.
    static QString modelFolder(const SpeechModelDescriptor& descriptor, const Environment& environment);
    static std::optional<QString> modelFilePath(
        const SpeechModelDescriptor& descriptor, const Environment& environment);
    static QString whisperModelsDirectory();
    static QString toolkitModelsDirectory();

    // The text of a buffer with the loaded engine: trimmed, none for an empty buffer, no engine,
    // an engine error or an empty result. Any thread; the engine runs on a worker.
    QFuture<std::optional<QString>> transcribe(
        std::vector<float> audioBuffer, std::optional<QString> language = std::nullopt);

    // A dictation or meeting has begun recording: the loaded engine gets ready for its
    // transcription in the background and stays ready while the hold lives (freed a short while
    // after the last hold and call). None while nothing is loaded or for an engine that keeps
    // nothing between calls. Any thread.
    std::shared_ptr<void> keepReadyForTranscription() const;

    // The live session of the loaded model: a sliding-window session over the loaded Parakeet
    // engine; none for every other model and while nothing is loaded.
    std::shared_ptr<RecordingTranscriptionSession> makeRecordingTranscriptionSession();

    // --- Speakers (main thread; the diarization, voice activity and embeddings run on workers) --

    using SpeakerEngineResult = std::expected<std::shared_ptr<SpeakerDiarizationEngine>, QString>;
    using EmbeddingResult = std::expected<std::vector<float>, QString>;

    // Who spoke when in a whole recording, the dominant speaker's text and a transcript per
    // speaker turn; none unless the current model is a speech-toolkit model and the buffer holds
    // samples, or when the diarizer cannot be loaded (downloading its models first when missing).
    QFuture<std::optional<SpeakerTaggedTranscriptionResult>> transcribeWithSpeakerTagging(
        std::vector<float> audioBuffer);
    // The voice embedding of one speaker's samples (downloading the embedding model first when
    // missing); errors go to the caller.
    QFuture<EmbeddingResult> extractSpeakerEmbedding(std::vector<float> samples);
    // The speaker filter of one dictation with a speech-toolkit model, none for any other model.
    // It never waits for a download: with the speaker models missing it answers none at once and
    // starts one download in the background.
    std::shared_ptr<RecordingSessionCoordinator> makeRecordingSessionCoordinator();

    // Consecutive slices of `maxCount` samples, the last one shorter; none for an empty buffer
    // or a count of 0 or less.
    static QList<std::vector<float>> audioChunks(const std::vector<float>& audioBuffer, qsizetype maxCount);
    // One span per segment, "Speaker " + index, times = frame × frame duration multiplied in
    // single precision and widened; sorted by start, then end (stable).
    static QList<DiarizationSummary::Span> diarizationSpans(const QList<SpeakerDiarizationSegment>& segments);
    // The one speaker of the spans, none for none or several.
    static std::optional<QString> singleDetectedSpeakerID(const QList<DiarizationSummary::Span>& spans);
    // A single speaker's spans replaced by the speech segments (zero-length ones dropped);
    // unchanged for several speakers or when no segment is left.
    static QList<DiarizationSummary::Span> rescuedSingleSpeakerSpans(
        const QList<DiarizationSummary::Span>& spans, QList<DiarizationSummary::MergedSpan> speechSegments);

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
    void loadRequestedModel(
        const SpeechModelDescriptor& descriptor, const std::optional<QString>& language, LoadDone done);
    void loadModelFile(const SpeechModelDescriptor& descriptor, LoadDone done);
    void createEngine(const SpeechModelDescriptor& descriptor, const QString& path, qint64 byteCount,
        const QString& sha256, LoadDone done);
    void clearLoadedModelInstances();
    // set by abortEngineWork(); read by the engine pool's tasks
    std::shared_ptr<std::atomic<bool>> engineWorkAborted_ = std::make_shared<std::atomic<bool>>(false);
    void setState(ModelManagerState state);
    void setError(std::optional<ModelManagerError> error);
    void setDownloadProgress(std::optional<double> progress);
    void setModelName(const QString& name);
    void log(const QString& message) const;
    Engines engines() const;
    // A model file's size (pinned, else present) and digest (pinned, else the one recorded
    // beside it) check out; reads the file unless its digest is remembered (never on the main
    // thread).
    static bool passesFileCheck(const QString& path, qint64 byteCount, const QString& sha256);
    QString speakerModelPath(const SpeechModelFile& file) const;
    bool speakerModelOnDisk(const SpeechModelFile& file) const;
    // The speaker models on disk, downloading the missing ones when `allowDownload`.
    void ensureSpeakerModels(
        const QList<SpeechModelFile>& files, std::function<void(std::optional<QString> error)> done);
    QFuture<SpeakerEngineResult> loadSortformerModels(bool allowDownload);
    QFuture<std::expected<std::shared_ptr<SpeakerEmbeddingExtractor>, QString>> loadOfflineDiarizer();
    void startSpeakerModelsDownload();

    ModelLoadOverride modelLoadOverride_;
    LoadRetryDelayOverride loadRetryDelayOverride_;
    SpeechAnalyzerBackendFactory speechAnalyzerBackendFactory_;
    Environment environment_;

    ModelManagerState state_ = ModelManagerState::idle;
    std::optional<double> downloadProgress_;
    std::optional<qint64> downloadByteCount_;
    std::optional<ModelManagerError> error_;
    std::optional<QueuedLoadRequest> queuedLoadRequest_;
    std::vector<Done> queuedLoadWaiters_;

    // modelName_ and the engines: read by transcribe() from any thread
    mutable std::mutex mutex_;
    QString modelName_;
    Engines engines_;

    // the diarization engine (dropped with every unload of the speech model) and the embedding
    // extractor (kept for the run); main thread
    std::shared_ptr<SpeakerDiarizationEngine> sortformerModels_;
    std::optional<QFuture<SpeakerEngineResult>> pendingSortformerLoad_;
    int speakerModelGeneration_ = 0;
    std::shared_ptr<SpeakerEmbeddingExtractor> offlineDiarizer_;
    bool speakerModelsDownloading_ = false;
    // the voice-activity detector, made on first use by a speaker worker
    struct VoiceActivity {
        std::mutex mutex;
        std::shared_ptr<VoiceActivityDetector> detector;
    };
    std::shared_ptr<VoiceActivity> voiceActivity_ = std::make_shared<VoiceActivity>();

    LocalModelDownloads* downloads_;
    std::unique_ptr<QThreadPool> enginePool_;
    std::unique_ptr<QThreadPool> speakerPool_;
    // last: drains and joins first
    std::unique_ptr<SerialQueue> loadQueue_;
};
