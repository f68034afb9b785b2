/*
 * Picks archived meetings that still lack a generated overview page, and words the state and
 * result texts of a generation run. The picker looks at the disk on each call, while the two text
 * functions only read the run's state.
 */
#include "UI/MeetingTranscriptWindow/MeetingRootView.h"

#include "Indexing/IndexBuilder.h"
#include "MainWindow/WikiGenerationRun.h"
#include "Wiki/GeneratedWikiPaths.h"

#include <QFileInfo>

QStringList MeetingRootView::pendingSecondBrainSourceURLs(const QString& archiveRoot, int limit)
{
    QStringList pending;
    for (const QString& path : IndexBuilder::allMeetingPaths(archiveRoot)) {
        // The limit counts meetings without an overview, before the file check below, so fewer
        // than limit sources can come back; zero or less gives an empty list.
        if (pending.size() >= limit) {
            break;
        }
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

QString MeetingRootView::minimizedWikiGenerationTitle(const WikiGenerationRun& run)
{
    // The order decides the title: a draft to review wins over an error, and both win over a
    // missing result.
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
    // With 5 sources and 2 failures the text says "Added 3 of 5 sources" and "skipped 2".
    const auto failed = run.failedSourceSummaries().size();
    if (failed > 0) {
        return QStringLiteral("Added ") + QString::number(total - failed) + QStringLiteral(" of ") + QString::number(total)
            + QStringLiteral(" sources to 2vo Vorez, ran lint, and skipped ") + QString::number(failed) + QStringLiteral(" with errors.");
    }
    return QStringLiteral("Added ") + QString::number(total) + (total == 1 ? QStringLiteral(" source") : QStringLiteral(" sources"))
        + QStringLiteral(" to 2vo Vorez and ran lint.");
}
