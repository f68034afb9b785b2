#pragma once
#include "Cleanup/CleanupBackendError.h"
#include "Cleanup/LocalCleanupModelKind.h"
#include "Cleanup/LocalLanguageModel.h"

#include <QFuture>
#include <QJsonObject>
#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <variant>

class TextCleanupManager;

// The one way to ask the local model for a single JSON object or one plain completion: a ChatML
// prompt of a system and a user message with thinking suppressed, the reasoning spans removed
// from the answer, the first balanced JSON object parsed. The plain JSON call makes at most two
// model calls (the second with a reminder appended), the traced one at most four (primary,
// repair, retry, repair). Main thread; the static functions are pure.
//
// A stop request on the caller's token acts as the cancellation of the calling task: the current
// answer ends at the next piece and the text received before it is used as the whole answer.
class LocalStructuredLLM {
public:
    // The model gave no usable JSON object.
    class LLMError {
    public:
        static LLMError notJSON(QString output) { return LLMError(std::move(output)); }
        // The raw output that held no object.
        const QString& output() const { return output_; }
        // "Local model did not return valid JSON. Output began: " + the output's first 160 characters.
        QString errorDescription() const;
        bool operator==(const LLMError&) const = default;

    private:
        explicit LLMError(QString output)
            : output_(std::move(output))
        {
        }
        QString output_;
    };

    // A failure of a JSON call: the service's error, or no object.
    using Failure = std::variant<CleanupBackendError, LLMError>;
    static QString errorDescription(const Failure& failure);

    struct CompletionTrace {
        // the answer without reasoning spans, trimmed
        QString output;
        // estimated tokens of the rendered prompt(s) and of the output
        int inputTokens = 0;
        int outputTokens = 0;
        bool operator==(const CompletionTrace&) const = default;
    };
    struct ObjectWithTrace {
        QJsonObject object;
        CompletionTrace trace;
    };

    using TokenHandler = std::function<void(const QString& piece)>;
    using StatusHandler = std::function<void(const QString& status)>;
    using TraceResult = std::expected<CompletionTrace, CleanupBackendError>;
    using TextResult = std::expected<QString, CleanupBackendError>;
    using ObjectResult = std::expected<QJsonObject, Failure>;
    using ObjectWithTraceResult = std::expected<ObjectWithTrace, Failure>;

    LocalStructuredLLM(std::shared_ptr<TextCleanupManager> cleanupManager, LocalCleanupModelKind modelKind);

    QFuture<TraceResult> completeWithTrace(const QString& system, const QString& user, const QString& phase,
        TokenHandler onToken = {}, StatusHandler onStatus = {}, std::stop_token stop = {});
    QFuture<TextResult> complete(const QString& system, const QString& user, std::stop_token stop = {});
    QFuture<ObjectResult> completeJSONObject(const QString& system, const QString& user, std::stop_token stop = {});
    QFuture<ObjectWithTraceResult> completeJSONObjectWithTrace(const QString& system, const QString& user,
        TokenHandler onToken = {}, StatusHandler onStatus = {}, std::stop_token stop = {});

    static QString buildPrompt(const QString& system, const QString& user);
    // The same prompt in segments: the role headers and end markers as markup, the system and
    // user texts as plain segments (every call is sent in this form).
    static LocalLanguageModelPrompt buildPromptSegments(const QString& system, const QString& user);
    static QString stripThinking(const QString& text);
    static std::optional<QJsonObject> extractJSONObject(const QString& text);
    // One token per four characters, rounded up, at least 1.
    static int estimatedTokenCount(const QString& text);
    // The same rule on a number of characters already counted.
    static qint64 estimatedTokenCountOfCharacters(qint64 characters);

    // Appended to the user text of the retry.
    static const QString& retryReminder();

    const std::shared_ptr<TextCleanupManager>& cleanupManager() const { return cleanupManager_; }
    LocalCleanupModelKind modelKind() const { return modelKind_; }

private:
    std::shared_ptr<TextCleanupManager> cleanupManager_;
    LocalCleanupModelKind modelKind_;
};
