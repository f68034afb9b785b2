#pragma once
#include "Cleanup/CleanupBackendError.h"
#include "Cleanup/CleanupCompletionStream.h"
#include "Cleanup/CleanupModelDescriptor.h"
#include "Cleanup/CleanupModelProbeError.h"
#include "Cleanup/CleanupModelProbeRawResult.h"
#include "Cleanup/CleanupModelProbeThinkingMode.h"
#include "Cleanup/CleanupModelState.h"
#include "Cleanup/CleanupProbeExecutionGate.h"
#include "Cleanup/CleanupPromptPrefillPlan.h"
#include "Cleanup/LocalCleanupModelKind.h"
#include "Cleanup/LocalGenerationLimits.h"
#include "Cleanup/LocalLanguageModel.h"
#include "Cleanup/TextCleaningManaging.h"
#include "Debug/DebugLogger.h"
#include "Support/ModelHubEndpoint.h"
#include "Support/SerialQueue.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class LocalModelDownloads;
class UserDefaults;

// The one owner of a local language model: the user's choice of model, its download and
// verification, loading it into llama.cpp, and every generation on it (streamed completion,
// prompt prefill, probe, clean), one at a time through the generation gate.
//
// Main thread. Model creation, hashing and every engine call run on the service's own queues;
// results come back to the main thread.
class TextCleanupManager : public QObject, public TextCleaningManaging {
    Q_OBJECT

public:
    using Kind = LocalCleanupModelKind;
    using ProbeResult = std::expected<CleanupModelProbeRawResult, CleanupModelProbeError>;
    using StreamResult = std::expected<std::shared_ptr<CleanupCompletionStream>, CleanupBackendError>;
    // Replaces the model run inside a probe (tests): gets text, prompt, kind and thinking mode,
    // and answers through `reply` on the main thread.
    using ProbeExecutionOverride = std::function<void(const QString& text, const QString& prompt, Kind kind,
        CleanupModelProbeThinkingMode thinkingMode, std::function<void(ProbeResult)> reply)>;

    // Where the service keeps its files and what runs the model; the defaults are the app's.
    struct Environment {
        QString modelsDirectory;
        ModelHubEndpoint hub;
        LocalLanguageModelEngine engine;
        // the limit of a probe's generation
        std::chrono::milliseconds probeTimeLimit { 15000 };
        // where evaluated prompt prefixes are kept for the next launch (PromptStateCache);
        // empty: nothing is kept
        QString promptStateDirectory;
    };
    // The app's: the models folder, the hub from the environment, llama.cpp, the prompt states
    // in the user's cache folder.
    static Environment standardEnvironment();

    explicit TextCleanupManager(std::shared_ptr<UserDefaults> defaults,
        std::optional<Kind> selectedCleanupModelKind = std::nullopt,
        QHash<Kind, bool> cleanupModelAvailabilityOverrides = {}, ProbeExecutionOverride probeExecutionOverride = {},
        std::function<void()> backendShutdownOverride = {}, Environment environment = standardEnvironment(),
        QObject* parent = nullptr);
    ~TextCleanupManager() override;

    // --- Catalog ---------------------------------------------------------------------------
    static const CleanupModelDescriptor& compactModel();
    static const CleanupModelDescriptor& recommendedFastModel();
    static const CleanupModelDescriptor& recommendedFullModel();
    static const CleanupModelDescriptor& deepseekR1Qwen7BModel();
    static const CleanupModelDescriptor& gemma4WikiModel();
    static const QList<CleanupModelDescriptor>& cleanupModels();
    static const QList<CleanupModelDescriptor>& cleanupGenerationModels();
    static const QList<CleanupModelDescriptor>& wikiGenerationModels();
    // The catalog entry with this service's hub address and catalog overrides applied.
    CleanupModelDescriptor descriptor(Kind kind) const;

    // --- State -------------------------------------------------------------------------------
    const CleanupModelState& state() const { return state_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    Kind selectedCleanupModelKind() const { return selectedCleanupModelKind_; }
    // Stores the raw value under "selectedCleanupModelKind"; loads nothing.
    void setSelectedCleanupModelKind(Kind kind);
    QString selectedCleanupModelDisplayName() const;
    bool isReady() const { return state_.isReady(); }
    bool isLoadCancellable() const;
    std::optional<Kind> activeLoadedModelKind() const { return activeLoadedModelKind_; }
    std::shared_ptr<LocalLanguageModel> activeModel() const { return activeLLM_; }
    const CleanupProbeExecutionGate& probeExecutionGate() const { return probeExecutionGate_; }

    DebugLogger debugLogger;
    // Lines that carry model output (user text).
    DebugLogger sensitiveDebugLogger;

    // --- Loading -----------------------------------------------------------------------------
    QFuture<void> loadModel();
    QFuture<void> loadModel(Kind kind);
    void startLoad(Kind kind);
    void cancelActiveLoad();
    void unloadModel();
    void shutdownBackend();

    // --- Generation --------------------------------------------------------------------------
    // The reply stream of a complete raw prompt; answers once the gate is held. The reply ends
    // at the model's end token, a full context or `maxOutputTokens` tokens, whichever is first
    // (the caller's job sets the limit, see LocalGenerationLimits). Pieces reach the main thread
    // in batches, one delivery at a time, so a fast model never floods its queue.
    QFuture<StreamResult> streamCompletion(const QString& prompt, std::optional<Kind> modelKind,
        CleanupModelProbeThinkingMode thinkingMode, int maxOutputTokens = LocalGenerationLimits::fallback);
    // The same for a prompt in segments: only markup segments may become control tokens, so
    // a chat marker inside a plain segment (a note's text) stays text.
    QFuture<StreamResult> streamCompletion(const LocalLanguageModelPrompt& prompt, std::optional<Kind> modelKind,
        CleanupModelProbeThinkingMode thinkingMode, int maxOutputTokens = LocalGenerationLimits::fallback);
    void startPromptPrefill(const QString& systemPromptPrefix, std::optional<Kind> modelKind);
    // Carries a prefill on while the user speaks: once the prefix is in the context, evaluates
    // the rest of this full system prompt (the window text) and the chat markup up to where the
    // user text goes, so that a cleanup with this prompt evaluates only the user text and the
    // closing markup. A later call with another prompt throws away only what follows the
    // prefix and evaluates its own rest. Does nothing when no prefill of the kind is prepared
    // by then or the prompt does not begin with its prefix. Returns at once.
    void extendPromptPrefill(const QString& systemPrompt, std::optional<Kind> modelKind);
    void cancelPromptPrefill();
    std::optional<CleanupPromptPrefillPlan> preparedPromptPlan() const;
    std::optional<Kind> preparedPromptKind() const;
    // Prefills that have run to their end (with or without a prepared context).
    int finishedPromptPrefills() const { return finishedPromptPrefills_; }
    // Prefills whose prefix came from its saved state instead of an evaluation.
    int restoredPromptPrefills() const { return restoredPromptPrefills_; }
    // The rest of the system prompt whose evaluation follows the prefix in the prepared context
    // (with the markup up to the user text); none when only the prefix is there.
    std::optional<QString> preparedPromptExtension() const;
    // Extensions that have run to their end (evaluated, found nothing to do, or failed).
    int finishedPromptExtensions() const { return finishedPromptExtensions_; }
    // Whether the last probe on the model continued from the prefilled context.
    bool lastProbeUsedPreparedContext() const { return lastProbeUsedPreparedContext_; }
    // The same for a performance trace: "used", or "skipped(no prefill)", "skipped(other model)",
    // "skipped(prompt changed)".
    const QString& lastProbePrefillUse() const { return lastProbePrefillUse_; }
    QFuture<ProbeResult> probe(
        const QString& text, const QString& prompt, Kind modelKind, CleanupModelProbeThinkingMode thinkingMode);
    QFuture<CleanResult> clean(
        const QString& text, const std::optional<QString>& prompt, std::optional<Kind> modelKind) override;
    // With its own generation limit in place of the probe limit.
    QFuture<CleanResult> clean(const QString& text, const std::optional<QString>& prompt, std::optional<Kind> modelKind,
        std::chrono::milliseconds timeLimit) override;
    // And ended early on a stop request: the generation stops at once (or never starts) and the
    // cleanup fails as unavailable (logged as stopped, not as a failure).
    QFuture<CleanResult> clean(const QString& text, const std::optional<QString>& prompt, std::optional<Kind> modelKind,
        std::chrono::milliseconds timeLimit, std::stop_token stop) override;

    // --- Disk --------------------------------------------------------------------------------
    // ~/.local/share/VorntSaffel/models
    static QString modelsDirectory();
    // ~/.cache/VorntSaffel/prompt-state
    static QString promptStateDirectory();
    const QString& modelsFolder() const { return environment_.modelsDirectory; }
    // Full check of the kind's file or folder in the app's models folder. Answered from
    // remembered digests; a file that would have to be read counts as not downloaded on the
    // main thread (the load path verifies and remembers it).
    static bool isModelDownloaded(Kind kind, const QString& modelsDirectory = TextCleanupManager::modelsDirectory());
    // As above for this service's folder and catalog; on the main thread a file that still has to
    // be read is verified in the background, and objectWillChange() tells when the answer changed.
    bool isModelDownloadedHere(Kind kind);
    // Kinds that count as present (byte counts and completion markers only).
    QSet<Kind> cachedModelKinds() const;
    void deleteCachedModel(Kind kind);
    std::optional<bool> availabilityOverride(Kind kind) const;

    static LocalLanguageModelEngine defaultEngine();

Q_SIGNALS:
    // Before a published property changes, and when the present models may have changed.
    void objectWillChange();
    void stateChanged();
    void errorMessageChanged();
    void selectedCleanupModelKindChanged();

private:
    struct LoadTicket;
    struct PreparedPromptContext {
        Kind modelKind;
        CleanupPromptPrefillPlan plan;
        // the context's tokens once plan.contextPrefix is in
        int prefixTokenCount = 0;
        // the system prompt's rest evaluated after the prefix, with the markup up to the user text
        std::optional<QString> extension;
    };
    using Done = std::function<void()>;

    void setState(const CleanupModelState& state);
    void setErrorMessage(const std::optional<QString>& message);
    void log(DebugLogCategory category, const QString& message) const;
    QString modelPath(const CleanupModelDescriptor& descriptor) const;
    QString expectedDigest(const CleanupModelDescriptor& descriptor) const;

    void loadModelThen(Kind kind, std::shared_ptr<LoadTicket> ticket, Done done);
    void continueLoad(Kind kind, std::shared_ptr<LoadTicket> ticket, Done done);
    void afterVerification(Kind kind, std::shared_ptr<LoadTicket> ticket, Done done);
    void createModel(Kind kind, Done done);
    void dropActiveModel();
    void retire(std::shared_ptr<LocalLanguageModel> model);

    void prefillPromptContext(const QString& systemPromptPrefix, Kind kind, std::shared_ptr<LoadTicket> ticket);
    void extendPromptContext(const QString& systemPrompt, Kind kind, std::shared_ptr<LoadTicket> ticket);
    // `cancel`: a request ends the generation where it is (or skips it), as a failure.
    void probeThen(const QString& text, const QString& prompt, Kind kind, CleanupModelProbeThinkingMode thinkingMode,
        std::function<void(ProbeResult)> reply, std::optional<std::chrono::milliseconds> timeLimit = std::nullopt,
        std::stop_token cancel = {});
    QFuture<CleanResult> cleanWithLimit(const QString& text, const std::optional<QString>& prompt,
        std::optional<Kind> modelKind, std::optional<std::chrono::milliseconds> timeLimit, std::stop_token cancel = {});

    std::shared_ptr<UserDefaults> defaults_;
    QHash<Kind, bool> cleanupModelAvailabilityOverrides_;
    ProbeExecutionOverride probeExecutionOverride_;
    std::function<void()> backendShutdownOverride_;
    Environment environment_;

    CleanupModelState state_;
    std::optional<QString> errorMessage_;
    Kind selectedCleanupModelKind_;
    std::shared_ptr<LocalLanguageModel> activeLLM_;
    std::optional<Kind> activeLoadedModelKind_;
    // the verified digest of the loaded model's file (the key of its saved prompt states)
    QString activeModelDigest_;
    CleanupProbeExecutionGate probeExecutionGate_;
    std::shared_ptr<LoadTicket> promptPrefillTicket_;
    std::shared_ptr<LoadTicket> promptExtensionTicket_;
    std::optional<PreparedPromptContext> preparedPromptContext_;
    std::shared_ptr<LoadTicket> activeLoadTask_;
    std::vector<Done> loadWaiters_;
    std::shared_ptr<std::stop_source> runningGeneration_;
    QSet<QString> verificationsUnderWay_;
    int finishedPromptPrefills_ = 0;
    int restoredPromptPrefills_ = 0;
    int finishedPromptExtensions_ = 0;
    bool lastProbeUsedPreparedContext_ = false;
    QString lastProbePrefillUse_;
    bool backendShutDown_ = false;
    LocalModelDownloads* downloads_;

    // last: they drain and join first (the state writer after the engine that hands it states)
    SerialQueue stateQueue_ { QStringLiteral("VorntSaffel.cleanup-state") };
    SerialQueue loadQueue_ { QStringLiteral("VorntSaffel.cleanup-load") };
    SerialQueue engineQueue_ { QStringLiteral("VorntSaffel.cleanup-engine") };
};
