#pragma once
#include "Cleanup/CleanupBackend.h"
#include "Cleanup/LocalCleanupModelKind.h"
#include "Cleanup/TextCleanerResult.h"
#include "Cleanup/TextCleaningManaging.h"
#include "Debug/DebugLogger.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class CorrectionStore;

// Turns the raw transcript of one dictation into the text that is pasted: the transcript in
// input tags goes with the system prompt to the model, reasoning markup is removed from the
// answer and the rest trimmed. It never fails towards its caller: when the model is unavailable
// or its answer is unusable (including an answer that held nothing but reasoning), the raw
// transcript comes back with `usedFallback` set. Main thread.
class TextCleaner : public QObject {
    Q_OBJECT

public:
    TextCleaner(std::shared_ptr<CleanupBackend> localBackend, std::shared_ptr<CorrectionStore> correctionStore,
        QObject* parent = nullptr);
    // Over the local-model service, through a LocalLLMCleanupBackend.
    TextCleaner(std::shared_ptr<TextCleaningManaging> cleanupManager, std::shared_ptr<CorrectionStore> correctionStore,
        QObject* parent = nullptr);

    // An absent prompt means the default cleanup prompt; an empty one is sent as it is. An absent
    // kind means the service's selected model. The future always gets a result.
    QFuture<TextCleanerResult> cleanWithPerformance(
        const QString& text, const std::optional<QString>& prompt, std::optional<LocalCleanupModelKind> modelKind);

    // Where a per-model adjustment of the prompt would go; today the prompt for every model.
    static QString effectivePrompt(const QString& basePrompt, std::optional<LocalCleanupModelKind> modelKind);
    // "<USER-INPUT>\n" + the transcript + "\n</USER-INPUT>", with section tags and chat markers
    // inside the transcript neutralized (CleanupPromptMarkup).
    static QString formatCleanupInput(const QString& userInput);
    // Removes every closed reasoning block, drops everything from an unclosed reasoning tag that
    // opens the text, and trims.
    static QString sanitizeCleanupOutput(const QString& output);

    const std::shared_ptr<CleanupBackend>& localBackend() const { return localBackend_; }
    const std::shared_ptr<CorrectionStore>& correctionStore() const { return correctionStore_; }

    DebugLogger debugLogger;
    // Prompts, transcripts and model output: the debug log's sensitive channel.
    DebugLogger sensitiveDebugLogger;

private:
    void log(const QString& message) const;
    void logCleanupTranscript(const QString& prompt, const QString& input, const QString& rawOutput,
        const QString& sanitizedOutput, const QString& finalOutput) const;

    std::shared_ptr<CleanupBackend> localBackend_;
    std::shared_ptr<CorrectionStore> correctionStore_;
};
