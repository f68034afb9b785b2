// One lint pass as the main window runs it: the run's counters and texts, starting, stopping,
// reviewing, applying and closing through the lint road, with the real engine on a temporary
// archive or with a scan the test holds and ends.
#include "MainWindow/SecondBrainLintRun.h"

#include "MainWindow/SecondBrainLintFlow.h"
#include "support/EventLoop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Fills a proposal without touching the disk; the titles come from the file names up to the first
// dot. Acceptance follows confidence: "low" starts switched off, and any other value starts
// switched on.
SecondBrainLintProposal lintProposal(
    const QString& source, const QString& target, const QString& confidence = QStringLiteral("high"))
{
    SecondBrainLintProposal p;
    p.category = QStringLiteral("companies");
    p.sourceTitle = QFileInfo(source).baseName();
    p.sourceURL = source;
    p.targetTitle = QFileInfo(target).baseName();
    p.targetURL = target;
    p.reason = QStringLiteral("Exact normalized title match.");
    p.confidence = confidence;
    p.accepted = confidence != QStringLiteral("low");
    return p;
}

// Creates missing parent folders first, so a test can name a nested path directly. The file is
// closed when the function returns, so the content is written out before a scan reads it.
void writePage(const QString& path, const QString& title, const QString& body = QString())
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failed assertion leaves only this helper; the calling test goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write((QStringLiteral("---\nname: ") + title + QStringLiteral("\n---\n\n# ") + title + QStringLiteral("\n\n")
        + body + u'\n')
                   .toUtf8());
}

// A lint road over a temporary archive whose scans the test holds: each scan reports its first
// step at once and ends when the test finishes its promise.
struct LintRoad {
    // Declared first and so destroyed last: the directory is still there while the flow and the
    // held scans are torn down.
    QTemporaryDir archive;
    int opened = 0;
    int reloads = 0;
    std::vector<std::shared_ptr<QPromise<QList<SecondBrainLintProposal>>>> scans;
    // The flow gets three callbacks: one returns the archive root, one counts how often the wiki
    // is opened, and one counts the reloads. They capture this, so the struct must stay where it
    // was built.
    SecondBrainLintFlow flow { { [this] { return archive.path(); }, [this] { ++opened; }, [this] { ++reloads; } } };

    // Has to be called before a pass starts. Without it, the flow keeps its own collector and
    // scans the files on disk.
    void holdScans()
    {
        flow.collector = [this](const QString&, QObject*, SecondBrainLintEngine::Progress progress) {
            // Reports from inside the call, so the run already shows this status and 0 of 4 pages
            // when runSecondBrainLint returns.
            progress(QStringLiteral("Scanning generated 2vo Vorez pages"), 0, 4, QStringLiteral("[scope] held"));
            // The promise is shared with the list below because it has to outlive this call. A
            // QPromise destroyed before it finishes cancels its future, which would end the scan
            // early.
            auto promise = std::make_shared<QPromise<QList<SecondBrainLintProposal>>>();
            promise->start();
            scans.push_back(promise);
            return promise->future();
        };
    }
    // Ends a scan by its position in start order, so with two passes a test can let the older one
    // answer while the newer one is still held.
    void endScan(std::size_t index, const QList<SecondBrainLintProposal>& proposals)
    {
        // The whole list is a single result of the promise, not one result per proposal.
        scans[index]->addResult(proposals);
        scans[index]->finish();
        // Lets pending events run before returning, so that a test can check the flow's reaction
        // on its next line.
        drainEvents();
    }
    QString path(const QString& relative) const { return archive.path() + u'/' + relative; }
    // Dereferences the flow's current run, so it may be used only after a pass has started and
    // before the run is closed.
    SecondBrainLintRun& run() { return *flow.secondBrainLintRun(); }
};

} // namespace

TEST(SecondBrainLintRun, ProgressFractionFollowsTheScanAndItsEnd)
{
    struct Case {
        int scanned;
        int total;
        double fraction;
    };
    // While running, the fraction is scanned / total, held at 0.98. With no total yet it is 0.05,
    // which also avoids a division by zero: 10 of 40 gives 0.25, and 50 of 50 would give 1.0 but
    // stays at 0.98 because the pass has not ended.
    for (const Case& c : { Case { 0, 0, 0.05 }, Case { 3, 0, 0.05 }, Case { 10, 40, 0.25 }, Case { 49, 50, 0.98 },
             Case { 50, 50, 0.98 } }) {
        SecondBrainLintRun run(QStringLiteral("/archive"));
        run.setScannedPages(c.scanned);
        run.setTotalPages(c.total);
        EXPECT_DOUBLE_EQ(run.progressFraction(), c.fraction) << c.scanned << '/' << c.total;
    }
    SecondBrainLintRun reviewed(QStringLiteral("/archive"));
    // Once the run has stopped without an error, the fraction is 1.0 even though no page was
    // counted.
    reviewed.setRunning(false);
    EXPECT_DOUBLE_EQ(reviewed.progressFraction(), 1.0);
    SecondBrainLintRun cancelled(QStringLiteral("/archive"));
    cancelled.setTotalPages(10);
    cancelled.setScannedPages(5);
    // Half the pages were scanned, but the error takes precedence over the counters and puts the
    // fraction back to 0.
    cancelled.fail(QStringLiteral("Cancelled"));
    EXPECT_DOUBLE_EQ(cancelled.progressFraction(), 0.0);
}

TEST(SecondBrainLintRun, StartsRunningAndEndsByFinishOrFail)
{
    // A new run counts as running from its construction; there is no separate start call.
    SecondBrainLintRun run(QStringLiteral("/archive"));
    EXPECT_TRUE(run.isRunning());
    EXPECT_EQ(run.status(), QStringLiteral("Preparing lint pass"));
    EXPECT_EQ(run.archiveRoot(), QStringLiteral("/archive"));
    // The text goes to both the status and the result message, while the error stays unset. fail()
    // below does the same with the error message.
    run.finish(QStringLiteral("Applied 1 lint change."));
    EXPECT_FALSE(run.isRunning());
    EXPECT_EQ(run.status(), QStringLiteral("Applied 1 lint change."));
    EXPECT_EQ(run.resultMessage(), QStringLiteral("Applied 1 lint change."));
    EXPECT_EQ(run.errorMessage(), std::nullopt);

    SecondBrainLintRun failed(QStringLiteral("/archive"));
    failed.fail(QStringLiteral("disk full"));
    EXPECT_FALSE(failed.isRunning());
    EXPECT_EQ(failed.status(), QStringLiteral("disk full"));
    EXPECT_EQ(failed.errorMessage(), QStringLiteral("disk full"));
    // Both runs are for the same archive, so the id cannot be derived from the root alone.
    EXPECT_NE(failed.id(), run.id());
}

TEST(SecondBrainLintRun, AppendTraceSeparatesLinesWithOneLineFeed)
{
    SecondBrainLintRun run(QStringLiteral("/archive"));
    int changes = 0;
    QObject::connect(&run, &SecondBrainLintRun::changed, [&changes] { ++changes; });
    run.appendTrace(QStringLiteral("[scope] one"));
    // The first entry gets no line feed before it; the separator is added only between entries.
    EXPECT_EQ(run.trace(), QStringLiteral("[scope] one"));
    run.appendTrace(QStringLiteral("[scan] two"));
    EXPECT_EQ(run.trace(), QStringLiteral("[scope] one\n[scan] two"));
    // Each append is announced once, with no extra signal for the separator.
    EXPECT_EQ(changes, 2);
}

TEST(SecondBrainLintRun, ProposalsSwitchByIdAndCountTheAcceptedOnes)
{
    SecondBrainLintRun run(QStringLiteral("/archive"));
    const auto high = lintProposal(
        QStringLiteral("/archive/wikis/companies/b.md"), QStringLiteral("/archive/wikis/companies/a.md"));
    const auto low = lintProposal(QStringLiteral("/archive/wikis/companies/c.md"),
        QStringLiteral("/archive/wikis/companies/a.md"), QStringLiteral("low"));
    // The high proposal starts accepted and the low one does not, so the count starts at 1.
    run.setProposals({ high, low });
    EXPECT_EQ(run.acceptedCount(), 1);
    run.setProposalAccepted(low, true);
    EXPECT_EQ(run.acceptedCount(), 2);
    // The argument identifies the entry, and the flag is what gets stored. Passing the local copy
    // works even though its own accepted value stays true.
    run.setProposalAccepted(high, false);
    EXPECT_EQ(run.acceptedCount(), 1);
    EXPECT_FALSE(run.proposals()[0].accepted);
    // a proposal that is not in the list changes nothing
    run.setProposalAccepted(lintProposal(QStringLiteral("/x.md"), QStringLiteral("/y.md")), false);
    EXPECT_EQ(run.acceptedCount(), 1);
}

TEST(SecondBrainLintRun, APassOverTheArchiveFindsItsDuplicatesAndOpensTheWiki)
{
    LintRoad road;
    // The two titles differ in case and in the final dot, yet they are expected to count as the
    // same company. The page with the body is kept as the target, and the empty one becomes the
    // source.
    writePage(road.path(QStringLiteral("wikis/companies/acme.md")), QStringLiteral("Acme Corp"),
        QStringLiteral("The longer body."));
    writePage(road.path(QStringLiteral("wikis/companies/acme-2.md")), QStringLiteral("ACME Corp."));
    road.flow.runSecondBrainLint();
    ASSERT_NE(road.flow.secondBrainLintRun(), nullptr);
    // The wiki opens when the pass starts, not when it ends, and the run is still in progress when
    // the call returns.
    EXPECT_EQ(road.opened, 1);
    EXPECT_TRUE(road.run().isRunning());
    // The real engine works asynchronously here, so the test keeps the event loop going until the
    // run ends. The assertion stops the test on a timeout, before the results are read.
    ASSERT_TRUE(spinUntil([&] { return !road.run().isRunning(); }));
    EXPECT_EQ(road.run().status(), QStringLiteral("Review 1 proposed change"));
    ASSERT_EQ(road.run().proposals().size(), 1);
    EXPECT_EQ(road.run().proposals()[0].sourceTitle, QStringLiteral("ACME Corp."));
    EXPECT_EQ(road.run().scannedPages(), 2);
    EXPECT_EQ(road.run().totalPages(), 2);
    // Fixes only the beginning and the end of the trace; the scan lines in between are left open.
    EXPECT_TRUE(road.run().trace().startsWith(
        QStringLiteral("[scope] generated pages only; source meetings excluded\n[scan] wikis/companies/")));
    EXPECT_TRUE(road.run().trace().endsWith(QStringLiteral("\n[result] 1 proposed lint change")));
    // The flow lets go of its task when the pass ends, while the run stays available for review.
    EXPECT_EQ(road.flow.secondBrainLintTask(), nullptr);
}

TEST(SecondBrainLintRun, TheReviewStatusCountsTheProposals)
{
    struct Case {
        int count;
        const char* status;
    };
    for (const Case& c : { Case { 0, "No merge proposals found" }, Case { 1, "Review 1 proposed change" },
             Case { 3, "Review 3 proposed changes" } }) {
        // A new road for each case keeps the passes apart, so the held scan has index 0 each time.
        LintRoad road;
        road.holdScans();
        road.flow.runSecondBrainLint();
        QList<SecondBrainLintProposal> proposals;
        for (int i = 0; i < c.count; ++i) {
            // The sources differ and share one target, so the proposals are distinct and none can
            // stand for another in the count.
            proposals << lintProposal(road.path(QStringLiteral("wikis/companies/s%1.md").arg(i)),
                road.path(QStringLiteral("wikis/companies/t.md")));
        }
        road.endScan(0, proposals);
        EXPECT_FALSE(road.run().isRunning());
        EXPECT_EQ(road.run().status(), QString::fromUtf8(c.status));
        EXPECT_EQ(road.run().proposals(), proposals);
    }
}

TEST(SecondBrainLintRun, ASecondPassWaitsForTheFirstButReplacesAFinishedOne)
{
    LintRoad road;
    road.holdScans();
    road.flow.runSecondBrainLint();
    const auto first = road.flow.secondBrainLintRun();
    // Asking again during a scan is ignored: the run stays the same, no second scan starts, and
    // the wiki is not opened again.
    road.flow.runSecondBrainLint();
    EXPECT_EQ(road.flow.secondBrainLintRun(), first);
    EXPECT_EQ(road.scans.size(), 1u);
    EXPECT_EQ(road.opened, 1);

    road.endScan(0, {});
    // The first run has ended but was never closed. That does not block a new pass, which replaces
    // it.
    road.flow.runSecondBrainLint();
    EXPECT_NE(road.flow.secondBrainLintRun(), first);
    EXPECT_TRUE(road.flow.secondBrainLintRun()->isRunning());
    EXPECT_EQ(road.scans.size(), 2u);
}

TEST(SecondBrainLintRun, StopDuringTheScanCancelsAndDropsWhatTheScanFound)
{
    LintRoad road;
    writePage(road.path(QStringLiteral("wikis/companies/acme.md")), QStringLiteral("Acme Corp"));
    writePage(road.path(QStringLiteral("wikis/companies/acme-2.md")), QStringLiteral("ACME Corp."));
    road.holdScans();
    road.flow.runSecondBrainLint();
    SecondBrainLintRun& run = road.run();
    // Cancelling takes effect at once, without waiting for the scan: the run has failed and the
    // task is gone while the promise is still open.
    road.flow.cancel(run);
    EXPECT_EQ(run.status(), QStringLiteral("Cancelled"));
    EXPECT_EQ(run.errorMessage(), QStringLiteral("Cancelled"));
    EXPECT_FALSE(run.isRunning());
    EXPECT_EQ(road.flow.secondBrainLintTask(), nullptr);

    // the engine's answer arrives later and is dropped
    road.endScan(0,
        { lintProposal(road.path(QStringLiteral("wikis/companies/acme-2.md")),
            road.path(QStringLiteral("wikis/companies/acme.md"))) });
    EXPECT_TRUE(run.proposals().isEmpty());
    EXPECT_EQ(run.status(), QStringLiteral("Cancelled"));
    // The late answer must not turn the run into a reviewed one, which would show 1.0.
    EXPECT_DOUBLE_EQ(run.progressFraction(), 0.0);
}

TEST(SecondBrainLintRun, AStoppedPassKeepsOutOfANewerOne)
{
    LintRoad road;
    road.holdScans();
    road.flow.runSecondBrainLint();
    const auto stopped = road.flow.secondBrainLintRun();
    // The first scan is stopped but its promise is still open, so two scans are pending once the
    // next pass starts.
    road.flow.cancel(*stopped);
    road.flow.runSecondBrainLint();
    const auto newer = road.flow.secondBrainLintRun();
    ASSERT_NE(newer, stopped);
    const auto newerTask = road.flow.secondBrainLintTask();
    ASSERT_NE(newerTask, nullptr);

    // Scan 0 belongs to the stopped pass. Its late end must neither clear the task of the newer
    // pass nor hand over its proposals; otherwise the newer pass could no longer be stopped.
    road.endScan(0, { lintProposal(road.path(QStringLiteral("wikis/a.md")), road.path(QStringLiteral("wikis/b.md"))) });
    EXPECT_EQ(road.flow.secondBrainLintTask(), newerTask);
    EXPECT_TRUE(newer->isRunning());
    EXPECT_TRUE(newer->proposals().isEmpty());
    // This is the step the held collector reported at its start, so the newer run has not moved
    // on.
    EXPECT_EQ(newer->status(), QStringLiteral("Scanning generated 2vo Vorez pages"));
    EXPECT_EQ(stopped->status(), QStringLiteral("Cancelled"));

    // Stop still reaches the newer pass's task
    road.flow.cancel(*newer);
    // The task is checked through the handle taken earlier, because the flow drops its own when a
    // pass is cancelled.
    EXPECT_TRUE(newerTask->cancelled);
    road.endScan(1, {});
    EXPECT_EQ(newer->status(), QStringLiteral("Cancelled"));
    EXPECT_EQ(road.flow.secondBrainLintTask(), nullptr);
}

TEST(SecondBrainLintRun, ApplyingMergesTheAcceptedOnesAndReloadsTheWiki)
{
    LintRoad road;
    writePage(road.path(QStringLiteral("wikis/companies/acme.md")), QStringLiteral("Acme Corp"),
        QStringLiteral("The longer body."));
    writePage(road.path(QStringLiteral("wikis/companies/acme-2.md")), QStringLiteral("ACME Corp."));
    road.flow.runSecondBrainLint();
    // The wait is needed because applying does nothing while the scan is running.
    ASSERT_TRUE(spinUntil([&] { return !road.run().isRunning(); }));
    // The high-confidence match is accepted without further action, so it can be applied directly.
    // The merge is done when the call returns, which is why no events are run before the checks.
    road.flow.applySecondBrainLint(road.run());
    EXPECT_EQ(road.run().resultMessage(), QStringLiteral("Applied 1 lint change."));
    EXPECT_EQ(road.run().status(), QStringLiteral("Applied 1 lint change."));
    EXPECT_EQ(road.run().appliedChanges(), 1);
    EXPECT_EQ(road.reloads, 1);
    // The source page is deleted once it has been merged into the target.
    EXPECT_FALSE(QFileInfo::exists(road.path(QStringLiteral("wikis/companies/acme-2.md"))));
}

TEST(SecondBrainLintRun, ApplyingWhenTheFilesAreGoneAppliesNothing)
{
    LintRoad road;
    road.holdScans();
    road.flow.runSecondBrainLint();
    // Neither file was ever written. A proposal whose files have vanished is skipped and is not an
    // error.
    road.endScan(0,
        { lintProposal(road.path(QStringLiteral("wikis/companies/gone.md")),
            road.path(QStringLiteral("wikis/companies/also-gone.md"))) });
    road.flow.applySecondBrainLint(road.run());
    EXPECT_EQ(road.run().resultMessage(), QStringLiteral("No lint changes applied."));
    EXPECT_EQ(road.run().appliedChanges(), 0);
    // The wiki is reloaded even though nothing was applied, in contrast to a failing apply.
    EXPECT_EQ(road.reloads, 1);
}

TEST(SecondBrainLintRun, AFailingApplyShowsItsErrorAndReloadsNothing)
{
    LintRoad road;
    road.holdScans();
    road.flow.runSecondBrainLint();
    // the source is a folder: it exists, but cannot be read as a page
    QDir().mkpath(road.path(QStringLiteral("wikis/companies/folder.md")));
    writePage(road.path(QStringLiteral("wikis/companies/acme.md")), QStringLiteral("Acme Corp"));
    road.endScan(0,
        { lintProposal(road.path(QStringLiteral("wikis/companies/folder.md")),
            road.path(QStringLiteral("wikis/companies/acme.md"))) });
    // An arbitrary nonzero marker: if a failing apply reset or recounted the changes, the 7 would
    // be lost.
    road.run().setAppliedChanges(7);
    road.flow.applySecondBrainLint(road.run());
    ASSERT_TRUE(road.run().errorMessage().has_value());
    // The message has to name the page that failed; the rest of its wording is left open.
    EXPECT_TRUE(road.run().errorMessage()->contains(QStringLiteral("folder.md")));
    EXPECT_EQ(road.run().status(), *road.run().errorMessage());
    EXPECT_EQ(road.run().appliedChanges(), 7);
    EXPECT_EQ(road.reloads, 0);
    EXPECT_EQ(road.run().resultMessage(), std::nullopt);
}

TEST(SecondBrainLintRun, ApplyAndCloseDoNothingWhileTheScanRuns)
{
    LintRoad road;
    road.holdScans();
    road.flow.runSecondBrainLint();
    // Remembered before the two calls, so that any change they make to the run shows up.
    const QString status = road.run().status();
    road.flow.applySecondBrainLint(road.run());
    road.flow.close(road.run());
    ASSERT_NE(road.flow.secondBrainLintRun(), nullptr);
    EXPECT_EQ(road.run().status(), status);
    EXPECT_EQ(road.reloads, 0);

    road.endScan(0, {});
    int changes = 0;
    // Connected after the scan has ended, so that the count covers the signal from closing and
    // nothing from the pass itself.
    QObject::connect(&road.flow, &SecondBrainLintFlow::secondBrainLintRunChanged, [&changes] { ++changes; });
    road.flow.close(road.run());
    // After a successful close there is no current run, so the road's run() must not be used any
    // more.
    EXPECT_EQ(road.flow.secondBrainLintRun(), nullptr);
    EXPECT_EQ(changes, 1);
}

TEST(SecondBrainLintRun, ReportsOfAStoppedScanLeaveItsRunCancelled)
{
    LintRoad road;
    SecondBrainLintEngine::Progress report;
    auto promise = std::make_shared<QPromise<QList<SecondBrainLintProposal>>>();
    // Hands the progress callback out to the test, so it can report at moments of its choosing,
    // including after the cancel. The report variable is captured by reference and must outlive
    // the collector's use.
    road.flow.collector = [&report, promise](const QString&, QObject*, SecondBrainLintEngine::Progress progress) {
        report = std::move(progress);
        promise->start();
        return promise->future();
    };
    road.flow.runSecondBrainLint();
    // Before the cancel a report reaches the run directly: 1 of 3 pages, a status and the first
    // trace line.
    report(QStringLiteral("Checking people"), 1, 3, QStringLiteral("[scan] wikis/people/a.md"));
    EXPECT_EQ(road.run().status(), QStringLiteral("Checking people"));
    road.flow.cancel(road.run());
    // the scan goes on until it returns; what it reports meanwhile changes nothing
    report(QStringLiteral("Checking companies"), 2, 3, QStringLiteral("[scan] wikis/companies/b.md"));
    EXPECT_EQ(road.run().status(), QStringLiteral("Cancelled"));
    // The late report said 2 pages and carried another trace line. Both values must stay as they
    // were at the cancel, not just the status.
    EXPECT_EQ(road.run().scannedPages(), 1);
    EXPECT_EQ(road.run().trace(), QStringLiteral("[scan] wikis/people/a.md"));
    // Ends the scan normally with an empty list, which for a live run would set the status "No
    // merge proposals found".
    promise->addResult(QList<SecondBrainLintProposal> {});
    promise->finish();
    drainEvents();
    EXPECT_EQ(road.run().status(), QStringLiteral("Cancelled"));
}
