#pragma once
#include "MainWindow/WikiGenerationFunctionRun.h"
#include "Support/GraphemeClusters.h"
#include "Wiki/GeneratedWikiClaimReviewDecision.h"
#include "Wiki/GeneratedWikiEntityReviewDecision.h"
#include "Wiki/GeneratedWikiProgress.h"
#include "Wiki/GeneratedWikiResult.h"
#include "Wiki/GeneratedWikiReviewDecision.h"
#include "Wiki/GeneratedWikiReviewDraft.h"
#include "Wiki/GeneratedWikiTopicReviewDecision.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>

// The state of one 2vo Vorez generation started from the main window, for one meeting note or a
// batch of archive sources: the status line, one record per model call with its prompts and
// streamed output, token counters and estimates, the progress fractions and terminal text the
// console and the minimized strip show, the end result or error, the review pause of the current
// source and, for a batch, the per-source bookkeeping and the one-ahead preload of the next source.
//
// A passive state machine: it owns no engine and calls no model; everything arrives through its
// operations, which the generation flows call on the main thread (every member is main-thread
// only). `handle` applies events whether or not the run has ended. The run is never re-entered:
// a finished or failed run stays so, and a new generation makes a new run.
//
// Reviews: `requestReview` (the engine's review handler) and `requestNextReview` answer futures
// made from promises the run keeps. Each promise is taken out of the run before it is resolved, so
// every request is answered exactly once; a cancelled, stale or replaced review, and any review
// still pending when the run is destroyed, is answered with discard-all.
//
// Preload: `prepareNextSource` reads the next source file on the app's background pool for its size
// estimate. The read holds the run only through a `QPointer`, checks its stop token before and
// after reading and writes fields on the main thread only, after checking that the run still
// preloads that file. `fail` and every new preload stop it.
class WikiGenerationRun : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QList<WikiGenerationFunctionRun> functions READ functions NOTIFY functionsChanged)
    Q_PROPERTY(std::optional<QUuid> selectedFunctionID READ selectedFunctionID NOTIFY selectedFunctionIDChanged)
    Q_PROPERTY(QStringList savedRelativePaths READ savedRelativePaths NOTIFY savedRelativePathsChanged)
    Q_PROPERTY(std::optional<GeneratedWikiResult> result READ result NOTIFY resultChanged)
    Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    Q_PROPERTY(int modelCallsCompleted READ modelCallsCompleted NOTIFY modelCallsCompletedChanged)
    Q_PROPERTY(qint64 estimatedInputTokens READ estimatedInputTokens NOTIFY estimatedInputTokensChanged)
    Q_PROPERTY(qint64 estimatedOutputTokens READ estimatedOutputTokens NOTIFY estimatedOutputTokensChanged)
    Q_PROPERTY(int totalSourceCount READ totalSourceCount NOTIFY totalSourceCountChanged)
    Q_PROPERTY(int completedSourceCount READ completedSourceCount NOTIFY completedSourceCountChanged)
    Q_PROPERTY(int currentSourceIndex READ currentSourceIndex NOTIFY currentSourceIndexChanged)
    Q_PROPERTY(QString currentSourceTitle READ currentSourceTitle NOTIFY currentSourceTitleChanged)
    Q_PROPERTY(std::optional<QString> nextSourceTitle READ nextSourceTitle NOTIFY nextSourceTitleChanged)
    Q_PROPERTY(std::optional<QString> nextSourceStatus READ nextSourceStatus NOTIFY nextSourceStatusChanged)
    Q_PROPERTY(
        std::optional<qint64> nextSourceInputTokens READ nextSourceInputTokens NOTIFY nextSourceInputTokensChanged)
    Q_PROPERTY(QString nextSourceTerminalText READ nextSourceTerminalText NOTIFY nextSourceTerminalTextChanged)
    Q_PROPERTY(std::optional<GeneratedWikiReviewDraft> nextSourceReviewDraft READ nextSourceReviewDraft NOTIFY
            nextSourceReviewDraftChanged)
    Q_PROPERTY(bool nextSourceFailed READ nextSourceFailed NOTIFY nextSourceFailedChanged)
    Q_PROPERTY(bool isWaitingForPreparedSource READ isWaitingForPreparedSource NOTIFY isWaitingForPreparedSourceChanged)
    Q_PROPERTY(QStringList failedSourceSummaries READ failedSourceSummaries NOTIFY failedSourceSummariesChanged)
    Q_PROPERTY(std::optional<GeneratedWikiReviewDraft> reviewDraft READ reviewDraft NOTIFY reviewDraftChanged)
    Q_PROPERTY(EntityDecisions reviewEntityDecisions READ reviewEntityDecisions NOTIFY reviewEntityDecisionsChanged)
    Q_PROPERTY(TopicDecisions reviewTopicDecisions READ reviewTopicDecisions NOTIFY reviewTopicDecisionsChanged)
    Q_PROPERTY(ClaimDecisions reviewClaimDecisions READ reviewClaimDecisions NOTIFY reviewClaimDecisionsChanged)

public:
    using EntityDecisions = QHash<QUuid, GeneratedWikiEntityReviewDecision>;
    using TopicDecisions = QHash<QUuid, GeneratedWikiTopicReviewDecision>;
    using ClaimDecisions = QHash<QUuid, GeneratedWikiClaimReviewDecision>;
    using Clock = std::function<QDateTime()>;

    // A run for one meeting note (the flow passes `modelCallTotal` 1).
    WikiGenerationRun(
        const QString& meetingURL, const QString& archiveRoot, int modelCallTotal, QObject* parent = nullptr);
    // A run for a batch of `sourceCount` sources of the archive.
    WikiGenerationRun(const QString& batchTitle, const QString& archiveRoot, int sourceCount, int modelCallTotal,
        QObject* parent = nullptr);
    // Answers a pending or parked review with discard-all and stops a running preload read.
    ~WikiGenerationRun() override;

    // The times of model calls (UTC); the system clock unless a test sets another.
    void setClock(Clock clock);

    // ---- Identity ---------------------------------------------------------------------------
    const QUuid& id() const { return id_; }
    // the meeting note; for a batch the archive root
    const QString& meetingURL() const { return meetingURL_; }
    const QString& archiveRoot() const { return archiveRoot_; }
    const QString& meetingTitle() const { return meetingTitle_; }
    int modelCallTotal() const { return modelCallTotal_; }
    bool isBatch() const { return isBatch_; }

    // ---- Published --------------------------------------------------------------------------
    const QString& status() const { return status_; }
    const QList<WikiGenerationFunctionRun>& functions() const { return functions_; }
    const std::optional<QUuid>& selectedFunctionID() const { return selectedFunctionID_; }
    const QStringList& savedRelativePaths() const { return savedRelativePaths_; }
    const std::optional<GeneratedWikiResult>& result() const { return result_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    bool isRunning() const { return isRunning_; }
    int modelCallsCompleted() const { return modelCallsCompleted_; }
    qint64 estimatedInputTokens() const { return estimatedInputTokens_; }
    qint64 estimatedOutputTokens() const { return estimatedOutputTokens_; }
    int totalSourceCount() const { return totalSourceCount_; }
    int completedSourceCount() const { return completedSourceCount_; }
    int currentSourceIndex() const { return currentSourceIndex_; }
    const QString& currentSourceTitle() const { return currentSourceTitle_; }
    const std::optional<QString>& nextSourceTitle() const { return nextSourceTitle_; }
    const std::optional<QString>& nextSourceStatus() const { return nextSourceStatus_; }
    const std::optional<qint64>& nextSourceInputTokens() const { return nextSourceInputTokens_; }
    const QString& nextSourceTerminalText() const { return nextSourceTerminalText_; }
    const std::optional<GeneratedWikiReviewDraft>& nextSourceReviewDraft() const { return nextSourceReviewDraft_; }
    bool nextSourceFailed() const { return nextSourceFailed_; }
    bool isWaitingForPreparedSource() const { return isWaitingForPreparedSource_; }
    const QStringList& failedSourceSummaries() const { return failedSourceSummaries_; }
    const std::optional<GeneratedWikiReviewDraft>& reviewDraft() const { return reviewDraft_; }
    const EntityDecisions& reviewEntityDecisions() const { return reviewEntityDecisions_; }
    const TopicDecisions& reviewTopicDecisions() const { return reviewTopicDecisions_; }
    const ClaimDecisions& reviewClaimDecisions() const { return reviewClaimDecisions_; }

    // ---- Derived, computed on every read -----------------------------------------------------
    double progressFraction() const;
    double currentSourceProgressFraction() const;
    double currentCallProgressFraction() const;
    // the selected call, else the last one
    std::optional<WikiGenerationFunctionRun> selectedFunction() const;
    qint64 activeOutputTokenEstimate() const;
    QString terminalText() const;

    // ---- Events and the end ------------------------------------------------------------------
    // Applies one engine event of the current source (also after the run has ended).
    void handle(const GeneratedWikiProgress& progress);
    void finish(const GeneratedWikiResult& result);
    // "Cancelled" when the user stopped the run, the error's text otherwise.
    void fail(const QString& message);

    // ---- Review of the current source --------------------------------------------------------
    // The engine's review handler: shows the draft with default decisions; the future finishes
    // with the decision `completeReview` or `cancelReviewIfNeeded` gives.
    QFuture<GeneratedWikiReviewDecision> requestReview(const GeneratedWikiReviewDraft& draft);
    // Shows a draft with default decisions and keeps the promise that answers it (a review still
    // pending is answered with discard-all).
    void installReviewDraft(
        const GeneratedWikiReviewDraft& draft, QPromise<GeneratedWikiReviewDecision>&& continuation);
    void setEntityDecision(
        const GeneratedWikiReviewEntityDraft& entity, bool keep, const std::optional<QString>& canonicalName);
    void setEntityProposedName(const GeneratedWikiReviewEntityDraft& entity, const QString& proposedName);
    // A changed type clears the merge target; the type already in force keeps it (or restores the
    // draft's default one).
    void setEntityType(const GeneratedWikiReviewEntityDraft& entity, const QString& type);
    void setTopicDecision(
        const GeneratedWikiReviewTopicDraft& topic, bool keep, const std::optional<QString>& canonicalTopic);
    void setTopicTitle(const GeneratedWikiReviewTopicDraft& topic, const QString& title);
    void setClaimDecision(
        const GeneratedWikiReviewClaimDraft& claim, bool keep, const std::optional<QString>& canonicalClaim);
    void setClaimText(const GeneratedWikiReviewClaimDraft& claim, const QString& text);
    // Drops every edit: the draft's default decisions again.
    void keepAllReviewItems();
    // Answers the pending review with the decisions as edited; nothing without a pending review.
    void completeReview();
    // Answers a pending review with discard-all, then releases a parked next-source review the
    // same way and clears the preload. The status is the caller's (`fail`).
    void cancelReviewIfNeeded();

    // ---- Batch sources and the next-source preload -------------------------------------------
    // `index` counts from 1.
    void beginSource(const QString& url, int index, int total);
    void sourceFinished();
    void sourceFailed(const QString& url, const QString& errorDescription);
    void waitForPreparedSourceReview(bool waiting);
    // The status and the current source's title as a flow sets them itself (no terminal line).
    void setStatus(const QString& status);
    void setCurrentSourceTitle(const QString& title);
    // Starts preloading `url` (replacing any preload), or clears the preload with none.
    void prepareNextSource(const std::optional<QString>& url);
    // Events, review and failure of the background generation of `url`; for any other source the
    // events and failure change nothing and the review is answered with discard-all at once.
    void handleNextProgress(const GeneratedWikiProgress& progress, const QString& url);
    QFuture<GeneratedWikiReviewDecision> requestNextReview(const GeneratedWikiReviewDraft& draft, const QString& url);
    void failNextSource(const QString& url, const QString& errorDescription);
    // Makes the parked review of `url` the current review of source `index`; false (changing
    // nothing) unless `url` is preloaded and its review is parked.
    bool promoteNextReviewToCurrent(const QString& url, int index, int total);

    // ---- Rules shared with the console --------------------------------------------------------
    // The prompt size a model status line announces ("~12,345 input tokens"): the digits of the
    // first match; none without one or when the number does not fit 64 bits.
    static std::optional<qint64> inputTokenCount(const QString& modelStatus);
    // Keep every topic under its own title; an index candidate connects to the suggested topic,
    // else its first match, else its own title; other topics connect to nothing.
    static TopicDecisions defaultTopicDecisions(const GeneratedWikiReviewDraft& draft);

Q_SIGNALS:
    void statusChanged();
    void functionsChanged();
    void selectedFunctionIDChanged();
    void savedRelativePathsChanged();
    void resultChanged();
    void errorMessageChanged();
    void isRunningChanged();
    void modelCallsCompletedChanged();
    void estimatedInputTokensChanged();
    void estimatedOutputTokensChanged();
    void totalSourceCountChanged();
    void completedSourceCountChanged();
    void currentSourceIndexChanged();
    void currentSourceTitleChanged();
    void nextSourceTitleChanged();
    void nextSourceStatusChanged();
    void nextSourceInputTokensChanged();
    void nextSourceTerminalTextChanged();
    void nextSourceReviewDraftChanged();
    void nextSourceFailedChanged();
    void isWaitingForPreparedSourceChanged();
    void failedSourceSummariesChanged();
    void reviewDraftChanged();
    void reviewEntityDecisionsChanged();
    void reviewTopicDecisionsChanged();
    void reviewClaimDecisionsChanged();

private:
    using Promise = QPromise<GeneratedWikiReviewDecision>;

    WikiGenerationRun(const QString& meetingURL, const QString& archiveRoot, const QString& title, int modelCallTotal,
        bool isBatch, QObject* parent);

    // Stores `value` and announces it when it differs.
    template <class T, class Signal> void publish(T& field, const std::type_identity_t<T>& value, Signal changed)
    {
        if (field == value) {
            return;
        }
        field = value;
        Q_EMIT(this->*changed)();
    }
    QDateTime now() const { return clock_(); }
    // The prompt-size estimate of a text of that many characters: max(1, ⌊characters ÷ 4⌋).
    static qint64 promptTokenEstimate(qint64 characters) { return std::max<qint64>(1, characters / 4); }
    static qint64 promptTokenEstimate(const QString& system, const QString& user)
    {
        return promptTokenEstimate(GraphemeClusters::count(system) + GraphemeClusters::count(user));
    }
    QString relativeSavedPath(const QString& url) const;
    void applyOutputToken(const QString& text);
    void applyFunctionFinished(const GeneratedWikiProgress::FunctionFinished& finished);
    void applyModelStatus(const QString& text);

    static EntityDecisions defaultEntityDecisions(const GeneratedWikiReviewDraft& draft);
    static ClaimDecisions defaultClaimDecisions(const GeneratedWikiReviewDraft& draft);
    void installDefaultDecisions(const GeneratedWikiReviewDraft& draft);
    void clearReview();
    // Resolves a promise taken out of the run.
    static void answer(std::unique_ptr<Promise> promise, const GeneratedWikiReviewDecision& decision);

    void appendNextTerminal(const QString& text, qsizetype limit);
    void clearNextSourceFields();
    void releaseParkedNextReview();
    void stopPreloadRead();
    void startPreloadRead(const QString& url, std::stop_token stop);
    void applyPreloadEstimate(const QString& url, qint64 estimate);

    // identity
    QUuid id_;
    QString meetingURL_;
    QString archiveRoot_;
    QString meetingTitle_;
    int modelCallTotal_ = 0;
    bool isBatch_ = false;

    // published
    QString status_ = QStringLiteral("Adding to 2vo Vorez...");
    QList<WikiGenerationFunctionRun> functions_;
    std::optional<QUuid> selectedFunctionID_;
    QStringList savedRelativePaths_;
    std::optional<GeneratedWikiResult> result_;
    std::optional<QString> errorMessage_;
    bool isRunning_ = true;
    int modelCallsCompleted_ = 0;
    qint64 estimatedInputTokens_ = 0;
    qint64 estimatedOutputTokens_ = 0;
    int totalSourceCount_ = 1;
    int completedSourceCount_ = 0;
    int currentSourceIndex_ = 0;
    QString currentSourceTitle_;
    std::optional<QString> nextSourceTitle_;
    std::optional<QString> nextSourceStatus_;
    std::optional<qint64> nextSourceInputTokens_;
    QString nextSourceTerminalText_;
    std::optional<GeneratedWikiReviewDraft> nextSourceReviewDraft_;
    bool nextSourceFailed_ = false;
    bool isWaitingForPreparedSource_ = false;
    QStringList failedSourceSummaries_;
    std::optional<GeneratedWikiReviewDraft> reviewDraft_;
    EntityDecisions reviewEntityDecisions_;
    TopicDecisions reviewTopicDecisions_;
    ClaimDecisions reviewClaimDecisions_;

    // working fields
    qint64 completedInputTokens_ = 0;
    qint64 completedOutputTokens_ = 0;
    qint64 currentInputTokenEstimate_ = 0;
    std::unique_ptr<Promise> reviewContinuation_;
    std::optional<std::stop_source> nextSourcePreloadTask_;
    std::optional<QString> nextSourcePreloadURL_;
    std::unique_ptr<Promise> nextSourceReviewContinuation_;
    // the characters of the last call's output, counted as tokens stream in
    GraphemeClusters::RunningCount lastOutputCount_;
    Clock clock_;
};
