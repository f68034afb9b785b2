// The meeting list, the dossier count and the prompt hash that both builders share.
#include "Indexing/IndexBuilder.h"

#include "Indexing/MarkdownArchivePaths.h"

#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Creates an empty file along with its missing parent folders. ASSERT_TRUE returns from this
// helper only, so after a failed open the test itself goes on.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

} // namespace

TEST(IndexBuilderListing, ListsTheNotesOfTopLevelFoldersSorted)
{
    QTemporaryDir dir;
    // Three of the ten files count. Left out are the upper-case .MD suffix, the .txt file, the dot
    // file, the note two folders down, both dot folders and the note lying in the root. The 14th
    // is created before the 12th so that creation order differs from sorted order.
    for (const char* path : { "2026-03-14/roadmap.md", "2026-03-12/weekly-sync.md", "2026-03-12/standup.MD",
             "2026-03-12/notes.txt", "2026-03-12/.draft.md", "Reads/2026-03-12/article.md", "wikis/index.md",
             ".indexes/people/dana.md", ".hidden/x.md", "loose.md" }) {
        touch(dir.filePath(QString::fromUtf8(path)));
    }
    const QStringList expected { QStringLiteral("2026-03-12/weekly-sync.md"), QStringLiteral("2026-03-14/roadmap.md"),
        QStringLiteral("wikis/index.md") };
    EXPECT_EQ(IndexBuilder::allMeetingPaths(dir.path()), expected);
    // A root that does not exist gives an empty list, not an error.
    EXPECT_TRUE(IndexBuilder::allMeetingPaths(dir.filePath(QStringLiteral("missing"))).isEmpty());
}

TEST(IndexBuilderListing, NotesOnlyInNestedFoldersListNothing)
{
    QTemporaryDir dir;
    touch(dir.filePath(QStringLiteral("Reads/2026-03-12/article.md")));
    touch(dir.filePath(QStringLiteral("Airtable/base/table.md")));
    EXPECT_TRUE(IndexBuilder::allMeetingPaths(dir.path()).isEmpty());
}

TEST(IndexBuilderListing, CountsDossiersOfAKind)
{
    QTemporaryDir dir;
    const QString folder = MarkdownArchivePaths::indexRoot(dir.path(), IndexKind::people());
    // Only _draft.md and dana.md count, which makes 2: a leading underscore does not exclude a
    // Markdown file, a leading dot does.
    for (const char* name : { "_manifest.json", "_draft.md", "dana.md", ".hidden.md", "notes.txt" }) {
        touch(folder + QLatin1Char('/') + QString::fromUtf8(name));
    }
    EXPECT_EQ(IndexBuilder::countExistingEntries(dir.path(), IndexKind::people()), 2);
    // The folder of this kind was never created, which counts as 0.
    EXPECT_EQ(IndexBuilder::countExistingEntries(dir.path(), IndexKind(QStringLiteral("projects"))), 0);
}

TEST(IndexBuilderListing, HashesPromptsWithSha256)
{
    // The hash is the first 12 hex digits of the SHA-256 digest.
    EXPECT_EQ(IndexBuilder::hashPrompt(QStringLiteral("abc")), QStringLiteral("ba7816bf8f01"));
    EXPECT_EQ(IndexBuilder::hashPrompt(QString()), QStringLiteral("e3b0c44298fc"));
}
