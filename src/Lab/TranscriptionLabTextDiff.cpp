/*
 * Compares two texts and returns runs of unchanged, removed and inserted text. A cache miss splits
 * both texts into words, aligns them through a longest common subsequence table and merges
 * neighbours of one kind into segments. A second pass repeats the alignment on the characters of a
 * single word replaced by another. The cache and the counters are shared by the whole process; a
 * mutex guards the cache, and the diff itself runs outside it.
 */
#include "Lab/TranscriptionLabTextDiff.h"

#include "Support/GraphemeClusters.h"

#include <QHash>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace {

using Segment = TranscriptionLabTextDiffSegment;
using Kind = TranscriptionLabTextDiffSegment::Kind;

// Atomic because computations run without the cache lock and may overlap on different threads.
std::atomic<std::uint64_t> computationCount { 0 };
std::atomic<std::uint64_t> tableCellCount { 0 };

// The last results, most recent first.
struct Cache {
    std::mutex mutex;
    // Keyed by the old and new text in that order, so the swapped pair is a separate result.
    QList<std::pair<std::pair<QString, QString>, QList<Segment>>> results;
};

Cache& cache()
{
    static Cache instance;
    return instance;
}

// Tokens as small integers, equal exactly when the tokens are canonically equivalent.
std::pair<std::vector<int>, std::vector<int>> tokenIDs(const QStringList& oldTokens, const QStringList& newTokens)
{
    // One table serves both lists, which is what makes their numbers comparable.
    QHash<QString, int> ids;
    const auto idsOf = [&ids](const QStringList& tokens) {
        std::vector<int> result;
        result.reserve(size_t(tokens.size()));
        for (const auto& token : tokens) {
            // Composed form gives "é" the same number whether it is stored as one code point or as
            // "e" plus a combining accent.
            const QString key = token.normalized(QString::NormalizationForm_C);
            auto found = ids.constFind(key);
            if (found == ids.cend()) {
                // The size before insertion is the next free number: "a b a" becomes 0, 1, 0.
                found = ids.insert(key, int(ids.size()));
            }
            result.push_back(found.value());
        }
        return result;
    };
    auto oldIDs = idsOf(oldTokens);
    auto newIDs = idsOf(newTokens);
    return { std::move(oldIDs), std::move(newIDs) };
}

} // namespace

QList<TranscriptionLabTextDiffSegment> TranscriptionLabTextDiff::segments(
    const QString& oldText, const QString& newText)
{
    auto& shared = cache();
    {
        std::lock_guard lock(shared.mutex);
        for (qsizetype i = 0; i < shared.results.size(); ++i) {
            if (shared.results[i].first.first == oldText && shared.results[i].first.second == newText) {
                // Moving a hit to the front makes the trim below drop the least recently used
                // result.
                shared.results.move(i, 0);
                return shared.results.first().second;
            }
        }
    }
    // Computed without the lock, so a long diff does not block other callers. Two threads asking
    // for the same new pair may both compute it.
    auto result = compute(oldText, newText, true);
    std::lock_guard lock(shared.mutex);
    shared.results.prepend({ { oldText, newText }, result });
    while (shared.results.size() > cachedResults) {
        shared.results.removeLast();
    }
    return result;
}

QString TranscriptionLabTextDiff::renderedText(const QList<Segment>& segments)
{
    QString text;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        // The flag of the first segment is ignored, so the text never starts with an added space.
        // Removed and inserted segments are both included.
        if (i > 0 && segments[i].needsLeadingSpace) {
            text += QLatin1Char(' ');
        }
        text += segments[i].text;
    }
    return text;
}

QList<TranscriptionLabTextDiffSegment> TranscriptionLabTextDiff::compute(
    const QString& oldText, const QString& newText, bool matchLeadingTokens)
{
    ++computationCount;
    const auto base
        = baseSegments(tokenize(oldText), tokenize(newText), QStringLiteral(" "), false, matchLeadingTokens);
    // A table over the limit yields an empty list, the same answer as for two empty texts.
    return base ? refineSingleTokenReplacements(*base, matchLeadingTokens) : QList<Segment>();
}

QStringList TranscriptionLabTextDiff::tokenize(const QString& text)
{
    QStringList tokens;
    if (text.isEmpty()) {
        return tokens;
    }
    // A character is white space when its first scalar is (all such scalars are in the BMP, and a
    // CR LF pair begins with one).
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype tokenStart = -1;
    qsizetype start = 0;
    // Steps by whole characters, with tokenStart at -1 between words. In "a  bc" the first space
    // closes "a", the second does nothing, and "bc" opens at 3 and is closed after the loop.
    for (qsizetype next = finder.toNextBoundary(); next != -1; start = next, next = finder.toNextBoundary()) {
        if (text.at(start).isSpace()) {
            if (tokenStart >= 0) {
                tokens.append(text.mid(tokenStart, start - tokenStart));
                tokenStart = -1;
            }
        } else if (tokenStart < 0) {
            tokenStart = start;
        }
    }
    if (tokenStart >= 0) {
        tokens.append(text.mid(tokenStart));
    }
    return tokens;
}

std::optional<QList<TranscriptionLabTextDiffSegment>> TranscriptionLabTextDiff::baseSegments(
    const QStringList& oldTokens, const QStringList& newTokens, const QString& separator,
    bool firstSegmentNeedsLeadingSpace, bool matchLeadingTokens)
{
    QList<Segment> result;
    if (oldTokens.isEmpty() && newTokens.isEmpty()) {
        return result;
    }
    const auto [oldIDs, newIDs] = tokenIDs(oldTokens, newTokens);
    const auto m = std::int64_t(oldIDs.size());
    const auto n = std::int64_t(newIDs.size());

    // The walk takes equal leading tokens as unchanged in any case; matching them first keeps
    // them out of the table.
    std::int64_t lead = 0;
    if (matchLeadingTokens) {
        while (lead < m && lead < n && oldIDs[size_t(lead)] == newIDs[size_t(lead)]) {
            ++lead;
        }
    }
    // The extra row and column stand for an empty remainder and stay 0. Four old and three new
    // tokens with one matched up front give 4 x 3 = 12 cells.
    const std::int64_t rows = m - lead + 1;
    const std::int64_t columns = n - lead + 1;
    // Tested before the table is allocated.
    if (rows * columns > maximumTableCells) {
        return std::nullopt;
    }
    for (std::int64_t k = 0; k < lead; ++k) {
        appendSegment(Kind::unchanged, oldTokens[k], separator, firstSegmentNeedsLeadingSpace, result);
    }

    // table[i][j]: the longest common subsequence of old[lead + i ...] and new[lead + j ...]
    tableCellCount += std::uint64_t(rows * columns);
    std::vector<std::int32_t> table(size_t(rows * columns), 0);
    const auto at
        = [&table, columns](std::int64_t i, std::int64_t j) -> std::int32_t& { return table[size_t(i * columns + j)]; };
    const int* oldRest = oldIDs.data() + lead;
    const int* newRest = newIDs.data() + lead;
    // Filled from the end, because each cell needs the row below and the cell to its right. For
    // old "a b" and new "b", the row of "b" gets 1 and the row of "a" takes that 1 from below.
    for (std::int64_t i = rows - 2; i >= 0; --i) {
        std::int32_t* row = table.data() + i * columns;
        const std::int32_t* below = row + columns;
        const int oldID = oldRest[i];
        for (std::int64_t j = columns - 2; j >= 0; --j) {
            row[j] = oldID == newRest[j] ? below[j + 1] + 1 : std::max(below[j], row[j + 1]);
        }
    }

    std::int64_t i = 0;
    std::int64_t j = 0;
    while (i < rows - 1 && j < columns - 1) {
        if (oldIDs[size_t(lead + i)] == newIDs[size_t(lead + j)]) {
            // The text comes from the old side, so its spelling is shown when the two differ only
            // in normalization.
            appendSegment(Kind::unchanged, oldTokens[lead + i], separator, firstSegmentNeedsLeadingSpace, result);
            ++i;
            ++j;
        } else if (at(i + 1, j) < at(i, j + 1)) {
            appendSegment(Kind::inserted, newTokens[lead + j], separator, firstSegmentNeedsLeadingSpace, result);
            ++j;
        } else {
            // Ties come here, so a replacement lists the removal first, the order
            // refineSingleTokenReplacements looks for: "a" against "b" gives removed "a", then
            // inserted "b".
            appendSegment(Kind::removed, oldTokens[lead + i], separator, firstSegmentNeedsLeadingSpace, result);
            ++i;
        }
    }
    // The walk ends when one side is used up, so at most one of these two loops has work.
    for (; i < rows - 1; ++i) {
        appendSegment(Kind::removed, oldTokens[lead + i], separator, firstSegmentNeedsLeadingSpace, result);
    }
    for (; j < columns - 1; ++j) {
        appendSegment(Kind::inserted, newTokens[lead + j], separator, firstSegmentNeedsLeadingSpace, result);
    }
    return result;
}

void TranscriptionLabTextDiff::appendSegment(Segment::Kind kind, const QString& token, const QString& separator,
    bool firstSegmentNeedsLeadingSpace, QList<Segment>& segments)
{
    if (token.isEmpty()) {
        return;
    }
    if (!segments.isEmpty() && segments.last().kind == kind) {
        segments.last().text += separator + token;
        return;
    }
    // The first segment takes the caller's flag. Later ones need a space only when a separator is
    // in use, so words get one and letters do not.
    segments.append(Segment { kind, token, segments.isEmpty() ? firstSegmentNeedsLeadingSpace : !separator.isEmpty() });
}

// Merged words are joined by a space, so a segment without white space is a single word.
bool TranscriptionLabTextDiff::containsWhitespace(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

QList<TranscriptionLabTextDiffSegment> TranscriptionLabTextDiff::refineSingleTokenReplacements(
    const QList<Segment>& segments, bool matchLeadingTokens)
{
    QList<Segment> result;
    qsizetype k = 0;
    while (k < segments.size()) {
        const Segment& current = segments[k];
        if (k + 1 < segments.size() && current.kind == Kind::removed && segments[k + 1].kind == Kind::inserted
            && !containsWhitespace(current.text) && !containsWhitespace(segments[k + 1].text)) {
            // The letters inherit the word's leading space on their first segment only: "cat" to
            // "cut" gives "c", removed "a", inserted "u", "t", with the space before "c".
            const auto letters
                = baseSegments(GraphemeClusters::split(current.text), GraphemeClusters::split(segments[k + 1].text),
                    QString(), current.needsLeadingSpace, matchLeadingTokens);
            const bool sharesALetter = letters
                && std::any_of(letters->begin(), letters->end(),
                    [](const Segment& segment) { return segment.kind == Kind::unchanged; });
            // With no letter in common, as in "cat" to "dog", or with too large a table, the
            // replacement stays as whole words.
            if (sharesALetter) {
                result += *letters;
                k += 2;
                continue;
            }
        }
        result.append(current);
        ++k;
    }
    return result;
}

// Neither reads nor fills the cache, so each call computes afresh.
QList<TranscriptionLabTextDiffSegment> TranscriptionLabTextDiff::Testing::uncachedSegments(
    const QString& oldText, const QString& newText, bool matchLeadingTokens)
{
    return compute(oldText, newText, matchLeadingTokens);
}

std::uint64_t TranscriptionLabTextDiff::Testing::computations()
{
    return computationCount;
}

std::uint64_t TranscriptionLabTextDiff::Testing::tableCells()
{
    return tableCellCount;
}

// The counters are not reset, so a count has to be taken as a difference.
void TranscriptionLabTextDiff::Testing::clearCache()
{
    std::lock_guard lock(cache().mutex);
    cache().results.clear();
}
