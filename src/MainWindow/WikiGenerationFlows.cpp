/*
 * Runs the generation of a single note, and holds the task handling and rules that the batch flow
 * shares. A request passes the busy check, shows a new run, and starts a task made of a stop
 * source and a promise. The state's generation closure then reports progress and review drafts
 * into that run. When its future finishes, the outcome is normalised to a result or an error,
 * written into the run, and the task is ended. Cancelling does not wait for this: it fails the run
 * and frees the guard at once.
 */
#include "MainWindow/WikiGenerationFlows.h"

#include "App/MainWindow/MeetingWindowState.h"
#include "Indexing/IndexBuilder.h"
#include "MainWindow/WikiGenerationRun.h"
#include "Support/FutureCallback.h"
#include "Support/MainThread.h"
#include "Wiki/GeneratedWikiPaths.h"

#include <QFileInfo>

#include <exception>

WikiGenerationFlows::WikiGenerationFlows(MeetingWindowState& state, QObject* parent)
    : QObject(parent)
    , pendingSourceLister(&WikiGenerationFlows::pendingSecondBrainSourceURLs)
    , brainBuildCounter(&WikiGenerationFlows::countBrainBuildStatus)
    , state_(&state)
{
}

WikiGenerationFlows::~WikiGenerationFlows()
{
    // the window is going: its generation stops at its next check
    if (wikiGenerationTask_) {
        wikiGenerationTask_->cancel();
    }
}

void WikiGenerationFlows::setWikiGenerationRun(std::shared_ptr<WikiGenerationRun> run)
{
    // Showing the same run again sends no signal.
    if (wikiGenerationRun_ == run) {
        return;
    }
    wikiGenerationRun_ = std::move(run);
    Q_EMIT wikiGenerationRunChanged();
}

void WikiGenerationFlows::setWikiGenerationMinimized(bool minimized)
{
    if (isWikiGenerationMinimized_ == minimized) {
        return;
    }
    isWikiGenerationMinimized_ = minimized;
    Q_EMIT isWikiGenerationMinimizedChanged();
}

bool WikiGenerationFlows::isBusy() const
{
    // The second flag covers the time in which a batch lists its sources, before the generating
    // flag is set.
    return state_->isGeneratingMeetingWiki() || listingBatchSources_;
}

std::shared_ptr<QPromise<void>> WikiGenerationFlows::startTask(std::stop_token& stop)
{
    auto promise = FutureCallback::startedPromise<void>();
    WikiGenerationTask task;
    task.future = promise->future();
    // The token is taken before the handle is moved into the member. It shares the stop state, so
    // it still reports the stop after the handle has been reset.
    stop = task.stop.get_token();
    wikiGenerationTask_ = std::move(task);
    return promise;
}

void WikiGenerationFlows::endTask(
    const std::shared_ptr<WikiGenerationRun>& run, const std::shared_ptr<QPromise<void>>& promise)
{
    // a task stopped and overtaken by a newer generation leaves that one's guard and handle alone
    if (wikiGenerationRun_ == run) {
        state_->setIsGeneratingMeetingWiki(false);
        wikiGenerationTask_.reset();
    }
    // Finished in either case, so whoever waits on this task's future is released even if a newer
    // run is shown.
    promise->finish();
}

void WikiGenerationFlows::runMeetingWikiGeneration(const QString& fileURL)
{
    MainThread::assertCurrent();
    if (isBusy()) {
        return;
    }
    const QString archiveRoot = MeetingWindowState::saveDirectory();
    if (!state_->onGenerateMeetingWiki) {
        // The failure is shown as a run of its own, which puts the message where the user expects
        // the progress.
        auto run = std::make_shared<WikiGenerationRun>(fileURL, archiveRoot, 1);
        run->fail(notWiredUpMessage);
        setWikiGenerationMinimized(false);
        setWikiGenerationRun(run);
        return;
    }
    // Set before the closure is called, so a second request arriving from here on is dropped by
    // `isBusy`.
    state_->setIsGeneratingMeetingWiki(true);
    state_->setPendingDossierApply(std::nullopt);
    auto run = std::make_shared<WikiGenerationRun>(fileURL, archiveRoot, 1);
    setWikiGenerationMinimized(false);
    setWikiGenerationRun(run);
    std::stop_token stop;
    const auto promise = startTask(stop);

    // The callbacks hold the run itself, not the member, so late reports of a stopped generation
    // never land in a newer run.
    auto generation = state_->onGenerateMeetingWiki(
        fileURL, [run](const GeneratedWikiProgress& progress) { run->handle(progress); },
        [run](const GeneratedWikiReviewDraft& draft) { return run->requestReview(draft); }, stop);
    FutureCallback::whenFinished(
        generation, this, [this, run, promise](QFuture<GeneratedWikiEngine::RunResult> finished) {
            const GeneratedWikiEngine::RunResult result = settledResult(finished);
            if (result) {
                run->finish(*result);
                // The folders are reloaded before the new overview page is opened.
                state_->loadGeneratedWikiFolders();
                state_->openGeneratedWikiPage(result->overviewURL);
            } else if (result.error().isCancellation()) {
                run->fail(QStringLiteral("Cancelled"));
            } else {
                run->fail(result.error().localizedDescription());
            }
            endTask(run, promise);
        });
}

void WikiGenerationFlows::cancelWikiGeneration(const std::shared_ptr<WikiGenerationRun>& run)
{
    MainThread::assertCurrent();
    // the review is answered first: a stopped engine then sees the stop and writes nothing
    run->cancelReviewIfNeeded();
    if (wikiGenerationTask_) {
        // The stop request must come before the handle is reset below, since the handle carries
        // the stop source.
        wikiGenerationTask_->cancel();
    }
    run->fail(QStringLiteral("Cancelled"));
    state_->setIsGeneratingMeetingWiki(false);
    wikiGenerationTask_.reset();
    setWikiGenerationMinimized(false);
}

GeneratedWikiEngine::RunResult WikiGenerationFlows::settledResult(QFuture<GeneratedWikiEngine::RunResult> future)
{
    std::exception_ptr error;
    // Three cases are told apart: a delivered result, which may itself be an error, is passed on
    // as it is; no result and no exception means cancelled; an exception becomes a write error
    // carrying its text.
    if (auto result = FutureCallback::outcomeOf(future, error)) {
        return *result;
    }
    if (!error) {
        return std::unexpected(GeneratedWikiError::cancelled());
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& thrown) {
        return std::unexpected(GeneratedWikiError::write(QString::fromUtf8(thrown.what())));
    } catch (...) {
        return std::unexpected(GeneratedWikiError::write(QStringLiteral("Unknown error")));
    }
}

QStringList WikiGenerationFlows::pendingSecondBrainSourceURLs(const QString& archiveRoot, int limit)
{
    QStringList pending;
    for (const QString& path : IndexBuilder::allMeetingPaths(archiveRoot)) {
        // The limit counts pending paths, before the check for existing files below. With limit 2
        // and a, b, c pending, a missing a leaves just b; c does not move up. A limit of 0 or less
        // gives an empty list.
        if (pending.size() >= limit) {
            break;
        }
        // A note counts as processed as soon as its overview page exists; the page's content is
        // not looked at.
        if (!QFileInfo::exists(GeneratedWikiPaths::meetingOverviewURL(archiveRoot, path))) {
            pending.append(path);
        }
    }
    QStringList sources;
    for (const QString& path : pending) {
        const QString source = archiveRoot + QLatin1Char('/') + path;
        if (QFileInfo(source).isFile()) {
            sources.append(source);
        }
    }
    return sources;
}

QString WikiGenerationFlows::batchGitMessage(const WikiGenerationRun& run, int total)
{
    const auto failed = run.failedSourceSummaries().size();
    // With 5 sources and 2 failures: "Added 3 of 5 sources to 2vo Vorez, ran lint, and skipped 2
    // with errors." Without failures, one source reads "Added 1 source to 2vo Vorez and ran lint."
    if (failed > 0) {
        return QStringLiteral("Added ") + QString::number(total - failed) + QStringLiteral(" of ")
            + QString::number(total) + QStringLiteral(" sources to 2vo Vorez, ran lint, and skipped ")
            + QString::number(failed) + QStringLiteral(" with errors.");
    }
    return QStringLiteral("Added ") + QString::number(total)
        + (total == 1 ? QStringLiteral(" source") : QStringLiteral(" sources"))
        + QStringLiteral(" to 2vo Vorez and ran lint.");
}
