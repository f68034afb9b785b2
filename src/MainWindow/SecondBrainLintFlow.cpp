/*
 * Drives a lint pass in three stages: a scan that collects proposals, the user's choices, and an
 * apply that merges the accepted ones. Starting a pass creates a fresh run and task handle,
 * announces the run, then gives the scan a progress callback that writes into that run. The
 * finished handler either fails the run or fills in its proposals and stops it. Stopping it
 * matters for the later stages, since apply and close both return early while the run is running.
 */
#include "MainWindow/SecondBrainLintFlow.h"

#include <QFutureWatcher>

SecondBrainLintFlow::SecondBrainLintFlow(Hooks hooks, QObject* parent)
    : QObject(parent)
    , collector(&SecondBrainLintEngine::collectProposals)
    , hooks_(std::move(hooks))
{
}

void SecondBrainLintFlow::setRun(std::shared_ptr<SecondBrainLintRun> run)
{
    // The pointer is replaced before the signal goes out, so a slot that reads the run back gets
    // the new one.
    run_ = std::move(run);
    Q_EMIT secondBrainLintRunChanged();
}

void SecondBrainLintFlow::runSecondBrainLint()
{
    if (run_ && run_->isRunning()) {
        return;
    }
    if (hooks_.openSecondBrain) {
        hooks_.openSecondBrain();
    }
    auto run = std::make_shared<SecondBrainLintRun>(hooks_.archiveRoot ? hooks_.archiveRoot() : QString());
    auto task = std::make_shared<SecondBrainLintTask>();
    setRun(run);
    task_ = task;

    const QString archiveRoot = hooks_.archiveRoot ? hooks_.archiveRoot() : run->archiveRoot();
    auto* watcher = new QFutureWatcher<QList<SecondBrainLintProposal>>(this);
    // Run and task are captured as shared pointers instead of read from the members, which may
    // belong to a newer pass by the time a report arrives.
    const auto onProgress
        = [run, task](const QString& status, int scanned, int total, const std::optional<QString>& trace) {
              if (task->cancelled) {
                  return;
              }
              run->setStatus(status);
              run->setScannedPages(scanned);
              run->setTotalPages(total);
              if (trace) {
                  run->appendTrace(*trace);
              }
          };
    // Connected before `setFuture`, so a future that has already finished is still reported.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, run, task] {
        watcher->deleteLater();
        if (task->cancelled) {
            run->fail(QStringLiteral("Cancelled"));
        } else {
            // `result()` needs a stored result, so a future that ended without one counts as an
            // empty list.
            const QList<SecondBrainLintProposal> proposals
                = watcher->future().isValid() && watcher->future().resultCount() > 0 ? watcher->future().result()
                                                                                     : QList<SecondBrainLintProposal>();
            run->setProposals(proposals);
            run->setRunning(false);
            const qsizetype count = proposals.size();
            // One proposal reads "Review 1 proposed change", three read "Review 3 proposed
            // changes".
            run->setStatus(count == 0
                    ? QStringLiteral("No merge proposals found")
                    : QStringLiteral("Review %1 proposed change%2").arg(count).arg(count == 1 ? "" : "s"));
        }
        if (task_ == task) {
            task_.reset();
        }
    });
    watcher->setFuture(collector(archiveRoot, watcher, onProgress));
}

void SecondBrainLintFlow::cancel(SecondBrainLintRun& run)
{
    if (task_) {
        task_->cancel();
    }
    run.fail(QStringLiteral("Cancelled"));
    task_.reset();
}

void SecondBrainLintFlow::applySecondBrainLint(SecondBrainLintRun& run)
{
    if (run.isRunning()) {
        return;
    }
    run.setStatus(QStringLiteral("Applying accepted changes"));
    const auto applied = SecondBrainLintEngine::applyAcceptedProposals(run.proposals(), run.archiveRoot());
    if (!applied) {
        // On an error the sidebar folders are not rebuilt and the applied count keeps its old
        // value.
        run.fail(applied.error());
        return;
    }
    const int count = *applied;
    run.setAppliedChanges(count);
    if (hooks_.loadGeneratedWikiFolders) {
        hooks_.loadGeneratedWikiFolders();
    }
    run.finish(count == 0 ? QStringLiteral("No lint changes applied.")
                          : QStringLiteral("Applied %1 lint change%2.").arg(count).arg(count == 1 ? "" : "s"));
}

void SecondBrainLintFlow::close(SecondBrainLintRun& run)
{
    if (run.isRunning()) {
        return;
    }
    // Compared by address: closing an older run must not take a newer one off the screen. `run` is
    // not used after `setRun`, which may drop its last reference.
    if (run_.get() == &run) {
        setRun(nullptr);
    }
}
