#pragma once
#include "Cleanup/LocalLanguageModel.h"
#include "Cleanup/TokenCandidates.h"

#include <QString>

#include <atomic>
#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

struct llama_model;
struct llama_context;
struct llama_context_params;
struct llama_model_params;
struct llama_sampler;
struct llama_vocab;

// A GGUF model run by llama.cpp (from the language-model plugin, loaded with the first model): one model, one resident
// context, one sampler chain (repetition penalty, top-k, top-p, temperature, seeded draw). The resident context is as
// large as a dictation's cleanup needs (`residentContextSize`), so that its cache is not sized for the longest job the
// model could run; a job that needs more (a summary, a question, a page, or a cleanup that outgrows it) runs in a
// context of its own sized to it and freed afterwards. A stop request is seen by llama.cpp's abort callback inside
// every evaluation and before every sampled token, so cancellation and time limits stop a generation promptly.
class LlamaLanguageModel final : public LocalLanguageModel {
public:
    // Null when the language-model plugin is missing, the file cannot be loaded or no context can
    // be made. Initialises the backend on first use.
    static std::shared_ptr<LlamaLanguageModel> create(const QString& path, const LocalLanguageModelSettings& settings);
    // The engine the service uses: create(), with the reason when it fails, and backendShutdown().
    static LocalLanguageModelEngine engine();

    // Loads llama.cpp with the language-model plugin (LlamaRuntime), then ggml_backend_load_all()
    // and llama_backend_init(), once per process (again after a shutdown); the reason when the
    // plugin is missing or fails to load. The static members below that call llama.cpp need it
    // to have succeeded (or the plugin to be loadable).
    static std::expected<void, QString> ensureBackendInitialized();
    // Frees the backend; a second call does nothing.
    static void backendShutdown();

    ~LlamaLanguageModel() override;

    void setTemperature(float temperature) override;
    void installChatTemplate(const QString& systemPrompt) override;
    void clearHistory() override { }
    QString renderPrompt(const QString& userMessage, CleanupModelProbeThinkingMode thinkingMode) override;
    LocalLanguageModelPrompt renderPromptSegments(
        const QString& userMessage, CleanupModelProbeThinkingMode thinkingMode) override;
    void respond(const QString& userMessage, CleanupModelProbeThinkingMode thinkingMode, std::stop_token stop,
        int maxTokens = 0) override;
    QString output() const override { return reply_; }
    void resetReply() override { reply_.clear(); }
    void setReply(const QString& reply) override { reply_ = reply; }
    void resetContext() override;
    bool truncateContext(int tokens) override;
    bool prepareContext(const LocalLanguageModelPrompt& text, std::stop_token stop = {}) override;
    int generate(const LocalLanguageModelPrompt& text, CleanupModelProbeThinkingMode thinkingMode, std::stop_token stop,
        const PieceHandler& onPiece, int maxTokens = 0) override;
    int generateApart(const LocalLanguageModelPrompt& text, CleanupModelProbeThinkingMode thinkingMode,
        std::stop_token stop, const PieceHandler& onPiece, int maxTokens = 0) override;
    // (while a job runs in a context of its own, from the engine thread: that context's)
    int contextTokenCount() const override;
    QByteArray saveContextState() const override;
    bool loadContextState(const QByteArray& state) override;
    QString contextStateSignature() const override;

    // The resident context's size in tokens, and the most a job's own context may have.
    int contextSize() const;
    int maximumContextSize() const;
    // The size of the context a job runs in apart from the resident one, while it runs (0 when
    // none is held; any thread).
    int jobContextSize() const { return jobContextSize_.load(); }
    // The size of a job's own context for this many tokens held and evaluated, and this output
    // limit (0: up to `maximum`): room for all of it, in steps of 256, at most `maximum`.
    static int jobContextSizeFor(int tokens, int maxTokens, int maximum);
    // The CPU threads of one evaluation.
    static int threadCount();
    // llama.cpp's model settings (how the weights are held).
    static llama_model_params modelParameters();
    // llama.cpp's context settings for these settings (without the abort check): the resident
    // context's, or those of a job's own context of `size` tokens.
    static llama_context_params contextParameters(const LocalLanguageModelSettings& settings, int size = 0);
    // The sampler chain for these settings (repetition penalty, top-k, top-p, temperature,
    // seeded draw); the caller frees it.
    static llama_sampler* samplerChain(const LocalLanguageModelSettings& settings, const llama_vocab* vocab);
    // The text after the assistant turn's opening for a thinking mode.
    static QString thinkingSuffix(CleanupModelProbeThinkingMode thinkingMode);

private:
    LlamaLanguageModel() = default;
    void rebuildSampler();
    struct ContextRelease {
        void operator()(llama_context* context) const;
    };
    using OwnContext = std::unique_ptr<llama_context, ContextRelease>;

    // `atStart`: the text opens the context (it may get the model's start token)
    std::vector<int> tokenize(const LocalLanguageModelPrompt& text, bool atStart) const;
    bool evaluate(llama_context* context, std::vector<int>& tokens);
    // The threads of the next computation in `context`, and how they wait, from how busy the
    // CPUs are now (EngineThreads).
    static void followCpuLoad(llama_context* context);
    llama_context* makeContext(int size);
    // A job's own context of `size` tokens holding what the resident context holds; null when
    // it cannot be made or filled.
    OwnContext jobContextWithResidentState(int size);
    // Evaluates `tokens` in `context` and samples from it until the end (see generate()); a full
    // resident context moves the rest into `job` when `mayMove`.
    int run(llama_context* context, OwnContext& job, bool mayMove, std::vector<int>& tokens,
        CleanupModelProbeThinkingMode thinkingMode, const PieceHandler& onPiece, int maxTokens);
    // The next token from the logits of the last evaluation in `context`; none when it has none.
    std::optional<int> sample(llama_context* context);

    LocalLanguageModelSettings settings_;
    llama_model* model_ = nullptr;
    llama_context* context_ = nullptr;
    // (the chain after the penalty and top-k steps that `candidates_` takes)
    llama_sampler* sampler_ = nullptr;
    std::optional<TokenCandidates> candidates_;
    int vocabularySize_ = 0;
    const llama_vocab* vocab_ = nullptr;
    std::string chatTemplate_;
    QString systemPrompt_;
    QString reply_;
    std::stop_token stop_;
    std::atomic<int> jobContextSize_ { 0 };
    // the context of a job while it runs apart from the resident one (engine thread)
    llama_context* jobContext_ = nullptr;
};
