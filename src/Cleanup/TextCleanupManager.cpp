/*
 * Keeps one local language model loaded and runs cleanups, streamed completions and prompt
 * prefills on it. A request goes through loadModelThen, which verifies, downloads or creates the
 * model as needed and then calls back, also after a failure, so the callback checks what is really
 * loaded. Evaluations wait for probeExecutionGate_, run on engineQueue_ and post their outcome to
 * the main thread, where the manager's state changes. The gate must be released after each run, or
 * later ones never start. A prefill leaves a prompt prefix in the model's context, described by
 * preparedPromptContext_, and the next generation of a probe uses it up.
 */
#include "Cleanup/TextCleanupManager.h"

#include "Cleanup/DefaultCleanupPrompt.h"
#include "Cleanup/LlamaLanguageModel.h"
#include "Cleanup/LocalModelDownloads.h"
#include "Cleanup/ModelFileVerifier.h"
#include "Cleanup/PromptStateCache.h"
#include "Support/AppPaths.h"
#include "Support/MainThread.h"
#include "Support/UserDefaults.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QPromise>
#include <QRandomGenerator>
#include <QTimer>

#include <atomic>
#include <mutex>

namespace {

// The settings key under which the choice of model is kept. With another name the stored choice is
// no longer found and the constructor falls back to the default kind.
const QString selectionKey = QStringLiteral("selectedCleanupModelKind");

// One answer of an asynchronous operation: the future's result, set once.
template <class T> struct Reply {
    // Shared, because the callbacks that carry a Reply are copied on their way; each copy answers
    // the same future. If none of them is ever called, QPromise cancels the future when the last
    // copy goes.
    std::shared_ptr<QPromise<T>> promise;
    void operator()(T value) const
    {
        // The result has to come before finish(): a finished promise takes no more results.
        promise->addResult(std::move(value));
        promise->finish();
    }
};

template <class T> std::pair<QFuture<T>, Reply<T>> makeReply()
{
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    return { promise->future(), Reply<T> { promise } };
}

struct CatalogPath {
    LocalCleanupModelKind kind;
    const char* path;
};

// The download path of each entry after the hub's base address.
constexpr CatalogPath catalogPaths[] = {
    { LocalCleanupModelKind::qwen35_0_8b_q4_k_m,
        "/unsloth/Qwen3.5-0.8B-GGUF/resolve/6ab461498e2023f6e3c1baea90a8f0fe38ab64d0/Qwen3.5-0.8B-Q4_K_M.gguf" },
    { LocalCleanupModelKind::qwen35_2b_q4_k_m,
        "/unsloth/Qwen3.5-2B-GGUF/resolve/f6d5376be1edb4d416d56da11e5397a961aca8ae/Qwen3.5-2B-Q4_K_M.gguf" },
    { LocalCleanupModelKind::qwen35_4b_q4_k_m,
        "/unsloth/Qwen3.5-4B-GGUF/resolve/e87f176479d0855a907a41277aca2f8ee7a09523/Qwen3.5-4B-Q4_K_M.gguf" },
    { LocalCleanupModelKind::deepseek_r1_qwen_7b_q4_k_m,
        "/unsloth/DeepSeek-R1-Distill-Qwen-7B-GGUF/resolve/361004151d4f4f6b446dc5e6d46fbf4422a80d5f/"
        "DeepSeek-R1-Distill-Qwen-7B-Q4_K_M.gguf" },
    { LocalCleanupModelKind::gemma4_12b_it_optiq_4bit_mlx, "/mlx-community/gemma-4-12B-it-OptiQ-4bit" },
};

QString catalogPath(LocalCleanupModelKind kind)
{
    for (const auto& entry : catalogPaths) {
        if (entry.kind == kind) {
            return QString::fromLatin1(entry.path);
        }
    }
    // A kind that is missing from the table gets an empty path, so a new catalog entry needs a
    // line there as well as a descriptor.
    return {};
}

CleanupModelDescriptor makeDescriptor(LocalCleanupModelKind kind, const char* displayName, const char* size,
    const char* fileName, qint64 byteCount, std::int32_t maxTokens,
    std::optional<CleanupModelRecommendation> recommendation, CleanupModelRuntime runtime)
{
    // Read once for the whole process. The address built from it is the catalog's default;
    // descriptor() replaces it with one from the hub of the manager's own environment.
    static const ModelHubEndpoint hub = ModelHubEndpoint::fromEnvironment();
    return CleanupModelDescriptor { kind, QString::fromUtf8(displayName), QString::fromUtf8(size),
        QString::fromUtf8(fileName), hub.address(catalogPath(kind)),
        // no digest is pinned for these files yet: the hub's own digest
        // is checked at download and recorded beside the file
        QString(), byteCount, maxTokens, recommendation, std::move(runtime) };
}

} // namespace

// The handle by which work that has been started can be cancelled: a load, a prefill or an
// extension. The flag is read on the main thread between steps, the stop source reaches an
// evaluation on the engine thread, and the download is set while a file is being fetched for this
// ticket. Cancelling does not interrupt the creation of a model, since createModel is not given
// the ticket.
struct TextCleanupManager::LoadTicket {
    std::optional<Kind> kind;
    bool cancelled = false;
    std::shared_ptr<LocalModelDownloads::Operation> download;
    // stops an evaluation in flight (a prefill) through the engine's abort check
    std::stop_source stop;

    void cancel()
    {
        cancelled = true;
        stop.request_stop();
        // Set only between the start of a download and its completion, so for a prefill whose
        // model is already there this is null.
        if (download) {
            download->cancel();
        }
    }
};

// --- Catalog -----------------------------------------------------------------------------------

const CleanupModelDescriptor& TextCleanupManager::compactModel()
{
    // Built on first use and kept for the life of the process, so the returned reference stays
    // valid. The other catalog entries work the same way.
    static const auto d = makeDescriptor(Kind::qwen35_0_8b_q4_k_m, "Qwen 3.5 0.8B Q4_K_M (Very fast)", "~535 MB",
        "Qwen3.5-0.8B-Q4_K_M.gguf", 532517120, 4096, CleanupModelRecommendation::veryFast, CleanupModelRuntime::gguf());
    return d;
}

const CleanupModelDescriptor& TextCleanupManager::recommendedFastModel()
{
    static const auto d = makeDescriptor(Kind::qwen35_2b_q4_k_m, "Qwen 3.5 2B Q4_K_M (Fast)", "~1.3 GB",
        "Qwen3.5-2B-Q4_K_M.gguf", 1280835840, 4096, CleanupModelRecommendation::fast, CleanupModelRuntime::gguf());
    return d;
}

const CleanupModelDescriptor& TextCleanupManager::recommendedFullModel()
{
    static const auto d = makeDescriptor(Kind::qwen35_4b_q4_k_m, "Qwen 3.5 4B Q4_K_M (Full)", "~2.8 GB",
        "Qwen3.5-4B-Q4_K_M.gguf", 2740937888, 8192, CleanupModelRecommendation::full, CleanupModelRuntime::gguf());
    return d;
}

const CleanupModelDescriptor& TextCleanupManager::deepseekR1Qwen7BModel()
{
    static const auto d
        = makeDescriptor(Kind::deepseek_r1_qwen_7b_q4_k_m, "DeepSeek R1 Distill Qwen 7B Q4_K_M", "~4.7 GB",
            "DeepSeek-R1-Distill-Qwen-7B-Q4_K_M.gguf", 4683073504, 8192, std::nullopt, CleanupModelRuntime::gguf());
    return d;
}

const CleanupModelDescriptor& TextCleanupManager::gemma4WikiModel()
{
    // The file name is that of a directory and the byte count is 0: the entry is a repository, and
    // the checks on disk use isVerifiedRepository for it instead of comparing a size.
    static const auto d = makeDescriptor(Kind::gemma4_12b_it_optiq_4bit_mlx,
        "Gemma 4 12B Instruct OptiQ 4-bit MLX (Wiki)", "~9 GB", "mlx-community--gemma-4-12B-it-OptiQ-4bit", 0, 16384,
        std::nullopt, CleanupModelRuntime::mlxRepository(QStringLiteral("mlx-community/gemma-4-12B-it-OptiQ-4bit")));
    return d;
}

const QList<CleanupModelDescriptor>& TextCleanupManager::cleanupModels()
{
    // The first entry matters: descriptor() starts from it and keeps it when no entry has the
    // requested kind.
    static const QList<CleanupModelDescriptor> models { compactModel(), recommendedFastModel(), recommendedFullModel(),
        deepseekR1Qwen7BModel(), gemma4WikiModel() };
    return models;
}

const QList<CleanupModelDescriptor>& TextCleanupManager::cleanupGenerationModels()
{
    static const QList<CleanupModelDescriptor> models = [] {
        QList<CleanupModelDescriptor> list;
        for (const auto& d : cleanupModels()) {
            // Leaves out entries that this manager refuses to run. Of the five catalog entries,
            // four pass.
            if (d.runtime.isGguf()) {
                list.append(d);
            }
        }
        return list;
    }();
    return models;
}

const QList<CleanupModelDescriptor>& TextCleanupManager::wikiGenerationModels()
{
    // Includes the repository entry, although continueLoad refuses to load it and streamCompletion
    // answers it with an unsupported-runtime error.
    return cleanupModels();
}

// The catalog entry as this manager uses it: the address comes from its own hub, and an override
// for the kind can replace the address, digest, size and context length. Code that touches files
// or loads a model should start from here, because the static lists do not know the overrides.
CleanupModelDescriptor TextCleanupManager::descriptor(Kind kind) const
{
    CleanupModelDescriptor d = cleanupModels().front();
    for (const auto& entry : cleanupModels()) {
        if (entry.kind == kind) {
            d = entry;
            break;
        }
    }
    d.url = environment_.hub.address(catalogPath(kind));
    if (const auto entry = environment_.hub.entryOverride(rawValue(kind))) {
        if (entry->url) {
            d.url = *entry->url;
        }
        if (entry->sha256) {
            d.expectedSHA256 = *entry->sha256;
        }
        if (entry->byteCount) {
            d.expectedByteCount = *entry->byteCount;
        }
        // A context length of 0 or less is ignored and the catalog's value stays, since
        // createModel passes the number on as the context size.
        if (entry->contextSize && *entry->contextSize > 0) {
            d.maxTokenCount = *entry->contextSize;
        }
    }
    return d;
}

TextCleanupManager::Environment TextCleanupManager::standardEnvironment()
{
    // The 15 seconds are the limit for one generation when the caller gives none of its own;
    // probeThen applies it.
    return Environment { modelsDirectory(), ModelHubEndpoint::fromEnvironment(), defaultEngine(),
        std::chrono::milliseconds(15000), promptStateDirectory() };
}

LocalLanguageModelEngine TextCleanupManager::defaultEngine()
{
    return LlamaLanguageModel::engine();
}

// --- Construction and state ----------------------------------------------------------------------

TextCleanupManager::TextCleanupManager(std::shared_ptr<UserDefaults> defaults,
    std::optional<Kind> selectedCleanupModelKind, QHash<Kind, bool> cleanupModelAvailabilityOverrides,
    ProbeExecutionOverride probeExecutionOverride, std::function<void()> backendShutdownOverride,
    Environment environment, QObject* parent)
    : QObject(parent)
    , defaults_(defaults ? std::move(defaults) : UserDefaults::standard())
    , cleanupModelAvailabilityOverrides_(std::move(cleanupModelAvailabilityOverrides))
    , probeExecutionOverride_(std::move(probeExecutionOverride))
    , backendShutdownOverride_(std::move(backendShutdownOverride))
    , environment_(std::move(environment))
    , selectedCleanupModelKind_(LocalCleanupModelKinds::defaultKind)
    , downloads_(new LocalModelDownloads(environment_.hub, this))
{
    // A kind given by the caller wins over the stored one, and the stored one over the default. A
    // stored value that names no known kind also gives the default.
    if (selectedCleanupModelKind) {
        selectedCleanupModelKind_ = *selectedCleanupModelKind;
    } else if (const auto stored = defaults_->string(selectionKey)) {
        selectedCleanupModelKind_ = fromRawValue<Kind>(*stored).value_or(LocalCleanupModelKinds::defaultKind);
    }
    // Written back in each case, so an unknown stored value is replaced by the kind that is really
    // in use.
    defaults_->set(selectionKey, rawValue(selectedCleanupModelKind_));
}

TextCleanupManager::~TextCleanupManager()
{
    // Work in flight is only asked to stop here, not waited for. What it later posts to the main
    // thread finds its guard empty and leaves the manager alone.
    if (runningGeneration_) {
        runningGeneration_->request_stop();
    }
    if (activeLoadTask_) {
        activeLoadTask_->cancel();
    }
    for (const auto& ticket : { promptPrefillTicket_, promptExtensionTicket_ }) {
        if (ticket) {
            ticket->cancel();
        }
    }
    retire(std::exchange(activeLLM_, nullptr));
}

void TextCleanupManager::setState(const CleanupModelState& state)
{
    // Worked out before state_ is overwritten, because it compares the old state with the new one.
    const bool leavesLoading = state_.isLoadingModel() && !state.isLoadingModel();
    // Sent before the change and even when the new state equals the old one; stateChanged follows
    // only after a real change.
    Q_EMIT objectWillChange();
    const bool changed = !(state_ == state);
    state_ = state;
    if (changed) {
        Q_EMIT stateChanged();
    }
    // Leaving the loading state is what wakes the waiters, whether the load succeeded, failed or
    // went over to a download. They are taken out of the list first, because one of them may start
    // a load that collects new waiters. They are posted rather than called, so the method that set
    // the state can finish its own steps, such as clearing the error message, before they look.
    if (leavesLoading && !loadWaiters_.empty()) {
        // the loads that waited for this one decide again, in the order they came
        auto waiters = std::exchange(loadWaiters_, {});
        QPointer<TextCleanupManager> guard(this);
        MainThread::post([guard, waiters = std::move(waiters)] {
            if (guard) {
                for (const auto& waiter : waiters) {
                    waiter();
                }
            }
        });
    }
}

void TextCleanupManager::setErrorMessage(const std::optional<QString>& message)
{
    // An unchanged message sends no signal at all, unlike setState, which announces itself each
    // time.
    if (errorMessage_ == message) {
        return;
    }
    Q_EMIT objectWillChange();
    errorMessage_ = message;
    Q_EMIT errorMessageChanged();
}

// Choosing a kind stores it but loads nothing. The model already in memory stays until a load of
// another kind replaces it; calls without a kind use the new choice from now on.
void TextCleanupManager::setSelectedCleanupModelKind(Kind kind)
{
    Q_EMIT objectWillChange();
    const bool changed = selectedCleanupModelKind_ != kind;
    selectedCleanupModelKind_ = kind;
    defaults_->set(selectionKey, rawValue(kind));
    if (changed) {
        Q_EMIT selectedCleanupModelKindChanged();
    }
}

QString TextCleanupManager::selectedCleanupModelDisplayName() const
{
    return descriptor(selectedCleanupModelKind_).displayName;
}

bool TextCleanupManager::isLoadCancellable() const
{
    // Only startLoad sets activeLoadTask_. A load begun by loadModel, a cleanup or a prefill is
    // therefore not reported here and cannot be ended by cancelActiveLoad.
    return activeLoadTask_ && !activeLoadTask_->cancelled;
}

void TextCleanupManager::log(DebugLogCategory category, const QString& message) const
{
    if (debugLogger) {
        debugLogger(category, message);
    }
}

QString TextCleanupManager::modelPath(const CleanupModelDescriptor& descriptor) const
{
    return environment_.modelsDirectory + QLatin1Char('/') + descriptor.fileName;
}

QString TextCleanupManager::expectedDigest(const CleanupModelDescriptor& descriptor) const
{
    // A pinned or overridden digest wins. Without one, the digest recorded beside the file when it
    // was downloaded is what the file is checked against.
    return descriptor.expectedSHA256.isEmpty() ? ModelFileVerifier::recordedDigest(modelPath(descriptor))
                                               : descriptor.expectedSHA256;
}

// --- Loading -----------------------------------------------------------------------------------

QFuture<void> TextCleanupManager::loadModel()
{
    return loadModel(selectedCleanupModelKind_);
}

QFuture<void> TextCleanupManager::loadModel(Kind kind)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    // The future finishes when the attempt is over, not when it has succeeded: a failed, cancelled
    // or refused load finishes it too. Callers read the outcome from the state and the error
    // message.
    loadModelThen(kind, nullptr, [promise] { promise->finish(); });
    return future;
}

void TextCleanupManager::startLoad(Kind kind)
{
    // A second request for the kind already being fetched or loaded is dropped, so progress is not
    // lost. A request for another kind cancels the old ticket. The state shows a load only once
    // its posted start has run, so two calls in direct succession from idle replace the ticket
    // instead.
    if (activeLoadTask_ && !activeLoadTask_->cancelled && (state_.isDownloading() || state_.isLoadingModel())
        && state_.kind() == kind) {
        return;
    }
    if (activeLoadTask_) {
        activeLoadTask_->cancel();
    }
    auto ticket = std::make_shared<LoadTicket>();
    ticket->kind = kind;
    activeLoadTask_ = ticket;
    QPointer<TextCleanupManager> guard(this);
    // Posted, so the caller returns before any state changes. The ticket is already in place by
    // then and can be cancelled before the load begins.
    MainThread::post(guard, [kind, ticket, guard](TextCleanupManager& manager) {
        manager.loadModelThen(kind, ticket, [guard, ticket] {
            // By the time this load ends a newer startLoad may have put its own ticket here;
            // clearing without the comparison would make that one impossible to cancel.
            if (guard && guard->activeLoadTask_ == ticket) {
                guard->activeLoadTask_.reset();
            }
        });
    });
}

void TextCleanupManager::cancelActiveLoad()
{
    // The ticket leaves the member before it is cancelled, so isLoadCancellable is false at once.
    // A running download reports the cancellation through its completion, which puts the state
    // back to idle.
    if (auto ticket = std::exchange(activeLoadTask_, nullptr)) {
        ticket->cancel();
    }
}

// Brings the manager to the point where the kind is loaded or the attempt has ended, then runs
// done. It carries no verdict: callers compare activeLoadedModelKind_ with their kind and check
// activeLLM_. With the model already loaded, done runs before this method returns, so callers must
// have finished their own setup. The ticket may be null; the load then cannot be cancelled.
void TextCleanupManager::loadModelThen(Kind kind, std::shared_ptr<LoadTicket> ticket, Done done)
{
    if (activeLoadedModelKind_ == kind && activeLLM_) {
        // (while another kind's file is being verified the loaded model is still usable, but the
        // state stays with that load)
        if (!state_.isLoadingModel()) {
            setState(CleanupModelState::ready());
            setErrorMessage(std::nullopt);
        }
        return done();
    }
    if (state_.isLoadingModel()) {
        // One load at a time. The waiter decides afresh when setState wakes it, and setState makes
        // sure the manager still exists before it runs any.
        loadWaiters_.push_back([this, kind, ticket, done] {
            if (activeLoadedModelKind_ == kind && activeLLM_) {
                setState(CleanupModelState::ready());
                setErrorMessage(std::nullopt);
                return done();
            }
            // An earlier waiter may have started a load of its own, or the first load went on to a
            // download. This one then gives up instead of queueing again. With waiters for B and C
            // behind a load of A, B starts loading and C's done runs without its model.
            if (state_.isDownloading() || state_.isLoadingModel()) {
                return done();
            }
            continueLoad(kind, ticket, done);
        });
        return;
    }
    // A download is not waited for: done runs at once and the caller finds its kind not loaded. A
    // cleanup asked for during a download therefore comes back as unavailable instead of hanging
    // until the file is complete.
    if (state_.isDownloading()) {
        return done();
    }
    continueLoad(kind, ticket, done);
}

void TextCleanupManager::continueLoad(Kind kind, std::shared_ptr<LoadTicket> ticket, Done done)
{
    // Only an override that says no ends the load. With no override, or with one that says yes,
    // the file on disk decides.
    if (const auto available = availabilityOverride(kind); available && !*available) {
        // The message is set before the state, so a slot on stateChanged already finds the text
        // that belongs to the error.
        setErrorMessage(QStringLiteral("Failed to load the selected cleanup model."));
        setState(CleanupModelState::error());
        return done();
    }
    const CleanupModelDescriptor d = descriptor(kind);
    if (d.runtime.isMlxRepository()) {
        // refused before anything is fetched: the repository could never be run
        const QString message = QStringLiteral("Downloaded ") + d.displayName
            + QStringLiteral(". MLX inference is not wired into Vornt Saffel yet.");
        setErrorMessage(message);
        setState(CleanupModelState::error());
        log(DebugLogCategory::model, message);
        return done();
    }
    setErrorMessage(std::nullopt);
    QDir().mkpath(environment_.modelsDirectory);
    log(DebugLogCategory::model, QStringLiteral("Loading local cleanup model ") + d.displayName + QStringLiteral("."));

    const QString path = modelPath(d);
    // Nothing to verify: afterVerification sees the missing file and downloads it.
    if (!QFileInfo::exists(path)) {
        return afterVerification(kind, ticket, done);
    }
    const QString expected = expectedDigest(d);
    // The comparison with true matters. The cached answer can be yes, no or unknown, and only yes
    // skips the full check; both of the others go on to read the file.
    if (ModelFileVerifier::cachedVerdict(path, d.expectedByteCount, expected) == true) {
        return afterVerification(kind, ticket, done);
    }
    // reading a multi-gigabyte file takes a while: off the main thread, and in a loading state
    // so that a second load waits for this one
    setState(CleanupModelState::loadingModel(kind));
    QPointer<TextCleanupManager> guard(this);
    const qint64 byteCount = d.expectedByteCount;
    // The job gets copies of the path, size and digest, since descriptor() and the manager's
    // members belong to the main thread.
    loadQueue_.async([guard, path, byteCount, expected, kind, ticket, done] {
        const bool verified = ModelFileVerifier::isVerifiedFile(path, byteCount, expected);
        MainThread::post(guard, [verified, path, kind, ticket, done](TextCleanupManager& manager) {
            // A file that fails the check is deleted, not reported: afterVerification then finds
            // it missing and downloads it again. From the outside a damaged file looks like one
            // that was never there, apart from the log line.
            if (!verified) {
                if (QFileInfo(path).isDir()) {
                    QDir(path).removeRecursively();
                } else {
                    QFile::remove(path);
                }
                // Both side files describe the file just deleted. Left behind, the recorded digest
                // would go on being returned by expectedDigest for whatever stands at this path
                // next.
                QFile::remove(ModelFileVerifier::recordedDigestPath(path));
                QFile::remove(ModelFileVerifier::verificationRecordPath(path));
                manager.log(DebugLogCategory::model,
                    QStringLiteral("Removed local cleanup model with failed integrity check: ")
                        + manager.descriptor(kind).displayName + QStringLiteral("."));
            }
            manager.afterVerification(kind, ticket, done);
        });
    });
}

void TextCleanupManager::afterVerification(Kind kind, std::shared_ptr<LoadTicket> ticket, Done done)
{
    const CleanupModelDescriptor d = descriptor(kind);
    const QString path = modelPath(d);
    if (QFileInfo::exists(path)) {
        return createModel(kind, done);
    }
    // Shared by the two places where a cancellation can show: before the download starts and in
    // its completion. It ends in idle without an error message, because a cancelled load is not a
    // failed one.
    const auto cancelled = [this, d, done] {
        setState(CleanupModelState::idle());
        setErrorMessage(std::nullopt);
        log(DebugLogCategory::model,
            QStringLiteral("Cleanup model download cancelled: ") + d.displayName + QStringLiteral("."));
        done();
    };
    // The ticket may have been cancelled while the file was being verified or before the posted
    // load ran. A file that is present is loaded all the same, as the branch above returns first.
    if (ticket && ticket->cancelled) {
        return cancelled();
    }
    // After a failed verification this leaves the loading state, which wakes the waiters; they see
    // the download and finish without a model.
    setState(CleanupModelState::downloading(kind, 0));
    QPointer<TextCleanupManager> guard(this);
    LocalModelDownloads::FileRequest request { d.url, path, d.expectedByteCount, d.expectedSHA256 };
    auto operation = downloads_->downloadFile(
        request,
        [guard, kind](double fraction) {
            // A progress report that arrives after the state has moved on is dropped. Otherwise it
            // would put the downloading state back over an idle, ready or error one.
            if (guard && guard->state_.isDownloading() && guard->state_.kind() == kind) {
                guard->setState(CleanupModelState::downloading(kind, fraction));
            }
        },
        [guard, kind, ticket, done, cancelled, d](std::expected<void, LocalModelDownloadError> result) {
            if (!guard) {
                return;
            }
            // The operation is over: a later cancel() of this ticket must not reach it, and the
            // ticket should not keep it alive.
            if (ticket) {
                ticket->download.reset();
            }
            if (!result) {
                if (result.error().isCancellation()) {
                    return cancelled();
                }
                const QString message
                    = QStringLiteral("Failed to download cleanup model: ") + result.error().localizedDescription();
                guard->setErrorMessage(message);
                guard->setState(CleanupModelState::error());
                guard->log(DebugLogCategory::model, message);
                return done();
            }
            guard->createModel(kind, done);
        });
    if (ticket) {
        // Kept so that cancelling the ticket also ends the transfer. Without a ticket the download
        // runs to its end.
        ticket->download = operation;
    }
}

void TextCleanupManager::createModel(Kind kind, Done done)
{
    const CleanupModelDescriptor d = descriptor(kind);
    setState(CleanupModelState::loadingModel(kind));
    // From here until the result is posted no model is active, so a failed creation leaves none,
    // not the former one. The loading state set just before makes requests that come in between
    // wait.
    dropActiveModel();
    LocalLanguageModelSettings settings;
    settings.contextSize = d.maxTokenCount;
    // A fresh seed for each load, so sampling does not repeat the same sequence from one load to
    // the next.
    settings.seed = QRandomGenerator::system()->generate();
    settings.systemPrompt = defaultCleanupPrompt();
    const QString path = modelPath(d);
    auto create = environment_.engine.create;
    QPointer<TextCleanupManager> guard(this);
    loadQueue_.async([guard, create, path, settings, kind, done] {
        std::shared_ptr<LocalLanguageModel> model;
        QString reason;
        // An engine without a create function leaves the model null and the reason empty, which
        // ends in the general error message below.
        if (create) {
            auto created = create(path, settings);
            model = created.value_or(nullptr);
            reason = created ? QString() : created.error();
        }
        if (model) {
            // Set before the model is handed to the main thread, so no generation runs with
            // another temperature. A low value keeps the output close to the most likely wording.
            model->setTemperature(0.1f);
        }
        // the file was verified before it was loaded: its digest is remembered
        const QString digest = model ? ModelFileVerifier::cachedDigest(path).value_or(QString()) : QString();
        MainThread::post(guard, [model, reason, kind, digest, done](TextCleanupManager& manager) {
            const QString name = manager.descriptor(kind).displayName;
            if (model) {
                // The model, its kind and its digest are all in place before the state changes,
                // because slots on stateChanged may use the model at once. If the manager is gone
                // by now, this block does not run and the model is freed with the callback.
                manager.activeLLM_ = model;
                manager.activeLoadedModelKind_ = kind;
                manager.activeModelDigest_ = digest;
                manager.setState(CleanupModelState::ready());
                manager.setErrorMessage(std::nullopt);
                manager.log(DebugLogCategory::model,
                    QStringLiteral("Local cleanup model ready: ") + name + QStringLiteral("."));
            } else {
                manager.setErrorMessage(QStringLiteral("Failed to load the selected cleanup model."));
                manager.setState(CleanupModelState::error());
                manager.log(DebugLogCategory::model,
                    QStringLiteral("Local cleanup model unavailable: ") + name + QStringLiteral("."));
                if (!reason.isEmpty()) {
                    // why: the engine's own reason (a missing plugin names its file and where it was looked for)
                    manager.log(DebugLogCategory::model, reason);
                }
            }
            done();
        });
    });
}

void TextCleanupManager::dropActiveModel()
{
    // the prepared context lived in the model that goes
    preparedPromptContext_.reset();
    activeLoadedModelKind_.reset();
    activeModelDigest_.clear();
    // Jobs already queued hold their own reference to the model, so dropping it here does not pull
    // it away from a run in progress.
    retire(std::exchange(activeLLM_, nullptr));
}

void TextCleanupManager::retire(std::shared_ptr<LocalLanguageModel> model)
{
    if (model) {
        // freed on the engine thread, after any run that still uses it
        engineQueue_.async([model = std::move(model)]() mutable { model.reset(); });
    }
}

void TextCleanupManager::unloadModel()
{
    // A generation that is running is not stopped by this; it finishes on its own reference and
    // the model is freed after it.
    dropActiveModel();
    setState(CleanupModelState::idle());
    setErrorMessage(std::nullopt);
    log(DebugLogCategory::model, QStringLiteral("Unloaded local cleanup models."));
}

void TextCleanupManager::shutdownBackend()
{
    unloadModel();
    // An override takes the place of the engine's shutdown altogether. Without one the flag lets
    // the engine be shut down only once, while a repeated call still unloads the model and writes
    // the log line.
    if (backendShutdownOverride_) {
        backendShutdownOverride_();
    } else if (!backendShutDown_) {
        backendShutDown_ = true;
        // A generation or prefill in flight stops at its next abort check; the backend goes
        // after it (and after the model retired above) on the engine thread, without holding up
        // the main thread. The queue drains before the service is gone.
        if (runningGeneration_) {
            runningGeneration_->request_stop();
        }
        for (auto* ticket : { &promptPrefillTicket_, &promptExtensionTicket_ }) {
            if (auto running = std::exchange(*ticket, nullptr)) {
                running->cancel();
            }
        }
        auto shutdown = environment_.engine.shutdown;
        engineQueue_.async([shutdown] {
            if (shutdown) {
                shutdown();
            }
        });
    }
    log(DebugLogCategory::model, QStringLiteral("Shutdown llama backend."));
}

// --- Generation --------------------------------------------------------------------------------

QFuture<TextCleanupManager::StreamResult> TextCleanupManager::streamCompletion(const QString& prompt,
    std::optional<Kind> modelKind, CleanupModelProbeThinkingMode thinkingMode, int maxOutputTokens)
{
    return streamCompletion(LocalLanguageModelPrompt { { prompt, true } }, modelKind, thinkingMode, maxOutputTokens);
}

namespace {

// The pieces of a streamed reply on their way from the engine's thread to the main thread. At
// most one delivery is queued at a time and it carries every piece made since the last one, so
// a model faster than the main thread fills this list rather than the main thread's queue.
struct PieceRelay {
    // Guards both members below: the engine thread adds while the main thread takes.
    std::mutex mutex;
    QStringList pending;
    bool deliveryQueued = false;

    // Engine thread.
    void add(const QString& piece, const std::weak_ptr<CleanupCompletionStream>& stream,
        const std::shared_ptr<PieceRelay>& self)
    {
        std::lock_guard lock(mutex);
        pending.append(piece);
        if (!deliveryQueued) {
            deliveryQueued = true;
            // The posted call holds the relay itself, so pieces survive even if the engine job has
            // ended by then. If a, b and c are added before the main thread gets round to it, one
            // call delivers all three; a later d finds the flag cleared and queues the next.
            MainThread::post([self, stream] { self->deliver(stream); });
        }
    }
    // Main thread: hands what has come to the stream, in order.
    void deliver(const std::weak_ptr<CleanupCompletionStream>& stream)
    {
        QStringList pieces;
        {
            std::lock_guard lock(mutex);
            pieces = std::exchange(pending, {});
            // Cleared under the same lock that takes the pieces. In a gap between the two, a new
            // piece would see a delivery still queued, post none of its own and stay behind.
            deliveryQueued = false;
        }
        // The lock is released before the pieces are handed over, so the engine thread can go on
        // adding while the reader works on them.
        for (const QString& piece : std::as_const(pieces)) {
            // Looked up again for each piece, because the reader may let go of the stream while it
            // handles the one before.
            auto s = stream.lock();
            if (!s) {
                return;
            }
            s->yield(piece);
        }
    }
};

} // namespace

QFuture<TextCleanupManager::StreamResult> TextCleanupManager::streamCompletion(const LocalLanguageModelPrompt& prompt,
    std::optional<Kind> modelKind, CleanupModelProbeThinkingMode thinkingMode, int maxOutputTokens)
{
    auto [future, reply] = makeReply<StreamResult>();
    const Kind kind = modelKind.value_or(selectedCleanupModelKind_);
    QPointer<TextCleanupManager> guard(this);
    loadModelThen(kind, nullptr, [this, guard, kind, prompt, thinkingMode, maxOutputTokens, reply] {
        const CleanupModelDescriptor d = descriptor(kind);
        // Checked before the model itself, so that the caller learns that the runtime is not
        // supported rather than only that no model was ready.
        if (d.runtime.isMlxRepository()) {
            return reply(std::unexpected(CleanupBackendError::unsupportedRuntime(d.displayName
                + QStringLiteral(" is downloaded/selectable, but MLX inference is not wired into Vornt Saffel yet. "
                                 "Choose a GGUF model "
                                 "such as Qwen 3.5 4B, or wire the MLX provider next."))));
        }
        // The load calls back after failures too, and during another kind's download, so only this
        // check tells whether the right model is there.
        if (activeLoadedModelKind_ != kind || !activeLLM_) {
            log(DebugLogCategory::cleanup,
                QStringLiteral("Skipped local stream completion because model ") + rawValue(kind)
                    + QStringLiteral(" was not ready."));
            return reply(std::unexpected(CleanupBackendError::unavailable()));
        }
        // Taken before the wait at the gate. The request then runs on this model even if another
        // one has been loaded by the time its turn comes.
        auto model = activeLLM_;
        probeExecutionGate_.acquire([guard, model, prompt, thinkingMode, maxOutputTokens, reply] {
            // No release here: the gate is a member and went with the manager.
            if (!guard) {
                return reply(std::unexpected(CleanupBackendError::unavailable()));
            }
            TextCleanupManager& manager = *guard;
            // (the job runs in a context of its own: a prepared cleanup prompt stays)
            auto stream = std::make_shared<CleanupCompletionStream>();
            auto stop = std::make_shared<std::stop_source>();
            // Lets the destructor and shutdownBackend stop this run. The gate keeps gated runs
            // apart, so one member is enough.
            manager.runningGeneration_ = stop;
            stream->setTerminationHandler([stop] { stop->request_stop(); });
            // The engine job holds the stream only weakly, so it is the reader who keeps it alive.
            // Once the reader lets go, the remaining pieces have nowhere to go and are dropped.
            std::weak_ptr<CleanupCompletionStream> weakStream = stream;
            auto relay = std::make_shared<PieceRelay>();
            manager.engineQueue_.async([guard, model, prompt, thinkingMode, maxOutputTokens, stop, weakStream, relay] {
                model->generateApart(
                    prompt, thinkingMode, stop->get_token(),
                    [&](const QString& piece) { relay->add(piece, weakStream, relay); }, maxOutputTokens);
                // Posted without the manager as a condition: a reader must still get the last
                // pieces and the end of the stream when the manager is gone.
                MainThread::post([guard, stop, weakStream, relay] {
                    // (a delivery queued before this one has already run; this catches none left)
                    relay->deliver(weakStream);
                    if (guard) {
                        if (guard->runningGeneration_ == stop) {
                            guard->runningGeneration_.reset();
                        }
                        guard->probeExecutionGate_.release();
                    }
                    if (auto s = weakStream.lock()) {
                        s->finish();
                    }
                });
            });
            // Answered as soon as the job is queued, before the first piece. A caller waits for
            // the text on the stream, not on the future.
            reply(stream);
        });
    });
    return future;
}

void TextCleanupManager::startPromptPrefill(const QString& systemPromptPrefix, std::optional<Kind> modelKind)
{
    const Kind kind = modelKind.value_or(selectedCleanupModelKind_);
    // An empty prefix withdraws the prepared prompt: nothing is evaluated and the next cleanup
    // renders its whole prompt.
    if (systemPromptPrefix.isEmpty()) {
        preparedPromptContext_.reset();
        if (auto ticket = std::exchange(promptPrefillTicket_, nullptr)) {
            ticket->cancel();
        }
        return;
    }
    // Only a finished prefill counts as being there already. One that is still under way is
    // cancelled below and begun again, even for the same prefix.
    if (preparedPromptContext_ && preparedPromptContext_->modelKind == kind
        && preparedPromptContext_->plan.systemPromptPrefix == systemPromptPrefix) {
        return;
    }
    if (auto ticket = std::exchange(promptPrefillTicket_, nullptr)) {
        ticket->cancel();
    }
    auto ticket = std::make_shared<LoadTicket>();
    ticket->kind = kind;
    promptPrefillTicket_ = ticket;
    QPointer<TextCleanupManager> guard(this);
    MainThread::post(guard, [systemPromptPrefix, kind, ticket](TextCleanupManager& manager) {
        manager.prefillPromptContext(systemPromptPrefix, kind, ticket);
    });
}

void TextCleanupManager::cancelPromptPrefill()
{
    for (auto* ticket : { &promptPrefillTicket_, &promptExtensionTicket_ }) {
        if (auto running = std::exchange(*ticket, nullptr)) {
            running->cancel();
        }
    }
    // The tokens may still sit in the model's context, but without this record no cleanup builds
    // on them; the template path is used instead.
    preparedPromptContext_.reset();
}

void TextCleanupManager::extendPromptPrefill(const QString& systemPrompt, std::optional<Kind> modelKind)
{
    const Kind kind = modelKind.value_or(selectedCleanupModelKind_);
    // The newest text replaces an extension that is still waiting or running, since a probe can
    // make use of only one.
    if (auto ticket = std::exchange(promptExtensionTicket_, nullptr)) {
        ticket->cancel();
    }
    auto ticket = std::make_shared<LoadTicket>();
    ticket->kind = kind;
    promptExtensionTicket_ = ticket;
    // posted and behind the load like a prefill, so that it runs after the prefill started before it
    QPointer<TextCleanupManager> guard(this);
    MainThread::post(guard, [systemPrompt, kind, ticket](TextCleanupManager& manager) {
        manager.extendPromptContext(systemPrompt, kind, ticket);
    });
}

std::optional<QString> TextCleanupManager::preparedPromptExtension() const
{
    // Also absent while an extension is being evaluated, because it is recorded only after it has
    // succeeded.
    return preparedPromptContext_ ? preparedPromptContext_->extension : std::nullopt;
}

void TextCleanupManager::extendPromptContext(const QString& systemPrompt, Kind kind, std::shared_ptr<LoadTicket> ticket)
{
    QPointer<TextCleanupManager> guard(this);
    // (no ticket for the load: a cancelled extension leaves a load that others wait for alone)
    loadModelThen(kind, nullptr, [this, guard, systemPrompt, kind, ticket] {
        probeExecutionGate_.acquire([guard, systemPrompt, kind, ticket] {
            if (!guard) {
                return;
            }
            TextCleanupManager& manager = *guard;
            // Every way out after the check of the guard has to go through this once. It lets the
            // next run through the gate and counts the attempt, whether or not anything was
            // extended.
            const auto finished = [](TextCleanupManager& m) {
                ++m.finishedPromptExtensions_;
                m.probeExecutionGate_.release();
            };
            auto& prepared = manager.preparedPromptContext_;
            // An extension needs the finished prefix of the same kind, in the model that is loaded
            // now. If any of that is missing there is nothing to build on and the next cleanup
            // simply does more of the work itself.
            if (ticket->cancelled || !prepared || prepared->modelKind != kind || manager.activeLoadedModelKind_ != kind
                || !manager.activeLLM_) {
                return finished(manager);
            }
            const auto rest = prepared->plan.systemPromptRest(systemPrompt);
            const auto segments = prepared->plan.segmentsBeforeUserInput(systemPrompt);
            // Nothing to do if the plan cannot take this prompt or if the same rest has already
            // been evaluated.
            if (!rest || !segments || prepared->extension == rest) {
                return finished(manager);
            }
            auto model = manager.activeLLM_;
            const CleanupPromptPrefillPlan plan = prepared->plan;
            // The length to cut back to. With a prefix of 300 tokens and an old extension of 80
            // the context holds 380; it is cut to 300 before a new rest of 50 brings it to 350.
            const int keep = prepared->prefixTokenCount;
            const bool discard = prepared->extension.has_value();
            // until the evaluation has ended the context holds no finished extension
            prepared->extension.reset();
            const std::stop_token stop = ticket->stop.get_token();
            manager.engineQueue_.async([guard, model, plan, keep, discard, segments, rest, stop, finished] {
                // an earlier window text goes; the prefix stays
                bool prefixKept = !discard || model->truncateContext(keep);
                const bool extended = prefixKept && model->prepareContext(*segments, stop);
                if (prefixKept && !extended) {
                    // a half-evaluated rest is of no use to anyone
                    prefixKept = model->truncateContext(keep);
                }
                MainThread::post(guard, [model, plan, prefixKept, extended, rest, finished](TextCleanupManager& m) {
                    auto& current = m.preparedPromptContext_;
                    // The engine job ran while the main thread went on, so the prefix may have
                    // been withdrawn or the model replaced. The outcome then belongs to a context
                    // that no longer counts and is not recorded.
                    if (current && current->plan == plan && m.activeLLM_ == model) {
                        // If the prefix could not be restored, the context matches no plan and the
                        // record has to go. If only the extension failed, the prefix stays usable
                        // without it.
                        if (!prefixKept) {
                            current.reset();
                        } else if (extended) {
                            current->extension = rest;
                        }
                    }
                    finished(m);
                });
            });
        });
    });
}

std::optional<CleanupPromptPrefillPlan> TextCleanupManager::preparedPromptPlan() const
{
    return preparedPromptContext_ ? std::optional(preparedPromptContext_->plan) : std::nullopt;
}

std::optional<LocalCleanupModelKind> TextCleanupManager::preparedPromptKind() const
{
    return preparedPromptContext_ ? std::optional(preparedPromptContext_->modelKind) : std::nullopt;
}

void TextCleanupManager::prefillPromptContext(
    const QString& systemPromptPrefix, Kind kind, std::shared_ptr<LoadTicket> ticket)
{
    QPointer<TextCleanupManager> guard(this);
    // The ticket goes along to the load, unlike with an extension, so cancelling the prefill also
    // cancels a download that it started.
    loadModelThen(kind, ticket, [this, guard, systemPromptPrefix, kind, ticket] {
        probeExecutionGate_.acquire([guard, systemPromptPrefix, kind, ticket] {
            if (!guard) {
                return;
            }
            TextCleanupManager& manager = *guard;
            // Each way out below the guard check ends here once, to count the attempt and let the
            // next run through the gate.
            const auto finished = [](TextCleanupManager& m) {
                ++m.finishedPromptPrefills_;
                m.probeExecutionGate_.release();
            };
            // Everything may have changed while this waited at the gate, so the kind, the model
            // and the ticket are checked again before the engine is used.
            if (manager.activeLoadedModelKind_ != kind || !manager.activeLLM_ || (ticket && ticket->cancelled)) {
                manager.preparedPromptContext_.reset();
                return finished(manager);
            }
            auto model = manager.activeLLM_;
            const std::stop_token stop = ticket ? ticket->stop.get_token() : std::stop_token();
            const PromptStateCache states(manager.environment_.promptStateDirectory);
            const QString digest = manager.activeModelDigest_;
            // A plain pointer, taken on the main thread because the engine job must not go through
            // the guard. It relies on the engine queue having drained before stateQueue_ is
            // destroyed.
            SerialQueue* stateQueue = &manager.stateQueue_;
            manager.engineQueue_.async([guard, model, systemPromptPrefix, kind, finished, stop, ticket, states, digest,
                                           stateQueue] {
                QElapsedTimer took;
                took.start();
                // The rest of the system prompt and the user text are not known yet, so the prompt
                // is rendered with sentinels in their places. The plan is made from that rendering
                // and the sentinels; if none can be made, nothing is prepared.
                model->installChatTemplate(systemPromptPrefix + CleanupPromptPrefillPlan::systemPromptSentinel());
                model->clearHistory();
                // Thinking is suppressed here as in cleanWithLimit, because the rendered markup
                // has to be the one that the later cleanup continues.
                const QString rendered = model->renderPrompt(
                    CleanupPromptPrefillPlan::userInputSentinel(), CleanupModelProbeThinkingMode::suppressed);
                const auto plan = CleanupPromptPrefillPlan::make(systemPromptPrefix, rendered,
                    CleanupPromptPrefillPlan::systemPromptSentinel(), CleanupPromptPrefillPlan::userInputSentinel());
                bool prepared = false;
                bool restored = false;
                // why a saved state of the prefix was not used (none: it was, or none is kept)
                std::optional<QString> stateIgnored;
                if (plan) {
                    // From here on whatever the context held before is gone, which is why a
                    // failure further down clears the manager's record instead of keeping the old
                    // one.
                    model->resetContext();
                    const auto segments = plan->contextPrefixSegments();
                    // A saved state is looked up by the model file's digest, the exact prefix and
                    // the context's signature, as tokens evaluated under another model or setup
                    // would not fit.
                    const PromptStateCache::Key key { digest, segments, model->contextStateSignature() };
                    const bool keep = states.isEnabled() && PromptStateCache::canKeep(key) && !segments.isEmpty();
                    if (keep) {
                        // the same prefix as at the last launch: its state instead of an evaluation
                        auto saved = states.read(key);
                        if (saved && model->loadContextState(*saved)) {
                            prepared = restored = true;
                        } else {
                            // Remembered for the log only: the prefix is evaluated below as if
                            // there had been no saved state.
                            stateIgnored = saved ? QStringLiteral("refused by the engine") : saved.error();
                        }
                    }
                    if (!prepared) {
                        prepared = !segments.isEmpty() && model->prepareContext(segments, stop);
                        // The stop is checked again before saving, so that a prefix cut short is
                        // not kept for the next launch.
                        if (prepared && keep && !stop.stop_requested()) {
                            QByteArray state = model->saveContextState();
                            if (!state.isEmpty()) {
                                // Written on a queue of its own, so the disk does not hold up a
                                // cleanup waiting for the engine.
                                stateQueue->async(
                                    [states, key, state = std::move(state)] { states.write(key, state); });
                            }
                        }
                    }
                }
                // A restored state is complete whatever the stop says, so the context may stay.
                // The check of the ticket on the main thread still decides whether it is used.
                if (stop.stop_requested() && !restored) {
                    // a half-evaluated prefix is of no use to anyone
                    model->resetContext();
                    prepared = false;
                }
                // Recorded as the length of the prefix, to which extendPromptContext and probeThen
                // later cut the context back.
                const int prefixTokens = model->contextTokenCount();
                const double seconds = double(took.nsecsElapsed()) / 1e9;
                MainThread::post(guard,
                    [model, kind, plan, prepared, restored, stateIgnored, seconds, prefixTokens, finished, ticket](
                        TextCleanupManager& m) {
                        if (stateIgnored) {
                            m.log(DebugLogCategory::model,
                                QStringLiteral("Evaluating the cleanup prompt: its saved state was ignored (")
                                    + *stateIgnored + QStringLiteral(")."));
                        }
                        // (a cancellation that came after the evaluation still counts)
                        if (plan && prepared && !(ticket && ticket->cancelled) && m.activeLLM_ == model
                            && m.activeLoadedModelKind_ == kind) {
                            m.preparedPromptContext_
                                = PreparedPromptContext { kind, *plan, prefixTokens, std::nullopt };
                            if (restored) {
                                ++m.restoredPromptPrefills_;
                            }
                            m.log(DebugLogCategory::model,
                                (restored ? QStringLiteral("Cleanup prompt ready (saved state, %1 tokens, %2s).")
                                          : QStringLiteral("Cleanup prompt ready (evaluated, %1 tokens, %2s)."))
                                    .arg(prefixTokens)
                                    .arg(seconds, 0, 'f', 2));
                        } else {
                            // The engine job emptied or partly filled the context, so an older
                            // record would describe tokens that are no longer there.
                            m.preparedPromptContext_.reset();
                        }
                        finished(m);
                    });
            });
        });
    });
}

QFuture<TextCleanupManager::ProbeResult> TextCleanupManager::probe(
    const QString& text, const QString& prompt, Kind modelKind, CleanupModelProbeThinkingMode thinkingMode)
{
    auto [future, reply] = makeReply<ProbeResult>();
    // Unlike clean(), this loads nothing: the kind must already be the active one, or the reply is
    // that the model is unavailable.
    probeThen(text, prompt, modelKind, thinkingMode, reply);
    return future;
}

// Runs one generation for a cleanup and answers through reply. It waits for the gate, picks
// between the prepared context and the full template, runs on the engine thread and sorts the
// outcome on the main thread. A missing limit means the environment's; the stop token may be
// requested from any thread and counts while the call waits as well as while it runs.
void TextCleanupManager::probeThen(const QString& text, const QString& prompt, Kind kind,
    CleanupModelProbeThinkingMode thinkingMode, std::function<void(ProbeResult)> reply,
    std::optional<std::chrono::milliseconds> timeLimit, std::stop_token cancel)
{
    QPointer<TextCleanupManager> guard(this);
    probeExecutionGate_.acquire([guard, text, prompt, kind, thinkingMode, reply, timeLimit, cancel] {
        if (!guard) {
            return reply(std::unexpected(CleanupModelProbeError::modelUnavailable(kind)));
        }
        TextCleanupManager& manager = *guard;
        // The caller may have given up during the wait at the gate. Nothing has been started, so a
        // prepared prompt stays for the next cleanup.
        if (cancel.stop_requested()) {
            manager.probeExecutionGate_.release();
            return reply(std::unexpected(CleanupModelProbeError::failed(QStringLiteral("Stopped."))));
        }
        // An override answers in place of the model, even with none loaded, and the time limit is
        // then not applied here. The gate stays shut until it calls back.
        if (manager.probeExecutionOverride_) {
            manager.probeExecutionOverride_(text, prompt, kind, thinkingMode, [guard, reply](ProbeResult result) {
                if (guard) {
                    guard->probeExecutionGate_.release();
                }
                reply(std::move(result));
            });
            return;
        }
        if (manager.activeLoadedModelKind_ != kind || !manager.activeLLM_) {
            manager.log(DebugLogCategory::cleanup,
                QStringLiteral("Skipped local cleanup probe because model ") + rawValue(kind)
                    + QStringLiteral(" was not ready."));
            manager.probeExecutionGate_.release();
            return reply(std::unexpected(CleanupModelProbeError::modelUnavailable(kind)));
        }
        auto started = std::make_shared<QElapsedTimer>();
        started->start();
        auto model = manager.activeLLM_;
        std::optional<LocalLanguageModelPrompt> completionInput;
        // set when the context holds an extension for another prompt: cut back to the prefix
        std::optional<int> keepTokens;
        // Finds how much of the prompt is already in the context. With prefix P and extension E
        // prepared, prompt P+E needs only the user text; prompt P+F is cut back to P and continues
        // with F and the user text; a prompt that does not start with P gets no input here and
        // takes the template path.
        const auto& prepared = manager.preparedPromptContext_;
        if (!prepared) {
            manager.lastProbePrefillUse_ = QStringLiteral("skipped(no prefill)");
        } else if (prepared->modelKind != kind) {
            manager.lastProbePrefillUse_ = QStringLiteral("skipped(other model)");
        } else if (prepared->extension && prepared->plan.systemPromptRest(prompt) == prepared->extension) {
            // only the user text and the closing markup are left
            completionInput = prepared->plan.userInputSegments(text);
            manager.lastProbePrefillUse_ = QStringLiteral("used");
        } else {
            // Gives no value when the prompt does not fit the prepared plan.
            completionInput = prepared->plan.completionInputSegments(prompt, text);
            if (completionInput && prepared->extension) {
                keepTokens = prepared->prefixTokenCount;
            }
            manager.lastProbePrefillUse_
                = completionInput ? QStringLiteral("used") : QStringLiteral("skipped(prompt changed)");
        }
        // a prepared context serves one generation; the template path resets the context
        manager.preparedPromptContext_.reset();
        manager.lastProbeUsedPreparedContext_ = completionInput.has_value();

        // The single switch for this run: the time limit, the caller's stop, shutdownBackend and
        // the destructor all use it.
        auto stop = std::make_shared<std::stop_source>();
        // Tells the time limit apart from the other reasons for a stop, which look the same to the
        // engine.
        auto timedOut = std::make_shared<std::atomic<bool>>(false);
        manager.runningGeneration_ = stop;
        // the caller's stop reaches the generation (from any thread)
        auto cancelled = std::make_shared<std::stop_callback<std::function<void()>>>(
            cancel, std::function<void()>([stop] { stop->request_stop(); }));
        auto* timer = new QTimer(&manager);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, &manager, [stop, timedOut] {
            timedOut->store(true);
            stop->request_stop();
        });
        const std::chrono::milliseconds limit = timeLimit.value_or(manager.environment_.probeTimeLimit);
        // Starts when the gate has opened, so waiting for an earlier run does not use up the
        // limit. Waiting behind other jobs on the engine queue does.
        timer->start(limit);
        const double limitSeconds = double(limit.count()) / 1000.0;
        QPointer<QTimer> timerGuard(timer);

        // The job carries the stop callback along although it never calls it: destroying the
        // object would unregister it, and a later stop by the caller would no longer reach the
        // generation.
        manager.engineQueue_.async([guard, model, completionInput, keepTokens, text, prompt, kind, thinkingMode, stop,
                                       timedOut, started, timerGuard, limitSeconds, reply, cancel, cancelled] {
            QString output;
            // a cleanup or summary rewrites its text: a model that never ends stops at this
            const int tokenLimit = LocalGenerationLimits::forRewriteOf(text);
            // (a context that cannot be cut back takes the template path, which resets it)
            if (completionInput && (!keepTokens || model->truncateContext(*keepTokens))) {
                model->resetReply();
                model->generate(
                    *completionInput, thinkingMode, stop->get_token(),
                    [&output](const QString& piece) { output += piece; }, tokenLimit);
                model->setReply(output);
            } else {
                // The full path: nothing in the context is relied on, so the whole prompt is
                // rendered and evaluated. It is slower, but it works for any prompt.
                model->installChatTemplate(prompt);
                model->clearHistory();
                model->respond(text, thinkingMode, stop->get_token(), tokenLimit);
                output = model->output();
            }
            // Posted without the manager as a condition, unlike the prefill's outcome: the caller
            // must get its reply even when the manager has been destroyed.
            MainThread::post(
                [guard, output, kind, stop, timedOut, started, timerGuard, limitSeconds, reply, cancel, cancelled] {
                    // The timer is a child of the manager and may have gone with it.
                    if (timerGuard) {
                        timerGuard->stop();
                        timerGuard->deleteLater();
                    }
                    const double elapsed = double(started->nsecsElapsed()) / 1e9;
                    if (!guard) {
                        return reply(std::unexpected(CleanupModelProbeError::modelUnavailable(kind)));
                    }
                    TextCleanupManager& m = *guard;
                    if (m.runningGeneration_ == stop) {
                        m.runningGeneration_.reset();
                    }
                    // If both happened, the time limit wins and the error says so. A run that the
                    // caller stopped gives no text, even if the model had already written some.
                    if (cancel.stop_requested() && !timedOut->load()) {
                        m.log(DebugLogCategory::cleanup,
                            QStringLiteral("Local cleanup stopped after %1s.").arg(elapsed, 0, 'f', 2));
                        m.probeExecutionGate_.release();
                        return reply(std::unexpected(CleanupModelProbeError::failed(QStringLiteral("Stopped."))));
                    }
                    if (timedOut->load()) {
                        const auto error = CleanupModelProbeError::timedOut(limitSeconds);
                        m.log(DebugLogCategory::cleanup,
                            QStringLiteral("Local cleanup failed after %1s: ").arg(elapsed, 0, 'f', 2)
                                + error.errorDescription());
                        m.probeExecutionGate_.release();
                        return reply(std::unexpected(error));
                    }
                    const QString name = m.descriptor(kind).displayName;
                    m.log(DebugLogCategory::cleanup,
                        QStringLiteral("Local cleanup finished in %1s using ").arg(elapsed, 0, 'f', 2) + name
                            + QStringLiteral("."));
                    m.probeExecutionGate_.release();
                    reply(CleanupModelProbeRawResult { kind, name, output, elapsed });
                });
        });
    });
}

QFuture<TextCleanupManager::CleanResult> TextCleanupManager::clean(
    const QString& text, const std::optional<QString>& prompt, std::optional<Kind> modelKind)
{
    return cleanWithLimit(text, prompt, modelKind, std::nullopt);
}

QFuture<TextCleanupManager::CleanResult> TextCleanupManager::clean(const QString& text,
    const std::optional<QString>& prompt, std::optional<Kind> modelKind, std::chrono::milliseconds timeLimit)
{
    return cleanWithLimit(text, prompt, modelKind, timeLimit);
}

QFuture<TextCleanupManager::CleanResult> TextCleanupManager::clean(const QString& text,
    const std::optional<QString>& prompt, std::optional<Kind> modelKind, std::chrono::milliseconds timeLimit,
    std::stop_token stop)
{
    return cleanWithLimit(text, prompt, modelKind, timeLimit, std::move(stop));
}

QFuture<TextCleanupManager::CleanResult> TextCleanupManager::cleanWithLimit(const QString& text,
    const std::optional<QString>& prompt, std::optional<Kind> modelKind,
    std::optional<std::chrono::milliseconds> timeLimit, std::stop_token cancel)
{
    auto [future, reply] = makeReply<CleanResult>();
    const Kind kind = modelKind.value_or(selectedCleanupModelKind_);
    // Cleared at the start, so that a cleanup that never reaches the choice of context does not
    // show the value of the one before.
    lastProbePrefillUse_.clear();
    QPointer<TextCleanupManager> guard(this);
    loadModelThen(kind, nullptr, [this, guard, text, prompt, kind, reply, timeLimit, cancel] {
        if (activeLoadedModelKind_ != kind || !activeLLM_) {
            log(DebugLogCategory::cleanup,
                QStringLiteral("Skipped local cleanup because model ") + rawValue(kind)
                    + QStringLiteral(" was not ready."));
            return reply(std::unexpected(CleanupBackendError::unavailable()));
        }
        // Only an absent prompt is replaced by the default; an empty one goes to the model as it
        // is.
        const QString systemPrompt = prompt.value_or(defaultCleanupPrompt());
        probeThen(
            text, systemPrompt, kind, CleanupModelProbeThinkingMode::suppressed,
            [guard, kind, reply, cancel](ProbeResult result) {
                if (!result) {
                    // A missing model has been logged by probeThen where it had to be, and a stop
                    // by the caller is no failure, so neither is reported again.
                    if (guard && result.error().errorCase() != CleanupModelProbeError::Case::modelUnavailable
                        && !cancel.stop_requested()) {
                        guard->log(DebugLogCategory::cleanup,
                            QStringLiteral("Local cleanup probe failed before producing usable output: ")
                                + result.error().errorDescription());
                    }
                    // Timeouts, stops and a missing model all become the same error, without any
                    // output. TextCleaner then returns the raw transcript.
                    return reply(std::unexpected(CleanupBackendError::unavailable()));
                }
                const QString trimmed = result->rawOutput.trimmed();
                // A reply of nothing but spaces or three dots counts as no answer. " Hello \n" is
                // passed on as "Hello". Reasoning markup is not looked at here; TextCleaner
                // removes it.
                if (!trimmed.isEmpty() && trimmed != QLatin1String("...")) {
                    return reply(trimmed);
                }
                if (guard && guard->sensitiveDebugLogger) {
                    // the reply is user text: only the sensitive channel sees it
                    guard->sensitiveDebugLogger(DebugLogCategory::cleanup,
                        QStringLiteral("Discarded local cleanup output from ") + result->modelDisplayName
                            + QStringLiteral(" because it was unusable:\n") + result->rawOutput);
                }
                // Carries the reply untrimmed, so that the caller can show what the model really
                // wrote.
                reply(std::unexpected(CleanupBackendError::unusableOutput(result->rawOutput)));
            },
            timeLimit, cancel);
    });
    return future;
}

// --- Disk --------------------------------------------------------------------------------------

QString TextCleanupManager::modelsDirectory()
{
    return AppPaths::applicationSupport() + QStringLiteral("/models");
}

QString TextCleanupManager::promptStateDirectory()
{
    return AppPaths::cache() + QStringLiteral("/prompt-state");
}

std::optional<bool> TextCleanupManager::availabilityOverride(Kind kind) const
{
    // An empty map means that there are no overrides. Once it holds a single kind it speaks for
    // all of them, and a kind it does not name counts as not available.
    if (cleanupModelAvailabilityOverrides_.isEmpty()) {
        return std::nullopt;
    }
    return cleanupModelAvailabilityOverrides_.value(kind, false);
}

// Answers from the static catalog and the given directory, without the overrides of a manager's
// hub; isModelDownloadedHere takes those into account.
bool TextCleanupManager::isModelDownloaded(Kind kind, const QString& modelsDirectory)
{
    for (const auto& d : cleanupModels()) {
        if (d.kind != kind) {
            continue;
        }
        const QString path = modelsDirectory + QLatin1Char('/') + d.fileName;
        if (d.runtime.isMlxRepository()) {
            return ModelFileVerifier::isVerifiedRepository(path);
        }
        const QString expected
            = d.expectedSHA256.isEmpty() ? ModelFileVerifier::recordedDigest(path) : d.expectedSHA256;
        if (const auto verdict = ModelFileVerifier::cachedVerdict(path, d.expectedByteCount, expected)) {
            return *verdict;
        }
        // Without a cached verdict the file would have to be read in full, which is done only away
        // from the main thread. On the main thread the answer is therefore false until a check has
        // been made elsewhere.
        return !MainThread::isCurrent() && ModelFileVerifier::isVerifiedFile(path, d.expectedByteCount, expected);
    }
    return false;
}

bool TextCleanupManager::isModelDownloadedHere(Kind kind)
{
    const CleanupModelDescriptor d = descriptor(kind);
    const QString path = modelPath(d);
    if (d.runtime.isMlxRepository()) {
        return ModelFileVerifier::isVerifiedRepository(path);
    }
    const QString expected = expectedDigest(d);
    if (const auto verdict = ModelFileVerifier::cachedVerdict(path, d.expectedByteCount, expected)) {
        return *verdict;
    }
    if (!MainThread::isCurrent()) {
        return ModelFileVerifier::isVerifiedFile(path, d.expectedByteCount, expected);
    }
    // A view may ask again and again while the file is being read; the set keeps the same file
    // from being queued twice.
    if (!verificationsUnderWay_.contains(path)) {
        verificationsUnderWay_.insert(path);
        QPointer<TextCleanupManager> guard(this);
        loadQueue_.async([guard, path, expected] {
            ModelFileVerifier::sha256Hex(path, expected);
            MainThread::post(guard, [path](TextCleanupManager& manager) {
                manager.verificationsUnderWay_.remove(path);
                // Makes views ask again, and this time the answer can come from the cache.
                Q_EMIT manager.objectWillChange();
            });
        });
    }
    // Means "not known yet" as much as "not there": a complete file gives false on the main thread
    // until its check has finished.
    return false;
}

QSet<LocalCleanupModelKind> TextCleanupManager::cachedModelKinds() const
{
    QSet<Kind> kinds;
    for (const auto& entry : cleanupModels()) {
        // Overrides, if there are any, decide for the whole list and the disk is not looked at.
        if (!cleanupModelAvailabilityOverrides_.isEmpty()) {
            if (cleanupModelAvailabilityOverrides_.value(entry.kind, false)) {
                kinds.insert(entry.kind);
            }
            continue;
        }
        const CleanupModelDescriptor d = descriptor(entry.kind);
        const QString path = modelPath(d);
        // A cheaper test than the digest check in isModelDownloadedHere, so a file can be listed
        // here and still be rejected when it is loaded.
        const bool present = d.runtime.isMlxRepository()
            ? ModelFileVerifier::isVerifiedRepository(path)
            : ModelFileVerifier::isPlausibleFile(path, d.expectedByteCount);
        if (present) {
            kinds.insert(entry.kind);
        }
    }
    return kinds;
}

void TextCleanupManager::deleteCachedModel(Kind kind)
{
    const QString path = modelPath(descriptor(kind));
    if (QFileInfo(path).isDir()) {
        QDir(path).removeRecursively();
    } else {
        QFile::remove(path);
    }
    // The side files go with the model; a digest left behind would be used to check the next file
    // at this path.
    QFile::remove(ModelFileVerifier::recordedDigestPath(path));
    QFile::remove(ModelFileVerifier::verificationRecordPath(path));
    // Deleting the file of the loaded model also unloads it, so that the manager does not report a
    // model as ready that is no longer on disk.
    if (activeLoadedModelKind_ == kind) {
        dropActiveModel();
        setState(CleanupModelState::idle());
        setErrorMessage(std::nullopt);
    } else {
        // setState announces the change in the other branch. Here the state stays as it is, but
        // views that list the files on disk still have to refresh.
        Q_EMIT objectWillChange();
    }
}
