#pragma once
#include "Cleanup/CleanupModelProbeThinkingMode.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <stop_token>

// The settings a local model is created with.
struct LocalLanguageModelSettings {
    // the most tokens one job may hold, prompt and output together (the model's context window)
    std::int32_t contextSize = 4096;
    // the tokens the context kept between jobs holds (at most `contextSize`): a dictation's
    // cleanup prompt, window text, transcript and reply fit; a job that needs more goes on in a
    // context of its own
    std::int32_t residentContextSize = 2048;
    // the tokens the resident context evaluates in one step: its compute buffer holds the logits
    // of that many (512 over a 150k vocabulary are 311 MB); a job's own context takes 512
    std::int32_t residentBatchSize = 128;
    std::uint32_t seed = 0;
    std::int32_t topK = 40;
    float topP = 0.95f;
    float temperature = 0.8f;
    float repetitionPenalty = 1.2f;
    std::int32_t repetitionPenaltyLastN = 64;
    std::int32_t historyLimit = 8;
    // the system prompt installed with the file's chat template
    QString systemPrompt;
};

// A piece of prompt text. Only markup segments (the chat template's own text, or a raw prompt
// given to a completion) may turn control-token markers into control tokens; every other
// segment (system prompts, user text, window text) is tokenized as plain text, so that a marker
// typed or shown on screen stays text.
struct LocalLanguageModelPromptSegment {
    QString text;
    bool markup = false;

    bool operator==(const LocalLanguageModelPromptSegment&) const = default;
};
using LocalLanguageModelPrompt = QList<LocalLanguageModelPromptSegment>;

// The one loaded local language model and its context, as the local-model service uses it. All
// calls block and are made from one engine thread at a time (never the main thread); the object
// serializes nothing itself.
class LocalLanguageModel {
public:
    using PieceHandler = std::function<void(const QString& piece)>;

    virtual ~LocalLanguageModel() = default;

    virtual void setTemperature(float temperature) = 0;

    // Installs the file's chat template with this system prompt.
    virtual void installChatTemplate(const QString& systemPrompt) = 0;
    // The conversation history is only ever set to empty.
    virtual void clearHistory() = 0;
    // The full prompt text for the installed template, the (empty) history and a user message:
    // the template's leading text, the system block, the user block and the opening of the
    // assistant turn, followed by an empty reasoning block (`suppressed`), the reasoning start
    // marker (`enabled`) or nothing (`none`).
    virtual QString renderPrompt(const QString& userMessage, CleanupModelProbeThinkingMode thinkingMode) = 0;
    // The same prompt cut into markup and plain segments.
    virtual LocalLanguageModelPrompt renderPromptSegments(
        const QString& userMessage, CleanupModelProbeThinkingMode thinkingMode)
        = 0;

    // Resets the context, evaluates the rendered prompt for `userMessage`, generates and keeps
    // the visible reply as output(). Stops early when `stop` is requested, and after `maxTokens`
    // sampled tokens when that is above 0.
    virtual void respond(
        const QString& userMessage, CleanupModelProbeThinkingMode thinkingMode, std::stop_token stop, int maxTokens = 0)
        = 0;
    virtual QString output() const = 0;
    // Reply and reasoning texts to empty.
    virtual void resetReply() = 0;
    virtual void setReply(const QString& reply) = 0;

    // The context: no tokens held, every cached key and value removed.
    virtual void resetContext() = 0;
    // Keeps the first `tokens` tokens of the context and removes the rest. False when the engine
    // cannot cut there (the context is then to be reset).
    virtual bool truncateContext(int tokens) = 0;
    // Evaluates `text` after what the context holds. False when the text is empty, when the
    // context would then hold its size or more, when evaluation fails, or when `stop` was
    // requested meanwhile (the evaluation stops at the engine's next check).
    virtual bool prepareContext(const LocalLanguageModelPrompt& text, std::stop_token stop = {}) = 0;
    // Evaluates `text` after what the context holds, then samples until an end-of-generation
    // token, a full context, `maxTokens` sampled tokens (when above 0) or a stop request, handing
    // the visible text to `onPiece` piece by piece. Returns the number of tokens sampled. A
    // generation that outgrows the resident context goes on in a context of its own (up to the
    // model's context size) with what the resident one held; the resident context then holds
    // what it held before the call.
    virtual int generate(const LocalLanguageModelPrompt& text, CleanupModelProbeThinkingMode thinkingMode,
        std::stop_token stop, const PieceHandler& onPiece, int maxTokens = 0)
        = 0;
    // The same for a job of its own (a meeting summary, a question, a page): `text` alone, in a
    // context made for it, sized to its tokens and `maxTokens` (the model's context size when 0)
    // and freed before this returns. What the resident context holds (a prepared cleanup
    // prompt) stays.
    virtual int generateApart(const LocalLanguageModelPrompt& text, CleanupModelProbeThinkingMode thinkingMode,
        std::stop_token stop, const PieceHandler& onPiece, int maxTokens = 0)
        = 0;
    // Tokens the context holds.
    virtual int contextTokenCount() const = 0;

    // What the context holds (its cached keys and values), for loadContextState() on a model of
    // the same file and signature; empty when the engine cannot give it.
    virtual QByteArray saveContextState() const { return {}; }
    // Replaces what the context holds with a saved state. False when the engine refuses it; the
    // context is then empty.
    virtual bool loadContextState(const QByteArray&) { return false; }
    // What a saved state depends on besides the model file and the prompt: the engine's state
    // format and the context's settings. Empty: states of this model are not kept.
    virtual QString contextStateSignature() const { return {}; }
};

// Creates a model from a GGUF file (the reason when creation fails), and frees the engine's backend.
struct LocalLanguageModelEngine {
    std::function<std::expected<std::shared_ptr<LocalLanguageModel>, QString>(
        const QString& path, const LocalLanguageModelSettings& settings)>
        create;
    std::function<void()> shutdown;
};
