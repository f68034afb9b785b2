// The batch flow: the next unprocessed notes of the archive, one after another, each with its
// review; source i + 1 generates in the background while the user reviews source i; then the
// lint pass over the generated pages and one combined result.
#include "MainWindow/WikiGenerationFlows.h"

#include "App/MainWindow/MeetingWindowState.h"
#include "MainWindow/WikiGenerationRun.h"
#include "Support/BackgroundWork.h"
#include "Support/FutureCallback.h"
#include "Support/MainThread.h"
#include "Wiki/GeneratedWikiPaths.h"

#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>

// The batch task: its steps are continuations on the main thread, each holding the task. Its
// local state is the prepared slot (at most one source, always later than the current one), the
// batch's overview, the touched pages and the token sums.
class WikiBatchGeneration : public std::enable_shared_from_this<WikiBatchGeneration> {
public:
    using RunResult = GeneratedWikiEngine::RunResult;

    // The generation closure is taken over at the start, so the sources of this batch do not go
    // back to the window state for it.
    WikiBatchGeneration(WikiGenerationFlows& flows, std::shared_ptr<WikiGenerationRun> run, QStringList sources,
        std::stop_token stop, std::shared_ptr<QPromise<void>> promise)
        : flows_(&flows)
        , generate_(flows.state_->onGenerateMeetingWiki)
        , run_(std::move(run))
        , sources_(std::move(sources))
        , stop_(std::move(stop))
        , promise_(std::move(promise))
    {
    }

    // The loop of the batch: both source outcomes call it again with i + 1 until the list is used
    // up. With three sources, 0 runs in the foreground, 1 is prepared during the review of 0, and
    // 2 during the review of 1. If source 0 fails before asking for its review, nothing was
    // prepared and source 1 runs in the foreground too.
    void runSource(int i)
    {
        // With the flows object gone there is nothing left to update, so the chain just ends here.
        if (flows_.isNull()) {
            return;
        }
        if (stop_.stop_requested()) {
            return endCancelled();
        }
        if (i >= total()) {
            return afterLastSource();
        }
        const QString& url = sources_.at(i);
        if (prepared_ && prepared_->index == i && prepared_->url == url) {
            // A copy, because promoting the draft empties the slot while the wait still needs this
            // source's url and task.
            const WikiGenerationFlows::PreparedSource prepared = *prepared_;
            run_->beginSource(url, i + 1, total());
            run_->setStatus(QStringLiteral("Finishing background-prepared source"));
            // Switched off again when the wait is cancelled or the source's result arrives.
            run_->waitForPreparedSourceReview(true);
            return waitForPrepared(i, prepared);
        }
        runInForeground(i);
    }

private:
    int total() const { return int(sources_.size()); }

    // Generates source i with its progress and review going straight to the shown run, for a
    // source that was not prepared ahead.
    void runInForeground(int i)
    {
        const QString url = sources_.at(i);
        run_->beginSource(url, i + 1, total());
        // The callbacks and the continuation share ownership of the batch, which no member of the
        // flows object holds.
        auto self = shared_from_this();
        auto run = run_;
        auto generation = generate_(
            url, [run](const GeneratedWikiProgress& progress) { run->handle(progress); },
            [self, run, i](const GeneratedWikiReviewDraft& draft) {
                // the next source starts exactly when this one asks for its review
                self->startPreparingSource(i + 1);
                return run->requestReview(draft);
            },
            stop_);
        // A failed source still arrives here as a normal value, because `settledResult` turns
        // exceptions and cancelled futures into errors.
        FutureCallback::whenFinished(generation, flows_.data(), [self, i](QFuture<RunResult> finished) {
            const RunResult result = WikiGenerationFlows::settledResult(finished);
            if (result) {
                self->sourceSucceeded(i, *result);
            } else {
                self->sourceFailed(i, result.error());
            }
        });
    }

    // Polls the run until the prepared source's draft is parked or its preparation failed.
    void waitForPrepared(int i, const WikiGenerationFlows::PreparedSource& prepared)
    {
        if (flows_.isNull()) {
            return;
        }
        // The stop is checked only while neither a draft nor a failure is there. After that the
        // source's own result decides: a cancellation comes back through `sourceFailed` and ends
        // the batch.
        if (!run_->nextSourceReviewDraft() && !run_->nextSourceFailed()) {
            if (stop_.stop_requested() || prepared.task->stop.stop_requested()) {
                run_->waitForPreparedSourceReview(false);
                return endCancelled();
            }
            // Each poll is a new single-shot timer carrying its own copy of the prepared source,
            // so the main thread is free between polls.
            QTimer::singleShot(WikiGenerationFlows::preparedSourcePollMs, flows_.data(),
                [self = shared_from_this(), i, prepared] { self->waitForPrepared(i, prepared); });
            return;
        }
        // A failed preparation has no draft to promote, so it skips this step and goes on to its
        // result, where the error is handled.
        if (!run_->nextSourceFailed()) {
            run_->promoteNextReviewToCurrent(prepared.url, i + 1, total());
            // The slot is emptied before the next source is prepared. Otherwise
            // `startPreparingSource` would find this source in it and request its stop while the
            // user is reviewing it.
            prepared_.reset();
            // the following source generates while the user reviews this one
            startPreparingSource(i + 1);
        }
        // after the review: the pipeline has written this source's pages (or failed)
        // the task is held until its result arrives: the batch's stop still reaches it
        FutureCallback::whenFinished(prepared.task->result, flows_.data(),
            [self = shared_from_this(), i, task = prepared.task](QFuture<RunResult> finished) {
                const RunResult result = WikiGenerationFlows::settledResult(finished);
                // By now the slot may already hold source i + 1, which has to stay; only an entry
                // for this source is cleared.
                if (result && self->prepared_ && self->prepared_->index == i) {
                    self->prepared_.reset();
                }
                self->run_->waitForPreparedSourceReview(false);
                if (result) {
                    self->sourceSucceeded(i, *result);
                } else {
                    self->sourceFailed(i, result.error());
                }
            });
    }

    // Adds one source to the batch's totals and moves on. The chain continues from here, so this
    // must run once per source.
    void sourceSucceeded(int i, const GeneratedWikiResult& result)
    {
        if (flows_.isNull()) {
            return;
        }
        // The first successful source supplies the overview page of the combined result.
        if (!overviewURL_) {
            overviewURL_ = result.overviewURL;
        }
        // Pages touched by several sources may be listed more than once here; duplicates are
        // removed when the batch result is built.
        touchedURLs_ += result.touchedURLs;
        inputTokens_ += result.usage.inputTokens;
        outputTokens_ += result.usage.outputTokens;
        run_->sourceFinished();
        flows_->state_->loadGeneratedWikiFolders();
        runSource(i + 1);
    }

    // Separates a stop from an ordinary error: a cancellation ends the whole batch, while any
    // other error is recorded against this source and the next one starts.
    void sourceFailed(int i, const GeneratedWikiError& error)
    {
        if (flows_.isNull()) {
            return;
        }
        if (error.isCancellation()) {
            return endCancelled();
        }
        run_->sourceFailed(sources_.at(i), error.localizedDescription());
        // A source whose preparation failed is still in the slot. One already prepared for i + 1
        // is kept, so `runSource` can pick it up.
        if (prepared_ && prepared_->index == i) {
            prepared_.reset();
        }
        runSource(i + 1);
    }

    // Fills the prepared slot with source j, or clears it past the end.
    void startPreparingSource(int j)
    {
        // The last source has no successor: for three sources, the review of source 2 asks for
        // index 3 and clears the slot.
        if (j >= total()) {
            run_->prepareNextSource(std::nullopt);
            prepared_.reset();
            return;
        }
        // Makes repeated calls harmless: if a source asks for its review twice, its successor is
        // not generated twice.
        if (prepared_ && prepared_->index == j) {
            return;
        }
        // The slot holds one source, so a different one still in it is told to stop before it is
        // replaced.
        if (prepared_) {
            prepared_->task->stop.request_stop();
        }
        const QString url = sources_.at(j);
        run_->prepareNextSource(url);
        auto task = std::make_shared<WikiGenerationFlows::PreparedSourceTask>();
        // The callback captures a copy of the stop source, which shares its state with the
        // original. If the batch was already stopped, it runs during this construction, so the
        // generation below starts with a stopped token. The link lasts as long as the task object
        // does.
        task->followsBatch.emplace(stop_, [stop = task->stop]() mutable { stop.request_stop(); });
        auto promise = FutureCallback::startedPromise<RunResult>();
        task->result = promise->future();
        auto run = run_;
        // Progress and drafts go to the run's next-source calls, each with the url, so they stay
        // apart from the source under review.
        auto generation = generate_(
            url, [run, url](const GeneratedWikiProgress& progress) { run->handleNextProgress(progress, url); },
            [run, url](const GeneratedWikiReviewDraft& draft) { return run->requestNextReview(draft, url); },
            task->stop.get_token());
        FutureCallback::whenFinished(generation, flows_.data(), [run, url, promise](QFuture<RunResult> finished) {
            const RunResult result = WikiGenerationFlows::settledResult(finished);
            if (!result) {
                // The failure is noted in the run before the result is published below, so the
                // polling wait sees it and stops waiting for a draft. A cancelled preparation is
                // noted the same way.
                run->failNextSource(url, result.error().localizedDescription());
            }
            promise->addResult(result);
            promise->finish();
        });
        prepared_ = WikiGenerationFlows::PreparedSource { j, url, task };
    }

    // Closes the source phase: whatever is still in the slot is stopped and dropped, then the lint
    // pass runs under the batch's own stop token. It is reached even when sources have failed.
    void afterLastSource()
    {
        if (prepared_) {
            prepared_->task->stop.request_stop();
            prepared_.reset();
        }
        run_->prepareNextSource(std::nullopt);
        auto lint = flows_->runSecondBrainLintForBatch(run_, stop_);
        FutureCallback::whenFinished(
            lint, flows_.data(), [self = shared_from_this()](QFuture<WikiGenerationFlows::LintOutcome> finished) {
                self->lintFinished(finished.result());
            });
    }

    void lintFinished(const WikiGenerationFlows::LintOutcome& lint)
    {
        // A stop wins even when the lint came back with usage: the batch then ends as cancelled
        // and no combined result is built.
        if (stop_.stop_requested() || (!lint && lint.error().cancelled)) {
            return endCancelled();
        }
        // Stays default-constructed when the lint failed, so no lint figures are taken from the
        // error.
        QAUsage lintUsage;
        if (!lint) {
            // the pages are written: a failed lint is reported and the batch still finishes
            run_->handle(GeneratedWikiProgress::token(
                QStringLiteral("\n[lint error] ") + lint.error().description + QStringLiteral("\n")));
        } else {
            lintUsage = *lint;
        }
        flows_->state_->loadGeneratedWikiFolders();
        GeneratedWikiResult result;
        // When no source succeeded there is no overview, and the result points at the root of the
        // generated wiki instead.
        result.overviewURL = overviewURL_.value_or(GeneratedWikiPaths::root(MeetingWindowState::saveDirectory()));
        result.touchedURLs = GeneratedWikiEngine::uniqueURLs(touchedURLs_);
        result.gitMessage = WikiGenerationFlows::batchGitMessage(*run_, total());
        // Sums the successful sources and the lint: inputs of 1000 and 2000 with a lint of 500
        // give 3500.
        result.usage = QAUsage::local(QStringLiteral("Local 2vo Vorez batch"), inputTokens_ + lintUsage.inputTokens,
            outputTokens_ + lintUsage.outputTokens);
        run_->finish(result);
        flows_->refreshBrainBuildStatus();
        // Comes last because it clears the generating flag, after which a new generation may
        // start.
        flows_->endTask(run_, promise_);
    }

    // The shared exit for a stopped batch. Ending the task also finishes its promise, so the
    // future in the task handle completes here as well.
    void endCancelled()
    {
        run_->fail(QStringLiteral("Cancelled"));
        flows_->endTask(run_, promise_);
    }

    // A guarded pointer, since continuations and timers can hold the batch after the flows object
    // is gone; it reads as null then.
    QPointer<WikiGenerationFlows> flows_;
    MeetingTranscriptWindowController::GenerateMeetingWiki generate_;
    std::shared_ptr<WikiGenerationRun> run_;
    QStringList sources_;
    std::stop_token stop_;
    std::shared_ptr<QPromise<void>> promise_;
    std::optional<WikiGenerationFlows::PreparedSource> prepared_;
    std::optional<QString> overviewURL_;
    QStringList touchedURLs_;
    qint64 inputTokens_ = 0;
    qint64 outputTokens_ = 0;
};

void WikiGenerationFlows::runWikiBatchGeneration(int limit)
{
    MainThread::assertCurrent();
    if (isBusy()) {
        return;
    }
    const QString archiveRoot = MeetingWindowState::saveDirectory();
    if (!state_->onGenerateMeetingWiki) {
        auto run = std::make_shared<WikiGenerationRun>(QStringLiteral("Next 2vo Vorez batch"), archiveRoot, 0, 0);
        run->fail(notWiredUpMessage);
        setWikiGenerationMinimized(false);
        setWikiGenerationRun(run);
        return;
    }
    state_->openSecondBrain();
    // listing a large archive takes a while: off the main thread, holding off other requests
    listingBatchSources_ = true;
    // The job takes copies of the root, limit and lister, so the pool thread reads no member of
    // this object, which may be destroyed meanwhile.
    BackgroundWork::pool()->start(
        [archiveRoot, limit, lister = pendingSourceLister, flows = QPointer<WikiGenerationFlows>(this)] {
            QStringList sources = lister(archiveRoot, limit);
            MainThread::post(flows, [archiveRoot, sources = std::move(sources)](WikiGenerationFlows& owner) {
                // Both calls run in one step on the main thread: the listing flag is dropped and
                // `startBatch` sets the generating flag, with no gap for another request to slip
                // through.
                owner.listingBatchSources_ = false;
                owner.startBatch(archiveRoot, sources);
            });
        });
}

void WikiGenerationFlows::startBatch(const QString& archiveRoot, const QStringList& sources)
{
    const int n = int(sources.size());
    const QString title = n == 0 ? QStringLiteral("2vo Vorez is up to date")
                                 : QString(QStringLiteral("Next ") + QString::number(n) + QStringLiteral(" sources"));
    auto run = std::make_shared<WikiGenerationRun>(title, archiveRoot, std::max(1, n), n + 1);
    setWikiGenerationMinimized(false);
    setWikiGenerationRun(run);
    // The run is already shown, so the message appears in it. The generating flag has not been
    // set, so a new request is accepted right away.
    if (n == 0) {
        run->fail(
            QStringLiteral("No unprocessed meetings or notes found. Every date-folder markdown file already has a "
                           "generated 2vo Vorez overview."));
        return;
    }
    if (!state_->onGenerateMeetingWiki) {
        // taken away while the archive was listed
        run->fail(notWiredUpMessage);
        return;
    }
    state_->setIsGeneratingMeetingWiki(true);
    state_->setPendingDossierApply(std::nullopt);
    std::stop_token stop;
    auto promise = startTask(stop);
    // Nothing stores the batch; it lives through the shared pointers its callbacks capture. It
    // must therefore be created with `make_shared` before `runSource` calls `shared_from_this`.
    std::make_shared<WikiBatchGeneration>(*this, run, sources, stop, promise)->runSource(0);
}
