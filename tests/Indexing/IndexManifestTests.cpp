// The per-kind manifest of processed meetings and the alias snapshot of a kind's dossiers.
#include "Indexing/IndexManifest.h"

#include "Indexing/IndexEntryFile.h"
#include "Indexing/MarkdownArchivePaths.h"

#include "support/FileContents.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Seconds can be set because one expected manifest contains `09:31:02`, which shows that they
// survive saving.
QDateTime utc(int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2026, 3, 14), QTime(hour, minute, second), QTimeZone::utc());
}

// Creates the parent folders, so tests can write straight into an index folder that doesn't exist
// yet. The file is closed on return and can be read at once.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Builds the smallest dossier the reader accepts; it leaves out `last_updated`, which is optional.
// `aliases` is the complete frontmatter text including its key, so a caller can pass several
// lines.
QByteArray dossier(const char* name, const char* aliases = "aliases: []")
{
    return QByteArray("---\nindex_type: people\ncanonical_name: ") + name + "\n" + aliases + "\n---\n\nbody\n";
}

} // namespace

TEST(IndexManifest, SavesSortedIndentedKeysWithEscapedSlashes)
{
    QTemporaryDir dir;
    IndexManifest manifest = IndexManifest::empty(IndexKind::people());
    // `empty` stamps the current time, which must be replaced before the saved bytes can be
    // compared with a fixed text.
    manifest.builtAt = utc(9, 0);
    manifest.markProcessed(
        QStringLiteral("2026-03-12/weekly-sync.md"), { QStringLiteral("dana-whitfield") }, utc(9, 31, 2));
    // Marked second but with the earlier path, so the expected text shows that keys are sorted and
    // not kept in the order of marking.
    manifest.markProcessed(QStringLiteral("2026-03-10/kickoff.md"), {}, utc(9, 32));
    const QString path = MarkdownArchivePaths::manifestURL(dir.path(), IndexKind::people());
    ASSERT_TRUE(manifest.save(path).has_value());
    // A comparison of bytes, so layout counts: two-space indents, a space before each colon, `\/`
    // for slashes, empty arrays on one line and no newline after the last brace.
    EXPECT_EQ(fileContents(path), QByteArray(R"({
  "built_at" : "2026-03-14T09:00:00Z",
  "kind" : "people",
  "processed_meetings" : {
    "2026-03-10\/kickoff.md" : {
      "entries_touched" : [],
      "processed_at" : "2026-03-14T09:32:00Z"
    },
    "2026-03-12\/weekly-sync.md" : {
      "entries_touched" : [
        "dana-whitfield"
      ],
      "processed_at" : "2026-03-14T09:31:02Z"
    }
  },
  "version" : 1
})"));
    const auto back = IndexManifest::load(path);
    ASSERT_TRUE(back.has_value()) << back.error().toStdString();
    EXPECT_EQ(*back, manifest);
}

TEST(IndexManifest, ReadsPathsInEitherFormAndKeepsAnotherKind)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("_manifest.json"));
    // One key is written with `\/` and the other with `/`. JSON reads both as a plain slash, so
    // lookups work with the ordinary path in either case.
    writeFile(path, R"({"version": 1, "kind": "projects", "built_at": "2026-03-14T09:00:00Z",
        "processed_meetings": {"2026-03-12\/a.md": {"entries_touched": ["x"], "processed_at": "2026-03-14T09:31:02Z"},
                               "2026-03-12/b.md": {"entries_touched": [], "processed_at": "2026-03-14T09:31:02Z"}}})");
    const IndexManifest manifest = IndexManifest::loadOrEmpty(path, IndexKind::people());
    // The kind stored in the file wins over the one passed in; the argument serves to build an
    // empty manifest when the file can't be used.
    EXPECT_EQ(manifest.kind, IndexKind(QStringLiteral("projects")));
    EXPECT_TRUE(manifest.isProcessed(QStringLiteral("2026-03-12/a.md")));
    EXPECT_TRUE(manifest.isProcessed(QStringLiteral("2026-03-12/b.md")));
    EXPECT_FALSE(manifest.isProcessed(QStringLiteral("2026-03-12/A.md")));
    EXPECT_EQ(manifest.processedMeetings.value(QStringLiteral("2026-03-12/a.md")).entriesTouched,
        QStringList { QStringLiteral("x") });
}

TEST(IndexManifest, AMissingFileLoadsEmpty)
{
    QTemporaryDir dir;
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const IndexManifest manifest
        = IndexManifest::loadOrEmpty(dir.filePath(QStringLiteral("_manifest.json")), IndexKind::people());
    EXPECT_EQ(manifest.version, 1);
    EXPECT_EQ(manifest.kind, IndexKind::people());
    // A fresh manifest takes the current time as `builtAt`, so the test checks a lower bound with
    // a second to spare.
    EXPECT_GE(manifest.builtAt, before);
    EXPECT_TRUE(manifest.processedMeetings.isEmpty());
}

TEST(IndexManifest, AnUnreadableFileLoadsEmptyAndIsKeptAsideAtTheNextSave)
{
    // Each text breaks a different rule: a record without `entries_touched`, a version given as a
    // string, a date without a time, and no JSON at all. The first shows that one incomplete
    // record makes the whole manifest unreadable; it isn't skipped while the rest is kept.
    const QByteArray unreadable[] = {
        R"({"version": 1, "kind": "people", "built_at": "2026-03-14T09:00:00Z",
            "processed_meetings": {"2026-03-12/a.md": {"processed_at": "2026-03-14T09:31:02Z"}}})",
        R"({"version": "1", "kind": "people", "built_at": "2026-03-14T09:00:00Z", "processed_meetings": {}})",
        R"({"version": 1, "kind": "people", "built_at": "2026-03-14", "processed_meetings": {}})",
        "not json",
    };
    for (const QByteArray& bytes : unreadable) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("_manifest.json"));
        writeFile(path, bytes);
        // A `.bad` file from an earlier occasion is already there, so setting the new one aside
        // has to replace it and not stop at a name already taken.
        writeFile(path + QStringLiteral(".bad"), "older");
        IndexManifest manifest = IndexManifest::loadOrEmpty(path, IndexKind::people());
        EXPECT_TRUE(manifest.processedMeetings.isEmpty()) << bytes.toStdString();
        manifest.markProcessed(QStringLiteral("2026-03-13/b.md"), {}, utc(10, 0));
        // The save must move the unreadable bytes aside before it writes, or they would be lost.
        // Afterwards `.bad` holds exactly those bytes and the main path a manifest that loads.
        ASSERT_TRUE(manifest.save(path).has_value());
        EXPECT_EQ(fileContents(path + QStringLiteral(".bad")), bytes);
        EXPECT_TRUE(IndexManifest::load(path).has_value());
        // A readable manifest is simply replaced.
        ASSERT_TRUE(manifest.save(path).has_value());
        // Still the bytes from the first save: had the second one set aside the good manifest as
        // well, it would have overwritten the copy worth keeping.
        EXPECT_EQ(fileContents(path + QStringLiteral(".bad")), bytes);
    }
}

TEST(IndexManifest, MarkingTwiceKeepsTheSecondRecord)
{
    IndexManifest manifest = IndexManifest::empty(IndexKind::people());
    manifest.markProcessed(QStringLiteral("a/b.md"), { QStringLiteral("x") }, utc(9, 0));
    manifest.markProcessed(QStringLiteral("a/b.md"), { QStringLiteral("y") }, utc(10, 0));
    ASSERT_EQ(manifest.processedMeetings.size(), 1);
    // The second record replaces the first completely. The touched entries are not joined, so `x`
    // is gone, and the time moves from 9:00 to 10:00.
    EXPECT_EQ(manifest.processedMeetings.value(QStringLiteral("a/b.md")),
        (IndexManifest::ProcessedMeeting { utc(10, 0), { QStringLiteral("y") } }));
}

TEST(IndexManifest, AliasSnapshotReadsOnlyDossiers)
{
    QTemporaryDir dir;
    const QString folder = MarkdownArchivePaths::indexRoot(dir.path(), IndexKind::people());
    writeFile(folder + QStringLiteral("/dana.md"), dossier("Dana Whitfield", "aliases:\n  - Dana\n  - DW"));
    writeFile(folder + QStringLiteral("/bram.md"), dossier("Bram Ostel"));
    // A leading underscore excludes a file even when its content is a valid dossier.
    writeFile(folder + QStringLiteral("/_draft.md"), dossier("Draft Person"));
    writeFile(folder + QStringLiteral("/notes.txt"), dossier("Text Person"));
    // The suffix must be lower-case `.md`. This is worth pinning because `QDir` name filters
    // ignore case unless told otherwise.
    writeFile(folder + QStringLiteral("/Upper.MD"), dossier("Upper Person"));
    // The closing fence is missing, so this file can't be parsed. It is left out, and the
    // remaining dossiers still end up in the snapshot.
    writeFile(folder + QStringLiteral("/broken.md"), "---\nindex_type: people\n");
    // A leading dot doesn't exclude a dossier. `QDir` leaves hidden files out of its listings by
    // default, so the listing has to ask for them.
    writeFile(folder + QStringLiteral("/.hidden.md"), dossier("Hidden Person"));
    const QHash<QString, QStringList> snapshot = IndexManifest::aliasSnapshot(dir.path(), IndexKind::people());
    // Keys are the canonical names from inside the files, not the file names. A dossier without
    // aliases keeps its key with an empty list, so its name remains known.
    const QHash<QString, QStringList> expected {
        { QStringLiteral("Dana Whitfield"), { QStringLiteral("Dana"), QStringLiteral("DW") } },
        { QStringLiteral("Bram Ostel"), {} },
        { QStringLiteral("Hidden Person"), {} },
    };
    EXPECT_EQ(snapshot, expected);
    // A kind whose folder doesn't exist gives an empty snapshot and no error.
    EXPECT_TRUE(IndexManifest::aliasSnapshot(dir.path(), IndexKind(QStringLiteral("none"))).isEmpty());
}

TEST(IndexManifest, TwoDossiersWithOneNameGiveOneSnapshotEntry)
{
    QTemporaryDir dir;
    const QString folder = MarkdownArchivePaths::indexRoot(dir.path(), IndexKind::people());
    writeFile(folder + QStringLiteral("/dana.md"), dossier("Dana", "aliases:\n  - One"));
    writeFile(folder + QStringLiteral("/dana-2.md"), dossier("Dana", "aliases:\n  - Two"));
    const auto snapshot = IndexManifest::aliasSnapshot(dir.path(), IndexKind::people());
    ASSERT_EQ(snapshot.size(), 1);
    // One alias means that a single dossier's list was kept; merging `One` and `Two` would give
    // two. Which of them wins is left open, so callers can't rely on it.
    EXPECT_EQ(snapshot.value(QStringLiteral("Dana")).size(), 1);
}
