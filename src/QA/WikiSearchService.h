#pragma once
#include "Platform/PlatformError.h"
#include "QA/ArchiveSearchIndex.h"
#include "QA/WikiSearchFileAccess.h"
#include "QA/WikiSearchHit.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

// The keyword search that questions over the archive are answered from; there is no embedding
// index. It reads the markdown files of the generated wiki pages (under "wikis/") and of the
// meeting notes (in the dated folders "YYYY-MM-DD/" at the top of the archive), cuts them into
// chunks of numbered lines, counts the words of each chunk and scores chunks against a query.
// Hits are rendered as a short trace for the user and as a numbered context block for a prompt.
//
// The archive is listed again on every search, so new and edited notes are found at once. The
// listing is sorted by relative path (code point order), so equal scores come out in one order on
// every machine. Reading and chunking is cached for the whole process per archive root and redone
// when the fingerprint of the listed files (path, modification second, size) changes; then only
// the files whose own part of the fingerprint changed are read again, which gives the same chunks
// as reading them all. The cache's lock is held only for the lookup and for the store, never
// while a file is read.
//
// Building a large archive's cache takes many times as long as reading it, so no search waits for
// it: it is built on a background thread of the lowest priority (`buildCacheInBackground`, which
// the app calls after start-up). A search that finds no cache for its root, or would have to read
// more than a few changed files, starts that build and meanwhile scans the files directly: it
// reads each file it may take a hit from (on up to four threads), scores its chunks as the cache
// would and keeps nothing. Both ways give the same hits.
//
// With an `ArchiveSearchIndex` (the app keeps one in its cache folder), the words of the notes are
// kept on disk between runs instead of in memory: a search lists the archive as above, hands the
// index the few files that changed (more are indexed in the background, and meanwhile the files
// are scanned directly), looks the query's words up and reads only the files of the chunks that
// may hold its phrase and of the hits it gives. The hits are the same as without it. A query whose
// phrase the index cannot narrow down (a stop word, two letters, an excerpt label) is scanned
// directly.
//
// An instance holds only its root, its file access and its index and is cheap to make; it may be
// used from any thread. The searches read the disk: keep them off the main thread.
//
// The three operations that read the archive fail only when the status of a listed file cannot be
// read; the error is the file system's, passed on, and the cache is left as it was. A root that
// does not exist or is not a folder lists no files; a file that is not valid UTF-8 gives no chunks.
class WikiSearchService {
public:
    using SourceKind = WikiSearchHit::SourceKind;
    template <class T> using Result = std::expected<T, PlatformError>;

    // `archiveRoot` is kept in standardized form: absolute, with "." and ".." resolved.
    // Without an index the chunks are cached in memory (see above).
    explicit WikiSearchService(const QString& archiveRoot,
        std::shared_ptr<const WikiSearchFileAccess> files = WikiSearchFileAccess::standard(),
        std::shared_ptr<ArchiveSearchIndex> index = ArchiveSearchIndex::shared());

    const QString& archiveRoot() const { return archiveRoot_; }

    // Builds this root's chunk cache (or brings its index up to date) on the background thread,
    // unless a build of it is under way (then that build's future). Never waits: the future tells
    // when the build has ended. The build lists the archive and reads only the files the cache or
    // index lacks; an error of the listing leaves the cache as it was.
    QFuture<void> buildCacheInBackground() const;

    // The best `limit` (at least 1) hits among the wiki pages. Every page scores at least 4 (6
    // under a "/meetings/" folder), so any non-blank query gives up to `limit` pages.
    Result<QList<WikiSearchHit>> searchWiki(const QString& query, int limit) const;
    // The best `limit` (at least 1) hits among the meeting notes, only from the files whose
    // relative paths are in `sourcePaths` when it is given. Notes must match to appear.
    Result<QList<WikiSearchHit>> searchMeetings(
        const QString& query, const std::optional<QSet<QString>>& sourcePaths, int limit) const;
    // The first `limit` (at least 1) wiki pages by path, in the user's case-insensitive order,
    // with score 0.
    Result<QList<WikiSearchHit>> allWikiPages(int limit) const;

    // "1. citation · kind · score 24.0" and "   title" per hit, or a fixed line without hits.
    static QString formattedTrace(const QList<WikiSearchHit>& hits);
    // The numbered context blocks of the hits, each excerpt cut at 1600 characters, kept while
    // they fit in `characterLimit` (characters are user-perceived characters); the first block that
    // does not fit ends the list. The separators between blocks are not counted.
    static QString formattedContext(const QList<WikiSearchHit>& hits, int characterLimit);
    // The meeting-note paths ("2024-05-01/standup.md") named in the hits' paths and texts.
    static QSet<QString> sourceMeetingPaths(const QList<WikiSearchHit>& hits);
    // The question, one space, and the titles of the first five hits joined with spaces: the
    // query for the meeting notes behind the wiki hits.
    static QString sourceSeedQuery(const QString& question, const QList<WikiSearchHit>& wikiHits);

private:
    friend struct WikiSearchServiceProbe;

    struct DocumentChunk;
    struct FileChunks;
    struct CacheEntry;
    class TokenCounts;
    struct ListedFile {
        QString path;
        QString relativePath;
        qint64 modificationSeconds = 0;
        qint64 size = 0;
    };

    struct Listing {
        std::vector<ListedFile> files;
        QString fingerprint;
    };
    // What a query looks for.
    struct Query {
        QStringList tokens; // repetitions included
        QString phrase; // trimmed, lower case
        // the chunk texts are valid text: a phrase with a lone surrogate is in none of them
        bool phraseCanMatch = false;
        QByteArray phraseUtf8;

        explicit Query(const QString& query);
        bool isBlank() const { return tokens.isEmpty() && phrase.isEmpty(); }
    };

    Result<QList<WikiSearchHit>> search(const QString& query, int limit, const QSet<SourceKind>& sourceKinds,
        const std::optional<QSet<QString>>& allowedRelativePaths) const;
    template <class TokenCount>
    static double score(const Query& query, bool phraseInText, const QString& lowerTitle, const QString& lowerPath,
        SourceKind kind, const QString& relativePath, TokenCount tokenCount);

    // The chunk cache: the listing and its fingerprint; the stored entry; the entry for a listing
    // when it is stored or a few changed files make it (else none, and a background build starts);
    // an entry built and stored (none when `stop` was set meanwhile).
    Result<Listing> listing() const;
    std::shared_ptr<const CacheEntry> storedEntry() const;
    std::shared_ptr<const CacheEntry> currentEntry(const Listing& listed) const;
    std::shared_ptr<const CacheEntry> builtEntry(
        const Listing& listed, const std::shared_ptr<const CacheEntry>& previous, const std::atomic<bool>* stop) const;
    // A file's text; none when it cannot be read or is not UTF-8.
    std::optional<QString> readText(const QString& path) const;
    static std::optional<QString> decodedText(const QByteArray& bytes);

    // With the index: the hits, or none when the index cannot give them (then the files are
    // scanned). Brings the index up to date first when at most `fewChanged` files changed.
    std::optional<QList<WikiSearchHit>> searchIndexed(const Listing& listed, const Query& query, int limit,
        const QSet<SourceKind>& sourceKinds, const std::optional<QSet<QString>>& allowedRelativePaths) const;
    struct IndexChanges;
    IndexChanges indexChanges(const ArchiveSearchIndex::Session& session, const Listing& listed) const;
    ArchiveSearchIndex::IndexedFile indexedFile(const ListedFile& listed) const;
    QFuture<void> buildIndexInBackground() const;

    // Without the cache.
    QList<WikiSearchHit> scanDirectly(const Listing& listed, const Query& query, int limit,
        const QSet<SourceKind>& sourceKinds, const std::optional<QSet<QString>>& allowedRelativePaths) const;
    QList<WikiSearchHit> wikiPagesDirectly(const Listing& listed, int limit) const;
    template <class File, class Lower, class Plan, class Keep>
    static void scanFile(
        File& file, const Lower& lowered, std::size_t position, const Query& query, const Plan& plan, Keep&& keep);

    Result<std::vector<ListedFile>> markdownFiles() const;
    static SourceKind kindOf(const QString& relativePath);
    // The first and last line of each chunk of a file of `lineCount` lines.
    static std::vector<std::pair<qint64, qint64>> chunkLines(SourceKind kind, qint64 lineCount);
    static bool shouldIndex(const QString& relativePath);
    static QString relativePath(const QString& path, const QString& root);
    static std::optional<QString> title(const QStringList& lines);
    static QString numberedExcerpt(const QStringList& lines, qint64 startLine, qint64 endLine);
    static QStringList tokens(const QString& text);
    static TokenCounts tokenCounts(const QString& text);
    static std::vector<DocumentChunk> chunks(const QString& text, const QString& path, const QString& archiveRoot);

    QString archiveRoot_;
    std::shared_ptr<const WikiSearchFileAccess> files_;
    std::shared_ptr<ArchiveSearchIndex> index_;
};
