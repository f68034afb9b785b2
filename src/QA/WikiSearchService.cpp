#include "QA/WikiSearchService.h"

#include "Support/GraphemeClusters.h"
#include "Support/Regex.h"
#include "Support/UnicodeText.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QMutex>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <utility>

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
        std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
        qsizetype length = 0;
        for (const auto& entry : sorted) {
            length += entry.first.size();
        }
        tokens_.reserve(length);
        entries_.reserve(sorted.size());
        for (const auto& [token, count] : sorted) {
            entries_.push_back({quint32(tokens_.size()), count});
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

QMutex cacheLock;

// The process-wide chunk cache, per standardized archive root. Guarded by cacheLock; entries are
// replaced, never removed.
template <class Entry>
QHash<QString, std::shared_ptr<const Entry>>& cache()
{
    static QHash<QString, std::shared_ptr<const Entry>> entries;
    return entries;
}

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
    static const QSet<QString> stopWords{
        QStringLiteral("the"), QStringLiteral("and"), QStringLiteral("for"), QStringLiteral("with"),
        QStringLiteral("that"), QStringLiteral("this"), QStringLiteral("from"), QStringLiteral("what"),
        QStringLiteral("when"), QStringLiteral("where"), QStringLiteral("which"), QStringLiteral("about"),
        QStringLiteral("into"), QStringLiteral("onto"), QStringLiteral("their"), QStringLiteral("there"),
        QStringLiteral("then"), QStringLiteral("than"), QStringLiteral("have"), QStringLiteral("has"),
        QStringLiteral("had"), QStringLiteral("was"), QStringLiteral("were"), QStringLiteral("are"),
        QStringLiteral("who"), QStringLiteral("how"), QStringLiteral("why"), QStringLiteral("did"),
        QStringLiteral("does"), QStringLiteral("can"), QStringLiteral("could"), QStringLiteral("would"),
        QStringLiteral("should"), QStringLiteral("you"), QStringLiteral("your"), QStringLiteral("they"),
        QStringLiteral("them"), QStringLiteral("our"),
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
template <class Visit>
void forEachToken(const QString& lowered, Visit&& visit)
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
    int compare(const QString& a, const std::optional<QCollatorSortKey>& aKey, const QString& aKeyLocale, const QString& b,
                const std::optional<QCollatorSortKey>& bKey, const QString& bKeyLocale)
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

}  // namespace

WikiSearchService::WikiSearchService(const QString& archiveRoot, std::shared_ptr<const WikiSearchFileAccess> files)
    : archiveRoot_(standardizedPath(archiveRoot))
    , files_(files ? std::move(files) : WikiSearchFileAccess::standard())
{
}

// ---- Searching -----------------------------------------------------------------------------

WikiSearchService::Result<QList<WikiSearchHit>> WikiSearchService::searchWiki(const QString& query, int limit) const
{
    return search(query, limit, {SourceKind::wiki}, std::nullopt);
}

WikiSearchService::Result<QList<WikiSearchHit>> WikiSearchService::searchMeetings(const QString& query,
                                                                                 const std::optional<QSet<QString>>& sourcePaths,
                                                                                 int limit) const
{
    return search(query, limit, {SourceKind::meeting}, sourcePaths);
}

namespace {

template <class Chunk>
WikiSearchHit hitOf(const Chunk& chunk, double score)
{
    return WikiSearchHit{chunk.title,  chunk.relativePath,           chunk.lineStart, chunk.lineEnd,
                         QString::fromUtf8(chunk.text), chunk.sourceKind, score};
}

}  // namespace

WikiSearchService::Result<QList<WikiSearchHit>> WikiSearchService::search(const QString& query, int limit,
                                                                         const QSet<SourceKind>& sourceKinds,
                                                                         const std::optional<QSet<QString>>& allowedRelativePaths) const
{
    // the archive is listed for every query, even one without words
    const auto entry = indexedChunks();
    if (!entry) {
        return std::unexpected(entry.error());
    }

    const QStringList queryTokens = tokens(query);
    const QString phrase = lowerCased(query.trimmed());
    if (queryTokens.isEmpty() && phrase.isEmpty()) {
        return QList<WikiSearchHit>{};
    }
    // the chunk texts are valid text: a phrase with a lone surrogate is in none of them
    const bool phraseCanMatch = !phrase.isEmpty() && phrase.isValidUtf16();
    const QByteArray phraseUtf8 = phrase.toUtf8();
    static const QString meetingsFolder = QStringLiteral("/meetings/");

    struct Candidate {
        double score;
        qsizetype index;
        const FileChunks* file;
        const DocumentChunk* chunk;
    };
    std::vector<Candidate> candidates;
    qsizetype index = 0;
    for (const auto& file : (*entry)->files) {
        const bool included = sourceKinds.contains(file->sourceKind)
                              && (!allowedRelativePaths || allowedRelativePaths->contains(file->relativePath));
        if (!included) {
            index += qsizetype(file->chunks.size());
            continue;
        }
        for (const DocumentChunk& chunk : file->chunks) {
            double score = 0;
            if (!phrase.isEmpty()) {
                if (phraseCanMatch && contains(chunk.lowerText, phraseUtf8)) {
                    score += 24;
                }
                if (chunk.lowerTitle.contains(phrase)) {
                    score += 18;
                }
            }
            for (const QString& token : queryTokens) {
                const quint32 count = chunk.tokenCounts.count(token);
                const bool inTitle = chunk.lowerTitle.contains(token);
                const bool inPath = chunk.lowerPath.contains(token);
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
            if (chunk.sourceKind == SourceKind::wiki) {
                score += 4;
                if (chunk.relativePath.contains(meetingsFolder)) {
                    score += 2;
                }
            }
            if (score > 0) {
                candidates.push_back({score, index, file.get(), &chunk});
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
    const auto entry = indexedChunks();
    if (!entry) {
        return std::unexpected(entry.error());
    }
    struct Page {
        qsizetype index;
        const FileChunks* file;
        const DocumentChunk* chunk;
    };
    std::vector<Page> pages;
    qsizetype index = 0;
    for (const auto& file : (*entry)->files) {
        for (const DocumentChunk& chunk : file->chunks) {
            if (chunk.sourceKind == SourceKind::wiki) {
                pages.push_back({index, file.get(), &chunk});
            }
            ++index;
        }
    }
    PathOrder order;
    auto before = [&](const Page& a, const Page& b) {
        const int byPath = a.file == b.file ? 0
                                            : order.compare(a.file->relativePath, a.file->sortKey, a.file->sortKeyLocale,
                                                            b.file->relativePath, b.file->sortKey, b.file->sortKeyLocale);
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

WikiSearchService::Result<std::shared_ptr<const WikiSearchService::CacheEntry>> WikiSearchService::indexedChunks() const
{
    auto listing = markdownFiles();
    if (!listing) {
        return std::unexpected(listing.error());
    }
    const std::vector<ListedFile>& files = *listing;

    QString fingerprint;
    for (const ListedFile& file : files) {
        if (!fingerprint.isEmpty()) {
            fingerprint += u'|';
        }
        fingerprint += file.path + u':' + QString::number(file.modificationSeconds) + u':' + QString::number(file.size);
    }

    std::shared_ptr<const CacheEntry> previous;
    {
        QMutexLocker locker(&cacheLock);
        previous = cache<CacheEntry>().value(archiveRoot_);
    }
    if (previous && previous->fingerprint == fingerprint) {
        return previous;
    }

    // rebuilt without the lock; a file whose part of the fingerprint is unchanged keeps its chunks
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
    entry->fingerprint = fingerprint;
    entry->files.reserve(files.size());
    for (const ListedFile& listed : files) {
        const auto kept = reusable.constFind(listed.path);
        if (kept != reusable.cend() && (*kept)->modificationSeconds == listed.modificationSeconds
            && (*kept)->size == listed.size) {
            entry->files.push_back(*kept);
            continue;
        }
        auto file = std::make_shared<FileChunks>();
        file->path = listed.path;
        file->modificationSeconds = listed.modificationSeconds;
        file->size = listed.size;
        file->relativePath = listed.relativePath;
        file->sourceKind = listed.relativePath.startsWith(u"wikis/") ? SourceKind::wiki : SourceKind::meeting;
        if (useSortKeys) {
            if (!collator) {
                collator = pathCollator();
            }
            file->sortKeyLocale = locale;
            file->sortKey = collator->sortKey(listed.relativePath);
        }
        if (const auto bytes = files_->contents(listed.path)) {
            QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
            const QString text = decoder.decode(*bytes);
            if (!decoder.hasError()) {
                file->chunks = chunks(text, listed.path, archiveRoot_);
            }
        }
        entry->files.push_back(std::move(file));
    }

    {
        QMutexLocker locker(&cacheLock);
        cache<CacheEntry>().insert(archiveRoot_, entry);
    }
    return std::shared_ptr<const CacheEntry>(std::move(entry));
}

// ---- Listing the archive -----------------------------------------------------------------------

WikiSearchService::Result<std::vector<WikiSearchService::ListedFile>> WikiSearchService::markdownFiles() const
{
    std::vector<ListedFile> files;
    if (archiveRoot_.isEmpty()) {
        return files;
    }
    static const QString gitFolder = QStringLiteral(".git");
    static const QString nodeModulesFolder = QStringLiteral("node_modules");
    static const QString markdownExtension = QStringLiteral("md");

    // hidden entries (names beginning with ".") are not listed, so hidden folders are not entered;
    // folders reached through symbolic links are not entered either
    std::vector<QString> folders{archiveRoot_};
    while (!folders.empty()) {
        const QString folder = std::move(folders.back());
        folders.pop_back();
        QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            const QString name = info.fileName();
            if (name == gitFolder || name == nodeModulesFolder) {
                continue;
            }
            if (info.isDir() && !info.isSymLink()) {
                folders.push_back(info.filePath());
            }
            if (info.suffix() != markdownExtension) {
                continue;
            }
            const QString path = info.filePath();
            QString relative = relativePath(path, archiveRoot_);
            if (!shouldIndex(relative)) {
                continue;
            }
            const auto status = files_->status(path);
            if (!status) {
                return std::unexpected(status.error());
            }
            if (!status->isRegularFile) {
                continue;
            }
            files.push_back({path, std::move(relative), status->modificationSeconds, status->size});
        }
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

}  // namespace

std::optional<QString> WikiSearchService::title(const QStringList& lines)
{
    const qsizetype count = std::min<qsizetype>(lines.size(), 80);
    for (qsizetype i = 0; i < count; ++i) {
        const QStringView line = trimmedSpacesAndTabs(lines[i]);
        if (line.startsWith(u"title:")) {
            return trimmedOf(trimmedSpacesAndTabs(line.sliced(6)), u"\"'").toString();
        }
        if (line.startsWith(u"# ")) {
            return trimmedSpacesAndTabs(line.sliced(2)).toString();
        }
    }
    return std::nullopt;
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

}  // namespace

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

std::vector<WikiSearchService::DocumentChunk> WikiSearchService::chunks(const QString& text, const QString& path,
                                                                        const QString& archiveRoot)
{
    const QString relative = relativePath(path, archiveRoot);
    const SourceKind kind = relative.startsWith(u"wikis/") ? SourceKind::wiki : SourceKind::meeting;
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

    constexpr qint64 windowLines = 90;
    constexpr qint64 overlapLines = 18;
    constexpr qint64 singleChunkLines = 120;
    if (kind == SourceKind::meeting && lineCount > singleChunkLines) {
        qint64 g = 0;
        while (true) {
            const qint64 start = g + 1;
            const qint64 end = std::min(g + windowLines, lineCount);
            makeChunk(start, end);
            if (g + windowLines >= lineCount) {
                break;
            }
            g = std::max(end - overlapLines, start);
            if (g >= lineCount) {
                break;
            }
        }
    } else {
        makeChunk(1, std::max<qint64>(lineCount, 1));
    }
    return result;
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
    const QRegularExpression notePath = Regex::make(QStringLiteral("\\b\\d{4}-\\d{2}-\\d{2}/[A-Za-z0-9_\\-\\.]+\\.md\\b"));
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
