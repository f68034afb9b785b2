#include "QA/WikiSearchService.h"

#include "Support/GraphemeClusters.h"
#include "Support/Regex.h"
#include "Support/UnicodeText.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QMutex>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <thread>
#include <utility>

#include <sys/resource.h>
#include <unistd.h>

// The word counts of one chunk, compact: the distinct tokens sorted and laid end to end in one
// text, with each token's offset and count. A chunk of a large archive holds a few hundred.
class WikiSearchService::TokenCounts {
public:
    TokenCounts() = default;
    explicit TokenCounts(const QHash<QStringView, quint32>& counts)
    {
        std::vector<std::pair<QStringView, quint32>> sorted;
        sorted.reserve(std::size_t(counts.size()));
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            sorted.emplace_back(it.key(), it.value());
        }
        std::sort(
            sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
        qsizetype length = 0;
        for (const auto& entry : sorted) {
            length += entry.first.size();
        }
        tokens_.reserve(length);
        entries_.reserve(sorted.size());
        for (const auto& [token, count] : sorted) {
            entries_.push_back({ quint32(tokens_.size()), count });
            tokens_.append(token);
        }
    }

    // How often `token` occurs; 0 when it does not.
    quint32 count(QStringView token) const
    {
        auto lo = entries_.begin();
        auto hi = entries_.end();
        while (lo < hi) {
            const auto mid = lo + (hi - lo) / 2;
            const int order = tokenAt(mid).compare(token);
            if (order == 0) {
                return mid->count;
            }
            if (order < 0) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        return 0;
    }

private:
    struct Entry {
        quint32 offset;
        quint32 count;
    };

    QStringView tokenAt(std::vector<Entry>::const_iterator it) const
    {
        const qsizetype end = it + 1 == entries_.end() ? tokens_.size() : qsizetype((it + 1)->offset);
        return QStringView(tokens_).sliced(it->offset, end - it->offset);
    }

    QString tokens_;
    std::vector<Entry> entries_;
};

struct WikiSearchService::DocumentChunk {
    QString title;
    QString relativePath;
    qint64 lineStart = 1;
    qint64 lineEnd = 1;
    // The numbered excerpt, kept as UTF-8 (half the memory of the text form of a large archive).
    QByteArray text;
    SourceKind sourceKind = SourceKind::meeting;
    TokenCounts tokenCounts;
    // Lower-case forms for the scoring, made once when the chunk is made.
    QString lowerTitle;
    QString lowerPath;
    QByteArray lowerText;
};

// The chunks of one listed file, with the part of the fingerprint they were made for, so that a
// rebuild keeps the chunks of the files whose part did not change.
struct WikiSearchService::FileChunks {
    QString path;
    qint64 modificationSeconds = 0;
    qint64 size = 0;
    QString relativePath;
    SourceKind sourceKind = SourceKind::meeting;
    std::vector<DocumentChunk> chunks;
    // The relative path's collation key in the locale that was current when the chunks were made
    // (none in the C locale); the ordering compares the paths themselves when the locale has
    // changed since or there is no key.
    QString sortKeyLocale;
    std::optional<QCollatorSortKey> sortKey;
};

struct WikiSearchService::CacheEntry {
    QString fingerprint;
    // In list order; within a file, the chunks in line order.
    std::vector<std::shared_ptr<const FileChunks>> files;
};

namespace {

// The process-wide chunk cache, per standardized archive root, and its builds in the background.
// The lock guards the entries and the builds; entries are replaced, never removed.
template <class Entry> struct ChunkCache {
    QMutex lock;
    QHash<QString, std::shared_ptr<const Entry>> entries;
    QHash<QString, QFuture<void>> builds;
    // One build at a time, on a thread of the lowest priority (nice 19) that ends with its build.
    // Not the idle scheduling class, and no thread kept for later: every thread has to be
    // scheduled once more to end when the process ends, and beside busy processes a thread of the
    // idle class waits seconds for that, while the process cannot be reaped.
    QThreadPool pool;
    std::atomic<bool> closing = false;

    ChunkCache()
    {
        pool.setMaxThreadCount(1);
        pool.setExpiryTimeout(0);
        // before the application object's end, while Qt's own globals still stand
        qAddPostRoutine([] { instance().close(); });
    }
    ~ChunkCache() { close(); }

    // A build under way stops at its next file and stores nothing; no build starts any more.
    void close()
    {
        closing = true;
        pool.waitForDone();
    }

    static ChunkCache& instance()
    {
        static ChunkCache cache;
        return cache;
    }
};

template <class Entry> ChunkCache<Entry>& chunkCache()
{
    return ChunkCache<Entry>::instance();
}

// A build's first step: its thread yields to everything else that wants the processor.
void runBehindEverythingElse()
{
    ::setpriority(PRIO_PROCESS, id_t(::gettid()), 19);
}

// A search that would have to read more changed files than this scans the notes directly and
// leaves the rebuild to the background.
constexpr qsizetype fewChangedFiles = 32;

QString standardizedPath(const QString& path)
{
    if (path.isEmpty()) {
        return {};
    }
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
}

// The text in lower case, as QString::toLower() gives it (each character mapped on its own, with
// the full mappings), but without its cost on the plain ASCII that makes up most notes.
QString lowerCased(QStringView text)
{
    QString result;
    result.reserve(text.size());
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        qsizetype j = i;
        while (j < n && text[j].unicode() < 0x80) {
            ++j;
        }
        if (j > i) {
            const qsizetype at = result.size();
            result.resize(at + (j - i));
            QChar* out = result.data() + at;
            for (qsizetype k = i; k < j; ++k) {
                const char16_t c = text[k].unicode();
                out[k - i] = QChar(c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c);
            }
        }
        qsizetype k = j;
        while (k < n && text[k].unicode() >= 0x80) {
            ++k;
        }
        if (k > j) {
            result += text.sliced(j, k - j).toString().toLower();
        }
        i = k;
    }
    return result;
}

QString collationLocale()
{
    return QLocale().name();
}

// Collation keys agree with the collator's comparison in every locale but C, where the comparison
// ignores case and the keys do not (there the comparison is a plain one anyway).
bool collationKeysMatchComparison()
{
    return QLocale().language() != QLocale::C;
}

QCollator pathCollator()
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

bool isAlphanumeric(char32_t codePoint)
{
    if (codePoint < 0x80) {
        return (codePoint >= u'a' && codePoint <= u'z') || (codePoint >= u'0' && codePoint <= u'9')
            || (codePoint >= u'A' && codePoint <= u'Z');
    }
    // letters, marks and numbers: the platform's alphanumeric set
    return UnicodeText::isLetterMarkOrNumber(codePoint);
}

bool isStopWord(QStringView word)
{
    static const QSet<QString> stopWords {
        QStringLiteral("the"),
        QStringLiteral("and"),
        QStringLiteral("for"),
        QStringLiteral("with"),
        QStringLiteral("that"),
        QStringLiteral("this"),
        QStringLiteral("from"),
        QStringLiteral("what"),
        QStringLiteral("when"),
        QStringLiteral("where"),
        QStringLiteral("which"),
        QStringLiteral("about"),
        QStringLiteral("into"),
        QStringLiteral("onto"),
        QStringLiteral("their"),
        QStringLiteral("there"),
        QStringLiteral("then"),
        QStringLiteral("than"),
        QStringLiteral("have"),
        QStringLiteral("has"),
        QStringLiteral("had"),
        QStringLiteral("was"),
        QStringLiteral("were"),
        QStringLiteral("are"),
        QStringLiteral("who"),
        QStringLiteral("how"),
        QStringLiteral("why"),
        QStringLiteral("did"),
        QStringLiteral("does"),
        QStringLiteral("can"),
        QStringLiteral("could"),
        QStringLiteral("would"),
        QStringLiteral("should"),
        QStringLiteral("you"),
        QStringLiteral("your"),
        QStringLiteral("they"),
        QStringLiteral("them"),
        QStringLiteral("our"),
    };
    return word.size() <= 6 && stopWords.contains(QString::fromRawData(word.data(), word.size()));
}

bool hasThreeCharacters(QStringView piece)
{
    if (piece.size() < 3) {
        return false;
    }
    const bool plain = std::all_of(piece.begin(), piece.end(), [](QChar c) { return c.unicode() < 0x300; });
    return plain || GraphemeClusters::count(piece.toString()) >= 3;
}

// Calls `visit` with each token of text that is already lower-case: the runs of letters, marks and
// numbers of three or more characters that are not stop words, in order, repetitions included.
template <class Visit> void forEachToken(QStringView lowered, Visit&& visit)
{
    const qsizetype n = lowered.size();
    const QChar* data = lowered.constData();
    qsizetype start = -1;
    qsizetype i = 0;
    auto close = [&](qsizetype end) {
        if (start >= 0) {
            const QStringView piece(data + start, end - start);
            if (hasThreeCharacters(piece) && !isStopWord(piece)) {
                visit(piece);
            }
            start = -1;
        }
    };
    while (i < n) {
        char32_t codePoint = data[i].unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(codePoint) && i + 1 < n && data[i + 1].isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(data[i], data[i + 1]);
            width = 2;
        }
        if (isAlphanumeric(codePoint)) {
            if (start < 0) {
                start = i;
            }
        } else {
            close(i);
        }
        i += width;
    }
    close(n);
}

bool contains(const QByteArray& haystack, const QByteArray& needle)
{
    if (needle.isEmpty()) {
        return true;
    }
    return ::memmem(haystack.constData(), std::size_t(haystack.size()), needle.constData(), std::size_t(needle.size()))
        != nullptr;
}

// Orders relative paths as the user reads them: the current locale, case ignored. Uses the keys
// made with the chunks while the locale is the same.
class PathOrder {
public:
    int compare(const QString& a, const std::optional<QCollatorSortKey>& aKey, const QString& aKeyLocale,
        const QString& b, const std::optional<QCollatorSortKey>& bKey, const QString& bKeyLocale)
    {
        if (aKey && bKey && aKeyLocale == locale_ && bKeyLocale == locale_) {
            return aKey->compare(*bKey);
        }
        if (!collator_) {
            collator_ = pathCollator();
        }
        return collator_->compare(a, b);
    }

private:
    QString locale_ = collationLocale();
    std::optional<QCollator> collator_;
};

} // namespace

WikiSearchService::WikiSearchService(const QString& archiveRoot, std::shared_ptr<const WikiSearchFileAccess> files,
    std::shared_ptr<ArchiveSearchIndex> index)
    : archiveRoot_(standardizedPath(archiveRoot))
    , files_(files ? std::move(files) : WikiSearchFileAccess::standard())
    , index_(std::move(index))
{
}

// ---- Searching -----------------------------------------------------------------------------

WikiSearchService::Result<QList<WikiSearchHit>> WikiSearchService::searchWiki(const QString& query, int limit) const
{
    return search(query, limit, { SourceKind::wiki }, std::nullopt);
}

WikiSearchService::Result<QList<WikiSearchHit>> WikiSearchService::searchMeetings(
    const QString& query, const std::optional<QSet<QString>>& sourcePaths, int limit) const
{
    return search(query, limit, { SourceKind::meeting }, sourcePaths);
}

WikiSearchService::Query::Query(const QString& query)
    : tokens(WikiSearchService::tokens(query))
    , phrase(lowerCased(query.trimmed()))
{
    phraseCanMatch = !phrase.isEmpty() && phrase.isValidUtf16();
    phraseUtf8 = phrase.toUtf8();
}

template <class TokenCount>
double WikiSearchService::score(const Query& query, bool phraseInText, const QString& lowerTitle,
    const QString& lowerPath, SourceKind kind, const QString& relativePath, TokenCount tokenCount)
{
    static const QString meetingsFolder = QStringLiteral("/meetings/");
    double score = 0;
    if (!query.phrase.isEmpty()) {
        if (phraseInText) {
            score += 24;
        }
        if (lowerTitle.contains(query.phrase)) {
            score += 18;
        }
    }
    for (qsizetype i = 0; i < query.tokens.size(); ++i) {
        const QString& token = query.tokens[i];
        const quint32 count = tokenCount(i);
        const bool inTitle = lowerTitle.contains(token);
        const bool inPath = lowerPath.contains(token);
        if (count > 0 || inTitle || inPath) {
            score += std::min<quint32>(count, 8);
            if (inTitle) {
                score += 8;
            }
            if (inPath) {
                score += 3;
            }
        }
    }
    if (kind == SourceKind::wiki) {
        score += 4;
        if (relativePath.contains(meetingsFolder)) {
            score += 2;
        }
    }
    return score;
}

namespace {

template <class Chunk> WikiSearchHit hitOf(const Chunk& chunk, double score)
{
    return WikiSearchHit { chunk.title, chunk.relativePath, chunk.lineStart, chunk.lineEnd,
        QString::fromUtf8(chunk.text), chunk.sourceKind, score };
}

} // namespace

WikiSearchService::Result<QList<WikiSearchHit>> WikiSearchService::search(const QString& query, int limit,
    const QSet<SourceKind>& sourceKinds, const std::optional<QSet<QString>>& allowedRelativePaths) const
{
    // the archive is listed for every query, even one without words
    const auto listed = listing();
    if (!listed) {
        return std::unexpected(listed.error());
    }
    if (index_ && !archiveRoot_.isEmpty()) {
        const Query words(query);
        if (words.isBlank()) {
            return QList<WikiSearchHit> {};
        }
        if (auto hits = searchIndexed(*listed, words, limit, sourceKinds, allowedRelativePaths)) {
            return std::move(*hits);
        }
        return scanDirectly(*listed, words, limit, sourceKinds, allowedRelativePaths);
    }
    const std::shared_ptr<const CacheEntry> entry = currentEntry(*listed);
    const Query words(query);
    if (words.isBlank()) {
        return QList<WikiSearchHit> {};
    }
    if (!entry) {
        return scanDirectly(*listed, words, limit, sourceKinds, allowedRelativePaths);
    }

    struct Candidate {
        double score;
        qsizetype index;
        const FileChunks* file;
        const DocumentChunk* chunk;
    };
    std::vector<Candidate> candidates;
    qsizetype index = 0;
    for (const auto& file : entry->files) {
        const bool included = sourceKinds.contains(file->sourceKind)
            && (!allowedRelativePaths || allowedRelativePaths->contains(file->relativePath));
        if (!included) {
            index += qsizetype(file->chunks.size());
            continue;
        }
        for (const DocumentChunk& chunk : file->chunks) {
            const bool phraseInText = words.phraseCanMatch && contains(chunk.lowerText, words.phraseUtf8);
            const double score
                = WikiSearchService::score(words, phraseInText, chunk.lowerTitle, chunk.lowerPath, chunk.sourceKind,
                    chunk.relativePath, [&](qsizetype i) { return chunk.tokenCounts.count(words.tokens[i]); });
            if (score > 0) {
                candidates.push_back({ score, index, file.get(), &chunk });
            }
            ++index;
        }
    }

    // higher score first, then path in the user's order, then chunk order: a total order, so the
    // best few come out as a stable sort of all would give them
    PathOrder order;
    auto better = [&](const Candidate& a, const Candidate& b) {
        if (a.score != b.score) {
            return a.score > b.score;
        }
        if (a.file != b.file) {
            const int byPath = order.compare(a.file->relativePath, a.file->sortKey, a.file->sortKeyLocale,
                b.file->relativePath, b.file->sortKey, b.file->sortKeyLocale);
            if (byPath != 0) {
                return byPath < 0;
            }
        }
        return a.index < b.index;
    };
    const auto count = std::min(candidates.size(), std::size_t(std::max(limit, 1)));
    std::partial_sort(candidates.begin(), candidates.begin() + std::ptrdiff_t(count), candidates.end(), better);

    QList<WikiSearchHit> hits;
    hits.reserve(qsizetype(count));
    for (std::size_t i = 0; i < count; ++i) {
        hits.append(hitOf(*candidates[i].chunk, candidates[i].score));
    }
    return hits;
}

WikiSearchService::Result<QList<WikiSearchHit>> WikiSearchService::allWikiPages(int limit) const
{
    const auto listed = listing();
    if (!listed) {
        return std::unexpected(listed.error());
    }
    // with the index, the pages are read: the index keeps no text
    const std::shared_ptr<const CacheEntry> entry = index_ ? nullptr : currentEntry(*listed);
    if (!entry) {
        return wikiPagesDirectly(*listed, limit);
    }
    struct Page {
        qsizetype index;
        const FileChunks* file;
        const DocumentChunk* chunk;
    };
    std::vector<Page> pages;
    qsizetype index = 0;
    for (const auto& file : entry->files) {
        for (const DocumentChunk& chunk : file->chunks) {
            if (chunk.sourceKind == SourceKind::wiki) {
                pages.push_back({ index, file.get(), &chunk });
            }
            ++index;
        }
    }
    PathOrder order;
    auto before = [&](const Page& a, const Page& b) {
        const int byPath = a.file == b.file
            ? 0
            : order.compare(a.file->relativePath, a.file->sortKey, a.file->sortKeyLocale, b.file->relativePath,
                b.file->sortKey, b.file->sortKeyLocale);
        if (byPath != 0) {
            return byPath < 0;
        }
        if (a.chunk->relativePath == b.chunk->relativePath && a.chunk->lineStart != b.chunk->lineStart) {
            return a.chunk->lineStart < b.chunk->lineStart;
        }
        return a.index < b.index;
    };
    const auto count = std::min(pages.size(), std::size_t(std::max(limit, 1)));
    std::partial_sort(pages.begin(), pages.begin() + std::ptrdiff_t(count), pages.end(), before);

    QList<WikiSearchHit> hits;
    hits.reserve(qsizetype(count));
    for (std::size_t i = 0; i < count; ++i) {
        hits.append(hitOf(*pages[i].chunk, 0));
    }
    return hits;
}

// ---- The chunk cache ---------------------------------------------------------------------------

WikiSearchService::Result<WikiSearchService::Listing> WikiSearchService::listing() const
{
    auto files = markdownFiles();
    if (!files) {
        return std::unexpected(files.error());
    }
    Listing listed;
    listed.files = std::move(*files);
    for (const ListedFile& file : listed.files) {
        if (!listed.fingerprint.isEmpty()) {
            listed.fingerprint += u'|';
        }
        listed.fingerprint
            += file.path + u':' + QString::number(file.modificationSeconds) + u':' + QString::number(file.size);
    }
    return listed;
}

std::shared_ptr<const WikiSearchService::CacheEntry> WikiSearchService::storedEntry() const
{
    auto& cache = chunkCache<CacheEntry>();
    QMutexLocker locker(&cache.lock);
    return cache.entries.value(archiveRoot_);
}

std::shared_ptr<const WikiSearchService::CacheEntry> WikiSearchService::currentEntry(const Listing& listed) const
{
    const std::shared_ptr<const CacheEntry> previous = storedEntry();
    if (previous && previous->fingerprint == listed.fingerprint) {
        return previous;
    }
    if (previous) {
        // a few changed files are read at once, more in the background
        QHash<QString, std::pair<qint64, qint64>> kept;
        kept.reserve(qsizetype(previous->files.size()));
        for (const auto& file : previous->files) {
            kept.insert(file->path, { file->modificationSeconds, file->size });
        }
        qsizetype changed = 0;
        for (const ListedFile& file : listed.files) {
            const auto found = kept.constFind(file.path);
            if (found == kept.cend() || *found != std::pair(file.modificationSeconds, file.size)) {
                ++changed;
            }
        }
        if (changed <= fewChangedFiles) {
            return builtEntry(listed, previous, nullptr);
        }
    }
    buildCacheInBackground();
    return nullptr;
}

QFuture<void> WikiSearchService::buildCacheInBackground() const
{
    if (archiveRoot_.isEmpty()) {
        return QtFuture::makeReadyFuture();
    }
    if (index_) {
        return buildIndexInBackground();
    }
    auto& cache = chunkCache<CacheEntry>();
    QMutexLocker locker(&cache.lock);
    const auto running = cache.builds.constFind(archiveRoot_);
    if (running != cache.builds.cend() && !running->isFinished()) {
        return *running;
    }
    if (cache.closing) {
        return QtFuture::makeReadyFuture();
    }
    QFuture<void> build = QtConcurrent::run(&cache.pool, [service = *this] {
        runBehindEverythingElse();
        if (chunkCache<CacheEntry>().closing) {
            return;
        }
        const auto listed = service.listing();
        if (!listed) {
            return; // the next search tries again
        }
        const std::shared_ptr<const CacheEntry> previous = service.storedEntry();
        if (!previous || previous->fingerprint != listed->fingerprint) {
            service.builtEntry(*listed, previous, &chunkCache<CacheEntry>().closing);
        }
    });
    cache.builds.insert(archiveRoot_, build);
    return build;
}

std::shared_ptr<const WikiSearchService::CacheEntry> WikiSearchService::builtEntry(
    const Listing& listed, const std::shared_ptr<const CacheEntry>& previous, const std::atomic<bool>* stop) const
{
    // built without the lock; a file whose part of the fingerprint is unchanged keeps its chunks
    QHash<QString, std::shared_ptr<const FileChunks>> reusable;
    if (previous) {
        reusable.reserve(qsizetype(previous->files.size()));
        for (const auto& file : previous->files) {
            reusable.insert(file->path, file);
        }
    }
    const QString locale = collationLocale();
    const bool useSortKeys = collationKeysMatchComparison();
    std::optional<QCollator> collator;
    auto entry = std::make_shared<CacheEntry>();
    entry->fingerprint = listed.fingerprint;
    entry->files.reserve(listed.files.size());
    for (const ListedFile& file : listed.files) {
        if (stop && stop->load(std::memory_order_relaxed)) {
            return nullptr;
        }
        const auto kept = reusable.constFind(file.path);
        if (kept != reusable.cend() && (*kept)->modificationSeconds == file.modificationSeconds
            && (*kept)->size == file.size) {
            entry->files.push_back(*kept);
            continue;
        }
        auto chunked = std::make_shared<FileChunks>();
        chunked->path = file.path;
        chunked->modificationSeconds = file.modificationSeconds;
        chunked->size = file.size;
        chunked->relativePath = file.relativePath;
        chunked->sourceKind = kindOf(file.relativePath);
        if (useSortKeys) {
            if (!collator) {
                collator = pathCollator();
            }
            chunked->sortKeyLocale = locale;
            chunked->sortKey = collator->sortKey(file.relativePath);
        }
        if (const auto text = readText(file.path)) {
            chunked->chunks = chunks(*text, file.path, archiveRoot_);
        }
        entry->files.push_back(std::move(chunked));
    }

    auto& cache = chunkCache<CacheEntry>();
    {
        QMutexLocker locker(&cache.lock);
        cache.entries.insert(archiveRoot_, entry);
    }
    return entry;
}

std::optional<QString> WikiSearchService::readText(const QString& path) const
{
    const auto bytes = files_->contents(path);
    return bytes ? decodedText(*bytes) : std::nullopt;
}

std::optional<QString> WikiSearchService::decodedText(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

WikiSearchService::SourceKind WikiSearchService::kindOf(const QString& relativePath)
{
    return relativePath.startsWith(u"wikis/") ? SourceKind::wiki : SourceKind::meeting;
}

// ---- Listing the archive -----------------------------------------------------------------------

namespace {

template <class ScanOne> void onScanThreads(std::size_t count, int workers, ScanOne&& scanOne);
int scanThreadCount(std::size_t files);

} // namespace

WikiSearchService::Result<std::vector<WikiSearchService::ListedFile>> WikiSearchService::markdownFiles() const
{
    std::vector<ListedFile> files;
    if (archiveRoot_.isEmpty()) {
        return files;
    }
    static const QString gitFolder = QStringLiteral(".git");
    static const QString nodeModulesFolder = QStringLiteral("node_modules");
    static const QString markdownExtension = QStringLiteral(".md");

    // Lists the notes of `folders` and of every folder below them into `found`, or ends with the
    // first status that cannot be read. Hidden entries (names beginning with ".") are not listed,
    // so hidden folders are not entered; folders reached through symbolic links are not entered
    // either. With `below` false, the folders found are kept in `subfolders` instead of entered.
    const auto walk = [&](std::vector<QString> folders, std::vector<ListedFile>& found, bool below,
                          std::vector<QString>* subfolders) -> std::optional<PlatformError> {
        while (!folders.empty()) {
            const QString folder = std::move(folders.back());
            folders.pop_back();
            const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
            for (const WikiSearchFileAccess::FolderEntry& entry : files_->folderEntries(folder)) {
                const QString& name = entry.name;
                if (name.startsWith(u'.') || name == gitFolder || name == nodeModulesFolder) {
                    continue;
                }
                const QString path = prefix + name;
                if (entry.isFolder) {
                    (below ? folders : *subfolders).push_back(path);
                }
                // the extension after the last dot is exactly "md"
                if (!name.endsWith(markdownExtension)) {
                    continue;
                }
                QString relative = relativePath(path, archiveRoot_);
                if (!shouldIndex(relative)) {
                    continue;
                }
                const auto status = files_->status(path);
                if (!status) {
                    return status.error();
                }
                if (status->isRegularFile) {
                    found.push_back({ path, std::move(relative), status->modificationSeconds, status->size });
                }
            }
        }
        return std::nullopt;
    };
    // the top of the archive, then its folders (a year of days) on the scan's threads
    std::vector<QString> top;
    if (const auto error = walk({ archiveRoot_ }, files, false, &top)) {
        return std::unexpected(*error);
    }
    std::vector<std::vector<ListedFile>> found(top.size());
    std::vector<std::optional<PlatformError>> errors(top.size());
    onScanThreads(top.size(), scanThreadCount(top.size()),
        [&](std::size_t i, int) { errors[i] = walk({ top[i] }, found[i], true, nullptr); });
    for (std::size_t i = 0; i < top.size(); ++i) {
        if (errors[i]) {
            return std::unexpected(*errors[i]);
        }
        std::move(found[i].begin(), found[i].end(), std::back_inserter(files));
    }

    // relative paths in code point order (the order of their UTF-8 bytes)
    std::vector<std::pair<QByteArray, std::size_t>> keys;
    keys.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        keys.emplace_back(files[i].relativePath.toUtf8(), i);
    }
    std::sort(keys.begin(), keys.end());
    std::vector<ListedFile> sorted;
    sorted.reserve(files.size());
    for (const auto& key : keys) {
        sorted.push_back(std::move(files[key.second]));
    }
    return sorted;
}

bool WikiSearchService::shouldIndex(const QString& relativePath)
{
    if (relativePath.startsWith(u"wikis/")) {
        return true;
    }
    if (relativePath.startsWith(u".indexes/") || relativePath.startsWith(u"Airtable/")) {
        return false;
    }
    // a date folder at the top of the archive: the pattern spans exactly 11 characters (digits,
    // hyphens and a slash each stand alone), so testing the whole path is testing its first 11
    thread_local const QRegularExpression datePrefix = Regex::make(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}/"));
    return relativePath.size() >= 11 && datePrefix.match(relativePath).hasMatch();
}

QString WikiSearchService::relativePath(const QString& path, const QString& root)
{
    const QString file = standardizedPath(path);
    const QString prefix = standardizedPath(root) + u'/';
    if (file.startsWith(prefix)) {
        return file.mid(prefix.size());
    }
    return QFileInfo(file).fileName();
}

// ---- Chunking ----------------------------------------------------------------------------------

namespace {

// `text` without the characters of `set` at both ends.
QStringView trimmedOf(QStringView text, QStringView set)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && set.contains(text[start])) {
        ++start;
    }
    while (end > start && set.contains(text[end - 1])) {
        --end;
    }
    return text.sliced(start, end - start);
}

QStringView trimmedSpacesAndTabs(QStringView text)
{
    return trimmedOf(text, u" \t");
}

} // namespace

namespace {

constexpr qsizetype titleLineLimit = 80;

// The title rule over lines given one by one (`lineAt(i)` for i below `lineCount`).
template <class LineAt> std::optional<QString> titleOfLines(qsizetype lineCount, LineAt lineAt)
{
    const qsizetype count = std::min(lineCount, titleLineLimit);
    for (qsizetype i = 0; i < count; ++i) {
        const QStringView line = trimmedSpacesAndTabs(lineAt(i));
        if (line.startsWith(u"title:")) {
            return trimmedOf(trimmedSpacesAndTabs(line.sliced(6)), u"\"'").toString();
        }
        if (line.startsWith(u"# ")) {
            return trimmedSpacesAndTabs(line.sliced(2)).toString();
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> WikiSearchService::title(const QStringList& lines)
{
    return titleOfLines(lines.size(), [&](qsizetype i) { return QStringView(lines[i]); });
}

namespace {

// Lines `startLine` to `endLine` of `lines` (clamped), each as label + number + ": " + line.
QString numberedLines(const QStringList& lines, qint64 startLine, qint64 endLine, QChar label)
{
    if (lines.isEmpty()) {
        return {};
    }
    const qint64 start = std::max<qint64>(startLine, 1);
    const qint64 end = std::min<qint64>(std::max(endLine, start), lines.size());
    QString excerpt;
    for (qint64 n = start; n <= end; ++n) {
        if (n > start) {
            excerpt += u'\n';
        }
        excerpt += label + QString::number(n) + u": " + lines[qsizetype(n - 1)];
    }
    return excerpt;
}

} // namespace

QString WikiSearchService::numberedExcerpt(const QStringList& lines, qint64 startLine, qint64 endLine)
{
    return numberedLines(lines, startLine, endLine, u'L');
}

QStringList WikiSearchService::tokens(const QString& text)
{
    QStringList result;
    forEachToken(lowerCased(text), [&](QStringView token) { result.append(token.toString()); });
    return result;
}

WikiSearchService::TokenCounts WikiSearchService::tokenCounts(const QString& text)
{
    const QString lowered = lowerCased(text);
    QHash<QStringView, quint32> counts;
    forEachToken(lowered, [&](QStringView token) { ++counts[token]; });
    return TokenCounts(counts);
}

std::vector<WikiSearchService::DocumentChunk> WikiSearchService::chunks(
    const QString& text, const QString& path, const QString& archiveRoot)
{
    const QString relative = relativePath(path, archiveRoot);
    const SourceKind kind = kindOf(relative);
    const QStringList lines = text.split(u'\n');
    // lower case maps character by character and never makes or takes a line feed, so the lines
    // of the lower-cased text are the lower-cased lines
    const QStringList lowerLines = lowerCased(text).split(u'\n');
    const qint64 lineCount = lines.size();
    const QString fileTitle = title(lines).value_or(QFileInfo(path).completeBaseName());
    const QString lowerTitle = lowerCased(fileTitle);
    const QString lowerPath = lowerCased(relative);

    std::vector<DocumentChunk> result;
    auto makeChunk = [&](qint64 start, qint64 end) {
        const QString excerpt = numberedExcerpt(lines, start, end);
        // the excerpt in lower case: its "L" labels become "l"
        const QString lowerExcerpt = numberedLines(lowerLines, start, end, u'l');
        DocumentChunk chunk;
        chunk.title = fileTitle;
        chunk.relativePath = relative;
        chunk.lineStart = start;
        chunk.lineEnd = end;
        chunk.text = excerpt.toUtf8();
        chunk.sourceKind = kind;
        chunk.tokenCounts = tokenCounts(fileTitle + u'\n' + relative + u'\n' + excerpt);
        chunk.lowerTitle = lowerTitle;
        chunk.lowerPath = lowerPath;
        chunk.lowerText = lowerExcerpt.toUtf8();
        // the conversion leaves room for three bytes per character; the cache keeps every chunk
        chunk.text.squeeze();
        chunk.lowerText.squeeze();
        result.push_back(std::move(chunk));
    };

    for (const auto& [start, end] : chunkLines(kind, lineCount)) {
        makeChunk(start, end);
    }
    return result;
}

std::vector<std::pair<qint64, qint64>> WikiSearchService::chunkLines(SourceKind kind, qint64 lineCount)
{
    constexpr qint64 windowLines = 90;
    constexpr qint64 overlapLines = 18;
    constexpr qint64 singleChunkLines = 120;
    std::vector<std::pair<qint64, qint64>> ranges;
    if (kind == SourceKind::meeting && lineCount > singleChunkLines) {
        qint64 g = 0;
        while (true) {
            const qint64 start = g + 1;
            const qint64 end = std::min(g + windowLines, lineCount);
            ranges.emplace_back(start, end);
            if (g + windowLines >= lineCount) {
                break;
            }
            g = std::max(end - overlapLines, start);
            if (g >= lineCount) {
                break;
            }
        }
    } else {
        ranges.emplace_back(1, std::max<qint64>(lineCount, 1));
    }
    return ranges;
}

// ---- Scanning without the cache ----------------------------------------------------------------
//
// Until the cache of a root is built, a search reads the files it may take hits from and scores
// their chunks as the cache would, without making the chunks: per file it looks for the query's
// words in the lower-case text once, counts their whole-token places per line and sums them over
// each chunk's lines. A file that holds none of them anywhere (text, path, name) scores only what
// a page scores for being one. Only the hits that rank among the best get their excerpts.

namespace {

// A word or phrase a scan looks for, lower-case: as text, and as UTF-8 for plain ASCII files.
struct Needle {
    QString text;
    QByteArray bytes;
    explicit Needle(const QString& lower)
        : text(lower)
        , bytes(lower.toUtf8())
    {
    }
};

// A file's text in lower case, to find needles in (positions in UTF-16 units).
class LowerText {
public:
    explicit LowerText(QString lower)
        : text_(std::move(lower))
    {
    }

    qsizetype find(const Needle& needle, qsizetype from) const { return text_.indexOf(needle.text, from); }
    qsizetype length(const Needle& needle) const { return needle.text.size(); }
    qsizetype size() const { return text_.size(); }
    qsizetype lineBreaks(qsizetype from, qsizetype to) const
    {
        return qsizetype(std::count(text_.cbegin() + from, text_.cbegin() + to, u'\n'));
    }
    QStringList lines() const { return text_.split(u'\n'); }
    // Whether a letter, mark or digit ends just before `at`, or starts at `at` (surrogate pairs whole).
    bool alphanumericBefore(qsizetype at) const
    {
        if (at <= 0) {
            return false;
        }
        char32_t codePoint = text_[at - 1].unicode();
        if (QChar::isLowSurrogate(codePoint) && at >= 2 && text_[at - 2].isHighSurrogate()) {
            codePoint = QChar::surrogateToUcs4(text_[at - 2], text_[at - 1]);
        }
        return isAlphanumeric(codePoint);
    }
    bool alphanumericAt(qsizetype at) const
    {
        if (at >= text_.size()) {
            return false;
        }
        char32_t codePoint = text_[at].unicode();
        if (QChar::isHighSurrogate(codePoint) && at + 1 < text_.size() && text_[at + 1].isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(text_[at], text_[at + 1]);
        }
        return isAlphanumeric(codePoint);
    }

private:
    QString text_;
};

// The same for a file of plain ASCII, kept as its bytes (positions in bytes): its lower case is
// the ASCII one, and a needle beyond ASCII is in none. Made only of plain ASCII (`of`).
class LowerAscii {
public:
    static std::optional<LowerAscii> of(const QByteArray& bytes)
    {
        // eight bytes at a time: the high bits tell a byte beyond ASCII; a byte from 'A' to 'Z'
        // gets 0x20 added
        constexpr quint64 highBits = 0x8080808080808080ULL;
        constexpr quint64 ones = 0x0101010101010101ULL;
        QByteArray lower(bytes.size(), Qt::Uninitialized);
        const char* from = bytes.constData();
        char* to = lower.data();
        const qsizetype size = bytes.size();
        quint64 seen = 0;
        qsizetype i = 0;
        for (; i + 8 <= size; i += 8) {
            quint64 word;
            std::memcpy(&word, from + i, 8);
            seen |= word;
            const quint64 aboveZ = word + ones * (0x7f - 'Z');
            const quint64 fromA = word + ones * (0x80 - 'A');
            word |= ((fromA & ~aboveZ) & highBits) >> 2;
            std::memcpy(to + i, &word, 8);
        }
        for (; i < size; ++i) {
            const char c = from[i];
            seen |= uchar(c);
            to[i] = c >= 'A' && c <= 'Z' ? char(c + 32) : c;
        }
        if (seen & highBits) {
            return std::nullopt;
        }
        return LowerAscii(std::move(lower));
    }

    qsizetype find(const Needle& needle, qsizetype from) const
    {
        if (from > bytes_.size()) {
            return -1;
        }
        const void* found = ::memmem(bytes_.constData() + from, std::size_t(bytes_.size() - from),
            needle.bytes.constData(), std::size_t(needle.bytes.size()));
        return found ? static_cast<const char*>(found) - bytes_.constData() : -1;
    }
    qsizetype length(const Needle& needle) const { return needle.bytes.size(); }
    qsizetype size() const { return bytes_.size(); }
    qsizetype lineBreaks(qsizetype from, qsizetype to) const
    {
        // eight bytes at a time: a line feed is a byte that is zero once XORed with one
        constexpr quint64 low7 = 0x7f7f7f7f7f7f7f7fULL;
        constexpr quint64 feeds = 0x0a0a0a0a0a0a0a0aULL;
        const char* data = bytes_.constData();
        qsizetype count = 0;
        qsizetype i = from;
        for (; i + 8 <= to; i += 8) {
            quint64 word;
            std::memcpy(&word, data + i, 8);
            const quint64 x = word ^ feeds;
            const quint64 nonZero = ((x & low7) + low7) | x;
            count += std::popcount(~nonZero & ~low7);
        }
        for (; i < to; ++i) {
            count += data[i] == '\n' ? 1 : 0;
        }
        return count;
    }
    QStringList lines() const { return QString::fromLatin1(bytes_).split(u'\n'); }
    bool alphanumericBefore(qsizetype at) const { return at > 0 && isAlphanumeric(char32_t(uchar(bytes_[at - 1]))); }
    bool alphanumericAt(qsizetype at) const
    {
        return at < bytes_.size() && isAlphanumeric(char32_t(uchar(bytes_[at])));
    }

private:
    explicit LowerAscii(QByteArray lower)
        : bytes_(std::move(lower))
    {
    }

    QByteArray bytes_;
};

// Calls `visit` with each place where `token` (a token of some text) stands whole in `text`, so
// that the tokens of the text would count it there.
template <class Lower, class Visit> void forEachWholeToken(const Lower& text, const Needle& token, Visit&& visit)
{
    const qsizetype length = text.length(token);
    for (qsizetype at = text.find(token, 0); at >= 0; at = text.find(token, at + 1)) {
        if (!text.alphanumericBefore(at) && !text.alphanumericAt(at + length)) {
            visit(at);
        }
    }
}

quint32 wholeTokenCount(const QString& lower, const Needle& token)
{
    quint32 count = 0;
    forEachWholeToken(LowerText(lower), token, [&](qsizetype) { ++count; });
    return count;
}

// The line number N when `token` is the token of the excerpt label "LN" ("l" and a number
// without leading zeros), which every chunk holding line N counts once.
std::optional<qint64> labelLine(const QString& token)
{
    if (token.size() < 2 || token.size() > 18 || token[0] != u'l' || token[1] == u'0') {
        return std::nullopt;
    }
    qint64 line = 0;
    for (qsizetype i = 1; i < token.size(); ++i) {
        const char16_t c = token[i].unicode();
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        line = line * 10 + (c - u'0');
    }
    return line;
}

// How many of the sorted `lines` lie within [first, last].
quint32 countWithin(const std::vector<qint64>& lines, qint64 first, qint64 last)
{
    return quint32(
        std::upper_bound(lines.begin(), lines.end(), last) - std::lower_bound(lines.begin(), lines.end(), first));
}

// Runs `scanOne(index, worker)` for every index below `count`, on up to four threads (the calling
// one among them); `worker` tells the threads apart, from 0.
template <class ScanOne> void onScanThreads(std::size_t count, int workers, ScanOne&& scanOne)
{
    std::atomic<std::size_t> next = 0;
    auto work = [&](int worker) {
        for (std::size_t i = next++; i < count; i = next++) {
            scanOne(i, worker);
        }
    };
    std::vector<std::thread> threads;
    for (int worker = 1; worker < workers; ++worker) {
        threads.emplace_back(work, worker);
    }
    work(0);
    for (std::thread& thread : threads) {
        thread.join();
    }
}

int scanThreadCount(std::size_t files)
{
    // a small archive is read faster than threads start
    return files < 64 ? 1 : std::clamp(QThread::idealThreadCount(), 1, 4);
}

// A chunk a scan found, with its place in the order of the hits.
struct ScannedChunk {
    double score = 0;
    std::size_t file = 0; // the file's place in the listing
    std::size_t chunk = 0; // the chunk's place among its file's
    qint64 lineStart = 1;
    const QString* relativePath = nullptr;
    // made only once it ranks among the best found
    std::optional<WikiSearchHit> hit;
};

// The best `limit` chunks by an order, of all offered to it; the worst kept is at the front.
template <class Before> class BestChunks {
public:
    BestChunks(std::size_t limit, Before before)
        : limit_(limit)
        , before_(std::move(before))
    {
    }

    bool wouldKeep(const ScannedChunk& chunk) { return kept_.size() < limit_ || before_(chunk, kept_.front()); }
    void keep(ScannedChunk chunk)
    {
        if (kept_.size() == limit_) {
            std::pop_heap(kept_.begin(), kept_.end(), before_);
            kept_.pop_back();
        }
        kept_.push_back(std::move(chunk));
        std::push_heap(kept_.begin(), kept_.end(), before_);
    }
    std::vector<ScannedChunk>& kept() { return kept_; }

    // The hits of the chunks kept by all, best first.
    static QList<WikiSearchHit> merged(std::vector<BestChunks>& all, std::size_t limit, Before before)
    {
        std::vector<ScannedChunk> chunks;
        for (BestChunks& best : all) {
            std::move(best.kept_.begin(), best.kept_.end(), std::back_inserter(chunks));
        }
        const std::size_t count = std::min(chunks.size(), limit);
        std::partial_sort(chunks.begin(), chunks.begin() + std::ptrdiff_t(count), chunks.end(), before);
        QList<WikiSearchHit> hits;
        hits.reserve(qsizetype(count));
        for (std::size_t i = 0; i < count; ++i) {
            hits.append(std::move(*chunks[i].hit));
        }
        return hits;
    }

private:
    std::size_t limit_;
    Before before_;
    std::vector<ScannedChunk> kept_;
};

// One file read for a scan: its bytes (a plain ASCII file) or its text, and what its hits are made
// of, made when first asked for.
class ScannedFile {
public:
    ScannedFile(const QString& path, const QString& relativePath, QByteArray asciiBytes, std::optional<QString> text)
        : path_(path)
        , relativePath_(relativePath)
        , ascii_(std::move(asciiBytes))
        , text_(std::move(text))
    {
    }

    WikiSearchHit::SourceKind kind() const
    {
        return relativePath_.startsWith(u"wikis/") ? WikiSearchHit::SourceKind::wiki
                                                   : WikiSearchHit::SourceKind::meeting;
    }
    const QString& relativePath() const { return relativePath_; }

    const QString& title()
    {
        if (!title_) {
            // the first lines only: the title rule looks no further
            const QString head = firstLines(titleLineLimit);
            std::vector<QStringView> lines;
            for (qsizetype from = 0;;) {
                const qsizetype end = head.indexOf(u'\n', from);
                lines.push_back(QStringView(head).sliced(from, (end < 0 ? head.size() : end) - from));
                if (end < 0) {
                    break;
                }
                from = end + 1;
            }
            title_ = titleOfLines(qsizetype(lines.size()), [&](qsizetype i) {
                return lines[std::size_t(i)];
            }).value_or(QFileInfo(path_).completeBaseName());
        }
        return *title_;
    }
    // The file's name without its extension, in lower case: the title of a file without one.
    QString lowerName() const { return lowerCased(QFileInfo(path_).completeBaseName()); }

    // The hit of lines `lineStart` to `lineEnd`, as the cache's chunk of them gives it.
    WikiSearchHit hit(qint64 lineStart, qint64 lineEnd, double score)
    {
        return WikiSearchHit { title(), relativePath_, lineStart, lineEnd,
            numberedLines(lines(), lineStart, lineEnd, u'L'), kind(), score };
    }
    // The hit of a page: its one chunk has all its lines.
    WikiSearchHit pageHit(double score) { return hit(1, std::max<qint64>(lines().size(), 1), score); }

private:
    // The text up to its `count`th line break (all of it when it has fewer).
    QString firstLines(qsizetype count) const
    {
        if (text_) {
            qsizetype end = -1;
            for (qsizetype n = 0; n < count && (end = text_->indexOf(u'\n', end + 1)) >= 0; ++n) { }
            return end < 0 ? *text_ : text_->first(end);
        }
        qsizetype end = -1;
        for (qsizetype n = 0; n < count; ++n) {
            const void* found = std::memchr(ascii_.constData() + end + 1, '\n', std::size_t(ascii_.size() - end - 1));
            if (!found) {
                end = -1;
                break;
            }
            end = static_cast<const char*>(found) - ascii_.constData();
        }
        return QString::fromLatin1(end < 0 ? ascii_ : ascii_.first(end));
    }
    const QStringList& lines()
    {
        if (lines_.isEmpty()) {
            lines_ = (text_ ? *text_ : QString::fromLatin1(ascii_)).split(u'\n');
        }
        return lines_;
    }

    const QString& path_;
    const QString& relativePath_;
    QByteArray ascii_;
    std::optional<QString> text_;
    std::optional<QString> title_;
    QStringList lines_;
};

// What a scan looks for in every file, worked out once per search from the query's tokens and
// phrase.
struct ScanPlan {
    // the query's words without repetitions, each with the line of its excerpt label if it is one
    std::vector<Needle> distinctTokens;
    std::vector<std::size_t> distinctOf; // per query token, its place among the distinct ones
    std::vector<std::optional<qint64>> labelLines;
    std::optional<Needle> phrase;
    // The phrase can be found in a chunk's lower-case text only inside one line's own text: it
    // holds no line break and no colon, and is not part of an "LN" label (an "l" and digits).
    bool phraseStaysInLines = false;
    // A file whose lower-case text, path and name hold no token and not the phrase scores as
    // any chunk without a match does: true unless a token or the phrase may match a label.
    bool unmatchedFilesScoreNothing = false;
    std::vector<const Needle*> needles;

    ScanPlan(const QStringList& tokens, const QString& lowerPhrase)
    {
        QStringList distinct;
        for (const QString& token : tokens) {
            qsizetype at = distinct.indexOf(token);
            if (at < 0) {
                at = distinct.size();
                distinct.append(token);
                distinctTokens.emplace_back(token);
                labelLines.push_back(labelLine(token));
            }
            distinctOf.push_back(std::size_t(at));
        }
        static const QRegularExpression labelPart = Regex::make(QStringLiteral("^l?[0-9]*$"));
        phraseStaysInLines
            = !lowerPhrase.contains(u'\n') && !lowerPhrase.contains(u':') && !labelPart.match(lowerPhrase).hasMatch();
        const bool anyLabel
            = std::any_of(labelLines.begin(), labelLines.end(), [](const auto& line) { return line.has_value(); });
        unmatchedFilesScoreNothing = phraseStaysInLines && !anyLabel;
        if (!lowerPhrase.isEmpty()) {
            phrase.emplace(lowerPhrase);
        }
        for (const Needle& token : distinctTokens) {
            needles.push_back(&token);
        }
        if (phrase) {
            // a phrase of one word is looked for once
            const qsizetype same = distinct.indexOf(lowerPhrase);
            phraseNeedle = same >= 0 ? std::size_t(same) : needles.size();
            if (same < 0) {
                needles.push_back(&*phrase);
            }
        }
    }
    // the phrase's place among the needles
    std::size_t phraseNeedle = 0;
};

} // namespace

// Offers `keep(chunk, makeHit)` every chunk of the file that scores, with a function that makes
// its hit. `lowered` is the file's text in lower case.
template <class File, class Lower, class Plan, class Keep>
void WikiSearchService::scanFile(
    File& file, const Lower& lowered, std::size_t position, const Query& query, const Plan& plan, Keep&& keep)
{
    const SourceKind kind = file.kind();
    const QString lowerPath = lowerCased(file.relativePath());
    // every place of every needle in the text, each needle looked for once
    std::vector<std::vector<qsizetype>> places(plan.needles.size());
    bool inText = false;
    for (std::size_t i = 0; i < plan.needles.size(); ++i) {
        for (qsizetype at = lowered.find(*plan.needles[i], 0); at >= 0; at = lowered.find(*plan.needles[i], at + 1)) {
            places[i].push_back(at);
        }
        inText = inText || !places[i].empty();
    }
    const auto inPathOrName = [&] {
        const QString lowerName = file.lowerName();
        return std::any_of(plan.needles.begin(), plan.needles.end(),
            [&](const auto* needle) { return lowerPath.contains(needle->text) || lowerName.contains(needle->text); });
    };
    if (plan.unmatchedFilesScoreNothing && !inText && !inPathOrName()) {
        if (kind == SourceKind::wiki) {
            // a page is one chunk, a hit all the same
            const double score = WikiSearchService::score(
                query, false, QString(), lowerPath, kind, file.relativePath(), [](qsizetype) { return quint32(0); });
            keep(ScannedChunk { score, position, 0, 1, &file.relativePath(), std::nullopt },
                [&] { return file.pageHit(score); });
        }
        return;
    }

    // the lines (from 1) of some places, in order; the lower-case text's lines are the lines of
    // the text, lower-cased one by one
    const auto linesOf = [&](const std::vector<qsizetype>& at, const auto& wanted) {
        std::vector<qint64> lines;
        qint64 line = 1;
        qsizetype from = 0;
        for (const qsizetype place : at) {
            if (wanted(place)) {
                line += qint64(lowered.lineBreaks(from, place));
                from = place;
                lines.push_back(line);
            }
        }
        return lines;
    };
    const auto every = [](qsizetype) { return true; };
    const qint64 lineCount = 1 + qint64(lowered.lineBreaks(0, lowered.size()));
    const QString lowerTitle = lowerCased(file.title());

    // per distinct token: the lines of its whole places, and its count in the title and the path
    std::vector<std::vector<qint64>> tokenLines(plan.distinctTokens.size());
    std::vector<quint32> everyChunkCounts(plan.distinctTokens.size());
    for (std::size_t i = 0; i < plan.distinctTokens.size(); ++i) {
        const Needle& token = plan.distinctTokens[i];
        const qsizetype length = lowered.length(token);
        tokenLines[i] = linesOf(places[i],
            [&](qsizetype at) { return !lowered.alphanumericBefore(at) && !lowered.alphanumericAt(at + length); });
        everyChunkCounts[i] = wholeTokenCount(lowerTitle, token) + wholeTokenCount(lowerPath, token);
    }
    // the lines that hold the phrase, or, when it may reach across labels, the lower-case lines
    std::vector<qint64> phraseLines;
    QStringList lowerLines;
    if (query.phraseCanMatch) {
        if (plan.phraseStaysInLines) {
            phraseLines = linesOf(places[plan.phraseNeedle], every);
        } else {
            lowerLines = lowered.lines();
        }
    }

    std::size_t ordinal = 0;
    for (const auto& [start, end] : chunkLines(kind, lineCount)) {
        const bool phraseInText = query.phraseCanMatch
            && (plan.phraseStaysInLines ? countWithin(phraseLines, start, end) > 0
                                        : numberedLines(lowerLines, start, end, u'l').contains(query.phrase));
        const double score = WikiSearchService::score(
            query, phraseInText, lowerTitle, lowerPath, kind, file.relativePath(), [&](qsizetype tokenIndex) {
                const std::size_t i = plan.distinctOf[std::size_t(tokenIndex)];
                const auto& label = plan.labelLines[i];
                return everyChunkCounts[i] + countWithin(tokenLines[i], start, end)
                    + (label && *label >= start && *label <= end ? 1 : 0);
            });
        if (score > 0) {
            keep(ScannedChunk { score, position, ordinal, start, &file.relativePath(), std::nullopt },
                [&, start = start, end = end] { return file.hit(start, end, score); });
        }
        ++ordinal;
    }
}

QList<WikiSearchHit> WikiSearchService::scanDirectly(const Listing& listed, const Query& query, int limit,
    const QSet<SourceKind>& sourceKinds, const std::optional<QSet<QString>>& allowedRelativePaths) const
{
    const ScanPlan plan(query.tokens, query.phrase);
    std::vector<std::size_t> scanned;
    for (std::size_t i = 0; i < listed.files.size(); ++i) {
        const ListedFile& file = listed.files[i];
        if (sourceKinds.contains(kindOf(file.relativePath))
            && (!allowedRelativePaths || allowedRelativePaths->contains(file.relativePath))) {
            scanned.push_back(i);
        }
    }
    const int workers = scanThreadCount(scanned.size());
    // the order of the cached search: higher score, then path in the user's order, then chunk order
    std::vector<PathOrder> orders(std::size_t(workers) + 1);
    auto betterBy = [](PathOrder& order) {
        return [&order](const ScannedChunk& a, const ScannedChunk& b) {
            if (a.score != b.score) {
                return a.score > b.score;
            }
            if (a.file != b.file) {
                const int byPath
                    = order.compare(*a.relativePath, std::nullopt, QString(), *b.relativePath, std::nullopt, QString());
                if (byPath != 0) {
                    return byPath < 0;
                }
            }
            return std::pair(a.file, a.chunk) < std::pair(b.file, b.chunk);
        };
    };
    using Best = BestChunks<decltype(betterBy(orders[0]))>;
    const std::size_t count = std::size_t(std::max(limit, 1));
    std::vector<Best> best;
    for (int worker = 0; worker < workers; ++worker) {
        best.emplace_back(count, betterBy(orders[std::size_t(worker)]));
    }
    onScanThreads(scanned.size(), workers, [&](std::size_t i, int worker) {
        const ListedFile& listedFile = listed.files[scanned[i]];
        Best& mine = best[std::size_t(worker)];
        const auto keep = [&](ScannedChunk chunk, const auto& makeHit) {
            if (mine.wouldKeep(chunk)) {
                chunk.hit = makeHit();
                mine.keep(std::move(chunk));
            }
        };
        std::optional<QByteArray> bytes = files_->contents(listedFile.path);
        if (!bytes) {
            return;
        }
        // most notes are plain ASCII: they are searched as they were read
        if (const std::optional<LowerAscii> lowered = LowerAscii::of(*bytes)) {
            ScannedFile file(listedFile.path, listedFile.relativePath, std::move(*bytes), std::nullopt);
            scanFile(file, *lowered, scanned[i], query, plan, keep);
            return;
        }
        std::optional<QString> text = decodedText(*bytes);
        if (!text) {
            return;
        }
        const LowerText lowered(lowerCased(*text));
        ScannedFile file(listedFile.path, listedFile.relativePath, QByteArray(), std::move(text));
        scanFile(file, lowered, scanned[i], query, plan, keep);
    });
    return Best::merged(best, count, betterBy(orders.back()));
}

QList<WikiSearchHit> WikiSearchService::wikiPagesDirectly(const Listing& listed, int limit) const
{
    std::vector<std::size_t> pages;
    for (std::size_t i = 0; i < listed.files.size(); ++i) {
        if (kindOf(listed.files[i].relativePath) == SourceKind::wiki) {
            pages.push_back(i);
        }
    }
    const int workers = scanThreadCount(pages.size());
    // the order of the cached listing: path in the user's order, then chunk order
    std::vector<PathOrder> orders(std::size_t(workers) + 1);
    auto beforeBy = [](PathOrder& order) {
        return [&order](const ScannedChunk& a, const ScannedChunk& b) {
            const int byPath = a.file == b.file
                ? 0
                : order.compare(*a.relativePath, std::nullopt, QString(), *b.relativePath, std::nullopt, QString());
            if (byPath != 0) {
                return byPath < 0;
            }
            if (*a.relativePath == *b.relativePath && a.lineStart != b.lineStart) {
                return a.lineStart < b.lineStart;
            }
            return std::pair(a.file, a.chunk) < std::pair(b.file, b.chunk);
        };
    };
    using Best = BestChunks<decltype(beforeBy(orders[0]))>;
    const std::size_t count = std::size_t(std::max(limit, 1));
    std::vector<Best> best;
    for (int worker = 0; worker < workers; ++worker) {
        best.emplace_back(count, beforeBy(orders[std::size_t(worker)]));
    }
    onScanThreads(pages.size(), workers, [&](std::size_t i, int worker) {
        const ListedFile& listedFile = listed.files[pages[i]];
        std::optional<QString> text = readText(listedFile.path);
        if (!text) {
            return;
        }
        ScannedChunk page { 0, pages[i], 0, 1, &listedFile.relativePath, std::nullopt };
        Best& mine = best[std::size_t(worker)];
        if (mine.wouldKeep(page)) {
            page.hit = ScannedFile(listedFile.path, listedFile.relativePath, QByteArray(), std::move(text)).pageHit(0);
            mine.keep(std::move(page));
        }
    });
    return Best::merged(best, count, beforeBy(orders.back()));
}

// ---- Texts of the hits -------------------------------------------------------------------------

QString WikiSearchService::formattedTrace(const QList<WikiSearchHit>& hits)
{
    if (hits.isEmpty()) {
        return QStringLiteral("No local 2vo Vorez/meeting search results.");
    }
    QStringList entries;
    for (qsizetype i = 0; i < hits.size(); ++i) {
        const WikiSearchHit& hit = hits[i];
        entries.append(QString::number(i + 1) + u". " + hit.citation() + u" \u00B7 " + rawValue(hit.sourceKind)
            + u" \u00B7 score " + QString::asprintf("%.1f", hit.score) + u"\n   " + hit.title);
    }
    return entries.join(u'\n');
}

QString WikiSearchService::formattedContext(const QList<WikiSearchHit>& hits, int characterLimit)
{
    constexpr qsizetype excerptLimit = 1600;
    qsizetype remaining = characterLimit;
    QStringList blocks;
    for (qsizetype i = 0; i < hits.size(); ++i) {
        const WikiSearchHit& hit = hits[i];
        QString excerpt = hit.text.trimmed();
        if (GraphemeClusters::count(excerpt) > excerptLimit) {
            excerpt = GraphemeClusters::prefix(excerpt, excerptLimit) + u"\n...[truncated]";
        }
        const QString block = u'[' + QString::number(i + 1) + u"] " + hit.title + u"\nSource: " + hit.citation()
            + u"\nType: " + rawValue(hit.sourceKind) + u'\n' + excerpt;
        const qsizetype length = GraphemeClusters::count(block);
        if (length > remaining) {
            break;
        }
        blocks.append(block);
        remaining -= length;
    }
    return blocks.join(u"\n\n---\n\n");
}

QSet<QString> WikiSearchService::sourceMeetingPaths(const QList<WikiSearchHit>& hits)
{
    QSet<QString> paths;
    const QRegularExpression notePath
        = Regex::make(QStringLiteral("\\b\\d{4}-\\d{2}-\\d{2}/[A-Za-z0-9_\\-\\.]+\\.md\\b"));
    if (!notePath.isValid()) {
        return paths;
    }
    for (const WikiSearchHit& hit : hits) {
        const QString text = hit.relativePath + u'\n' + hit.text;
        auto matches = notePath.globalMatch(text);
        while (matches.hasNext()) {
            paths.insert(matches.next().captured(0));
        }
    }
    return paths;
}

QString WikiSearchService::sourceSeedQuery(const QString& question, const QList<WikiSearchHit>& wikiHits)
{
    QStringList titles;
    for (qsizetype i = 0; i < std::min<qsizetype>(wikiHits.size(), 5); ++i) {
        titles.append(wikiHits[i].title);
    }
    return question + u' ' + titles.join(u' ');
}

// ---- The index on disk -------------------------------------------------------------------------
//
// The index keeps, per file, the counts of the words of its lines in each of its chunks. A chunk's
// count of a query word is then the count kept for it plus the word's count in the file's title
// and path (which every chunk's counts hold), as the cache counts it; the excerpt labels ("L12")
// are left out, so a query with a label's word is scanned. Whether a chunk's text holds the phrase
// is told by the words that must stand around it:
// - a phrase of one word (letters, marks and digits only, three or more, that no stop word holds)
//   is in a chunk's text exactly when a word of its lines holds it;
// - otherwise each word of the phrase that stands whole in it (or, at its ends, a word that ends or
//   begins with its first or last word) must be a word of the chunk's lines: the chunks that have
//   them all are read, and their lower-case text is searched as the cache does.
// A phrase with no such word (a stop word, two letters, digits that may be a label) is scanned.

namespace {

using Placement = ArchiveSearchIndex::Placement;

// A word that must be among a chunk's words for the phrase to be in its text: the word itself
// (`exact`), or any word that holds it where `placement` says.
struct Anchor {
    QString word;
    bool exact = false;
    Placement placement = Placement::anywhere;
};

bool isToken(QStringView word)
{
    return hasThreeCharacters(word) && !isStopWord(word);
}

// Whether every run of letters, marks and digits that holds `part` where `placement` says is a
// token, and none is an excerpt label: then the word index finds every place of it.
bool alwaysInAToken(const QString& part, Placement placement)
{
    static const QStringList stopWords { u"the"_qs, u"and"_qs, u"for"_qs, u"with"_qs, u"that"_qs, u"this"_qs,
        u"from"_qs, u"what"_qs, u"when"_qs, u"where"_qs, u"which"_qs, u"about"_qs, u"into"_qs, u"onto"_qs, u"their"_qs,
        u"there"_qs, u"then"_qs, u"than"_qs, u"have"_qs, u"has"_qs, u"had"_qs, u"was"_qs, u"were"_qs, u"are"_qs,
        u"who"_qs, u"how"_qs, u"why"_qs, u"did"_qs, u"does"_qs, u"can"_qs, u"could"_qs, u"would"_qs, u"should"_qs,
        u"you"_qs, u"your"_qs, u"they"_qs, u"them"_qs, u"our"_qs };
    static const QRegularExpression labelPart = Regex::make(QStringLiteral("^l?[0-9]*$"));
    // a part of three or more characters is three or more in any run that holds it: the breaks
    // between characters inside a run of letters, marks and digits do not depend on its neighbours
    if (!hasThreeCharacters(part) || labelPart.match(part).hasMatch()) {
        return false;
    }
    return std::none_of(stopWords.begin(), stopWords.end(), [&](const QString& stopWord) {
        switch (placement) {
        case Placement::atStart:
            return stopWord.startsWith(part);
        case Placement::atEnd:
            return stopWord.endsWith(part);
        case Placement::anywhere:
            break;
        }
        return stopWord.contains(part);
    });
}

// What the index can tell of a query's phrase.
struct PhrasePlan {
    enum class Kind {
        none, // no phrase can match
        oneWord, // in the text exactly where a word holding `oneWord` is
        anchored, // the chunks with every anchor are read
        unknown, // the index cannot tell: scan
    };
    Kind kind = Kind::none;
    QString oneWord;
    std::vector<Anchor> anchors;

    PhrasePlan(const QString& phrase, bool canMatch)
    {
        if (!canMatch || phrase.isEmpty()) {
            return;
        }
        struct Run {
            qsizetype start;
            qsizetype end;
        };
        std::vector<Run> runs;
        const qsizetype n = phrase.size();
        qsizetype start = -1;
        for (qsizetype i = 0; i < n;) {
            char32_t codePoint = phrase[i].unicode();
            qsizetype width = 1;
            if (QChar::isHighSurrogate(codePoint) && i + 1 < n && phrase[i + 1].isLowSurrogate()) {
                codePoint = QChar::surrogateToUcs4(phrase[i], phrase[i + 1]);
                width = 2;
            }
            if (isAlphanumeric(codePoint)) {
                if (start < 0) {
                    start = i;
                }
            } else if (start >= 0) {
                runs.push_back({ start, i });
                start = -1;
            }
            i += width;
        }
        if (start >= 0) {
            runs.push_back({ start, n });
        }
        if (runs.size() == 1 && runs[0].start == 0 && runs[0].end == n) {
            if (alwaysInAToken(phrase, Placement::anywhere)) {
                kind = Kind::oneWord;
                oneWord = phrase;
            } else {
                kind = Kind::unknown;
            }
            return;
        }
        std::vector<Anchor> exact;
        std::vector<Anchor> starts;
        std::vector<Anchor> others;
        for (const Run& run : runs) {
            const QString word = phrase.sliced(run.start, run.end - run.start);
            const bool boundedBefore = run.start > 0;
            const bool boundedAfter = run.end < n;
            if (boundedBefore && boundedAfter) {
                if (isToken(word) && !labelLine(word)) {
                    exact.push_back({ word, true, Placement::anywhere });
                }
            } else if (boundedBefore) {
                if (alwaysInAToken(word, Placement::atStart)) {
                    starts.push_back({ word, false, Placement::atStart });
                }
            } else if (boundedAfter) {
                if (alwaysInAToken(word, Placement::atEnd)) {
                    others.push_back({ word, false, Placement::atEnd });
                }
            }
        }
        // any of them narrows the chunks down: the words that stand whole if there are any, else
        // the words at the ends
        if (!exact.empty()) {
            anchors = std::move(exact);
        } else {
            anchors = std::move(starts);
            anchors.insert(anchors.end(), others.begin(), others.end());
        }
        kind = anchors.empty() ? Kind::unknown : Kind::anchored;
    }
};

// The count of `token` among the tokens of lower-case `text`.
quint32 tokenCountIn(const QString& lowered, const QString& token)
{
    quint32 count = 0;
    forEachToken(lowered, [&](QStringView piece) { count += piece == token ? 1 : 0; });
    return count;
}

quint32 countAt(const QByteArray& counts, std::size_t chunk)
{
    return chunk < std::size_t(counts.size()) ? uchar(counts[qsizetype(chunk)]) : 0;
}

} // namespace

struct WikiSearchService::IndexChanges {
    std::vector<const ListedFile*> changed;
    QStringList removed;
};

WikiSearchService::IndexChanges WikiSearchService::indexChanges(
    const ArchiveSearchIndex::Session& session, const Listing& listed) const
{
    IndexChanges changes;
    const auto& kept = session.files();
    qsizetype found = 0;
    for (const ListedFile& file : listed.files) {
        const auto entry = kept.constFind(file.relativePath);
        if (entry != kept.cend()) {
            ++found;
        }
        if (entry == kept.cend() || entry->modificationSeconds != file.modificationSeconds
            || entry->size != file.size) {
            changes.changed.push_back(&file);
        }
    }
    if (found < kept.size()) {
        QSet<QString> present;
        present.reserve(qsizetype(listed.files.size()));
        for (const ListedFile& file : listed.files) {
            present.insert(file.relativePath);
        }
        for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
            if (!present.contains(it.key())) {
                changes.removed.append(it.key());
            }
        }
    }
    return changes;
}

ArchiveSearchIndex::IndexedFile WikiSearchService::indexedFile(const ListedFile& listed) const
{
    ArchiveSearchIndex::IndexedFile indexed;
    ArchiveSearchIndex::File& file = indexed.file;
    file.relativePath = listed.relativePath;
    file.modificationSeconds = listed.modificationSeconds;
    file.size = listed.size;
    const std::optional<QString> text = readText(listed.path);
    if (!text) {
        return indexed;
    }
    file.readable = true;
    const QStringList lines = text->split(u'\n');
    file.lineCount = lines.size();
    file.title = title(lines).value_or(QFileInfo(listed.path).completeBaseName());
    const auto ranges = chunkLines(kindOf(listed.relativePath), file.lineCount);

    // the tokens of each lower-case line (lower case never makes or takes a line feed)
    const QString lowered = lowerCased(*text);
    std::vector<std::vector<QStringView>> lineTokens;
    lineTokens.reserve(std::size_t(lines.size()));
    for (qsizetype from = 0;;) {
        const qsizetype end = lowered.indexOf(u'\n', from);
        const QStringView line = QStringView(lowered).sliced(from, (end < 0 ? lowered.size() : end) - from);
        auto& tokens = lineTokens.emplace_back();
        forEachToken(line, [&](QStringView token) { tokens.push_back(token); });
        if (end < 0) {
            break;
        }
        from = end + 1;
    }
    QHash<QStringView, QByteArray> counts;
    const qsizetype chunkCount = qsizetype(ranges.size());
    for (qsizetype chunk = 0; chunk < chunkCount; ++chunk) {
        const auto [start, end] = ranges[std::size_t(chunk)];
        for (qint64 line = start; line <= end && line <= qint64(lineTokens.size()); ++line) {
            for (const QStringView token : lineTokens[std::size_t(line - 1)]) {
                QByteArray& perChunk = counts[token];
                if (perChunk.isEmpty()) {
                    perChunk = QByteArray(chunkCount, '\0');
                }
                if (uchar(perChunk[chunk]) < 255) {
                    perChunk[chunk] = char(uchar(perChunk[chunk]) + 1);
                }
            }
        }
    }
    indexed.wordCounts.reserve(std::size_t(counts.size()));
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        indexed.wordCounts.emplace_back(it.key().toString(), it.value());
    }
    return indexed;
}

std::optional<QList<WikiSearchHit>> WikiSearchService::searchIndexed(const Listing& listed, const Query& query,
    int limit, const QSet<SourceKind>& sourceKinds, const std::optional<QSet<QString>>& allowedRelativePaths) const
{
    // an excerpt label's word counts in every chunk that holds its line: not kept in the index
    if (std::any_of(query.tokens.begin(), query.tokens.end(), [](const QString& t) { return labelLine(t); })) {
        return std::nullopt;
    }
    const PhrasePlan phrasePlan(query.phrase, query.phraseCanMatch);
    if (phrasePlan.kind == PhrasePlan::Kind::unknown) {
        return std::nullopt;
    }
    std::unique_ptr<ArchiveSearchIndex::Session> session = index_->session(archiveRoot_);
    if (!session) {
        return std::nullopt;
    }
    {
        const IndexChanges changes = indexChanges(*session, listed);
        if (qsizetype(changes.changed.size()) > fewChangedFiles) {
            session.reset();
            buildCacheInBackground();
            return std::nullopt;
        }
        if (!changes.changed.empty() || !changes.removed.isEmpty()) {
            std::vector<ArchiveSearchIndex::IndexedFile> indexed;
            indexed.reserve(changes.changed.size());
            for (const ListedFile* file : changes.changed) {
                indexed.push_back(indexedFile(*file));
            }
            if (!session->apply(indexed, changes.removed)) {
                return std::nullopt;
            }
        }
    }

    // the files searched, in list order
    struct Searched {
        std::size_t position = 0; // in the listing
        const ListedFile* listed = nullptr;
        const ArchiveSearchIndex::File* file = nullptr;
        SourceKind kind = SourceKind::meeting;
    };
    const auto& kept = session->files();
    std::vector<Searched> searched;
    QHash<qint64, std::size_t> byId;
    for (std::size_t i = 0; i < listed.files.size(); ++i) {
        const ListedFile& file = listed.files[i];
        const SourceKind kind = kindOf(file.relativePath);
        if (!sourceKinds.contains(kind)
            || (allowedRelativePaths && !allowedRelativePaths->contains(file.relativePath))) {
            continue;
        }
        const auto entry = kept.constFind(file.relativePath);
        if (entry == kept.cend()) {
            return std::nullopt; // cannot be after the update
        }
        if (!entry->readable) {
            continue;
        }
        byId.insert(entry->id, searched.size());
        searched.push_back({ i, &file, &*entry, kind });
    }

    // per distinct query word, per searched file, its counts per chunk
    QStringList distinct;
    std::vector<std::size_t> distinctOf;
    for (const QString& token : query.tokens) {
        qsizetype at = distinct.indexOf(token);
        if (at < 0) {
            at = distinct.size();
            distinct.append(token);
        }
        distinctOf.push_back(std::size_t(at));
    }
    using Counts = QHash<std::size_t, QByteArray>;
    const auto addCounts = [](QByteArray& counts, const QByteArray& more) {
        if (counts.isEmpty()) {
            counts = more;
            return;
        }
        for (qsizetype c = 0; c < std::min(counts.size(), more.size()); ++c) {
            counts[c] = char(std::min(255, uchar(counts[c]) + uchar(more[c])));
        }
    };
    auto postingsOf = [&](const QString& word, Counts& into, bool add) {
        const auto postings = session->postings(word);
        if (!postings) {
            return false;
        }
        for (const auto& posting : *postings) {
            const auto at = byId.constFind(posting.file);
            if (at == byId.cend()) {
                continue;
            }
            QByteArray& counts = into[*at];
            if (add) {
                addCounts(counts, posting.counts);
            } else {
                counts = posting.counts;
            }
        }
        return true;
    };
    std::vector<Counts> wordCounts(std::size_t(distinct.size()));
    for (qsizetype i = 0; i < distinct.size(); ++i) {
        if (!postingsOf(distinct[i], wordCounts[std::size_t(i)], false)) {
            return std::nullopt;
        }
    }
    // the chunks whose text holds the phrase (one word), or may hold it (anchored: every anchor's
    // counts, summed over the words that match it)
    Counts phraseCounts;
    std::vector<Counts> anchorCounts;
    if (phrasePlan.kind == PhrasePlan::Kind::oneWord) {
        const auto words = session->wordsWith(phrasePlan.oneWord, Placement::anywhere);
        if (!words) {
            return std::nullopt;
        }
        for (const QString& word : *words) {
            // a query word's counts are at hand already
            if (const qsizetype known = distinct.indexOf(word); known >= 0) {
                for (auto it = wordCounts[std::size_t(known)].cbegin(); it != wordCounts[std::size_t(known)].cend();
                     ++it) {
                    addCounts(phraseCounts[it.key()], it.value());
                }
            } else if (!postingsOf(word, phraseCounts, true)) {
                return std::nullopt;
            }
        }
    } else if (phrasePlan.kind == PhrasePlan::Kind::anchored) {
        for (const Anchor& anchor : phrasePlan.anchors) {
            Counts& counts = anchorCounts.emplace_back();
            const auto words = anchor.exact ? std::optional(QStringList { anchor.word })
                                            : session->wordsWith(anchor.word, anchor.placement);
            if (!words) {
                return std::nullopt;
            }
            for (const QString& word : *words) {
                if (!postingsOf(word, counts, true)) {
                    return std::nullopt;
                }
            }
        }
    }
    // the index's part is done; what follows reads only the files that may give hits
    std::vector<ArchiveSearchIndex::File> files;
    files.reserve(searched.size());
    for (const Searched& entry : searched) {
        files.push_back(*entry.file);
    }
    session.reset();
    for (std::size_t i = 0; i < searched.size(); ++i) {
        searched[i].file = &files[i];
    }

    struct Candidate {
        double score = 0;
        std::size_t searched = 0;
        std::size_t chunk = 0;
        qint64 lineStart = 1;
        qint64 lineEnd = 1;
    };
    std::vector<Candidate> candidates;
    // The lines that hold the phrase, in the files where all its anchors stand, when it stays
    // within lines: read on the scan's threads, as the scan reads them.
    static const QRegularExpression labelPart = Regex::make(QStringLiteral("^l?[0-9]*$"));
    const bool phraseStaysInLines
        = !query.phrase.contains(u'\n') && !query.phrase.contains(u':') && !labelPart.match(query.phrase).hasMatch();
    std::vector<std::size_t> anchoredFiles;
    QHash<std::size_t, std::size_t> anchoredAt;
    if (phrasePlan.kind == PhrasePlan::Kind::anchored && phraseStaysInLines) {
        for (std::size_t at = 0; at < searched.size(); ++at) {
            if (std::all_of(
                    anchorCounts.begin(), anchorCounts.end(), [&](const Counts& c) { return c.contains(at); })) {
                anchoredAt.insert(at, anchoredFiles.size());
                anchoredFiles.push_back(at);
            }
        }
    }
    std::vector<std::vector<qint64>> phraseLines(anchoredFiles.size());
    const Needle phraseNeedle(query.phrase);
    onScanThreads(anchoredFiles.size(), scanThreadCount(anchoredFiles.size()), [&](std::size_t i, int) {
        const std::optional<QByteArray> bytes = files_->contents(searched[anchoredFiles[i]].listed->path);
        if (!bytes) {
            return;
        }
        const auto linesOfPlaces = [&](const auto& lowered) {
            qint64 line = 1;
            qsizetype from = 0;
            for (qsizetype at = lowered.find(phraseNeedle, 0); at >= 0; at = lowered.find(phraseNeedle, at + 1)) {
                line += qint64(lowered.lineBreaks(from, at));
                from = at;
                phraseLines[i].push_back(line);
            }
        };
        if (const std::optional<LowerAscii> lowered = LowerAscii::of(*bytes)) {
            linesOfPlaces(*lowered);
        } else if (const std::optional<QString> text = decodedText(*bytes)) {
            linesOfPlaces(LowerText(lowerCased(*text)));
        }
    });
    // lower-case lines of the files read for a phrase that may reach across lines
    QHash<std::size_t, QStringList> lowerLinesRead;
    auto lowerLinesOf = [&](std::size_t at) -> const QStringList* {
        auto found = lowerLinesRead.find(at);
        if (found == lowerLinesRead.end()) {
            const std::optional<QString> text = readText(searched[at].listed->path);
            found = lowerLinesRead.insert(at, text ? lowerCased(*text).split(u'\n') : QStringList());
        }
        return found->isEmpty() ? nullptr : &*found;
    };
    for (std::size_t at = 0; at < searched.size(); ++at) {
        const Searched& entry = searched[at];
        const QString lowerTitle = lowerCased(entry.file->title);
        const QString lowerPath = lowerCased(entry.listed->relativePath);
        const bool everyChunk = entry.kind == SourceKind::wiki || lowerTitle.contains(query.phrase)
            || std::any_of(distinct.begin(), distinct.end(),
                [&](const QString& token) { return lowerTitle.contains(token) || lowerPath.contains(token); });
        const auto phraseHere = phraseCounts.constFind(at);
        std::vector<const QByteArray*> anchorsHere;
        for (const Counts& counts : anchorCounts) {
            const auto found = counts.constFind(at);
            anchorsHere.push_back(found == counts.cend() ? nullptr : &*found);
        }
        const bool anchored = !anchorsHere.empty()
            && std::all_of(anchorsHere.begin(), anchorsHere.end(), [](const auto* c) { return c != nullptr; });
        std::vector<const QByteArray*> wordsHere;
        bool anyWord = false;
        for (const Counts& counts : wordCounts) {
            const auto found = counts.constFind(at);
            wordsHere.push_back(found == counts.cend() ? nullptr : &*found);
            anyWord = anyWord || found != counts.cend();
        }
        if (!everyChunk && !anyWord && phraseHere == phraseCounts.cend() && !anchored) {
            continue;
        }
        std::vector<quint32> titleAndPath;
        for (const QString& token : distinct) {
            titleAndPath.push_back(tokenCountIn(lowerTitle, token) + tokenCountIn(lowerPath, token));
        }
        std::size_t chunk = 0;
        for (const auto& [start, end] : chunkLines(entry.kind, entry.file->lineCount)) {
            bool phraseInText = false;
            if (phraseHere != phraseCounts.cend()) {
                phraseInText = countAt(*phraseHere, chunk) > 0;
            } else if (anchored && std::all_of(anchorsHere.begin(), anchorsHere.end(), [&](const auto* c) {
                           return countAt(*c, chunk);
                       })) {
                if (phraseStaysInLines) {
                    phraseInText = countWithin(phraseLines[anchoredAt.value(at)], start, end) > 0;
                } else if (const QStringList* lowerLines = lowerLinesOf(at)) {
                    phraseInText = numberedLines(*lowerLines, start, end, u'l').contains(query.phrase);
                }
            }
            const double score = WikiSearchService::score(query, phraseInText, lowerTitle, lowerPath, entry.kind,
                entry.listed->relativePath, [&](qsizetype tokenIndex) {
                    const std::size_t i = distinctOf[std::size_t(tokenIndex)];
                    return titleAndPath[i] + (wordsHere[i] ? countAt(*wordsHere[i], chunk) : 0);
                });
            if (score > 0) {
                candidates.push_back({ score, at, chunk, start, end });
            }
            ++chunk;
        }
    }

    // the order of the cached search: higher score, then path in the user's order, then chunk order
    PathOrder order;
    auto better = [&](const Candidate& a, const Candidate& b) {
        if (a.score != b.score) {
            return a.score > b.score;
        }
        if (a.searched != b.searched) {
            const int byPath = order.compare(searched[a.searched].listed->relativePath, std::nullopt, QString(),
                searched[b.searched].listed->relativePath, std::nullopt, QString());
            if (byPath != 0) {
                return byPath < 0;
            }
        }
        return std::pair(a.searched, a.chunk) < std::pair(b.searched, b.chunk);
    };
    const auto count = std::min(candidates.size(), std::size_t(std::max(limit, 1)));
    std::partial_sort(candidates.begin(), candidates.begin() + std::ptrdiff_t(count), candidates.end(), better);

    QList<WikiSearchHit> hits;
    hits.reserve(qsizetype(count));
    QHash<std::size_t, QStringList> linesRead;
    for (std::size_t i = 0; i < count; ++i) {
        const Candidate& candidate = candidates[i];
        const Searched& entry = searched[candidate.searched];
        auto lines = linesRead.find(candidate.searched);
        if (lines == linesRead.end()) {
            const std::optional<QString> text = readText(entry.listed->path);
            if (!text) {
                return std::nullopt; // changed since it was listed: the scan reads it as it is now
            }
            lines = linesRead.insert(candidate.searched, text->split(u'\n'));
        }
        hits.append(
            WikiSearchHit { entry.file->title, entry.listed->relativePath, candidate.lineStart, candidate.lineEnd,
                numberedExcerpt(*lines, candidate.lineStart, candidate.lineEnd), entry.kind, candidate.score });
    }
    return hits;
}

QFuture<void> WikiSearchService::buildIndexInBackground() const
{
    auto& cache = chunkCache<CacheEntry>();
    const QString key = u"index:"_qs + archiveRoot_;
    QMutexLocker locker(&cache.lock);
    const auto running = cache.builds.constFind(key);
    if (running != cache.builds.cend() && !running->isFinished()) {
        return *running;
    }
    if (cache.closing) {
        return QtFuture::makeReadyFuture();
    }
    QFuture<void> build = QtConcurrent::run(&cache.pool, [service = *this] {
        runBehindEverythingElse();
        const std::atomic<bool>& closing = chunkCache<CacheEntry>().closing;
        const auto listed = service.listing();
        if (!listed || closing) {
            return; // the next search tries again
        }
        IndexChanges changes;
        {
            const auto session = service.index_->session(service.archiveRoot_);
            if (!session) {
                return;
            }
            changes = service.indexChanges(*session, *listed);
        }
        // in batches, each written at once, so that a search waits for one batch's write at most
        constexpr std::size_t batchSize = 256;
        QStringList removed = std::move(changes.removed);
        for (std::size_t from = 0; from < changes.changed.size() || !removed.isEmpty(); from += batchSize) {
            std::vector<ArchiveSearchIndex::IndexedFile> batch;
            for (std::size_t i = from; i < std::min(from + batchSize, changes.changed.size()); ++i) {
                if (closing) {
                    return;
                }
                batch.push_back(service.indexedFile(*changes.changed[i]));
            }
            const auto session = service.index_->session(service.archiveRoot_);
            if (!session || !session->apply(batch, removed)) {
                return;
            }
            removed.clear();
        }
    });
    cache.builds.insert(key, build);
    return build;
}
