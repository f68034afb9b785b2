/*
 * Tests the search over an archive of Markdown pages and dated meeting notes, through its public
 * calls and, by way of WikiSearchServiceProbe, step by step. A test writes a temporary archive,
 * makes a service over it and compares citations, scores or whole hits. A query can be answered by
 * a scan of the files, by the chunk cache in memory or by the index on disk, and a large part of
 * the tests demands equal hits from these. CountingFileAccess sits between the service and the
 * files, so the reads it records show which way answered. The cache is filled on a background
 * thread, so tests wait with awaitCache before they expect a search to read nothing.
 */
#include "QA/WikiSearchService.h"

#include "support/EventLoop.h"
#include "support/PeakResidentMemory.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

// The private steps of the search, for the tables that check them one by one.
struct WikiSearchServiceProbe {
    // Keeps the order in which the service lists its files, since the listing tests compare that
    // order too. A failed listing is passed on as the error and not turned into an empty list, so
    // a test can tell the two apart.
    static std::expected<QStringList, PlatformError> listedRelativePaths(const WikiSearchService& service)
    {
        const auto files = service.markdownFiles();
        if (!files) {
            return std::unexpected(files.error());
        }
        QStringList paths;
        for (const auto& file : *files) {
            paths.append(file.relativePath);
        }
        return paths;
    }
    static bool shouldIndex(const QString& relativePath) { return WikiSearchService::shouldIndex(relativePath); }
    static std::optional<QString> title(const QStringList& lines) { return WikiSearchService::title(lines); }
    static QStringList tokens(const QString& text) { return WikiSearchService::tokens(text); }
    static QString relativePath(const QString& path, const QString& root)
    {
        return WikiSearchService::relativePath(path, root);
    }
    // The search and the page listing as they run before the cache exists.
    static QList<WikiSearchHit> scanned(const WikiSearchService& service, const QString& query, int limit, bool wiki,
        const std::optional<QSet<QString>>& paths = std::nullopt)
    {
        // The scan takes a finished listing as its input, so each call here lists the archive
        // afresh and sees the files as they are now.
        const auto listed = service.listing();
        // EXPECT and not ASSERT, because ASSERT returns without a value and so compiles only in
        // functions that return void. The failure is recorded and the empty list below lets the
        // caller go on.
        EXPECT_TRUE(listed.has_value());
        const QSet<WikiSearchHit::SourceKind> kinds { wiki ? WikiSearchHit::SourceKind::wiki
                                                           : WikiSearchHit::SourceKind::meeting };
        return listed ? service.scanDirectly(*listed, WikiSearchService::Query(query), limit, kinds, paths)
                      : QList<WikiSearchHit>();
    }
    // The search as the index answers it; none when the index cannot (the search then scans).
    static std::optional<QList<WikiSearchHit>> indexed(const WikiSearchService& service, const QString& query,
        int limit, bool wiki, const std::optional<QSet<QString>>& paths = std::nullopt)
    {
        // A failed listing also ends in nullopt, the same value as an index that cannot answer;
        // the recorded failure of the next line is what tells them apart.
        const auto listed = service.listing();
        EXPECT_TRUE(listed.has_value());
        const QSet<WikiSearchHit::SourceKind> kinds { wiki ? WikiSearchHit::SourceKind::wiki
                                                           : WikiSearchHit::SourceKind::meeting };
        return listed ? service.searchIndexed(*listed, WikiSearchService::Query(query), limit, kinds, paths)
                      : std::nullopt;
    }
    // Takes no query: it is the uncached counterpart of allWikiPages, and
    // TheScanGivesTheHitsOfTheCache compares the two.
    static QList<WikiSearchHit> scannedPages(const WikiSearchService& service, int limit)
    {
        const auto listed = service.listing();
        EXPECT_TRUE(listed.has_value());
        return listed ? service.wikiPagesDirectly(*listed, limit) : QList<WikiSearchHit>();
    }
};

namespace {

using Kind = WikiSearchHit::SourceKind;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Makes the parent folders first, so a test can name a nested path directly. An existing file is
// replaced whole. A failed ASSERT leaves only this function, not the test that called it, though
// the test is still marked as failed. The bytes reach the disk when the QFile is destroyed at the
// end.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// `count` lines "<prefix> N", joined with line feeds, without a final one.
QString numberedLines(int count, const QString& prefix)
{
    QStringList lines;
    for (int n = 1; n <= count; ++n) {
        lines.append(prefix + u' ' + QString::number(n));
    }
    return lines.join(u'\n');
}

// Sets the time in whole seconds, the step in which ANewModificationSecondRebuildsTheChangedFile
// expects the cache to notice a change. It has to come after the write of the file, since writing
// sets the time to now.
void setModificationSeconds(const QString& path, qint64 seconds)
{
    QFile file(path);
    // The time can be set only on an open file. ReadWrite leaves the contents as they are, where
    // WriteOnly alone would empty the file.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(seconds), QFileDevice::FileModificationTime));
}

// A temporary archive folder; each test has its own, so the process-wide cache never mixes them.
struct Archive {
    // Deletes the folder and its contents when the archive goes out of scope. Declare the archive
    // before the services that read it, so that it is destroyed after them.
    QTemporaryDir dir;
    QString root() const { return dir.path(); }
    QString path(const QString& relative) const { return dir.filePath(relative); }
    void write(const QString& relative, const QString& text) const { writeFile(path(relative), text.toUtf8()); }
    void writeBytes(const QString& relative, const QByteArray& bytes) const { writeFile(path(relative), bytes); }
};

// The fixture archive: pages, notes, decoys that are never searched, and files that give nothing.
struct PagesNotesAndDecoys : Archive {
    PagesNotesAndDecoys()
    {
        // Three lines of front matter and 37 numbered lines make 40, hence the citation 1-40 in
        // later tests. The title comes from the quoted title line, and the word budget stands in
        // the text 37 times.
        write(u"wikis/people/sam-example.md"_qs,
            u"---\ntitle: 'Sam Example'\n---\n"_qs + numberedLines(37, u"Sam works on the budget"_qs));
        write(u"wikis/topics/roadmap.md"_qs, u"# Roadmap\nThe roadmap names the budget review."_qs);
        write(u"wikis/meetings/2024-05-01-standup.md"_qs,
            u"# Standup 2024-05-01\nFrom 2024-05-01/standup.md and 2024-05-01/retro.md."_qs);
        // One heading and 120 lines make 121, one more than a note may have and stay whole, so
        // this note is cut into windows 1-90 and 73-121.
        write(u"2024-05-01/standup.md"_qs, u"# Standup\n"_qs + numberedLines(120, u"standup line"_qs));
        // One heading and 119 lines make exactly 120, the longest note that still stays in one
        // piece.
        write(u"2024-05-01/retro.md"_qs, u"# Retro\n"_qs + numberedLines(119, u"retro line"_qs));
        // The only place where the word zeppelin can be found by a search: the folder is a date, a
        // subfolder below it is allowed, and the text is valid UTF-8. Its lack of a heading also
        // makes the file name its title.
        write(u"2024-05-02/sub/deep.md"_qs, u"A nested note about the zeppelin."_qs);
        // never searched
        write(u"notes.md"_qs, u"zeppelin in the root"_qs);
        // From here on each decoy breaks one rule: a top folder that is neither wikis nor a date,
        // a hidden folder or file, node_modules at the top or below a date, an extension in
        // capitals, another extension.
        write(u"Reads/article.md"_qs, u"zeppelin in a saved article"_qs);
        write(u"Airtable/table.md"_qs, u"zeppelin in a table"_qs);
        write(u".indexes/people/sam.md"_qs, u"zeppelin in the index"_qs);
        write(u"node_modules/pkg/readme.md"_qs, u"zeppelin in a package"_qs);
        write(u"2024-05-01/node_modules/pkg/readme.md"_qs, u"zeppelin in a nested package"_qs);
        write(u"wikis/.git/info.md"_qs, u"zeppelin in the repository"_qs);
        write(u"2024-05-01/.draft.md"_qs, u"zeppelin in a hidden draft"_qs);
        write(u"2024-05-01/.hidden/inside.md"_qs, u"zeppelin in a hidden folder"_qs);
        write(u"2024-05-01/x.MD"_qs, u"zeppelin in capitals"_qs);
        write(u"2024-05-01/notes.txt"_qs, u"zeppelin in text"_qs);
        // listed, but not UTF-8: no chunks
        writeBytes(u"2024-05-01/latin1.md"_qs, QByteArray("zeppelin caf\xe9"));
        // The byte C3 opens a two-byte UTF-8 sequence whose second byte is missing at the end of
        // the file, as when a file was cut inside a letter. The note before it holds a letter in
        // Latin-1 instead.
        writeBytes(u"2024-05-01/truncated.md"_qs, QByteArray("zeppelin caf\xc3"));
    }
};

// Counts the file reads and fails the status of chosen files. Reads on the thread that made it
// (the test's own searches) and on others (the cache's background build) are kept apart; the
// others can be held at a gate.
class CountingFileAccess : public WikiSearchFileAccess {
public:
    // The service asks for the status of the files it lists, so one failing path is enough to make
    // a whole search fail. The path is part of the message, which lets a test check the exact
    // error.
    std::expected<Status, PlatformError> status(const QString& path) const override
    {
        QMutexLocker locker(&mutex_);
        if (failingPaths_.contains(path)) {
            return std::unexpected(PlatformError { u"status failed: "_qs + path });
        }
        return WikiSearchFileAccess::status(path);
    }
    // Splits the reads by thread: those of the creating thread are recorded and go on at once,
    // others first pass the gate. A scan that a test runs with the gate closed must therefore read
    // on the test's own thread, or it would wait for ever.
    std::optional<QByteArray> contents(const QString& path) const override
    {
        if (std::this_thread::get_id() == owner_) {
            QMutexLocker locker(&mutex_);
            reads_.append(path);
        } else {
            // Order of the locks: gateMutex_ first, then mutex_. The other methods take only one
            // of the two, so no two threads can wait for each other.
            std::unique_lock lock(gateMutex_);
            ++waiting_;
            // Set before the wait and under gateMutex_, so once aReadWaits has returned true the
            // test can read the id of the thread that is being held.
            backgroundReader = ::gettid();
            gateChanged_.notify_all();
            // Releases gateMutex_ while it waits, which is what lets openGate get in. With the
            // gate open the condition holds at once and the mutex is kept, so waiting_ is back at
            // 0 before another thread can look at it.
            gateChanged_.wait(lock, [&] { return open_; });
            --waiting_;
            QMutexLocker locker(&mutex_);
            // Recorded only after the gate has let the read through; a read that is still held is
            // not in the list yet.
            backgroundReads_.append(path);
        }
        return WikiSearchFileAccess::contents(path);
    }

    // The thread of the latest background read.
    mutable std::atomic<pid_t> backgroundReader { 0 };

    // Holds until clearFailures is called. The failure is checked before the file system is asked,
    // so the file may well exist.
    void failStatus(const QString& path)
    {
        QMutexLocker locker(&mutex_);
        failingPaths_.insert(path);
    }
    void clearFailures()
    {
        QMutexLocker locker(&mutex_);
        failingPaths_.clear();
    }
    // Hands out the list and empties it in one step, so each call returns just the reads since the
    // call before. Tests use it both to check reads and to drop those of their preparation.
    QStringList takeReads()
    {
        QMutexLocker locker(&mutex_);
        return std::exchange(reads_, {});
    }
    // The counterpart for reads on other threads. Take them after awaitCache, since a build that
    // is still running goes on adding to them.
    QStringList takeBackgroundReads()
    {
        QMutexLocker locker(&mutex_);
        return std::exchange(backgroundReads_, {});
    }

    // Reads on other threads wait while the gate is closed.
    void closeGate() { setGate(false); }
    // Wakes the held reads together; they then go through one after the other, because each
    // records itself while it holds gateMutex_.
    void openGate() { setGate(true); }
    // Whether a read waits at the closed gate within a few seconds.
    bool aReadWaits()
    {
        std::unique_lock lock(gateMutex_);
        // Returns as soon as a read is counted as waiting, and false after ten seconds without
        // one, so a build that was never started fails the test and does not hang it.
        return gateChanged_.wait_for(lock, std::chrono::seconds(10), [&] { return waiting_ > 0; });
    }

private:
    void setGate(bool open)
    {
        std::lock_guard lock(gateMutex_);
        open_ = open;
        // Wakes the held readers, who then check open_ again. The value is changed under the same
        // mutex they wait with, so a reader cannot miss the change between its check and its
        // sleep.
        gateChanged_.notify_all();
    }

    // Taken when the object is made, so it must be made on the thread that runs the test's
    // searches; made elsewhere, the test's own reads would count as background reads and stop at
    // the gate.
    const std::thread::id owner_ = std::this_thread::get_id();
    mutable QMutex mutex_;
    QSet<QString> failingPaths_;
    mutable QStringList reads_;
    mutable QStringList backgroundReads_;
    mutable std::mutex gateMutex_;
    mutable std::condition_variable gateChanged_;
    // Guarded by gateMutex_, as is open_. The path lists and the failing paths are guarded by
    // mutex_.
    mutable int waiting_ = 0;
    bool open_ = true;
};

// Waits until the root's cache is built in the background.
// Waits until the build has run on the cache's own thread. (QFuture::waitForFinished would run a
// build that has not started yet on the waiting thread, as it does while the cache's one thread
// still ends a build an earlier test started, and the build's reads would count as the test's.)
void awaitBuild(const QFuture<void>& build)
{
    EXPECT_TRUE(spinUntil([&] { return build.isFinished(); })) << "the cache's build did not finish";
}

// Starts the build if none is there and joins it otherwise, so it can be used after a search that
// has already started one as well as on a fresh service.
void awaitCache(const WikiSearchService& service)
{
    awaitBuild(service.buildCacheInBackground());
}

// Turns hits into "path:line" for a single line or "path:first-last" for a range, in the order of
// the hits. Comparing these strings checks file, window and rank at once.
QStringList citations(const QList<WikiSearchHit>& hits)
{
    QStringList result;
    for (const auto& hit : hits) {
        result.append(hit.citation());
    }
    return result;
}

// Scores are compared for exact equality. That works because the expected ones are sums of small
// whole numbers, which a double holds without rounding.
QList<std::pair<QString, double>> scored(const QList<WikiSearchHit>& hits)
{
    QList<std::pair<QString, double>> result;
    for (const auto& hit : hits) {
        result.append({ hit.citation(), hit.score });
    }
    return result;
}

// Builds a hit by hand for the formatting tests, which need no archive. The title comes fourth
// here but first in the struct, so keep the order of the initializer below when changing either.
WikiSearchHit hit(const QString& relativePath, qint64 lineStart, qint64 lineEnd, const QString& title,
    const QString& text, Kind kind = Kind::meeting, double score = 0)
{
    return WikiSearchHit { title, relativePath, lineStart, lineEnd, text, kind, score };
}

// ---- Listing --------------------------------------------------------------------------------

TEST(WikiSearchService, ListsOnlyPagesAndDateFolderNotesInPathOrder)
{
    PagesNotesAndDecoys archive;
    const auto paths = WikiSearchServiceProbe::listedRelativePaths(WikiSearchService(archive.root()));
    ASSERT_TRUE(paths.has_value());
    // Eight paths, the two with invalid UTF-8 among them: the listing goes by name and kind of
    // file and does not look at the text. Other tests count on this number.
    EXPECT_THAT(*paths,
        ElementsAre(u"2024-05-01/latin1.md"_qs, u"2024-05-01/retro.md"_qs, u"2024-05-01/standup.md"_qs,
            u"2024-05-01/truncated.md"_qs, u"2024-05-02/sub/deep.md"_qs, u"wikis/meetings/2024-05-01-standup.md"_qs,
            u"wikis/people/sam-example.md"_qs, u"wikis/topics/roadmap.md"_qs));
}

// The word stands in every decoy and in both notes that are not UTF-8, so a rule that lets one of
// them through shows up as an extra citation. The limit of 20 is above the number of such files,
// so none can hide behind it.
TEST(WikiSearchService, DecoysAndUnreadableNotesAreNeverHits)
{
    PagesNotesAndDecoys archive;
    const WikiSearchService service(archive.root());
    const auto hits = service.searchMeetings(u"zeppelin"_qs, std::nullopt, 20);
    ASSERT_TRUE(hits.has_value());
    EXPECT_THAT(citations(*hits), ElementsAre(u"2024-05-02/sub/deep.md:1"_qs));
}

TEST(WikiSearchService, ShouldIndexTable)
{
    // The rule looks at the start of the path only: "wikis/", or ten characters that form a date
    // and then a slash. That is why a bare "2024-05-01/" passes, while the same ten characters
    // without the slash do not.
    const std::vector<std::pair<QString, bool>> table {
        { u"wikis/a.md"_qs, true }, { u"wikis/people/deep/er/a.md"_qs, true }, { u"2024-05-01/standup.md"_qs, true },
        { u"2024-05-01/sub/deep.md"_qs, true }, { u"2024-05-01/"_qs, true }, { u".indexes/people/a.md"_qs, false },
        { u"Airtable/2024-05-01/a.md"_qs, false }, { u"Reads/a.md"_qs, false }, { u"notes.md"_qs, false },
        { u"2024-05-01"_qs, false }, // shorter than 11 characters
        { u"2024-5-01/a.md"_qs, false }, // not a full date
        { u"x2024-05-01/a.md"_qs, false }, // not at the top
        { u"Wikis/a.md"_qs, false }, // case matters
        { u"\u0662\u0660\u0662\u0664-\u0660\u0665-\u0660\u0661/a.md"_qs, true }, // digits of any script
    };
    for (const auto& [path, expected] : table) {
        EXPECT_EQ(WikiSearchServiceProbe::shouldIndex(path), expected) << path.toStdString();
    }
}

// The root is cleaned before it is compared: "/a/./c/../b/" becomes "/a/b", and what follows it in
// the path is the result. A path that is not below the root gives its file name alone.
TEST(WikiSearchService, RelativePathsAreTakenFromTheStandardizedRoot)
{
    EXPECT_EQ(WikiSearchServiceProbe::relativePath(u"/a/b/wikis/x.md"_qs, u"/a/./c/../b/"_qs), u"wikis/x.md"_qs);
    EXPECT_EQ(WikiSearchServiceProbe::relativePath(u"/elsewhere/x.md"_qs, u"/a/b"_qs), u"x.md"_qs);
    // "/a/bc" begins with the letters of "/a/b" but is another folder, so the comparison has to
    // end at a slash. Without that the result would start in the middle of a folder name.
    EXPECT_EQ(WikiSearchServiceProbe::relativePath(u"/a/bc/x.md"_qs, u"/a/b"_qs), u"x.md"_qs);

    Archive archive;
    archive.write(u"wikis/a.md"_qs, u"# A"_qs);
    // Points back to the archive's own folder by a detour through wikis. The service must store
    // the cleaned path, or the relative paths in its citations would be wrong.
    const WikiSearchService service(archive.root() + u"/wikis/../."_qs);
    EXPECT_EQ(service.archiveRoot(), archive.root());
    const auto pages = service.allWikiPages(5);
    ASSERT_TRUE(pages.has_value());
    EXPECT_THAT(citations(*pages), ElementsAre(u"wikis/a.md:1"_qs));
}

// A root that cannot be listed is an empty archive, not an error. This differs from a listed file
// whose status fails, which makes the whole search fail.
TEST(WikiSearchService, AMissingRootOrAFileAsRootListsNothing)
{
    Archive archive;
    archive.write(u"file.md"_qs, u"x"_qs);
    for (const QString& root : { archive.path(u"missing"_qs), archive.path(u"file.md"_qs), QString() }) {
        const auto pages = WikiSearchService(root).allWikiPages(5);
        ASSERT_TRUE(pages.has_value()) << root.toStdString();
        EXPECT_THAT(*pages, IsEmpty());
    }
}

// ---- Chunks -------------------------------------------------------------------------------

TEST(WikiSearchService, LongNotesAreCutIntoOverlappingWindowsAndPagesNever)
{
    PagesNotesAndDecoys archive;
    archive.write(u"wikis/topics/long.md"_qs, numberedLines(500, u"long page line"_qs));
    // Two hundred lines need three windows. Each has 90 lines and starts 72 after the one before,
    // so neighbours share 18 lines: 1-90, 73-162, 145-200. The last one ends with the file.
    archive.write(u"2024-06-01/long.md"_qs, numberedLines(200, u"long note line"_qs));
    const WikiSearchService service(archive.root());

    // the path's words are in every chunk of a file
    const auto standup = service.searchMeetings(u"standup"_qs, QSet<QString> { u"2024-05-01/standup.md"_qs }, 10);
    ASSERT_TRUE(standup.has_value());
    EXPECT_THAT(citations(*standup),
        UnorderedElementsAre(u"2024-05-01/standup.md:1-90"_qs, u"2024-05-01/standup.md:73-121"_qs));
    const auto retro = service.searchMeetings(u"retro"_qs, std::nullopt, 10);
    ASSERT_TRUE(retro.has_value());
    // Exactly 120 lines: one chunk. Together with the standup note above this fixes the limit from
    // both sides.
    EXPECT_THAT(citations(*retro), ElementsAre(u"2024-05-01/retro.md:1-120"_qs));
    const auto longNote = service.searchMeetings(u"long"_qs, std::nullopt, 10);
    ASSERT_TRUE(longNote.has_value());
    EXPECT_THAT(citations(*longNote),
        UnorderedElementsAre(
            u"2024-06-01/long.md:1-90"_qs, u"2024-06-01/long.md:73-162"_qs, u"2024-06-01/long.md:145-200"_qs));

    const auto pages = service.allWikiPages(10);
    ASSERT_TRUE(pages.has_value());
    // A page of 500 lines stays one chunk where a note of 200 is cut in three. The pages come in
    // path order, since the listing has no query to rank them by.
    EXPECT_THAT(citations(*pages),
        ElementsAre(u"wikis/meetings/2024-05-01-standup.md:1-2"_qs, u"wikis/people/sam-example.md:1-40"_qs,
            u"wikis/topics/long.md:1-500"_qs, u"wikis/topics/roadmap.md:1-2"_qs));
}

TEST(WikiSearchService, ChunksCarryNumberedLinesTitleKindAndScore)
{
    PagesNotesAndDecoys archive;
    const WikiSearchService service(archive.root());
    const auto hits = service.searchMeetings(u"standup line 100"_qs, QSet<QString> { u"2024-05-01/standup.md"_qs }, 1);
    ASSERT_TRUE(hits.has_value());
    ASSERT_EQ(hits->size(), 1);
    const WikiSearchHit& top = hits->first();
    EXPECT_EQ(top.citation(), u"2024-05-01/standup.md:73-121"_qs);
    EXPECT_EQ(top.title, u"Standup"_qs);
    EXPECT_EQ(top.sourceKind, Kind::meeting);
    const QStringList lines = top.text.split(u'\n');
    ASSERT_EQ(lines.size(), 49);
    // The label counts lines of the file and the text counts from below the heading, hence 73
    // beside 72. The labels are absolute in a later window too; they do not start again at 1.
    EXPECT_EQ(lines.first(), u"L73: standup line 72"_qs);
    EXPECT_EQ(lines.last(), u"L121: standup line 120"_qs);
    // phrase in the text 24, "standup" 8 (capped) + 8 (title) + 3 (path), "line" 8 (capped), "100" once
    EXPECT_EQ(top.score, 24 + 19 + 8 + 1);

    const auto pages = service.allWikiPages(1);
    ASSERT_TRUE(pages.has_value());
    EXPECT_EQ(
        pages->first().text, u"L1: # Standup 2024-05-01\nL2: From 2024-05-01/standup.md and 2024-05-01/retro.md."_qs);
    EXPECT_EQ(pages->first().sourceKind, Kind::wiki);
    // The page listing does not score. In a search for pages even a page without a match gets
    // points, as ScoringTable shows.
    EXPECT_EQ(pages->first().score, 0);
}

// Lines are what lies between line feeds, so an empty file has one empty line and "one\ntwo\n" has
// three. A page is thus never without a line to cite.
TEST(WikiSearchService, AnEmptyFileAndAFinalLineFeedCountAsLines)
{
    Archive archive;
    archive.write(u"wikis/empty.md"_qs, QString());
    archive.write(u"wikis/final.md"_qs, u"one\ntwo\n"_qs);
    const auto pages = WikiSearchService(archive.root()).allWikiPages(5);
    ASSERT_TRUE(pages.has_value());
    ASSERT_EQ(pages->size(), 2);
    EXPECT_EQ(pages->at(0).citation(), u"wikis/empty.md:1"_qs);
    // The label is written for the empty line as well, with its space, so the text of an empty
    // page is not itself empty.
    EXPECT_EQ(pages->at(0).text, u"L1: "_qs);
    EXPECT_EQ(pages->at(0).title, u"empty"_qs);
    EXPECT_EQ(pages->at(1).citation(), u"wikis/final.md:1-3"_qs);
}

TEST(WikiSearchService, TitleTable)
{
    // Eighty lines that can give no title, to test how far the search for one goes. In spite of
    // the name the lines hold a word.
    QStringList eightyBlank;
    for (int i = 0; i < 80; ++i) {
        eightyBlank.append(u"text"_qs);
    }
    const std::vector<std::pair<QStringList, std::optional<QString>>> table {
        { { u"---"_qs, u"title: 'Sam Example'"_qs, u"---"_qs }, u"Sam Example"_qs },
        { { u"  title:   \"Quoted\" \t"_qs }, u"Quoted"_qs },
        { { u"title:"_qs, u"# Later"_qs }, u""_qs },
        { { u"intro"_qs, u"\t# Heading with space  "_qs }, u"Heading with space"_qs },
        { { u"#Title"_qs }, std::nullopt },
        { { u"Title: capital"_qs }, std::nullopt },
        { eightyBlank + QStringList { u"# Line 81"_qs }, std::nullopt },
        { QStringList(eightyBlank.mid(1)) + QStringList { u"# Line 80"_qs }, u"Line 80"_qs },
    };
    for (const auto& [lines, expected] : table) {
        EXPECT_EQ(WikiSearchServiceProbe::title(lines), expected) << lines.join(u"|").left(60).toStdString();
    }
}

// Shows what the service makes of a title that was not found: the file name without its last
// extension. The name "late.heading.md" keeps its first dot and loses only ".md".
TEST(WikiSearchService, AFileWithoutTitleIsTitledByItsName)
{
    Archive archive;
    archive.write(u"wikis/hash-title.md"_qs, u"#Title"_qs);
    archive.write(u"wikis/late.heading.md"_qs, numberedLines(80, u"text"_qs) + u"\n# Line 81"_qs);
    archive.write(u"wikis/quoted.md"_qs, u"title: 'Sam Example'"_qs);
    const auto pages = WikiSearchService(archive.root()).allWikiPages(5);
    ASSERT_TRUE(pages.has_value());
    ASSERT_EQ(pages->size(), 3);
    EXPECT_EQ(pages->at(0).title, u"hash-title"_qs);
    EXPECT_EQ(pages->at(1).title, u"late.heading"_qs);
    EXPECT_EQ(pages->at(2).title, u"Sam Example"_qs);
}

// ---- Tokens and scores ----------------------------------------------------------------------

TEST(WikiSearchService, TokenTable)
{
    // Words are put in small letters, and stop words and words of fewer than three characters are
    // dropped. Repeated words stay, because each one scores. Length counts characters as a reader
    // sees them: two accented letters written as four code units are still two and fall out.
    const std::vector<std::pair<QString, QStringList>> table {
        { u"What is the plan for THEIR Budget"_qs, { u"plan"_qs, u"budget"_qs } },
        { u"e-mail"_qs, { u"mail"_qs } },
        { u"ab cd ef"_qs, {} },
        { u"budget budget"_qs, { u"budget"_qs, u"budget"_qs } },
        { u"L12: café naïve 2024"_qs, { u"l12"_qs, u"café"_qs, u"naïve"_qs, u"2024"_qs } },
        { u"cafe\u0301s e\u0301e\u0301"_qs, { u"cafe\u0301s"_qs } }, // combining marks belong to the word
        { u"Straße ÜBER"_qs, { u"straße"_qs, u"über"_qs } },
        { u"the and for with that this from what when where which about into onto their there then than have has had "
          u"was were are who how why did does can could would should you your they them our"_qs,
            {} },
    };
    for (const auto& [text, expected] : table) {
        EXPECT_EQ(WikiSearchServiceProbe::tokens(text), expected) << text.toStdString();
    }
}

// One row of ScoringTable: the files to write, the query, which of the two searches to run, and
// the hits with their scores in rank order. An empty list of expected hits means that nothing may
// be found.
struct ScoringCase {
    const char* name;
    std::map<QString, QString> files;
    QString query;
    bool wiki;
    QList<std::pair<QString, double>> expected;
};

// The rows fix the points one by one: 24 for the phrase in the text, 18 for it in the title, and
// for each query word its whole-word matches up to 8, then 8 if the title holds it and 3 if the
// path does. An unmatched page still gets 4, or 6 below wikis/meetings.
TEST(WikiSearchService, ScoringTable)
{
    // Twenty matches, well above the 8 that count, each on a line of its own.
    QStringList twentyBudgets;
    for (int i = 0; i < 20; ++i) {
        twentyBudgets.append(u"budget"_qs);
    }
    // The phrase is looked for in the labelled text. Twenty lines of "budget" read "L1: budget",
    // "L2: budget" and so on, so the query "budget budget" finds no phrase across the break and
    // gets 8 + 8 without the 24, while the single word gets 24 + 8.
    const std::vector<ScoringCase> table {
        { "a two-letter query matches notes by its phrase only",
            { { u"2024-05-01/a.md"_qs, u"the lab work"_qs }, { u"2024-05-01/b.md"_qs, u"nothing here"_qs } }, u"ab"_qs,
            false, { { u"2024-05-01/a.md:1"_qs, 24 } } },
        { "every page is a hit for a two-letter query",
            { { u"wikis/x.md"_qs, u"nothing"_qs }, { u"wikis/meetings/y.md"_qs, u"nothing"_qs } }, u"ab"_qs, true,
            { { u"wikis/meetings/y.md:1"_qs, 6 }, { u"wikis/x.md:1"_qs, 4 } } },
        { "unmatched pages: the meetings page first, then the others in path order",
            { { u"wikis/z.md"_qs, u"z"_qs }, { u"wikis/b.md"_qs, u"b"_qs }, { u"wikis/meetings/m.md"_qs, u"m"_qs } },
            u"zeppelin"_qs, true,
            { { u"wikis/meetings/m.md:1"_qs, 6 }, { u"wikis/b.md:1"_qs, 4 }, { u"wikis/z.md:1"_qs, 4 } } },
        { "a token found 20 times adds 8", { { u"2024-05-01/n.md"_qs, twentyBudgets.join(u'\n') } }, u"budget"_qs,
            false, { { u"2024-05-01/n.md:1-20"_qs, 24 + 8 } } },
        { "a word given twice scores twice", { { u"2024-05-01/n.md"_qs, twentyBudgets.join(u'\n') } },
            u"budget budget"_qs, false, { { u"2024-05-01/n.md:1-20"_qs, 8 + 8 } } },
        { "a token only inside a longer word of the title adds 0 + 8",
            { { u"2024-05-01/plan.md"_qs, u"# Budgeting\nnothing else"_qs } }, u"budget?"_qs, false,
            { { u"2024-05-01/plan.md:1-2"_qs, 8 } } },
        { "and 3 more when the path holds it", { { u"2024-05-01/budgeting.md"_qs, u"nothing else"_qs } }, u"budget?"_qs,
            false, { { u"2024-05-01/budgeting.md:1"_qs, 8 + 3 } } },
        { "the phrase in the title adds 18", { { u"2024-05-01/plan.md"_qs, u"# Budget Review\nnothing else"_qs } },
            u"budget review"_qs, false,
            // each word twice: once in the title, once in the heading line
            { { u"2024-05-01/plan.md:1-2"_qs, 24 + 18 + (2 + 8) + (2 + 8) } } },
        { "e-mail finds mail but not email",
            { { u"2024-05-01/a.md"_qs, u"send the mail"_qs }, { u"2024-05-01/b.md"_qs, u"send the email"_qs } },
            u"e-mail"_qs, false, { { u"2024-05-01/a.md:1"_qs, 1 } } },
        { "stop words never count", { { u"2024-05-01/a.md"_qs, u"which which which"_qs } }, u"which meeting?"_qs, false,
            {} },
        { "a capitalised query word finds the word in capitals",
            { { u"2024-05-01/a.md"_qs, u"THE BUDGET IS DONE"_qs } }, u"Budget"_qs, false,
            { { u"2024-05-01/a.md:1"_qs, 24 + 1 } } },
        { "equal scores: wikis/a.md before wikis/B.md",
            { { u"wikis/B.md"_qs, u"b"_qs }, { u"wikis/a.md"_qs, u"a"_qs } }, u"zeppelin"_qs, true,
            { { u"wikis/a.md:1"_qs, 4 }, { u"wikis/B.md:1"_qs, 4 } } },
        { "a phrase in another script and case",
            { { u"2024-05-01/a.md"_qs, u"Die STRASSE und die Straße ÜBER den Fluss"_qs } }, u"straße über"_qs, false,
            { { u"2024-05-01/a.md:1"_qs, 24 + 1 + 1 } } },
        { "meeting notes must match to appear", { { u"2024-05-01/a.md"_qs, u"nothing"_qs } }, u"zeppelin"_qs, false,
            {} },
    };
    for (const ScoringCase& row : table) {
        // A fresh folder for each row, because the cache is kept by root: with one shared folder
        // the files of an earlier row would take part.
        Archive archive;
        for (const auto& [path, text] : row.files) {
            archive.write(path, text);
        }
        const WikiSearchService service(archive.root());
        // The limit of 8 is above the number of files in any row, so a hit that should not be
        // there shows up and is not cut off.
        const auto hits
            = row.wiki ? service.searchWiki(row.query, 8) : service.searchMeetings(row.query, std::nullopt, 8);
        ASSERT_TRUE(hits.has_value()) << row.name;
        EXPECT_EQ(scored(*hits), row.expected) << row.name;
    }
}

// A blank query ends without hits, yet only after the archive has been listed. The second half
// proves the order by making one status fail: the blank search then returns that error and not an
// empty result.
TEST(WikiSearchService, ABlankQueryGivesNoHitsButStillListsTheArchive)
{
    PagesNotesAndDecoys archive;
    auto files = std::make_shared<CountingFileAccess>();
    const WikiSearchService service(archive.root(), files);
    for (const QString& query : { QString(), u"  \n\t "_qs }) {
        const auto hits = service.searchWiki(query, 8);
        ASSERT_TRUE(hits.has_value());
        EXPECT_THAT(*hits, IsEmpty());
    }
    files->failStatus(archive.path(u"wikis/topics/roadmap.md"_qs));
    const auto failed = service.searchWiki(u" "_qs, 8);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().localizedDescription, u"status failed: "_qs + archive.path(u"wikis/topics/roadmap.md"_qs));
}

TEST(WikiSearchService, LimitsAndPathFilters)
{
    PagesNotesAndDecoys archive;
    const WikiSearchService service(archive.root());
    // A limit of 0 is raised to 1, so the caller still gets the best hit.
    const auto one = service.searchWiki(u"budget"_qs, 0);
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(one->size(), 1);
    const auto two = service.searchWiki(u"budget"_qs, 2);
    ASSERT_TRUE(two.has_value());
    // the page that names the budget 37 times in its text, then the one that names it once
    EXPECT_THAT(
        citations(*two), ElementsAre(u"wikis/people/sam-example.md:1-40"_qs, u"wikis/topics/roadmap.md:1-2"_qs));

    // The standup note holds the word line as well and would be a hit without the filter.
    const auto filtered = service.searchMeetings(u"line"_qs, QSet<QString> { u"2024-05-01/retro.md"_qs }, 8);
    ASSERT_TRUE(filtered.has_value());
    EXPECT_THAT(citations(*filtered), ElementsAre(u"2024-05-01/retro.md:1-120"_qs));
    // An empty set of paths lets nothing through, while nullopt means no filter at all. Do not
    // treat the two alike: a caller whose filter came out empty would suddenly search every note.
    const auto none = service.searchMeetings(u"line"_qs, QSet<QString> {}, 8);
    ASSERT_TRUE(none.has_value());
    EXPECT_THAT(*none, IsEmpty());
}

// Ties are ordered by path, as the user's locale sorts and without regard to case. By character
// code the capital B would come before the small a, so the three names tell the two orders apart.
TEST(WikiSearchService, EqualScoresFollowTheUserLocaleIgnoringCase)
{
    // Holds the default locale of the moment. The default belongs to the whole process, so it has
    // to be put back for the tests that run afterwards.
    const QLocale previous;
    QLocale::setDefault(QLocale(u"en_US"_qs));
    Archive archive;
    archive.write(u"wikis/B.md"_qs, u"b"_qs);
    archive.write(u"wikis/a.md"_qs, u"a"_qs);
    archive.write(u"wikis/c.md"_qs, u"c"_qs);
    const WikiSearchService service(archive.root());
    const auto hits = service.searchWiki(u"zeppelin"_qs, 8);
    const auto pages = service.allWikiPages(8);
    // The cache must be complete before the locale is put back. A build still running would
    // otherwise make part of its chunks under the other locale, and the last search of this test
    // would not check what it means to.
    awaitCache(service);
    // Comes before the assertions, because a failed ASSERT leaves the test at once and en_US would
    // then stay set for the tests after it.
    QLocale::setDefault(previous);
    ASSERT_TRUE(hits.has_value());
    ASSERT_TRUE(pages.has_value());
    EXPECT_THAT(citations(*hits), ElementsAre(u"wikis/a.md:1"_qs, u"wikis/B.md:1"_qs, u"wikis/c.md:1"_qs));
    EXPECT_THAT(citations(*pages), ElementsAre(u"wikis/a.md:1"_qs, u"wikis/B.md:1"_qs, u"wikis/c.md:1"_qs));
    // the chunks were made in en_US: back in the previous locale the order still holds
    const auto again = service.searchWiki(u"zeppelin"_qs, 8);
    ASSERT_TRUE(again.has_value());
    EXPECT_THAT(citations(*again), ElementsAre(u"wikis/a.md:1"_qs, u"wikis/B.md:1"_qs, u"wikis/c.md:1"_qs));
}

// ---- The chunk cache ------------------------------------------------------------------------

TEST(WikiSearchService, ASecondSearchReadsNoFileOnceTheCacheIsBuilt)
{
    PagesNotesAndDecoys archive;
    auto files = std::make_shared<CountingFileAccess>();
    // The service is a temporary that is gone after this line, yet the build it started goes on.
    // This shows that the cache does not belong to the service object.
    const auto first = WikiSearchService(archive.root(), files).searchMeetings(u"standup"_qs, std::nullopt, 8);
    ASSERT_TRUE(first.has_value());
    // before the cache, a meeting search reads the notes only, not the pages
    EXPECT_THAT(files->takeReads(),
        UnorderedElementsAre(archive.path(u"2024-05-01/latin1.md"_qs), archive.path(u"2024-05-01/retro.md"_qs),
            archive.path(u"2024-05-01/standup.md"_qs), archive.path(u"2024-05-01/truncated.md"_qs),
            archive.path(u"2024-05-02/sub/deep.md"_qs)));
    // the build the search started reads every listed file once
    awaitCache(WikiSearchService(archive.root(), files));
    // All eight listed files: five notes and three pages, the notes with invalid UTF-8 included.
    // The search itself had read only the five notes.
    EXPECT_EQ(files->takeBackgroundReads().size(), 8);
    // a new service over the same root uses the process-wide cache
    const auto second = WikiSearchService(archive.root(), files).searchMeetings(u"standup"_qs, std::nullopt, 8);
    ASSERT_TRUE(second.has_value());
    EXPECT_THAT(files->takeReads(), IsEmpty());
    // Compares whole hits and not only citations, so text, title and score from the cache must
    // equal those of the scan.
    EXPECT_EQ(*first, *second);
    // and a build asked for once it is there reads nothing
    awaitCache(WikiSearchService(archive.root(), files));
    EXPECT_THAT(files->takeBackgroundReads(), IsEmpty());
}

// Uses the gate to hold the build at its first read for as long as the test wants. Both searches
// before openGate have to finish meanwhile, which they can do only if they neither wait for the
// build nor read on another thread.
TEST(WikiSearchService, AQuestionBeforeTheCacheScansWithoutWaitingForIt)
{
    PagesNotesAndDecoys archive;
    auto files = std::make_shared<CountingFileAccess>();
    files->closeGate();
    const WikiSearchService service(archive.root(), files);
    // the first search starts the build and answers while the build is held at its first read
    const auto early = service.searchMeetings(u"standup line"_qs, std::nullopt, 8);
    ASSERT_TRUE(early.has_value());
    EXPECT_TRUE(files->aReadWaits()) << "the search started the background build";
    // Asked for while the first build is held, so that its future can be watched. It must not be
    // finished, or the answers above could have come from the cache.
    QFuture<void> build = service.buildCacheInBackground();
    EXPECT_FALSE(build.isFinished());
    // Both windows of the standup note score 24 for the phrase, 8 + 8 + 3 for "standup" and 8 for
    // "line", together 51, and the earlier window goes first. The retro note has only "line" and
    // gets 8.
    EXPECT_THAT(citations(*early),
        ElementsAre(
            u"2024-05-01/standup.md:1-90"_qs, u"2024-05-01/standup.md:73-121"_qs, u"2024-05-01/retro.md:1-120"_qs));
    // a second question meanwhile scans again
    const auto meanwhile = service.searchWiki(u"budget"_qs, 8);
    ASSERT_TRUE(meanwhile.has_value());
    EXPECT_FALSE(files->takeReads().isEmpty());

    files->openGate();
    awaitBuild(build);
    const auto cached = service.searchMeetings(u"standup line"_qs, std::nullopt, 8);
    const auto cachedPages = service.searchWiki(u"budget"_qs, 8);
    // Must be checked after both searches and before anything else reads; the reads of the second
    // scan were already taken above, so what is left here would be theirs.
    EXPECT_THAT(files->takeReads(), IsEmpty());
    ASSERT_TRUE(cached.has_value());
    ASSERT_TRUE(cachedPages.has_value());
    EXPECT_EQ(*cached, *early);
    EXPECT_EQ(*cachedPages, *meanwhile);
}

// The background build yields to everything else (nice 19) without the idle scheduling class,
// and its thread ends with it: a thread of the idle class, or one kept waiting for work, has to be
// scheduled to end when the process ends, which beside busy processes took seconds.
TEST(WikiSearchService, TheBackgroundBuildRunsAtTheLowestPriorityOnAThreadThatEndsWithIt)
{
    PagesNotesAndDecoys archive;
    auto files = std::make_shared<CountingFileAccess>();
    files->closeGate();
    const WikiSearchService service(archive.root(), files);
    QFuture<void> build = service.buildCacheInBackground();
    // Only a held read makes the thread's id known and keeps the thread alive while its scheduling
    // is looked at. Without the closed gate the build could be over before the checks below.
    ASSERT_TRUE(spinUntil([&] { return files->aReadWaits(); }));
    const pid_t builder = files->backgroundReader;
    ASSERT_GT(builder, 0);
    EXPECT_NE(sched_getscheduler(builder), SCHED_IDLE);
    // getpriority can return -1 as a valid priority, so its result alone does not show an error.
    // errno is cleared before the call and checked after it. Linux accepts a thread id here and
    // keeps a nice value for each thread.
    errno = 0;
    EXPECT_EQ(getpriority(PRIO_PROCESS, id_t(builder)), 19);
    EXPECT_EQ(errno, 0);
    files->openGate();
    awaitBuild(build);
    // Linux keeps a folder under /proc/self/task for each living thread. The thread may end a
    // moment after its future is finished, so the test waits for the folder to go and does not
    // look just once.
    EXPECT_TRUE(spinUntil([&] { return !QFileInfo::exists(QStringLiteral("/proc/self/task/%1").arg(builder)); }))
        << "the build's thread has ended";
}

// An archive of every kind of file the two ways of searching must agree on: long notes cut into
// windows, titles from lines and from names, other scripts and cases, a byte order mark, carriage
// returns, characters beyond the basic plane, a file that is not UTF-8, and enough plain notes to
// scan on several threads.
struct VariedArchive : PagesNotesAndDecoys {
    VariedArchive()
    {
        write(u"wikis/topics/stra\u00DFe.md"_qs,
            u"# Stra\u00DFenbau\nDie STRASSE und die Stra\u00DFe \u00DCBER den Fluss\n\u0130stanbul ve \u0131sparta"_qs);
        // The Kelvin sign is a character of its own that turns into a plain k in small letters.
        // The query "300 k" must find it in every way of searching.
        write(u"wikis/topics/kelvin.md"_qs, u"# Temperatures\nAt 300 \u212A the budget review is warm."_qs);
        write(u"wikis/meetings/Budget.md"_qs, u"no title line, the budget in the name"_qs);
        QStringList longLines { u"# Long Planning"_qs };
        for (int n = 2; n <= 400; ++n) {
            QString line = u"line "_qs + QString::number(n) + u" of the plan"_qs;
            if (n % 37 == 0) {
                line += u" zeppelin Budget review e-mail \U0001F680 launch l12"_qs;
            }
            if (n % 50 == 0) {
                // Leaves a carriage return at the end of every fiftieth line only, so one file
                // mixes both kinds of line end.
                line += u"\r"_qs;
            }
            longLines.append(line);
        }
        write(u"2024-05-02/long.md"_qs, longLines.join(u'\n'));
        // Begins with the three bytes of the UTF-8 byte order mark, directly before the heading
        // from which the title is read.
        writeBytes(u"2024-05-03/bom.md"_qs, QByteArray("\xEF\xBB\xBF# Bom title\nzeppelin budget\n"));
        write(u"2024-05-03/budget-notes.md"_qs, u"nothing but the zeppelin\n"_qs);
        write(u"2024-05-03/empty.md"_qs, QString());
        write(u"2024-05-04/quoted.md"_qs, u"title: \"Quoted Budget Review\"\nbudget review, l12 and L12\n"_qs);
        write(u"2024-05-04/kelvin.md"_qs, u"At 300 \u212A it is warm."_qs);
        write(u"2024-05-04/crlf.md"_qs, u"# CRLF note\r\nzeppelin\r\nbudget\r\n"_qs);
        // Note n has a heading and 10 + 3n lines. Up to n = 36 that is at most 119 lines and the
        // note stays whole; from n = 37, with 122 lines, it is cut into windows. The formula picks
        // the words, so the contents are the same on each run, and the folders 2024-06-10 to
        // 2024-06-29 get four notes each.
        for (int n = 0; n < 80; ++n) {
            const QStringList words { u"budget"_qs, u"review"_qs, u"zeppelin"_qs, u"launch"_qs, u"Straße"_qs,
                u"plan"_qs };
            QStringList lines { u"# Note "_qs + QString::number(n) };
            for (int line = 0; line < 10 + n * 3; ++line) {
                lines.append(words[(n + line) % words.size()] + u' ' + words[(n * line) % words.size()]);
            }
            write(u"2024-06-"_qs + QString::number(10 + n % 20) + u"/note-"_qs + QString::number(n) + u".md"_qs,
                lines.join(u'\n'));
        }
    }
};

// Queries of every kind the two ways must agree on: words, phrases, labels, other scripts.
const QStringList scanQueries {
    u"zeppelin"_qs,
    u"budget"_qs,
    u"Budget review"_qs,
    u"standup line"_qs,
    u"stra\u00DFe \u00FCber"_qs,
    u"strasse"_qs,
    u"istanbul"_qs,
    u"300 k"_qs,
    u"l12"_qs,
    u"12"_qs,
    u"L12: line"_qs,
    u"line 6\nL8: standup"_qs,
    u"e-mail"_qs,
    u"ab"_qs,
    u"\U0001F680 launch"_qs,
    u"sam example"_qs,
    u"2024-05-01"_qs,
    u"quoted"_qs,
    u"bom title"_qs,
    u"zeppelin zeppelin"_qs,
    u": standup"_qs,
    u"the"_qs,
    u"crlf note"_qs,
    u"temperatures"_qs,
    u"planning"_qs,
    u"note 7"_qs,
    u"\u0130stanbul"_qs,
    u"plan l100"_qs,
};

// Runs each query first through the scan by way of the probe and keeps the hits, then builds the
// cache and asks the public methods the same. Whole hits are compared, so a difference in text,
// score or rank fails under the name of its query.
TEST(WikiSearchService, TheScanGivesTheHitsOfTheCache)
{
    VariedArchive archive;
    auto files = std::make_shared<CountingFileAccess>();
    const WikiSearchService service(archive.root(), files);
    const QStringList& queries = scanQueries;
    // One note that is cut into windows, one whose title comes from a quoted line and one plain
    // note, so the filter is tried on several kinds of file.
    const QSet<QString> someNotes { u"2024-05-02/long.md"_qs, u"2024-05-04/quoted.md"_qs, u"2024-06-12/note-2.md"_qs };
    struct Scan {
        QString name;
        QList<WikiSearchHit> hits;
    };
    std::vector<Scan> scans;
    // Five searches for each query, in an order the second loop has to repeat exactly. The limits
    // matter: 1 and 8 test which hits survive the cut among equal scores, and 200 leaves more of
    // the lower ranks in.
    for (const QString& query : queries) {
        scans.push_back({ u"pages 8: "_qs + query, WikiSearchServiceProbe::scanned(service, query, 8, true) });
        scans.push_back({ u"pages 1: "_qs + query, WikiSearchServiceProbe::scanned(service, query, 1, true) });
        scans.push_back({ u"notes 8: "_qs + query, WikiSearchServiceProbe::scanned(service, query, 8, false) });
        scans.push_back({ u"notes 200: "_qs + query, WikiSearchServiceProbe::scanned(service, query, 200, false) });
        scans.push_back(
            { u"some notes: "_qs + query, WikiSearchServiceProbe::scanned(service, query, 8, false, someNotes) });
    }
    scans.push_back({ u"page list 1"_qs, WikiSearchServiceProbe::scannedPages(service, 1) });
    scans.push_back({ u"page list 100"_qs, WikiSearchServiceProbe::scannedPages(service, 100) });

    awaitCache(service);
    // Drops the reads made by the scans, so that the check after the second loop sees those of the
    // cached searches alone.
    files->takeReads();
    std::size_t next = 0;
    // Pairs results by position: the n-th call is compared with the n-th scan. The counter moves
    // on before the ASSERT, so a failed search does not shift the pairs after it; the ASSERT
    // leaves only this lambda.
    auto expectSame = [&](const WikiSearchService::Result<QList<WikiSearchHit>>& cached) {
        const Scan& scan = scans[next++];
        ASSERT_TRUE(cached.has_value()) << scan.name.toStdString();
        EXPECT_EQ(scan.hits, *cached) << scan.name.toStdString();
    };
    for (const QString& query : queries) {
        expectSame(service.searchWiki(query, 8));
        expectSame(service.searchWiki(query, 1));
        expectSame(service.searchMeetings(query, std::nullopt, 8));
        expectSame(service.searchMeetings(query, std::nullopt, 200));
        expectSame(service.searchMeetings(query, someNotes, 8));
    }
    expectSame(service.allWikiPages(1));
    expectSame(service.allWikiPages(100));
    EXPECT_THAT(files->takeReads(), IsEmpty()) << "the searches above were the cache's";

    // not a comparison of nothing: most queries find notes, and the label and phrase cases do
    const auto found = std::count_if(scans.begin(), scans.end(), [](const Scan& scan) { return !scan.hits.isEmpty(); });
    // With 28 queries of five searches and two page lists there are 142 scans, of which more than
    // 106 must have hits. Two empty lists are equal as well, so without this the test could pass
    // while nothing was found.
    EXPECT_GT(found, qsizetype(scans.size()) * 3 / 4);
    for (const QString& name : { u"notes 8: l12"_qs, u"notes 8: 12"_qs, u"notes 8: L12: line"_qs,
             u"notes 8: line 6\nL8: standup"_qs, u"notes 8: 300 k"_qs, u"notes 8: \U0001F680 launch"_qs }) {
        const auto scan = std::find_if(scans.begin(), scans.end(), [&](const Scan& s) { return s.name == name; });
        ASSERT_NE(scan, scans.end());
        EXPECT_FALSE(scan->hits.isEmpty()) << name.toStdString();
    }
}

// When too many files have changed, a search does not bring the cache up to date itself: it scans
// what it needs and leaves the rest to a build in the background. The closed gate keeps that build
// from finishing until both scans have answered.
TEST(WikiSearchService, ManyChangedFilesAreScannedAndRebuiltInTheBackground)
{
    PagesNotesAndDecoys archive;
    auto files = std::make_shared<CountingFileAccess>();
    const WikiSearchService service(archive.root(), files);
    awaitCache(service);
    // Drops the reads of the first build, so that the count of 40 below is that of the rebuild
    // alone.
    files->takeBackgroundReads();

    // more changed notes than a search reads itself
    files->closeGate();
    for (int n = 0; n < 40; ++n) {
        archive.write(u"2024-07-01/new-"_qs + QString::number(n) + u".md"_qs, u"A new note about the budget."_qs);
    }
    const auto pages = service.searchWiki(u"budget"_qs, 8);
    ASSERT_TRUE(pages.has_value());
    // the scan of the pages read the three pages, none of the new notes
    EXPECT_THAT(files->takeReads(),
        UnorderedElementsAre(archive.path(u"wikis/meetings/2024-05-01-standup.md"_qs),
            archive.path(u"wikis/people/sam-example.md"_qs), archive.path(u"wikis/topics/roadmap.md"_qs)));
    EXPECT_TRUE(files->aReadWaits()) << "the search started the rebuild";
    // Has to read the new notes although the rebuild is held at the gate, so its reads must happen
    // on the test's own thread. The limit of 50 leaves room for all 40 hits.
    const auto notes = service.searchMeetings(u"budget"_qs, std::nullopt, 50);
    ASSERT_TRUE(notes.has_value());
    EXPECT_EQ(notes->size(), 40);

    files->openGate();
    awaitCache(service);
    // the rebuild read the new notes only
    EXPECT_EQ(files->takeBackgroundReads().size(), 40);
    files->takeReads();
    const auto cached = service.searchMeetings(u"budget"_qs, std::nullopt, 50);
    EXPECT_THAT(files->takeReads(), IsEmpty());
    ASSERT_TRUE(cached.has_value());
    EXPECT_EQ(*cached, *notes);
}

// The cache knows a file by its size and by the second of its last change. The test walks through
// the cases in turn: neither differs, the second differs, a file is new, a file is gone.
TEST(WikiSearchService, ANewModificationSecondRebuildsTheChangedFile)
{
    PagesNotesAndDecoys archive;
    auto files = std::make_shared<CountingFileAccess>();
    const WikiSearchService service(archive.root(), files);
    const QString retro = archive.path(u"2024-05-01/retro.md"_qs);
    // A fixed time, so that the edit below can be given exactly the same one. The time of writing
    // would differ from run to run.
    setModificationSeconds(retro, 1'700'000'000);
    ASSERT_TRUE(service.searchMeetings(u"zeppelin"_qs, std::nullopt, 8).has_value());
    awaitCache(service);
    files->takeReads();

    // same size, same second: the cache does not see the edit
    archive.write(u"2024-05-01/retro.md"_qs, u"# Retro\n"_qs + numberedLines(119, u"retro lime"_qs));
    // The write has just set the time to now. Putting the old second back hides the edit, as
    // "lime" is as long as "line" and the size is unchanged too.
    setModificationSeconds(retro, 1'700'000'000);
    const auto unseen = service.searchMeetings(u"lime"_qs, std::nullopt, 8);
    ASSERT_TRUE(unseen.has_value());
    EXPECT_THAT(*unseen, IsEmpty());
    EXPECT_THAT(files->takeReads(), IsEmpty());

    // One second more is enough, with the text left alone. The search then reads this single file
    // itself and does not wait for a build.
    setModificationSeconds(retro, 1'700'000'001);
    const auto seen = service.searchMeetings(u"lime"_qs, std::nullopt, 8);
    ASSERT_TRUE(seen.has_value());
    EXPECT_THAT(citations(*seen), ElementsAre(u"2024-05-01/retro.md:1-120"_qs));
    EXPECT_THAT(files->takeReads(), ElementsAre(retro));

    // a new file and a removed file are seen too
    archive.write(u"2024-05-03/lime.md"_qs, u"lime"_qs);
    ASSERT_TRUE(QFile::remove(retro));
    const auto changed = service.searchMeetings(u"lime"_qs, std::nullopt, 8);
    ASSERT_TRUE(changed.has_value());
    EXPECT_THAT(citations(*changed), ElementsAre(u"2024-05-03/lime.md:1"_qs));
    // The removed note costs no read and its chunks are gone from the hits; the new one is read
    // once.
    EXPECT_THAT(files->takeReads(), ElementsAre(archive.path(u"2024-05-03/lime.md"_qs)));
}

TEST(WikiSearchService, AFailedStatusIsTheSearchErrorAndLeavesTheCache)
{
    PagesNotesAndDecoys archive;
    auto files = std::make_shared<CountingFileAccess>();
    const WikiSearchService service(archive.root(), files);
    const auto before = service.searchMeetings(u"standup"_qs, std::nullopt, 8);
    ASSERT_TRUE(before.has_value());
    awaitCache(service);
    files->takeReads();

    // A file the cache does not know yet. It would have to be read if the search went on after the
    // failed status, so the check for no reads below also covers it.
    archive.write(u"2024-05-04/new.md"_qs, u"standup zeppelin"_qs);
    files->failStatus(archive.path(u"2024-05-01/standup.md"_qs));
    // All three kinds of call list the whole archive first. That is why a failing note also stops
    // a search for pages and the page list.
    for (const auto& result : { service.searchMeetings(u"standup"_qs, std::nullopt, 8),
             service.searchWiki(u"standup"_qs, 8), service.allWikiPages(8) }) {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(
            result.error().localizedDescription, u"status failed: "_qs + archive.path(u"2024-05-01/standup.md"_qs));
    }
    EXPECT_THAT(files->takeReads(), IsEmpty());

    // the failure stored nothing: with the new file removed again the old entry still serves
    ASSERT_TRUE(QFile::remove(archive.path(u"2024-05-04/new.md"_qs)));
    // The failure is lifted and the new file is gone again, so the listing is the one the cache
    // was built for. If the failed searches had changed or dropped the cache, this search would
    // have to read files.
    files->clearFailures();
    const auto after = service.searchMeetings(u"standup"_qs, std::nullopt, 8);
    ASSERT_TRUE(after.has_value());
    EXPECT_THAT(files->takeReads(), IsEmpty());
    EXPECT_EQ(*after, *before);
}

// Uses the real file access without a service. A missing file must come back as an error with the
// system's own text, while a folder is a valid status that merely says it is no regular file.
TEST(WikiSearchService, AVanishedFileFailsTheListingWithTheFileSystemError)
{
    Archive archive;
    archive.write(u"wikis/a.md"_qs, u"a"_qs);
    const WikiSearchFileAccess standard;
    const auto status = standard.status(archive.path(u"wikis/gone.md"_qs));
    ASSERT_FALSE(status.has_value());
    EXPECT_THAT(status.error().localizedDescription.toStdString(), ::testing::HasSubstr("No such file or directory"));
    const auto present = standard.status(archive.path(u"wikis/a.md"_qs));
    ASSERT_TRUE(present.has_value());
    EXPECT_TRUE(present->isRegularFile);
    // The size is in bytes, and the file holds a single letter.
    EXPECT_EQ(present->size, 1);
    const auto folder = standard.status(archive.path(u"wikis"_qs));
    ASSERT_TRUE(folder.has_value());
    EXPECT_FALSE(folder->isRegularFile);
}

// All four names end in .md and lie below wikis, so only the kind of file can keep three of them
// out: a folder, a link to a real page and a link to nothing.
TEST(WikiSearchService, LinksAndFoldersNamedLikeNotesAreNotRegularFiles)
{
    Archive archive;
    archive.write(u"wikis/real.md"_qs, u"real"_qs);
    ASSERT_TRUE(QDir().mkpath(archive.path(u"wikis/folder.md"_qs)));
    ASSERT_TRUE(QFile::link(archive.path(u"wikis/real.md"_qs), archive.path(u"wikis/link.md"_qs)));
    // The target does not exist. Following the link would give the error for a missing file and
    // fail the whole listing, so the test also shows that a broken link does no harm to the rest.
    ASSERT_TRUE(QFile::link(archive.path(u"wikis/missing.md"_qs), archive.path(u"wikis/dangling.md"_qs)));
    const auto paths = WikiSearchServiceProbe::listedRelativePaths(WikiSearchService(archive.root()));
    ASSERT_TRUE(paths.has_value());
    EXPECT_THAT(*paths, ElementsAre(u"wikis/real.md"_qs));
}

// Four searches run at once, each with its own service over the one root, and so share the
// process-wide cache. Each has to give the hits of the first search.
TEST(WikiSearchService, ConcurrentSearchesOfOneRootAgree)
{
    PagesNotesAndDecoys archive;
    const WikiSearchService service(archive.root());
    const auto expected = service.searchMeetings(u"standup line"_qs, std::nullopt, 8);
    ASSERT_TRUE(expected.has_value());
    // Changes the time but not the text, so an entry made for the old time no longer fits and has
    // to be renewed while the searches run. The right answer stays the same.
    setModificationSeconds(archive.path(u"2024-05-01/retro.md"_qs), 1'600'000'000);
    QList<QFuture<bool>> runs;
    for (int i = 0; i < 4; ++i) {
        // Catches the archive and the expected hits by reference. The loop below waits for each
        // run by asking for its result, so both outlive the runs.
        runs.append(QtConcurrent::run([&] {
            const auto hits = WikiSearchService(archive.root()).searchMeetings(u"standup line"_qs, std::nullopt, 8);
            return hits.has_value() && *hits == *expected;
        }));
    }
    for (auto& run : runs) {
        EXPECT_TRUE(run.result());
    }
}

// ---- Texts --------------------------------------------------------------------------------

TEST(WikiSearchService, FormattedTrace)
{
    EXPECT_EQ(WikiSearchService::formattedTrace({}), u"No local 2vo Vorez/meeting search results."_qs);
    // One hit on a single line with a whole score and one on a range with a fraction, so that both
    // forms of the citation and the fixed single decimal of the score are seen: 24 is printed as
    // 24.0.
    const QList<WikiSearchHit> hits {
        hit(u"2024-05-01/standup.md"_qs, 7, 7, u"Standup"_qs, u"L7: x"_qs, Kind::meeting, 24),
        hit(u"wikis/people/sam-example.md"_qs, 1, 40, u"Sam Example"_qs, u"L1: y"_qs, Kind::wiki, 6.5),
    };
    EXPECT_EQ(WikiSearchService::formattedTrace(hits).toStdString(),
        QString(u"1. 2024-05-01/standup.md:7 \u00B7 meeting \u00B7 score 24.0\n   Standup\n"
                u"2. wikis/people/sam-example.md:1-40 \u00B7 wiki \u00B7 score 6.5\n   Sam Example"_qs)
            .toStdString());
}

TEST(WikiSearchService, FormattedContextKeepsWholeBlocksWithinTheBudget)
{
    // The header is 32 characters long, so an excerpt of 118 makes a block of exactly 150, and the
    // limits 149 and 150 lie on the two sides of it.
    const QString header = u"[1] T\nSource: a.md:1\nType: wiki\n"_qs;
    // Repeats the expected layout on its own, so the service is not checked against its own
    // output. The stated return type makes a real QString of the joined parts even where Qt's +
    // yields a mere proxy.
    const auto block = [](int number, const QString& excerpt) -> QString {
        return u'[' + QString::number(number) + u"] T\nSource: a.md:1\nType: wiki\n" + excerpt;
    };
    const QString longExcerpt = QString(150 - header.size(), u'x');
    const WikiSearchHit longHit = hit(u"a.md"_qs, 1, 1, u"T"_qs, longExcerpt, Kind::wiki);
    const WikiSearchHit shortHit = hit(u"a.md"_qs, 1, 1, u"T"_qs, u"s"_qs, Kind::wiki);
    ASSERT_EQ(block(1, longExcerpt).size(), 150);

    // the first block does not fit: nothing, not even the short one after it
    EXPECT_EQ(WikiSearchService::formattedContext({ longHit, shortHit }, 100), QString());
    EXPECT_EQ(WikiSearchService::formattedContext({ longHit }, 149), QString());
    EXPECT_EQ(WikiSearchService::formattedContext({ longHit }, 150), block(1, longExcerpt));
    // the separator is not counted: two blocks fit in exactly their own lengths
    const qsizetype both = block(1, u"s"_qs).size() + block(2, longExcerpt).size();
    // The two blocks have 33 and 150 characters, so the budget is 183, while the text that comes
    // back has 190 with the seven of the separator.
    EXPECT_EQ(WikiSearchService::formattedContext({ shortHit, longHit }, int(both)),
        block(1, u"s"_qs) + u"\n\n---\n\n" + block(2, longExcerpt));
    // One character less and the second block is left out whole; a block is not shortened to fit
    // the budget.
    EXPECT_EQ(WikiSearchService::formattedContext({ shortHit, longHit }, int(both - 1)), block(1, u"s"_qs));
    // excerpts are trimmed
    EXPECT_EQ(
        WikiSearchService::formattedContext({ hit(u"a.md"_qs, 1, 1, u"T"_qs, u" \n L1: x \n"_qs, Kind::wiki) }, 1000),
        block(1, u"L1: x"_qs));
    EXPECT_EQ(WikiSearchService::formattedContext({}, 1000), QString());
}

TEST(WikiSearchService, FormattedContextCutsExcerptsAt1600Characters)
{
    // The large budget takes the limit on the whole text out of play, so only the cut of a single
    // excerpt is tested. The kind is left at its default, meeting.
    const auto context = [](const QString& excerpt) -> QString {
        return WikiSearchService::formattedContext({ hit(u"2024-05-01/a.md"_qs, 1, 3, u"A"_qs, excerpt) }, 100000);
    };
    const QString prefix = u"[1] A\nSource: 2024-05-01/a.md:1-3\nType: meeting\n"_qs;
    const QString whole(1600, u'x');
    // Exactly 1600 characters pass without the mark; it is the next one that brings the cut.
    EXPECT_EQ(context(whole), prefix + whole);
    EXPECT_EQ(context(whole + u'y'), prefix + whole + u"\n...[truncated]");
    // characters are user-perceived: a letter with a combining accent is one
    QString accented;
    // Each letter is two code units, so 1601 letters have 3202 and the first 1600 have 3200.
    // Counting code units would cut after 800 letters, and a cut at an odd place would part a
    // letter from its accent.
    for (int i = 0; i < 1601; ++i) {
        accented += u"e\u0301"_qs;
    }
    EXPECT_EQ(context(accented), prefix + accented.left(3200) + u"\n...[truncated]");
    EXPECT_EQ(context(accented.left(3200)), prefix + accented.left(3200));
    // the budget counts them the same way
    const QString accentedBlock = prefix + accented.left(200);
    // The excerpt has 200 code units but only 100 characters, and the budget allows just 100
    // beyond the header. It fits only if the budget counts characters.
    EXPECT_EQ(WikiSearchService::formattedContext(
                  { hit(u"2024-05-01/a.md"_qs, 1, 3, u"A"_qs, accented.left(200)) }, int(prefix.size() + 100)),
        accentedBlock);
}

TEST(WikiSearchService, SourceMeetingPaths)
{
    // The page's text names paths that count and paths that do not. Taken is a date, a slash and a
    // file directly in that folder; left out are a folder without a date, a date with a letter
    // right before it and a file in a subfolder. The path named twice is in the set once, and the
    // full stop that ends the sentence is not part of the last path.
    const QList<WikiSearchHit> hits {
        hit(u"wikis/meetings/m.md"_qs, 1, 2, u"M"_qs,
            u"L1: from 2024-05-01/standup.md and again 2024-05-01/standup.md\nL2: see notes/standup.md, "
            u"x2024-05-03/a.md, 2024-05-02/sub/deep.md and 2024-05-04/Team_Sync-v1.2.md."_qs,
            Kind::wiki),
        hit(u"2024-06-01/own-path.md"_qs, 1, 1, u"O"_qs, u"L1: nothing"_qs),
    };
    // The third path is the second hit's own: a hit that is itself a meeting note adds its path,
    // even though its text names none.
    const QSet<QString> expected { u"2024-05-01/standup.md"_qs, u"2024-05-04/Team_Sync-v1.2.md"_qs,
        u"2024-06-01/own-path.md"_qs };
    EXPECT_EQ(WikiSearchService::sourceMeetingPaths(hits), expected);
    // A page does not add its own path, so without a dated path in its text the set stays empty.
    EXPECT_TRUE(WikiSearchService::sourceMeetingPaths({ hit(u"wikis/a.md"_qs, 1, 1, u"A"_qs, u"L1: notes/a.md"_qs) })
                    .isEmpty());
}

// Joins the question and the titles of the hits with spaces, in rank order, and stops after five
// titles. Without hits the space after the question remains.
TEST(WikiSearchService, SourceSeedQuery)
{
    EXPECT_EQ(WikiSearchService::sourceSeedQuery(u"Who is Sam?"_qs, {}), u"Who is Sam? "_qs);
    QList<WikiSearchHit> six;
    // One title more than is used, so that the sixth has to be missing from the result.
    for (int i = 1; i <= 6; ++i) {
        six.append(hit(
            u"wikis/p"_qs + QString::number(i) + u".md", 1, 1, u"Title "_qs + QString::number(i), u"x"_qs, Kind::wiki));
    }
    EXPECT_EQ(
        WikiSearchService::sourceSeedQuery(u"budget"_qs, six), u"budget Title 1 Title 2 Title 3 Title 4 Title 5"_qs);
    EXPECT_EQ(WikiSearchService::sourceSeedQuery(u"budget"_qs, six.first(2)), u"budget Title 1 Title 2"_qs);
}

} // namespace

// A pasted log or an export kept as a note: the search reads its first megabytes (to a line
// break), never the whole body, with or without its cache. (The note's tail is a hole in the
// file, read as NUL bytes, valid UTF-8 that a whole read would hold twice over.)
TEST(WikiSearchService, AVeryLargeNoteIsSearchedInItsFirstMegabytes)
{
    QTemporaryDir archive;
    QDir().mkpath(archive.filePath(u"2026-01-05"_qs));
    QFile note(archive.filePath(u"2026-01-05/log.md"_qs));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("# Pasted log\n\nThe zeppelin launch is on Friday.\n");
    // Makes the file 600 MB long without writing them. The added part holds no line feed, so it
    // counts as one endless last line.
    ASSERT_TRUE(note.resize(600LL * 1024 * 1024));
    note.close();

    // From here on the peak covers the scan, the build of the cache and the cached search, so a
    // whole read in any of the three would show.
    PeakResidentMemory::reset();
    const WikiSearchService service(archive.path());
    const auto scanned = service.searchMeetings(u"zeppelin"_qs, std::nullopt, 5);
    ASSERT_TRUE(scanned.has_value());
    // The text is cut back to its last line break, which is the one after the third line. As
    // elsewhere, the empty rest after a final line feed counts as a line, hence 1-4.
    EXPECT_THAT(citations(*scanned), ElementsAre(u"2026-01-05/log.md:1-4"_qs));
    awaitCache(service);
    const auto cached = service.searchMeetings(u"zeppelin"_qs, std::nullopt, 5);
    ASSERT_TRUE(cached.has_value());
    EXPECT_THAT(citations(*cached), ElementsAre(u"2026-01-05/log.md:1-4"_qs));
    // Holding the note whole just once would take 600 MB, so the bound fails as soon as one of the
    // steps reads past its first part.
    EXPECT_LT(PeakResidentMemory::megabytes(), PeakResidentMemory::bound(300));
}

// ---- The index on disk -------------------------------------------------------------------------

namespace {

// The varied archive with a few hundred generated notes of mixed words on top: common and rare
// words, words that hold others, names in other scripts, phrases across lines, long notes.
struct MixedArchive : VariedArchive {
    MixedArchive()
    {
        // A fixed seed, so each run with the same library builds the same notes. The picks share
        // one generator: adding or moving one changes everything generated after it, and with it
        // the hits the index tests see.
        std::mt19937 random(20261219);
        auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
        // The list mixes words that hold one another (budget, budgets, overbudget), stop words,
        // words of two characters, other scripts and words with punctuation, which are the cases
        // where a word index could part from a plain text search.
        const QStringList words { u"budget"_qs, u"budgets"_qs, u"overbudget"_qs, u"review"_qs, u"reviewed"_qs,
            u"zeppelin"_qs, u"Zeppelins"_qs, u"launch"_qs, u"the"_qs, u"and"_qs, u"Stra\u00DFe"_qs, u"caf\u00E9"_qs,
            u"\u0130stanbul"_qs, u"\u00FCber"_qs, u"e-mail"_qs, u"pricing"_qs, u"migration"_qs, u"Q3"_qs, u"42"_qs,
            u"ok"_qs, u"standup"_qs, u"line"_qs, u"\u6771\u4EAC"_qs, u"\U0001F680"_qs, u"roadmap."_qs, u"(draft)"_qs,
            u"\u0411\u044E\u0434\u0436\u0435\u0442"_qs };
        for (int n = 0; n < 120; ++n) {
            QStringList lines;
            // Every third note has no heading and must be titled by its file name.
            if (n % 3 != 0) {
                lines.append(u"# Mixed "_qs + words[pick(0, int(words.size()) - 1)] + u' ' + QString::number(n));
            }
            // The upper bound is 60 lines, or 400 for every seventh file, so that some of the
            // notes pass 120 lines and are cut into windows.
            const int length = pick(1, n % 7 == 0 ? 400 : 60);
            while (lines.size() < length) {
                QStringList line;
                // Zero words are allowed and give an empty line. The count is picked once at the
                // start of the loop, and then each word is picked by itself.
                for (int w = pick(0, 12); w > 0; --w) {
                    line.append(words[pick(0, int(words.size()) - 1)]);
                }
                lines.append(line.join(pick(0, 5) == 0 ? u", "_qs : u" "_qs));
            }
            // Every fifth file becomes a page, and the others go to the folders 2024-08-10 to
            // 2024-08-24.
            const QString folder
                = n % 5 == 0 ? u"wikis/topics/"_qs : u"2024-08-"_qs + QString::number(10 + n % 15) + u'/';
            // The number at the end keeps the names apart, since the word in them repeats. The dot
            // of "roadmap." is taken out, and small letters keep the names alike on each run.
            write(folder + u"mixed-"_qs + words[n % words.size()].toLower().remove(u'.') + u'-' + QString::number(n)
                    + u".md"_qs,
                lines.join(u'\n'));
        }
    }
};

// Adds to scanQueries, which must stay defined above it: objects like these are set up in the
// order of their definition within a source file.
const QStringList indexQueries = scanQueries
    + QStringList {
          u"budget, review"_qs,
          u"what did we decide about the pricing migration?"_qs,
          u"the budget"_qs,
          u"mixed"_qs,
          u"reviewed launch"_qs,
          u"caf\u00E9"_qs,
          u"\u6771\u4EAC"_qs,
          u"\u0431\u044E\u0434\u0436\u0435\u0442"_qs,
          u"roadmap. (draft)"_qs,
          u"q3 42"_qs,
          u"overbudget"_qs,
      };

// Every search of the table: pages and notes, small and large limits, a path filter.
std::vector<std::pair<QString, WikiSearchService::Result<QList<WikiSearchHit>>>> everySearch(
    const WikiSearchService& service, const QSet<QString>& someNotes, const QStringList& queries)
{
    // Each result carries a label with the kind of search and the query, so a difference can be
    // named. The order of the results is fixed by the query list, and expectSameSearches pairs
    // them by position.
    std::vector<std::pair<QString, WikiSearchService::Result<QList<WikiSearchHit>>>> results;
    for (const QString& query : queries) {
        results.emplace_back(u"pages 8: "_qs + query, service.searchWiki(query, 8));
        results.emplace_back(u"pages 1: "_qs + query, service.searchWiki(query, 1));
        results.emplace_back(u"notes 8: "_qs + query, service.searchMeetings(query, std::nullopt, 8));
        results.emplace_back(u"notes 300: "_qs + query, service.searchMeetings(query, std::nullopt, 300));
        results.emplace_back(u"some notes: "_qs + query, service.searchMeetings(query, someNotes, 8));
    }
    return results;
}

// A few of them, for the cases that only need to see that the index is used or not.
const QStringList someIndexQueries { u"zeppelin"_qs, u"budget review"_qs, u"the"_qs, u"\u0130stanbul"_qs };

// Asks both services the same and compares whole hits. The reference is made without an index, so
// its answers do not depend on what is being tested; the text in "when" says at which stage of a
// test a difference came up.
void expectSameSearches(const WikiSearchService& reference, const WikiSearchService& indexed,
    const QSet<QString>& someNotes, const std::string& when, const QStringList& queries = indexQueries)
{
    const auto expected = everySearch(reference, someNotes, queries);
    const auto actual = everySearch(indexed, someNotes, queries);
    ASSERT_EQ(expected.size(), actual.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Both results must be there before the next line takes their values. An error in either
        // ends the comparison at its label.
        ASSERT_TRUE(expected[i].second.has_value() && actual[i].second.has_value()) << expected[i].first.toStdString();
        EXPECT_EQ(*expected[i].second, *actual[i].second) << when << ": " << expected[i].first.toStdString();
    }
}

// A folder for index files that outlives the services using it. Each open() makes a new index
// object over the same folder, which lets a test play the part of a program that was closed and
// started again.
struct IndexFolder {
    QTemporaryDir dir;
    std::shared_ptr<ArchiveSearchIndex> open() const { return std::make_shared<ArchiveSearchIndex>(dir.path()); }
};

} // namespace

TEST(WikiSearchService, TheIndexGivesTheHitsOfTheCache)
{
    MixedArchive archive;
    const IndexFolder folder;
    const QSet<QString> someNotes { u"2024-05-02/long.md"_qs, u"2024-05-04/quoted.md"_qs,
        u"2024-08-12/mixed-the-8.md"_qs, u"2024-06-12/note-2.md"_qs };
    // The null index leaves this service to the scan and the cache in memory, which earlier tests
    // have already shown to agree.
    const WikiSearchService reference(archive.root(), WikiSearchFileAccess::standard(), nullptr);
    awaitCache(reference);
    auto files = std::make_shared<CountingFileAccess>();
    const WikiSearchService service(archive.root(), files, folder.open());
    awaitCache(service);
    expectSameSearches(reference, service, someNotes, "indexed");

    // the queries the index answers itself: all but those of a label, a stop word or two letters
    QStringList scanned;
    for (const QString& query : indexQueries) {
        // The probe returns no value where the index cannot answer; an empty list would mean that
        // it answered and found nothing.
        if (!WikiSearchServiceProbe::indexed(service, query, 8, false)) {
            scanned.append(query);
        }
    }
    // The exact list guards both ways. A query that joins it has silently become slow, and one
    // that leaves it is now answered by the index, where the comparison above has to cover it. A
    // stop word beside a longer word, as in "the budget", does not put a query here.
    EXPECT_THAT(scanned,
        UnorderedElementsAre(u"l12"_qs, u"12"_qs, u"L12: line"_qs, u"ab"_qs, u"the"_qs, u"plan l100"_qs,
            u"2024-05-01"_qs, u"300 k"_qs, u"q3 42"_qs, u"\u6771\u4EAC"_qs));

    // a word's search reads only the files of its hits, not the archive
    files->takeReads();
    const auto hits = service.searchMeetings(u"zeppelin"_qs, std::nullopt, 8);
    ASSERT_TRUE(hits.has_value());
    ASSERT_EQ(hits->size(), 8);
    // Fewer than eight reads are possible, since two hits can be windows of the same note.
    EXPECT_LE(files->takeReads().size(), 8);

    // a new process (a new index object over the same folder) answers alike at once
    const WikiSearchService again(archive.root(), files, folder.open());
    files->takeReads();
    expectSameSearches(reference, again, someNotes, "reopened");
}

// Lets a first service write the index, then changes the archive while no service is open, and
// checks that a second one finds the changes on its own. Edited, new and deleted files each occur
// among both the notes and the pages, save that only a note is edited.
TEST(WikiSearchService, TheIndexFollowsEditsAdditionsAndRemovals)
{
    MixedArchive archive;
    const IndexFolder folder;
    const QSet<QString> someNotes { u"2024-05-02/long.md"_qs, u"2024-08-20/new.md"_qs };
    auto files = std::make_shared<CountingFileAccess>();
    {
        const WikiSearchService service(archive.root(), files, folder.open());
        awaitCache(service);
    }
    archive.write(u"2024-05-02/long.md"_qs, u"# Long Planning\nnow only a zeppelin budget review\n"_qs);
    // The size has changed as well; the set time makes sure that the second differs too.
    setModificationSeconds(archive.path(u"2024-05-02/long.md"_qs), 1'800'000'000);
    archive.write(u"2024-08-20/new.md"_qs, u"# New\nthe new budget review of the zeppelin launch"_qs);
    archive.write(u"wikis/topics/new-page.md"_qs, u"title: Zeppelin page\nbudget"_qs);
    // Both removed files held words that the queries look for, so a stale entry of the index would
    // show as a hit the reference does not have.
    ASSERT_TRUE(QFile::remove(archive.path(u"2024-05-03/budget-notes.md"_qs)));
    ASSERT_TRUE(QFile::remove(archive.path(u"wikis/topics/kelvin.md"_qs)));

    const WikiSearchService reference(archive.root(), WikiSearchFileAccess::standard(), nullptr);
    const WikiSearchService service(archive.root(), files, folder.open());
    files->takeReads();
    // The phrase stands only in the rewritten note, so finding it proves that the new text is in
    // use and not the indexed one.
    const auto first = service.searchMeetings(u"now only"_qs, std::nullopt, 3);
    ASSERT_TRUE(first.has_value());
    // the changed and new files were read, and then only the ones the phrase or the hits need
    const QStringList reads = files->takeReads();
    // Three reads bring the index up to date: the edited note, the new note and the new page. Two
    // more may follow for the answer, which makes the bound of five; a rebuilt index would have
    // read the whole archive.
    EXPECT_THAT(reads,
        ::testing::IsSupersetOf({ archive.path(u"2024-05-02/long.md"_qs), archive.path(u"2024-08-20/new.md"_qs),
            archive.path(u"wikis/topics/new-page.md"_qs) }));
    // (the note that holds the phrase is read once for it and once for its hit)
    EXPECT_LE(reads.size(), 5);
    expectSameSearches(reference, service, someNotes, "after the changes");
}

TEST(WikiSearchService, ADamagedIndexFileIsMadeAgainAndNeverTrusted)
{
    MixedArchive archive;
    const IndexFolder folder;
    const WikiSearchService reference(archive.root(), WikiSearchFileAccess::standard(), nullptr);
    // The object is needed only to learn the name of the file that belongs to this root.
    const QString file = ArchiveSearchIndex(folder.dir.path()).fileFor(archive.root());
    // a whole index to damage: built, then closed, so that all of it is in the one file
    {
        const WikiSearchService service(archive.root(), WikiSearchFileAccess::standard(), folder.open());
        awaitCache(service);
    }
    QFile built(file);
    ASSERT_TRUE(built.open(QIODevice::ReadOnly));
    const QByteArray whole = built.readAll();
    built.close();
    // Makes sure there is enough in the file for the damages below to hit something; a nearly
    // empty index could be halved without losing a word.
    ASSERT_GT(whole.size(), 64 * 1024);
    // the pages of the words' table
    qint64 pageSize = 0;
    std::vector<qint64> wordPages;
    {
        sqlite3* db = nullptr;
        // Opened for reading only, so that looking up the pages does not change the file whose
        // bytes were just taken.
        ASSERT_EQ(sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(
                      db, "SELECT pageno, pgsize FROM dbstat WHERE name = 'postings'", -1, &statement, nullptr),
            SQLITE_OK);
        // dbstat is a table SQLite offers about its own file, with one row for each page. It is
        // there only if the library was built with it, and otherwise the ASSERT on the prepared
        // statement stops the test.
        while (sqlite3_step(statement) == SQLITE_ROW) {
            wordPages.push_back(sqlite3_column_int64(statement, 0));
            pageSize = sqlite3_column_int64(statement, 1);
        }
        // The statement has to go first, as sqlite3_close refuses to close a connection that still
        // has one.
        sqlite3_finalize(statement);
        sqlite3_close(db);
    }
    ASSERT_GT(wordPages.size(), 4u);

    struct Damage {
        // Each damage gets its own copy of the whole file and returns the bytes to write, so the
        // cases start from the same sound index and do not add up.
        const char* name;
        std::function<QByteArray(QByteArray)> apply;
    };
    const std::vector<Damage> damages {
        { "cut in half", [](QByteArray bytes) { return bytes.left(bytes.size() / 2); } },
        { "not a database", [](QByteArray bytes) { return QByteArray(bytes.size(), 'x'); } },
        // the file's list opens, its words do not: found damaged only when a search looks one up
        { "word pages overwritten",
            [&](QByteArray bytes) {
                for (const qint64 page : wordPages) {
                    // SQLite counts pages from 1, so page 3 begins at byte 2 * pageSize. The bytes
                    // are a copy, and data() detaches it, so the kept original stays as it was.
                    std::memset(bytes.data() + (page - 1) * pageSize, 0x5a, std::size_t(pageSize));
                }
                return bytes;
            } },
        { "last page cut off", [&](QByteArray bytes) { return bytes.left(bytes.size() - pageSize); } },
        { "empty", [](QByteArray) { return QByteArray(); } },
    };
    for (const Damage& damage : damages) {
        // SQLite keeps recent changes in these two files beside the database. Left over from the
        // round before, they could bring good pages back over the damaged ones.
        for (const QString& side : { u"-wal"_qs, u"-shm"_qs }) {
            QFile::remove(file + side);
        }
        QFile damaged(file);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write(damage.apply(whole));
        damaged.close();

        const WikiSearchService service(archive.root(), WikiSearchFileAccess::standard(), folder.open());
        // Asked at once, before anybody has waited for a build, so the answers have to be right
        // while the file is still damaged or just being replaced.
        expectSameSearches(reference, service, {}, damage.name, someIndexQueries);
        // made again from the notes, and answering again
        awaitCache(service);
        // Equal hits alone would also come from the scan. This shows that the index answers again
        // and that the damage did not leave the search on the slow way for good.
        EXPECT_TRUE(WikiSearchServiceProbe::indexed(service, u"zeppelin"_qs, 8, false).has_value()) << damage.name;
        expectSameSearches(reference, service, {}, std::string(damage.name) + ", made again", someIndexQueries);
    }
}

// The file in the right place is a sound index, but of another archive. It must be refused by what
// it holds, since neither its name nor its state gives it away.
TEST(WikiSearchService, AnIndexOfAnotherFolderIsNotTaken)
{
    MixedArchive archive;
    Archive other;
    other.write(u"2024-05-01/other.md"_qs, u"zeppelin zeppelin"_qs);
    const IndexFolder folder;
    {
        const WikiSearchService service(other.root(), WikiSearchFileAccess::standard(), folder.open());
        awaitCache(service);
    }
    const ArchiveSearchIndex names(folder.dir.path());
    // Puts the other archive's index under the name for this one. QFile::copy does not overwrite,
    // so the ASSERT also shows that no index for this archive was there before.
    ASSERT_TRUE(QFile::copy(names.fileFor(other.root()), names.fileFor(archive.root())));
    const WikiSearchService reference(archive.root(), WikiSearchFileAccess::standard(), nullptr);
    const WikiSearchService service(archive.root(), WikiSearchFileAccess::standard(), folder.open());
    // The other archive's only note repeats "zeppelin", one of the queries asked here, so its hits
    // would show at once if the index were used.
    expectSameSearches(reference, service, {}, "another folder's index", someIndexQueries);
}

// An index that cannot be written must cost speed only. The build has to finish all the same, the
// index reports that it has no answer, and the search gives the hits of a service that has no
// index at all.
TEST(WikiSearchService, AnIndexThatCannotBeWrittenLeavesTheSearchToTheScan)
{
    PagesNotesAndDecoys archive;
    // the index's folder is a file: no index can be made there
    const QTemporaryDir place;
    const QString notAFolder = place.filePath(u"cache"_qs);
    writeFile(notAFolder, "a file");
    const WikiSearchService reference(archive.root(), WikiSearchFileAccess::standard(), nullptr);
    const WikiSearchService service(
        archive.root(), WikiSearchFileAccess::standard(), std::make_shared<ArchiveSearchIndex>(notAFolder));
    awaitCache(service);
    EXPECT_FALSE(WikiSearchServiceProbe::indexed(service, u"zeppelin"_qs, 8, false).has_value());
    const auto hits = service.searchMeetings(u"standup line"_qs, std::nullopt, 8);
    ASSERT_TRUE(hits.has_value());
    // Two empty results would be equal too, so the comparison in the next line needs this one
    // before it.
    EXPECT_FALSE(hits->isEmpty());
    EXPECT_EQ(*hits, *reference.searchMeetings(u"standup line"_qs, std::nullopt, 8));
}
