#pragma once
#include "Cleanup/LocalLanguageModel.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// A local language model in memory. It renders a chat-markup template, counts the context in
// characters, records every call and replies with scripted pieces (a job apart as a generation
// that leaves the context alone). A generation can be held
// until the test lets it go, or made endless (it then stops only on a stop request or at its
// token limit; every piece counts as one token).
class FakeLocalLanguageModel : public LocalLanguageModel {
public:
    explicit FakeLocalLanguageModel(LocalLanguageModelSettings settings = {});
    ~FakeLocalLanguageModel() override;

    // --- script (any thread) ---
    void setReplyPieces(QStringList pieces);
    // Replies for the next generations, one per generation, before the reply pieces apply again.
    void queueReplies(QList<QStringList> replies);
    void setEndless(bool endless) { endless_ = endless; }
    // Answers by prompt (the joined text) when no queued reply is left; it runs on the engine's
    // thread.
    using Responder = std::function<QStringList(const QString& prompt)>;
    void setResponder(Responder responder);
    // The segments of every generation, in order.
    std::vector<LocalLanguageModelPrompt> generatedSegments() const;
    // The next generations wait inside generate() until releaseGenerations(), as if reading a long
    // prompt: a stop request meanwhile ends them there, without a piece.
    void holdGenerations();
    void releaseGenerations();
    // Template that leaves the user message out (no user block).
    void setIgnoresUserMessage(bool ignores) { ignoresUserMessage_ = ignores; }

    // --- records ---
    struct Call {
        QString name;
        QString text;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls() const;
    // The text the context holds (what was prepared and generated from since the last reset).
    QString contextText() const;
    int generationsStarted() const { return generationsStarted_; }
    bool isGenerating() const { return generating_; }
    const LocalLanguageModelSettings& settings() const { return settings_; }
    float temperature() const { return temperature_; }
    static int liveInstances() { return liveInstances_; }

    // LocalLanguageModel
    void setTemperature(float temperature) override;
    void installChatTemplate(const QString& systemPrompt) override;
    void clearHistory() override;
    QString renderPrompt(const QString& userMessage, CleanupModelProbeThinkingMode thinkingMode) override;
    LocalLanguageModelPrompt renderPromptSegments(
        const QString& userMessage, CleanupModelProbeThinkingMode thinkingMode) override;
    void respond(const QString& userMessage, CleanupModelProbeThinkingMode thinkingMode, std::stop_token stop,
        int maxTokens = 0) override;
    QString output() const override;
    void resetReply() override;
    void setReply(const QString& reply) override;
    void resetContext() override;
    bool truncateContext(int tokens) override;
    bool prepareContext(const LocalLanguageModelPrompt& text, std::stop_token stop = {}) override;
    int generate(const LocalLanguageModelPrompt& text, CleanupModelProbeThinkingMode thinkingMode, std::stop_token stop,
        const PieceHandler& onPiece, int maxTokens = 0) override;
    // As generate(), leaving the context as it is (recorded as "generateApart").
    int generateApart(const LocalLanguageModelPrompt& text, CleanupModelProbeThinkingMode thinkingMode,
        std::stop_token stop, const PieceHandler& onPiece, int maxTokens = 0) override;
    // The token limit of the last generation (0: none).
    int lastTokenLimit() const { return lastTokenLimit_; }
    int contextTokenCount() const override;

private:
    void record(const QString& name, const QString& text);
    int produce(const QString& name, const LocalLanguageModelPrompt& text, std::stop_token stop,
        const PieceHandler& onPiece, int maxTokens, bool intoContext);

    LocalLanguageModelSettings settings_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
    std::atomic<bool> endless_ { false };
    std::atomic<bool> ignoresUserMessage_ { false };
    std::atomic<bool> generating_ { false };
    std::atomic<int> generationsStarted_ { 0 };
    std::atomic<int> lastTokenLimit_ { 0 };
    float temperature_ = 0;
    QStringList pieces_ { QStringLiteral("Cleaned"), QStringLiteral(" text.") };
    QList<QStringList> queuedReplies_;
    Responder responder_;
    std::vector<LocalLanguageModelPrompt> segments_;
    std::vector<Call> calls_;
    QString systemPrompt_;
    QString context_;
    QString reply_;
    static std::atomic<int> liveInstances_;
};

// Creates fake models (or fails), remembering what it was asked for.
class FakeLocalLanguageModelEngine {
public:
    LocalLanguageModelEngine engine();

    std::atomic<bool> failCreation { false };
    // The reason a failed creation gives (set before the manager loads).
    QString creationFailure = QStringLiteral("The fake engine was told to fail.");
    std::atomic<int> shutdowns { 0 };
    // The script applied to every model made from now on.
    QStringList replyPieces { QStringLiteral("Cleaned"), QStringLiteral(" text.") };
    // Replies queued on every model made from now on (see FakeLocalLanguageModel::queueReplies).
    QList<QStringList> queuedReplies;
    // Applied to every model made from now on (see FakeLocalLanguageModel::setResponder).
    FakeLocalLanguageModel::Responder responder;
    bool endless = false;

    std::shared_ptr<FakeLocalLanguageModel> lastModel() const;
    // The texts the last model was asked to generate from, in order.
    QStringList generatedPrompts() const;
    std::vector<LocalLanguageModelPrompt> generatedSegments() const;
    std::vector<QString> createdPaths() const;
    std::vector<LocalLanguageModelSettings> createdSettings() const;

private:
    mutable std::mutex mutex_;
    std::vector<QString> paths_;
    std::vector<LocalLanguageModelSettings> settings_;
    std::weak_ptr<FakeLocalLanguageModel> last_;
};
