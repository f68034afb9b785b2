/*
 * Gives the titles of an import run and passes two other summary requests on to
 * WikiGenerationFlows.
 */
#include "UI/MainWindow/MeetingRootView.h"

#include "MainWindow/WikiGenerationFlows.h"
#include "MainWindow/WikiGenerationRun.h"

QStringList MeetingRootView::pendingSecondBrainSourceURLs(const QString& archiveRoot, int limit)
{
    return WikiGenerationFlows::pendingSecondBrainSourceURLs(archiveRoot, limit);
}

// The tests run in order of precedence: a run with both a review draft and an error reads as ready
// for review. With no draft, error or result, the run counts as still going.
QString MeetingRootView::minimizedWikiGenerationTitle(const WikiGenerationRun& run)
{
    if (run.reviewDraft()) {
        return QStringLiteral("2vo Vorez import ready for review");
    }
    if (run.errorMessage()) {
        return QStringLiteral("2vo Vorez import stopped");
    }
    if (!run.result()) {
        return QStringLiteral("Adding to 2vo Vorez");
    }
    return QStringLiteral("2vo Vorez import complete");
}

QString MeetingRootView::batchGitMessage(const WikiGenerationRun& run, int total)
{
    return WikiGenerationFlows::batchGitMessage(run, total);
}
