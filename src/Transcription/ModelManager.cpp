/*
 * Loads one speech model at a time, downloading its file first when it is not on disk, and runs
 * transcriptions over the resulting engine. A request goes through loadModelThen() and
 * loadRequestedModel() to either a model file, which is checked and opened on the load queue, or
 * the speech analyzer; finishLoad() then publishes the outcome and starts a request that arrived
 * meanwhile. State, error and progress change on the main thread, while mutex_ covers the model
 * name and the engines. A transcription works on its own copy of the engine pointers, so switching
 * or deleting a model does not take an engine away from a running call.
 */
#include "Transcription/ModelManager.h"

#include "Cleanup/LocalModelDownloads.h"
#include "Cleanup/ModelFileVerifier.h"
#include "Support/AppPaths.h"
#include "Support/MainThread.h"
#include "Support/SerialQueue.h"
#include "Transcription/AppleSpeechAnalyzerBackend.h"
#include "Transcription/ParakeetCppRecognizer.h"
#include "Transcription/SherpaSpeakerDiarizationEngine.h"
#include "Transcription/SherpaSpeakerEmbeddingExtractor.h"
#include "Transcription/SileroVoiceActivityDetector.h"
#include "Transcription/SlidingWindowRecordingTranscriptionSession.h"
#include "Transcription/SpeakerModelCatalog.h"
#include "Transcription/SpeechTranscriber.h"
#include "Transcription/WhisperCppRecognizer.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>

namespace {

// Turns a failed download into a network error that the retry logic can read. A timeout is
// recognised by its text, in any letter case: a description such as "The request Timed Out"
// replaces the download's own code with timedOutCode, which isRetryableLoadError() looks for.
ModelManagerError downloadError(const LocalModelDownloadError& error)
{
    ModelManagerError result { ModelManagerError::networkDomain(), int(error.code), error.localizedDescription(),
        nullptr };
    if (error.description.contains(QLatin1String("timed out"), Qt::CaseInsensitive)) {
        result.code = ModelManagerError::timedOutCode;
    }
    return result;
}

} // namespace

// Wires the manager to the real directories, hub and engines. Each factory calls a concrete loader
// and hands the result back as a shared pointer to its interface, with the loader's error string
// passed on unchanged, so the rest of the manager depends on the interfaces alone and another
// Environment can replace any engine.
ModelManager::Environment ModelManager::standardEnvironment()
{
    Environment environment;
    environment.whisperModelsDirectory = whisperModelsDirectory();
    environment.toolkitModelsDirectory = toolkitModelsDirectory();
    environment.hub = ModelHubEndpoint::fromEnvironment();
    environment.makeWhisperRecognizer
        = [](const QString& path) -> std::expected<std::shared_ptr<WhisperRecognizer>, QString> {
        auto loaded = WhisperCppRecognizer::load(path);
        if (!loaded) {
            return std::unexpected(loaded.error());
        }
        return std::shared_ptr<WhisperRecognizer>(*loaded);
    };
    environment.makeParakeetRecognizer
        = [](const QString& path) -> std::expected<std::shared_ptr<ParakeetRecognizer>, QString> {
        auto loaded = ParakeetCppRecognizer::load(path);
        if (!loaded) {
            return std::unexpected(loaded.error());
        }
        return std::shared_ptr<ParakeetRecognizer>(*loaded);
    };
    environment.speakerModelsDirectory = SpeakerModelCatalog::defaultDirectory();
    environment.voiceActivityModelPath = SileroVoiceActivityDetector::defaultModelPath();
    environment.makeSpeakerDiarizationEngine
        = [](const QString& segmentation,
              const QString& embedding) -> std::expected<std::shared_ptr<SpeakerDiarizationEngine>, QString> {
        auto loaded = SherpaSpeakerDiarizationEngine::load(segmentation, embedding);
        if (!loaded) {
            return std::unexpected(loaded.error());
        }
        return std::shared_ptr<SpeakerDiarizationEngine>(std::move(*loaded));
    };
    environment.makeSpeakerEmbeddingExtractor
        = [](const QString& embedding) -> std::expected<std::shared_ptr<SpeakerEmbeddingExtractor>, QString> {
        auto loaded = SherpaSpeakerEmbeddingExtractor::load(embedding);
        if (!loaded) {
            return std::unexpected(loaded.error());
        }
        return std::shared_ptr<SpeakerEmbeddingExtractor>(std::move(*loaded));
    };
    environment.makeVoiceActivityDetector
        = [](const QString& model) -> std::expected<std::shared_ptr<VoiceActivityDetector>, QString> {
        auto loaded = SileroVoiceActivityDetector::load(model);
        if (!loaded) {
            return std::unexpected(loaded.error());
        }
        return std::shared_ptr<VoiceActivityDetector>(std::move(*loaded));
    };
    return environment;
}

QString ModelManager::whisperModelsDirectory()
{
    return AppPaths::applicationSupport() + QStringLiteral("/whisper-models");
}

QString ModelManager::toolkitModelsDirectory()
{
    return AppPaths::applicationSupport() + QStringLiteral("/speech-toolkit");
}

// Members are initialised in the order the class declares them, whatever the order of this list,
// and downloads_ reads environment_.hub; environment_ must therefore stay declared before
// downloads_. The downloads object is a QObject child of the manager and is deleted with it.
ModelManager::ModelManager(QString modelName, ModelLoadOverride modelLoadOverride,
    LoadRetryDelayOverride loadRetryDelayOverride, SpeechAnalyzerBackendFactory speechAnalyzerBackendFactory,
    Environment environment, QObject* parent)
    : QObject(parent)
    , modelLoadOverride_(std::move(modelLoadOverride))
    , loadRetryDelayOverride_(std::move(loadRetryDelayOverride))
    , speechAnalyzerBackendFactory_(std::move(speechAnalyzerBackendFactory))
    , environment_(std::move(environment))
    , modelName_(std::move(modelName))
    , downloads_(new LocalModelDownloads(environment_.hub, this))
    , enginePool_(std::make_unique<QThreadPool>())
    , speakerPool_(std::make_unique<QThreadPool>())
    , loadQueue_(std::make_unique<SerialQueue>(QStringLiteral("VorntSaffel.speech-model-load")))
{
    downloads_->setTransferTimeout(environment_.transferTimeoutMilliseconds);
    // At most two transcriptions run at the same time; further ones wait in the pool, where
    // abortEngineWork() can still turn them into empty results.
    enginePool_->setMaxThreadCount(2);
    enginePool_->setObjectName(QStringLiteral("VorntSaffel.speech-engine"));
    // speaker tagging runs and embeddings: each waits on the speech engine, never inside its pool
    speakerPool_->setMaxThreadCount(2);
    speakerPool_->setObjectName(QStringLiteral("VorntSaffel.speakers"));
}

// The order matters: the load queue goes first so that no new engine is being built, then the
// speaker pool, whose tasks wait on the speech engine and so need the engine pool to keep working
// until they are done. The engine pool is waited for last.
ModelManager::~ModelManager()
{
    loadQueue_.reset();
    speakerPool_->waitForDone();
    enginePool_->waitForDone();
}

void ModelManager::abortEngineWork()
{
    // The flag is set before the running calls are interrupted, so that a pool task which starts
    // afterwards sees it and returns no text instead of beginning a new engine call. Nothing here
    // clears it, so later transcribe() calls end empty too.
    engineWorkAborted_->store(true);
    if (const auto whisper = engines().whisperEngine) {
        whisper->abortCalls();
    }
}

QString ModelManager::modelName() const
{
    std::lock_guard lock(mutex_);
    return modelName_;
}

// Returns a copy made under the lock. Its shared pointers keep the engines alive for the caller
// after the lock is released, even if clearLoadedModelInstances() empties the member in the
// meantime.
ModelManager::Engines ModelManager::engines() const
{
    std::lock_guard lock(mutex_);
    return engines_;
}

void ModelManager::log(const QString& message) const
{
    if (debugLogger) {
        debugLogger(DebugLogCategory::model, message);
    }
}

// Like the other setters below, it emits objectWillChange() while the old value is still in place
// and the specific signal once the new one is set, so a listener can read the value before and
// after.
void ModelManager::setState(ModelManagerState state)
{
    Q_EMIT objectWillChange();
    state_ = state;
    Q_EMIT stateChanged();
}

void ModelManager::setError(std::optional<ModelManagerError> error)
{
    Q_EMIT objectWillChange();
    error_ = std::move(error);
    Q_EMIT errorChanged();
}

void ModelManager::setDownloadProgress(std::optional<double> progress)
{
    Q_EMIT objectWillChange();
    downloadProgress_ = progress;
    Q_EMIT downloadProgressChanged();
}

void ModelManager::setModelName(const QString& name)
{
    std::lock_guard lock(mutex_);
    modelName_ = name;
}

// --- Loading ---------------------------------------------------------------------------------

QFuture<void> ModelManager::loadModel(const std::optional<QString>& name, const std::optional<QString>& language)
{
    // state_, the queued request and its waiters have no lock; they rely on being touched on the
    // main thread alone.
    MainThread::assertCurrent();
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    // The future finishes for a failed load as well as for a successful one, so the caller has to
    // read the state and error to tell them apart. If the manager is destroyed first, the callback
    // is dropped, and the last QPromise reference going away cancels and finishes the future.
    loadModelThen(name.value_or(modelName()), language, [promise] { promise->finish(); });
    return future;
}

void ModelManager::loadModelThen(const QString& requested, const std::optional<QString>& language, Done done)
{
    const auto descriptor = SpeechModelCatalog::model(requested);
    // An unknown name fails before the model name or the engines are touched. An engine loaded
    // earlier therefore keeps serving transcribe(), which looks at the engines and not at the
    // state.
    if (!descriptor) {
        setError(ModelManagerError::unknownModel(requested));
        setState(ModelManagerState::error);
        return done();
    }
    // Only the newest request made during a load is kept, but each caller's callback is. If B and
    // then C are requested while A loads, B is never loaded, and the callers of B and C both
    // resume after C has finished.
    if (state_ == ModelManagerState::loading) {
        queuedLoadRequest_ = QueuedLoadRequest { requested, language };
        queuedLoadWaiters_.push_back(std::move(done));
        return;
    }
    const Engines loaded = engines();
    // The analyzer is prepared for one language at load time, so a new language needs a new load
    // even under the same model name. The other backends have no such tie: Whisper receives its
    // language with each transcription.
    const bool analyzerLanguageChanged = descriptor->backend == SpeechBackendKind::speechAnalyzer
        && loaded.speechAnalyzerBackend && loaded.loadedSpeechAnalyzerLanguage != language;
    if (state_ == ModelManagerState::ready) {
        // Asking again for the model that is already loaded completes at once. This also settles a
        // queued request for the same model after a successful load; after a failed one the state
        // is error, so the queued request loads it again.
        if (requested == modelName() && !analyzerLanguageChanged) {
            return done();
        }
        clearLoadedModelInstances();
        setState(ModelManagerState::idle);
    }
    setModelName(requested);
    setState(ModelManagerState::loading);
    setError(std::nullopt);
    log(QStringLiteral("Loading speech model ") + requested + QStringLiteral("."));

    QPointer<ModelManager> guard(this);
    loadRequestedModel(*descriptor, language,
        [guard, descriptor = *descriptor, language, done](std::optional<ModelManagerError> error) mutable {
            if (!guard) {
                return;
            }
            // Success and lasting errors end the load here. Only a timeout goes on to the second
            // attempt, whose callback calls finishLoad() whatever the result, so there is never a
            // third.
            if (!error || !isRetryableLoadError(*error)) {
                return guard->finishLoad(std::move(error), std::move(done));
            }
            guard->log(QStringLiteral("Speech model ") + guard->modelName()
                + QStringLiteral(" load timed out. Retrying once."));
            // Drops anything the first attempt left behind, including a stale progress value. The
            // state stays at loading during the delay, so requests made in that half second are
            // queued and do not start a second load beside the retry.
            guard->clearLoadedModelInstances();
            auto retry = [guard, descriptor, language, done = std::move(done)]() mutable {
                if (!guard) {
                    return;
                }
                guard->loadRequestedModel(descriptor, language,
                    [guard, done = std::move(done)](std::optional<ModelManagerError> second) mutable {
                        if (guard) {
                            guard->finishLoad(std::move(second), std::move(done));
                        }
                    });
            };
            if (guard->loadRetryDelayOverride_) {
                guard->loadRetryDelayOverride_(std::move(retry));
            } else {
                // The manager is the timer's context object, so Qt discards the retry if the
                // manager is destroyed within the 500 ms.
                QTimer::singleShot(500, guard.data(), std::move(retry));
            }
        });
}

// Publishes the outcome before any callback runs, so a resumed caller finds the final state and
// error. With a request queued, the callbacks are postponed further, until that load has ended
// too.
void ModelManager::finishLoad(std::optional<ModelManagerError> error, Done done)
{
    if (!error) {
        setState(ModelManagerState::ready);
        log(QStringLiteral("Speech model ") + modelName() + QStringLiteral(" loaded successfully."));
    } else {
        // The text is taken first because the error is moved into setError() on the next line and
        // is still needed for the log. The error is set before the state, so a stateChanged()
        // listener already finds it.
        const QString description = error->localizedDescription();
        setError(std::move(error));
        setState(ModelManagerState::error);
        log(QStringLiteral("Speech model ") + modelName() + QStringLiteral(" failed to load: ") + description);
    }
    // Runs the waiters collected by then, followed by this load's own callback. If A was loading
    // while B and C were requested, this closure becomes the callback of C's load, and the order
    // is B, C, A. The list is swapped out first, so a waiter that queues a new request does not
    // change the list being walked.
    auto resumeWaiters = [this, done = std::move(done)] {
        auto waiters = std::exchange(queuedLoadWaiters_, {});
        for (auto& waiter : waiters) {
            waiter();
        }
        done();
    };
    // The request is taken out of the member before it is started; otherwise the finishLoad() of
    // that load would find it again and load it without end.
    if (auto queued = std::exchange(queuedLoadRequest_, std::nullopt)) {
        return loadModelThen(queued->name, queued->language, std::move(resumeWaiters));
    }
    resumeWaiters();
}

// A timeout counts whether it shows in the domain and code or only in the message, and wrapped
// errors are followed through their underlying error, so a timeout reported as the cause of an
// engine error is still retried.
bool ModelManager::isRetryableLoadError(const ModelManagerError& error)
{
    if (error.domain == ModelManagerError::networkDomain() && error.code == ModelManagerError::timedOutCode) {
        return true;
    }
    if (error.localizedDescription().contains(QLatin1String("timed out"), Qt::CaseInsensitive)) {
        return true;
    }
    return error.underlying && isRetryableLoadError(*error.underlying);
}

// Forgets the loaded engines. Transcriptions already under way finish on their own copies, and an
// engine is freed when its last holder lets go.
void ModelManager::clearLoadedModelInstances()
{
    {
        std::lock_guard lock(mutex_);
        engines_ = Engines {};
    }
    // the diarizer's models go with the speech model; a load still running is not kept
    sortformerModels_.reset();
    pendingSortformerLoad_.reset();
    ++speakerModelGeneration_;
    if (downloadProgress_) {
        setDownloadProgress(std::nullopt);
    }
}

// Picks the loading path for the descriptor's backend and reports through done, with no error
// meaning success. done may run before this function returns, as it does for the unsupported
// variants and the analyzer, or later from the main thread after a download or an engine load. An
// installed override replaces all of this.
void ModelManager::loadRequestedModel(
    const SpeechModelDescriptor& descriptor, const std::optional<QString>& language, LoadDone done)
{
    if (modelLoadOverride_) {
        return modelLoadOverride_(descriptor, std::move(done));
    }
    switch (descriptor.backend) {
    case SpeechBackendKind::whisperEngine:
        return loadModelFile(descriptor, std::move(done));
    case SpeechBackendKind::speechToolkit:
        if (!descriptor.toolkitVariant) {
            return done(ModelManagerError::manager(500,
                QStringLiteral("The speech model descriptor carries no speech-toolkit variant: ") + descriptor.name));
        }
        if (*descriptor.toolkitVariant == ToolkitModelVariant::qwen3AsrInt8) {
            // no Qwen3-ASR engine on this system
            return done(ModelManagerError::manager(501, QStringLiteral("Qwen3-ASR requires macOS 15 or later.")));
        }
        return loadModelFile(descriptor, std::move(done));
    case SpeechBackendKind::speechAnalyzer:
        break;
    }
    // Only the analyzer backend gets this far, since the other cases return. It has no model file,
    // so neither the downloads nor the load queue take part.
    std::expected<std::shared_ptr<SpeechAnalyzerTranscribing>, ModelManagerError> analyzer;
    if (speechAnalyzerBackendFactory_) {
        analyzer = speechAnalyzerBackendFactory_(language);
    } else {
        QPointer<ModelManager> guard(this);
        auto prepared = AppleSpeechAnalyzerBackend::prepare(
            language, QLocale::system(), {}, [guard](std::optional<double> value) {
                // Progress is posted to the main thread and not set directly, because
                // setDownloadProgress() emits signals and writes an unlocked member; the guard
                // drops reports that arrive after the manager is gone.
                MainThread::post(guard, [value](ModelManager& manager) { manager.setDownloadProgress(value); });
            });
        if (prepared) {
            analyzer = std::shared_ptr<SpeechAnalyzerTranscribing>(*prepared);
        } else {
            analyzer = std::unexpected(ModelManagerError::engine(prepared.error().description()));
        }
    }
    if (!analyzer) {
        return done(analyzer.error());
    }
    {
        std::lock_guard lock(mutex_);
        engines_.speechAnalyzerBackend = *analyzer;
        // The language is stored together with the backend under one lock, because loadModelThen()
        // compares the two from a single engines() copy.
        engines_.loadedSpeechAnalyzerLanguage = language;
    }
    done(std::nullopt);
}

// Builds the folder one component at a time: the components "a" and "b" give "<base>/models/a/b".
// Loading, the cache check and deletion all use this path, so they must keep sharing this
// function.
QString ModelManager::modelFolder(const SpeechModelDescriptor& descriptor, const Environment& environment)
{
    const QString base = descriptor.backend == SpeechBackendKind::whisperEngine ? environment.whisperModelsDirectory
                                                                                : environment.toolkitModelsDirectory;
    QString folder = base + QStringLiteral("/models");
    for (const QString& component : descriptor.cachePathComponents) {
        folder += QLatin1Char('/') + component;
    }
    return folder;
}

std::optional<QString> ModelManager::modelFilePath(
    const SpeechModelDescriptor& descriptor, const Environment& environment)
{
    const auto file = SpeechModelCatalog::modelFile(descriptor.name, environment.hub);
    // Without path components the file would land directly in the common "models" folder, so such
    // a descriptor is treated as having no file.
    if (!file || descriptor.cachePathComponents.isEmpty()) {
        return std::nullopt;
    }
    return modelFolder(descriptor, environment) + QLatin1Char('/') + file->fileName;
}

void ModelManager::loadModelFile(const SpeechModelDescriptor& descriptor, LoadDone done)
{
    QDir().mkpath(descriptor.backend == SpeechBackendKind::whisperEngine ? environment_.whisperModelsDirectory
                                                                         : environment_.toolkitModelsDirectory);
    const auto file = SpeechModelCatalog::modelFile(descriptor.name, environment_.hub);
    const auto path = modelFilePath(descriptor, environment_);
    if (!file || !path) {
        return done(ModelManagerError::engine(
            QStringLiteral("The speech model ") + descriptor.name + QStringLiteral(" has no model file.")));
    }
    // Being cached only spares the download. The file still goes through the digest check in
    // createEngine(), because isCached() looks at sizes and recorded digests and does not hash.
    if (isCached(descriptor, environment_)) {
        return createEngine(descriptor, *path, file->byteCount, file->sha256, std::move(done));
    }
    QPointer<ModelManager> guard(this);
    // A negative byte count means the size is not known, which is kept as no value so that it is
    // not taken for a length.
    downloadByteCount_ = file->byteCount >= 0 ? std::optional<qint64>(file->byteCount) : std::nullopt;
    LocalModelDownloads::FileRequest request { file->url, *path, file->byteCount, file->sha256 };
    downloads_->downloadFile(
        request,
        [guard](double fraction) {
            if (guard) {
                guard->setDownloadProgress(fraction);
            }
        },
        [guard, descriptor, path = *path, file = *file, done = std::move(done)](
            std::expected<void, LocalModelDownloadError> result) mutable {
            if (!guard) {
                return;
            }
            // The download's size and progress are cleared for success and failure alike, before
            // the result is passed on, so no old progress remains while the engine is being
            // opened.
            guard->downloadByteCount_.reset();
            guard->setDownloadProgress(std::nullopt);
            if (!result) {
                return done(downloadError(result.error()));
            }
            guard->createEngine(descriptor, path, file.byteCount, file.sha256, std::move(done));
        });
}

// Checks the file and opens it on the serial load queue, because hashing and loading a large model
// would block the main thread. The result comes back by a post to the main thread; if the manager
// is gone by then, the new engine and the callback are released unused.
void ModelManager::createEngine(const SpeechModelDescriptor& descriptor, const QString& path, qint64 byteCount,
    const QString& sha256, LoadDone done)
{
    QPointer<ModelManager> guard(this);
    const bool whisper = descriptor.backend == SpeechBackendKind::whisperEngine;
    // The factories are copied here so that the queued task need not read any member of the
    // manager from another thread.
    auto makeWhisper = environment_.makeWhisperRecognizer;
    auto makeParakeet = environment_.makeParakeetRecognizer;
    loadQueue_->async([guard, whisper, makeWhisper, makeParakeet, path, byteCount, sha256,
                          done = std::move(done)]() mutable {
        // a file is trusted only after its size and digest check (answered from the remembered
        // digest when the file has not changed since it was hashed)
        const bool checked = passesFileCheck(path, byteCount, sha256);
        std::expected<Engines, QString> created;
        if (!checked) {
            created
                = std::unexpected(QStringLiteral("The speech model file failed its size or SHA-256 check: ") + path);
        } else if (whisper) {
            auto engine = makeWhisper ? makeWhisper(path) : std::unexpected(QStringLiteral("No Whisper engine."));
            if (engine) {
                created = Engines { *engine, nullptr, nullptr, std::nullopt };
            } else {
                created = std::unexpected(engine.error());
            }
        } else {
            auto engine = makeParakeet ? makeParakeet(path) : std::unexpected(QStringLiteral("No Parakeet engine."));
            if (engine) {
                created = Engines { nullptr, *engine, nullptr, std::nullopt };
            } else {
                created = std::unexpected(engine.error());
            }
        }
        MainThread::post(guard, [created = std::move(created), done = std::move(done)](ModelManager& manager) mutable {
            if (!created) {
                return done(ModelManagerError::engine(created.error()));
            }
            {
                std::lock_guard lock(manager.mutex_);
                // The whole struct is replaced, so exactly one engine pointer is set and those of
                // the other backends are null.
                manager.engines_ = *created;
            }
            done(std::nullopt);
        });
    });
}

// --- Disk ------------------------------------------------------------------------------------

bool ModelManager::passesFileCheck(const QString& path, qint64 byteCount, const QString& sha256)
{
    const QString expected = !sha256.isEmpty() ? sha256 : ModelFileVerifier::recordedDigest(path);
    const bool sizeMatches
        = byteCount >= 0 ? ModelFileVerifier::isPlausibleFile(path, byteCount) : QFileInfo(path).isFile();
    if (!sizeMatches || expected.isEmpty()) {
        return sizeMatches;
    }
    // The remembered digest avoids reading the whole file again. If hashing gives no digest
    // either, the empty optional differs from the expected string and the check fails.
    auto digest = ModelFileVerifier::cachedDigest(path);
    if (!digest) {
        digest = ModelFileVerifier::sha256Hex(path, expected);
    }
    return digest == expected;
}

// A quick test without hashing, cheap enough to run over the full list in cachedModelNames(). The
// analyzer counts as present because it has no file here, and a toolkit variant other than
// parakeetV3 never does.
bool ModelManager::isCached(const SpeechModelDescriptor& descriptor, const Environment& environment)
{
    switch (descriptor.backend) {
    case SpeechBackendKind::speechAnalyzer:
        return true;
    case SpeechBackendKind::speechToolkit:
        if (descriptor.toolkitVariant != ToolkitModelVariant::parakeetV3) {
            return false;
        }
        break;
    case SpeechBackendKind::whisperEngine:
        break;
    }
    // the model file itself, complete: its pinned size, or the digest recorded after a checked
    // download (a folder left by an interrupted download holds neither)
    const auto path = modelFilePath(descriptor, environment);
    if (!path || !QFileInfo(*path).isFile()) {
        return false;
    }
    const auto file = SpeechModelCatalog::modelFile(descriptor.name, environment.hub);
    // The catalog entry can be read without a test because modelFilePath() made the same lookup
    // and would have returned nothing. With a pinned size of 1000 bytes, a file of 640 bytes is
    // not cached, so loadModelFile() downloads it again.
    if (file->byteCount >= 0) {
        return QFileInfo(*path).size() == file->byteCount;
    }
    return !file->sha256.isEmpty() || !ModelFileVerifier::recordedDigest(*path).isEmpty();
}

QSet<QString> ModelManager::cachedModelNames() const
{
    QSet<QString> names;
    for (const auto& descriptor : availableModels()) {
        if (isCached(descriptor, environment_)) {
            names.insert(descriptor.name);
        }
    }
    return names;
}

void ModelManager::deleteCachedModel(const SpeechModelDescriptor& descriptor)
{
    if (descriptor.isSystemManaged()) {
        return;
    }
    if (descriptor.backend == SpeechBackendKind::whisperEngine
        || (descriptor.backend == SpeechBackendKind::speechToolkit
            && descriptor.toolkitVariant == ToolkitModelVariant::parakeetV3)) {
        // With no components modelFolder() returns the common "models" folder, and removing that
        // would delete the files of every model under the same base.
        if (!descriptor.cachePathComponents.isEmpty()) {
            // the model file, its recorded digest and any staging file of an interrupted download
            QDir(modelFolder(descriptor, environment_)).removeRecursively();
        }
    }
    // Deleting the current model also unloads it and clears its error. For another model no
    // property changes, so the bare signal tells listeners to read the list of cached models
    // again.
    if (descriptor.name == modelName()) {
        clearLoadedModelInstances();
        setState(ModelManagerState::idle);
        setError(std::nullopt);
    } else {
        Q_EMIT objectWillChange();
    }
}

// --- Transcription ---------------------------------------------------------------------------

std::shared_ptr<void> ModelManager::keepReadyForTranscription() const
{
    const Engines loaded = engines();
    // Only the Whisper engine offers this; with another engine, or none loaded, the result is
    // null.
    return loaded.whisperEngine ? loaded.whisperEngine->keepReady() : nullptr;
}

// Gives text, or no value when there is nothing to say: empty audio, aborted work, no matching
// engine, an engine error or an empty result. A caller cannot tell these apart; errors appear only
// in the debug log.
QFuture<std::optional<QString>> ModelManager::transcribe(
    std::vector<float> audioBuffer, std::optional<QString> language)
{
    if (audioBuffer.empty() || engineWorkAborted_->load()) {
        return QtFuture::makeReadyFuture(std::optional<QString>());
    }
    const QString name = modelName();
    const Engines loaded = engines();
    const auto descriptor = SpeechModelCatalog::model(name);
    // The name and the engines are read under two separate locks, so a model switch can fall
    // between them. Matching the engine to the backend of the name ensures that the pointer the
    // task dereferences below is not null.
    const bool hasEngine = descriptor
        && ((descriptor->backend == SpeechBackendKind::whisperEngine && loaded.whisperEngine)
            || (descriptor->backend == SpeechBackendKind::speechToolkit
                && descriptor->toolkitVariant != ToolkitModelVariant::qwen3AsrInt8 && loaded.toolkitAsrManager)
            || (descriptor->backend == SpeechBackendKind::speechAnalyzer && loaded.speechAnalyzerBackend));
    if (!hasEngine) {
        return QtFuture::makeReadyFuture(std::optional<QString>());
    }
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    QFuture<std::optional<QString>> future = promise->future();
    const DebugLogger logger = debugLogger;
    const SpeechBackendKind backend = descriptor->backend;
    // The task captures copies and no pointer to the manager, so it does not depend on members
    // that may change while it waits or runs.
    enginePool_->start([promise, logger, name, loaded, backend, language, aborted = engineWorkAborted_,
                           samples = std::move(audioBuffer)] {
        // Tested again because the abort may have come while the task was waiting in the pool. The
        // promise must still be finished, or a caller waiting on the future would hang.
        if (aborted->load()) {
            promise->addResult(std::optional<QString>());
            promise->finish();
            return;
        }
        auto fail = [&](const QString& description) {
            if (logger) {
                logger(DebugLogCategory::model,
                    QStringLiteral("Speech transcription failed for ") + name + QStringLiteral(": ") + description);
            }
        };
        std::optional<QString> text;
        if (backend == SpeechBackendKind::whisperEngine) {
            const auto result = loaded.whisperEngine->transcribe(samples, WhisperDecodingOptions::forBatch(language));
            if (result) {
                // Whisper returns a list of pieces: " Hello" and "there " are joined to " Hello
                // there " and trimmed to "Hello there" before artifacts are removed. That removal
                // can leave nothing, which the emptiness test further down turns into no value.
                text = SpeechTranscriber::removeArtifacts(result->join(QLatin1Char(' ')).trimmed());
            } else {
                fail(result.error());
            }
        } else if (backend == SpeechBackendKind::speechToolkit) {
            const auto result = loaded.toolkitAsrManager->transcribe(samples);
            if (result) {
                text = result->trimmed();
            } else {
                fail(result.error());
            }
        } else {
            const auto result = loaded.speechAnalyzerBackend->transcribe(samples);
            if (result) {
                text = *result;
            } else {
                fail(result.error().description());
            }
        }
        if (text && text->isEmpty()) {
            text.reset();
        }
        promise->addResult(text);
        promise->finish();
    });
    return future;
}

// Only the toolkit backend has live sessions. A null result means none can be made for the current
// model, so the caller must be ready for it.
std::shared_ptr<RecordingTranscriptionSession> ModelManager::makeRecordingTranscriptionSession()
{
    const auto descriptor = SpeechModelCatalog::model(modelName());
    if (!descriptor || descriptor->backend != SpeechBackendKind::speechToolkit) {
        return nullptr;
    }
    if (descriptor->toolkitVariant == ToolkitModelVariant::qwen3AsrInt8) {
        // no Qwen3-ASR engine on this system
        return nullptr;
    }
    const std::shared_ptr<ParakeetRecognizer> recognizer = engines().toolkitAsrManager;
    if (!recognizer) {
        return nullptr;
    }
    // The recognizer is captured by shared pointer, so the session keeps it alive after a model
    // switch. This function transcribes on the thread that calls it and does not go through the
    // engine pool, so the pool's limit of two and the abort flag do not apply to it.
    auto fullBuffer = [recognizer, logger = debugLogger, name = modelName()](
                          const std::vector<float>& samples) -> std::optional<QString> {
        const auto result = recognizer->transcribe(samples);
        if (!result) {
            if (logger) {
                logger(DebugLogCategory::model,
                    QStringLiteral("Speech transcription failed for ") + name + QStringLiteral(": ") + result.error());
            }
            return std::nullopt;
        }
        const QString text = result->trimmed();
        return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    };
    return SlidingWindowRecordingTranscriptionSession::make(std::move(fullBuffer),
        SlidingWindowRecordingTranscriptionSession::parakeetHandleFactory(recognizer, SlidingWindowStreamingConfig {}));
}
