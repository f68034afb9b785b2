#pragma once
#include "Cleanup/LocalLanguageModel.h"

#include <QString>

#include <memory>
#include <stop_token>
#include <vector>

struct llama_model;
struct llama_context;
struct llama_context_params;
struct llama_sampler;
struct llama_vocab;

// A GGUF model run by llama.cpp: one model, one context, one sampler chain (repetition penalty,
// top-k, top-p, temperature, seeded draw). A stop request is seen by llama.cpp's abort callback
// inside every evaluation and before every sampled token, so cancellation and time limits stop
// a generation promptly.
class LlamaLanguageModel final : public LocalLanguageModel {
public:
    // Null when the file cannot be loaded or no context can be made. Initialises the backend
    // on first use.
    static std::shared_ptr<LlamaLanguageModel> create(const QString& path, const LocalLanguageModelSettings& settings);
    // The engine the service uses: create() and backendShutdown().
    static LocalLanguageModelEngine engine();

    // ggml_backend_load_all() and llama_backend_init(), once per process (again after a shutdown).
    static void ensureBackendInitialized();
    // Frees the backend; a second call does nothing.
    static void backendShutdown();

    ~LlamaLanguageModel() override;

    void setTemperature(float temperature) override;
    void installChatTemplate(const QString& systemPrompt) override;
    void clearHistory() override {}
    QString renderPrompt(const QString& userMessage, CleanupModelProbeThinkingMode thinkingMode) override;
    LocalLanguageModelPrompt renderPromptSegments(const QString& userMessage, CleanupModelProbeThinkingMode thinkingMode) override;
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
    int contextTokenCount() const override;
    QByteArray saveContextState() const override;
    bool loadContextState(const QByteArray& state) override;
    QString contextStateSignature() const override;

    int contextSize() const;
    // The CPU threads of one evaluation.
    static int threadCount();
    // llama.cpp's context settings for these settings (without the abort check).
    static llama_context_params contextParameters(const LocalLanguageModelSettings& settings);
    // The sampler chain for these settings (repetition penalty, top-k, top-p, temperature,
    // seeded draw); the caller frees it.
    static llama_sampler* samplerChain(const LocalLanguageModelSettings& settings, const llama_vocab* vocab);
    // The text after the assistant turn's opening for a thinking mode.
    static QString thinkingSuffix(CleanupModelProbeThinkingMode thinkingMode);

private:
    LlamaLanguageModel() = default;
    void rebuildSampler();
    std::vector<int> tokenize(const LocalLanguageModelPrompt& text) const;
    bool evaluate(std::vector<int>& tokens);

    LocalLanguageModelSettings settings_;
    llama_model* model_ = nullptr;
    llama_context* context_ = nullptr;
    llama_sampler* sampler_ = nullptr;
    const llama_vocab* vocab_ = nullptr;
    std::string chatTemplate_;
    QString systemPrompt_;
    QString reply_;
    std::stop_token stop_;
};
