#pragma once
#include "Cleanup/LocalCleanupModelKind.h"
#include "QA/LLMMessage.h"
#include "QA/ProviderEvent.h"
#include "QA/QAEvent.h"
#include "QA/QAHistoryTurn.h"
#include "QA/WikiSearchHit.h"
#include "Support/EventStream.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AppSettings;
class DebugLogStore;
class TextCleanupManager;
class UsageStatsStore;

// The local question road: a question over the archive (or a lint of the generated pages)
// answered on the device. The generated pages are searched, then the meeting notes they cite
// (all notes when those give nothing), and the local model writes the answer from the best hits
// without tools. Owned by the application object, which hands in the services below; they must
// outlive the road. Main thread only.
class QuestionRoad : public QObject {
    Q_OBJECT

public:
    // What the road reads and records: the wiki model choice, the local-model service, the debug
    // log, the usage counts and the clock of the step identifiers.
    struct Services {
        const AppSettings* settings = nullptr;
        std::shared_ptr<TextCleanupManager> textCleanupManager;
        std::shared_ptr<DebugLogStore> debugLogStore;
        UsageStatsStore* usageStats = nullptr;
        std::function<QDateTime()> clock;
    };

    explicit QuestionRoad(Services services, QObject* parent = nullptr);
    ~QuestionRoad() override;

    using QuestionStream = EventStream<QAEvent>;
    // A question that begins with this marker asks for a lint of the generated pages alone; the
    // rest, trimmed, is the request.
    static inline const QString lintOnlyMarker = QStringLiteral("__2ND_BRAIN_LINT_ONLY__\n");
    // Answers a question over the archive on the device, whatever agent backend is chosen: the
    // generated pages are searched, then the meeting notes they cite (all notes when those give
    // nothing), and the local model writes the answer from the best hits without tools. The
    // routing steps come as tool calls with results, then the answer's text and usage estimates.
    // Counts one `qaQuestion` per call. The stream always finishes without an error value:
    // failures are `error` events (the search and model ones also a debug line "Agentic Q&A
    // error: …"). Cancelling or dropping the stream stops the run after the step in progress; a
    // run stopped before its prompts never starts the model. The searches run on a worker.
    std::shared_ptr<QuestionStream> askQuestion(const QString& question, const QList<QAHistoryTurn>& history);
    // The main window's hook for it (`onAskQuestion`): holds the road weakly; once it is gone a
    // call gives a stream that finishes at once without an event.
    using AskQuestion
        = std::function<std::shared_ptr<QuestionStream>(const QString& question, const QList<QAHistoryTurn>& history)>;
    AskQuestion askQuestionHandler();
    // Starts building the archive search's cache of the current archive folder on a background
    // thread of the lowest priority (after start-up), so that a question need not build it. A
    // question asked before it is done scans the notes directly.
    void buildArchiveSearchCache();
    // The local model that answers questions: the first of the wiki model, then the 4B, 2B and
    // 0.8B Qwen models that the catalog runs (MLX models are skipped) and that is on disk; none
    // when there is no such model.
    std::optional<LocalCleanupModelKind> localQAModelKind();
    // Replaces the on-disk check of localQAModelKind() (tests set it; empty otherwise: the
    // local-model service's verified-file check).
    std::function<bool(LocalCleanupModelKind)> localModelDownloadedCheck;
    // Replaces the local model's reply stream of a question (tests set it; empty otherwise: a
    // LocalLLMProvider on the local-model service and the chosen kind, called without tools).
    std::function<std::shared_ptr<EventStream<ProviderEvent>>(const QString& system, const QList<LLMMessage>& messages)>
        questionCompletionOverride;
    // The token estimate of a count of user-perceived characters: a quarter, rounded down, and at
    // least 1.
    static qint64 estimatedQuestionTokens(qsizetype characters);

    // ---- Prompts (QuestionRoadPrompts.cpp) -----------------------------------------------
    // The texts the local model answers questions over the archive with, and the answers given
    // when it writes nothing. Pure functions of their arguments. `archiveRoot` enters the system
    // prompts as its path without a trailing slash; `modelName` is the model's short display name.
    static QString wikiQASystemPrompt(const QString& archiveRoot, const QString& modelName);
    static QString wikiLintSystemPrompt(const QString& archiveRoot, const QString& modelName);
    static QString wikiLintUserPrompt(const QString& question, const QString& context);
    // The last four turns of `history`, the source note (`usedOriginalSources`: the context comes
    // from meeting notes), the context and the question.
    static QString wikiQAUserPrompt(
        const QString& question, const QList<QAHistoryTurn>& history, const QString& context, bool usedOriginalSources);
    // "- citation" per file, each file once with its first hit's lines; "- (none)" without hits.
    static QString sourceList(const QList<WikiSearchHit>& hits);
    // For "who is …" and "who's …" questions: the person named by the top hit's title; nothing
    // for other questions or without hits.
    static std::optional<QString> identityFallback(const QString& question, const QList<WikiSearchHit>& hits);
    // The best three matches with their snippets and the sources of all hits.
    static QString wikiQAFallbackAnswer(const QString& question, const QList<WikiSearchHit>& hits);

private:
    Services services_;
};
