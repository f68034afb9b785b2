#pragma once
#include "MainWindow/BrainBuildStatus.h"
#include "QA/QAUsage.h"
#include "Wiki/GeneratedWikiEngine.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class MeetingWindowState;
class WikiGenerationRun;
class WikiBatchGeneration;

// The handle of a running 2vo Vorez generation: the future that finishes once the generation's
// last step has run, and the stop source whose token the engine and the flow's own checks take.
// Cancelling only asks the work to stop; it ends at its next check.
struct WikiGenerationTask {
    QFuture<void> future;
    std::stop_source stop;
    void cancel() { stop.request_stop(); }
};

// The main window's generation flows, widget-free: one meeting note added to the 2vo Vorez, a
// batch of up to `limit` unprocessed notes (one source prepared in the background while the user
// reviews the current one, then the post-batch lint), stopping a run, and the recount behind the
// home tab's build row. The root view shows what it holds (the run, the minimised flag) and hands
// it the window's requests.
//
// A flow's "task" is a chain of continuations on the main thread: each step runs when the future
// it waits for has finished (`FutureCallback`), a prepared source is polled every 75 ms with a
// timer. `isGeneratingMeetingWiki` of the window state is the one guard against two generations.
// An ending task clears that flag and `wikiGenerationTask` only while its own run is still the
// one shown, so a stopped task that ends after a newer one started leaves the newer one alone.
// Cancelling a batch stops its prepared source too: a stopped prepared source writes nothing.
//
// Main thread. The batch lists its sources and the recount counts the archive on the global
// pool, each posting its answer back; of two recounts the one that finishes last wins.
class WikiGenerationFlows : public QObject {
    Q_OBJECT

public:
    // A source the batch generates ahead, in the background, up to its review.
    struct PreparedSourceTask {
        std::stop_source stop;
        // the batch's stop reaches the prepared source too
        std::optional<std::stop_callback<std::function<void()>>> followsBatch;
        QFuture<GeneratedWikiEngine::RunResult> result;
    };
    struct PreparedSource {
        int index = 0;
        QString url;
        std::shared_ptr<PreparedSourceTask> task;
    };
    // Why the post-batch lint ended without usage.
    struct LintFailure {
        bool cancelled = false;
        QString description;
    };
    using LintOutcome = std::expected<QAUsage, LintFailure>;
    // Counts the meeting sources and generated pages of an archive root (the recount's work, off
    // the main thread). Tests replace it.
    using BrainBuildCounter = std::function<BrainBuildStatus(const QString& archiveRoot)>;
    // Lists a batch's sources (the archive scan a batch starts with, off the main thread). Tests
    // replace it.
    using PendingSourceLister = std::function<QStringList(const QString& archiveRoot, int limit)>;

    static constexpr int preparedSourcePollMs = 75;
    static inline const QString notWiredUpMessage = QStringLiteral("2vo Vorez generation is not wired up.");
    static inline const QString lintCallName = QStringLiteral("Lint generated pages");
    static inline const QString lintCallSystem
        = QStringLiteral("Generated-pages-only lint pass after a 2vo Vorez batch.");

    explicit WikiGenerationFlows(MeetingWindowState& state, QObject* parent = nullptr);
    ~WikiGenerationFlows() override;

    // ---- What the root view shows ------------------------------------------------------------
    const std::shared_ptr<WikiGenerationRun>& wikiGenerationRun() const { return wikiGenerationRun_; }
    void setWikiGenerationRun(std::shared_ptr<WikiGenerationRun> run);
    bool isWikiGenerationMinimized() const { return isWikiGenerationMinimized_; }
    void setWikiGenerationMinimized(bool minimized);
    const std::optional<WikiGenerationTask>& wikiGenerationTask() const { return wikiGenerationTask_; }
    // None until the first recount has finished.
    const std::optional<BrainBuildStatus>& brainBuildStatus() const { return brainBuildStatus_; }

    // ---- Flows -------------------------------------------------------------------------------
    // One note: dropped while a generation runs; without the state's generation closure a failed
    // run shows and nothing is marked as generating.
    void runMeetingWikiGeneration(const QString& fileURL);
    // The next `limit` unprocessed notes of the archive; opens the 2vo Vorez tab first. The
    // archive is listed on the app's background pool: the batch's run shows once the list is back, and a
    // request meanwhile is dropped as during any generation.
    void runWikiBatchGeneration(int limit);
    PendingSourceLister pendingSourceLister;
    // Answers a pending review with discard-all, stops the task, fails the run with "Cancelled",
    // clears the generating flag and the task and un-minimises; the run stays shown.
    void cancelWikiGeneration(const std::shared_ptr<WikiGenerationRun>& run);
    // The lint pass after a batch, through the state's question closure, reported into the run as
    // the call "Lint generated pages". Its usage, or why it ended without: stopped (`stop`, checked
    // before each event and at the end) or the stream's error.
    QFuture<LintOutcome> runSecondBrainLintForBatch(
        const std::shared_ptr<WikiGenerationRun>& run, std::stop_token stop);
    // Starts a recount of the archive on the app's background pool and returns at once.
    void refreshBrainBuildStatus();
    BrainBuildCounter brainBuildCounter;

    // ---- Rules -------------------------------------------------------------------------------
    // The batch lint's question: the lint-only marker line, then the request (227 characters).
    static QString batchLintPrompt();
    // The generated pages in and below `folder`: ".md" files in any case, names not starting
    // with "_", regular files only (no symbolic link); hidden entries skipped, hidden folders not
    // entered. 0 for a folder that cannot be read.
    static int generatedBrainPageCount(const QString& folder);
    // `built` with the page count of the archive's "wikis" folder when above 0, else `notBuilt`
    // with the number of meeting sources.
    static BrainBuildStatus countBrainBuildStatus(const QString& archiveRoot);
    // The archive's notes without a generated overview page, in path order: the first `limit` of
    // the pending paths, as files below `archiveRoot`, dropping any that no longer exist.
    static QStringList pendingSecondBrainSourceURLs(const QString& archiveRoot, int limit);
    // The commit message of a finished batch of `total` sources.
    static QString batchGitMessage(const WikiGenerationRun& run, int total);
    // What a finished generation future gave; an exception or a future cancelled without a result
    // as an error (the latter a cancellation).
    static GeneratedWikiEngine::RunResult settledResult(QFuture<GeneratedWikiEngine::RunResult> future);

Q_SIGNALS:
    void wikiGenerationRunChanged();
    void isWikiGenerationMinimizedChanged();
    void brainBuildStatusChanged();

private:
    friend class WikiBatchGeneration;

    // Whether a request is to be dropped: a generation runs, or a batch's sources are being listed.
    bool isBusy() const;
    // The batch once its sources are listed: the run shown, and the task unless nothing is pending.
    void startBatch(const QString& archiveRoot, const QStringList& sources);
    // A new task handle, stored as `wikiGenerationTask`, and the promise that ends its future.
    std::shared_ptr<QPromise<void>> startTask(std::stop_token& stop);
    // The last step of a task: the flag and the handle are cleared while `run` is still shown.
    void endTask(const std::shared_ptr<WikiGenerationRun>& run, const std::shared_ptr<QPromise<void>>& promise);

    MeetingWindowState* state_;
    std::shared_ptr<WikiGenerationRun> wikiGenerationRun_;
    bool isWikiGenerationMinimized_ = false;
    std::optional<WikiGenerationTask> wikiGenerationTask_;
    std::optional<BrainBuildStatus> brainBuildStatus_;
    bool listingBatchSources_ = false;
    // the post-batch lint's question stream, kept until the next lint
    std::shared_ptr<void> batchLintStream_;
};
