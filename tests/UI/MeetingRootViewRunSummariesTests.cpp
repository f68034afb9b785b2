// The main window's rules around a wiki generation run: which archive notes a batch takes, the
// minimized strip's title and a finished batch's commit message.
#include "UI/MainWindow/MeetingRootView.h"

#include "MainWindow/WikiGenerationRun.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Archive {
    QTemporaryDir dir;
    QString root() const { return dir.path(); }
    QString write(const QString& relative)
    {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("# note\n");
        return path;
    }
};

GeneratedWikiReviewDraft anyDraft()
{
    GeneratedWikiReviewDraft draft;
    draft.id = QUuid::createUuid();
    return draft;
}

} // namespace

TEST(MeetingRootViewRunSummaries, NoteIsPendingUntilItsOverviewExists)
{
    Archive archive;
    const QString note = archive.write(QStringLiteral("2025-03-04/standup.md"));
    archive.write(QStringLiteral("2025-03-04/retro.md"));
    EXPECT_EQ(MeetingRootView::pendingSecondBrainSourceURLs(archive.root(), 50),
        (QStringList { archive.dir.filePath(QStringLiteral("2025-03-04/retro.md")), note }));

    archive.write(QStringLiteral("wikis/meetings/2025-03-04-standup.md"));
    EXPECT_EQ(MeetingRootView::pendingSecondBrainSourceURLs(archive.root(), 50),
        QStringList { archive.dir.filePath(QStringLiteral("2025-03-04/retro.md")) });
}

TEST(MeetingRootViewRunSummaries, EveryMdInThePathLeavesTheSlug)
{
    Archive archive;
    archive.write(QStringLiteral("notes.md/plan.md"));
    // "notes.md/plan.md" becomes "notes--plan", not "notes-md--plan"
    archive.write(QStringLiteral("wikis/meetings/notes-plan.md"));
    EXPECT_TRUE(MeetingRootView::pendingSecondBrainSourceURLs(archive.root(), 50).isEmpty());
}

TEST(MeetingRootViewRunSummaries, LimitKeepsTheFirstPendingNotesInPathOrder)
{
    Archive archive;
    QStringList notes;
    for (int i = 0; i < 70; ++i) {
        notes << archive.write(QStringLiteral("2025-01-%1/note.md").arg(i, 2, 10, QLatin1Char('0')));
    }
    EXPECT_EQ(MeetingRootView::pendingSecondBrainSourceURLs(archive.root(), 50), notes.mid(0, 50));
    EXPECT_TRUE(MeetingRootView::pendingSecondBrainSourceURLs(archive.root(), 0).isEmpty());
    // done notes do not use up the limit
    archive.write(QStringLiteral("wikis/meetings/2025-01-00-note.md"));
    EXPECT_EQ(MeetingRootView::pendingSecondBrainSourceURLs(archive.root(), 2), notes.mid(1, 2));
}

TEST(MeetingRootViewRunSummaries, PathsThatAreNoLongerFilesAreDropped)
{
    Archive archive;
    archive.write(QStringLiteral("2025-03-04/standup.md"));
    // a folder named like a note is listed as a meeting path but is no file
    QDir().mkpath(archive.dir.filePath(QStringLiteral("2025-03-04/agenda.md")));
    // a note removed after the listing: a link to a file that is gone
    ASSERT_TRUE(QFile::link(archive.dir.filePath(QStringLiteral("removed.md")),
        archive.dir.filePath(QStringLiteral("2025-03-04/gone.md"))));
    EXPECT_EQ(MeetingRootView::pendingSecondBrainSourceURLs(archive.root(), 3),
        QStringList { archive.dir.filePath(QStringLiteral("2025-03-04/standup.md")) });
}

TEST(MeetingRootViewRunSummaries, EmptyArchiveHasNothingPending)
{
    Archive archive;
    EXPECT_TRUE(MeetingRootView::pendingSecondBrainSourceURLs(archive.root(), 50).isEmpty());
    EXPECT_TRUE(
        MeetingRootView::pendingSecondBrainSourceURLs(archive.dir.filePath(QStringLiteral("gone")), 50).isEmpty());
}

TEST(MeetingRootViewRunSummaries, MinimizedTitleFollowsTheRunsState)
{
    WikiGenerationRun reviewing(QStringLiteral("/archive/a/n.md"), QStringLiteral("/archive"), 1);
    auto answer = reviewing.requestReview(anyDraft());
    reviewing.fail(QStringLiteral("Cancelled"));
    EXPECT_EQ(
        MeetingRootView::minimizedWikiGenerationTitle(reviewing), QStringLiteral("2vo Vorez import ready for review"));
    reviewing.cancelReviewIfNeeded();
    EXPECT_EQ(MeetingRootView::minimizedWikiGenerationTitle(reviewing), QStringLiteral("2vo Vorez import stopped"));

    WikiGenerationRun running(QStringLiteral("/archive/a/n.md"), QStringLiteral("/archive"), 1);
    EXPECT_EQ(MeetingRootView::minimizedWikiGenerationTitle(running), QStringLiteral("Adding to 2vo Vorez"));
    running.finish(GeneratedWikiResult {});
    EXPECT_EQ(MeetingRootView::minimizedWikiGenerationTitle(running), QStringLiteral("2vo Vorez import complete"));
}

TEST(MeetingRootViewRunSummaries, BatchCommitMessageCountsSkippedSources)
{
    struct Case {
        int total;
        int failed;
        const char* message;
    };
    const Case cases[] = {
        { 1, 0, "Added 1 source to 2vo Vorez and ran lint." },
        { 12, 0, "Added 12 sources to 2vo Vorez and ran lint." },
        { 0, 0, "Added 0 sources to 2vo Vorez and ran lint." },
        { 12, 2, "Added 10 of 12 sources to 2vo Vorez, ran lint, and skipped 2 with errors." },
        { 1, 1, "Added 0 of 1 sources to 2vo Vorez, ran lint, and skipped 1 with errors." },
    };
    for (const auto& c : cases) {
        WikiGenerationRun run(QStringLiteral("Next sources"), QStringLiteral("/archive"), c.total, c.total + 1);
        for (int i = 0; i < c.failed; ++i) {
            run.sourceFailed(QStringLiteral("/archive/a/%1.md").arg(i), QStringLiteral("failed"));
        }
        EXPECT_EQ(MeetingRootView::batchGitMessage(run, c.total), QString::fromUtf8(c.message));
    }
}
