/*
 * Finds which known entity a written name means. Names and aliases are normalized first, then
 * compared in three stages that grow looser: equal text, one word set inside the other, and at
 * last a small edit distance for longer names. The first stage that finds anything decides, so a
 * loose hit never competes with an exact one. One canonical name left is a match, several are
 * ambiguous. Nothing is kept between calls, but a caller with many names can prepare the snapshot
 * once and reuse it.
 */
#include "Wiki/WikiEntityResolver.h"

#include "Support/GraphemeClusters.h"
#include "Support/UnicodeText.h"

#include <QList>
#include <QSet>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

// The tab is kept, as in the ASCII path, so both ways of normalizing treat it alike.
bool isWhitespace(char32_t c)
{
    return c == U'\t' || QChar::category(c) == QChar::Separator_Space;
}

// Composing each cluster lets "e" plus a combining accent equal the single character "é" when the
// edit distance compares them.
QStringList clusters(const QString& text)
{
    QStringList list;
    if (text.isEmpty()) {
        return list;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    qsizetype next = 0;
    while ((next = finder.toNextBoundary()) != -1) {
        if (next > start) {
            list << text.mid(start, next - start).normalized(QString::NormalizationForm_C);
        }
        start = next;
    }
    return list;
}

// The distinct space-separated pieces of a normalized text (a handful: a list beats a hash set).
QList<QStringView> tokens(const QString& normalized)
{
    // The pieces are views into `normalized`, which must outlive the returned list.
    QList<QStringView> pieces;
    for (const QStringView piece : QStringView(normalized).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!pieces.contains(piece)) {
            pieces << piece;
        }
    }
    return pieces;
}

bool isSubset(const QList<QStringView>& part, const QList<QStringView>& whole)
{
    // An empty `part` is a subset of everything, so callers must rule out empty word lists
    // themselves.
    return std::all_of(part.cbegin(), part.cend(), [&whole](QStringView token) { return whole.contains(token); });
}

// Expects at least one candidate: an empty list would come out as ambiguous with no choices.
// Sorting makes the order of the choices independent of the order of the entries.
WikiEntityResolver::Resolution fromCandidates(QStringList candidates)
{
    candidates.removeDuplicates();
    if (candidates.size() == 1) {
        return WikiEntityResolver::Resolution::match(candidates.first());
    }
    std::sort(candidates.begin(), candidates.end(), WikiEntityResolver::codePointLess);
    return WikiEntityResolver::Resolution::ambiguous(candidates);
}

// Plain ASCII needs no decomposition and folds by lower-casing.
std::optional<QString> normalizedAscii(const QString& text)
{
    // Each input character writes exactly one output character, so the uninitialized buffer is
    // filled completely. "O'Brien-Smith" becomes "o brien smith": punctuation turns into spaces,
    // and the split and join then collapse runs of them.
    QString mapped(text.size(), Qt::Uninitialized);
    QChar* out = mapped.data();
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x80) {
            return std::nullopt;
        }
        if (u >= u'A' && u <= u'Z') {
            *out++ = QChar(char16_t(u + 32));
        } else if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'\t') {
            *out++ = c;
        } else {
            *out++ = QLatin1Char(' ');
        }
    }
    return mapped.split(QLatin1Char(' '), Qt::SkipEmptyParts).join(QLatin1Char(' '));
}

// Every character of the text is one user-perceived character that is its own composed form.
bool isSimpleText(const QString& text)
{
    // Combining accents start at U+0300, and the lower limit keeps out control characters such as
    // CR LF, a pair that forms a single cluster.
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x300; });
}

// The distance, or (with a bound) any number above the bound once the distance must exceed it.
template <class Sequence>
int levenshtein(const Sequence& first, const Sequence& second, int bound = std::numeric_limits<int>::max())
{
    const auto m = first.size();
    const auto n = second.size();
    if (m == 0) {
        return int(n);
    }
    if (n == 0) {
        return int(m);
    }
    // Two rows are enough, as a cell needs only its left, upper and upper-left neighbours.
    // `previous[j]` starts as j, the insertions that build j characters from nothing.
    std::vector<int> previous(size_t(n) + 1);
    std::vector<int> current(size_t(n) + 1);
    for (qsizetype j = 0; j <= n; ++j) {
        previous[size_t(j)] = int(j);
    }
    for (qsizetype i = 1; i <= m; ++i) {
        current[0] = int(i);
        int rowMinimum = current[0];
        for (qsizetype j = 1; j <= n; ++j) {
            const int cost = first[i - 1] == second[j - 1] ? 0 : 1;
            current[size_t(j)]
                = std::min({ previous[size_t(j)] + 1, current[size_t(j - 1)] + 1, previous[size_t(j - 1)] + cost });
            rowMinimum = std::min(rowMinimum, current[size_t(j)]);
        }
        // the row minima never fall: past the bound, the distance stays past it
        if (rowMinimum > bound) {
            return rowMinimum;
        }
        // After the swap the finished row is in `previous`, which is why the result is read from
        // there.
        std::swap(previous, current);
    }
    return previous[size_t(n)];
}

// The character count, cheaply where every UTF-16 unit is one character.
qsizetype characterCount(const QString& text)
{
    // Counts in the same units the edit distance works in, so the two numbers can be compared.
    return isSimpleText(text) ? text.size() : GraphemeClusters::count(text);
}

bool distanceAtMost(const QString& a, const QString& b, int bound)
{
    // Beyond the bound the distance may be inexact, but it is still above the bound, so this test
    // stays right.
    return WikiEntityResolver::editDistance(a, b, bound) <= bound;
}

} // namespace

// Empty for both an ambiguous result and no match, so an empty name alone does not tell which it
// was.
QString WikiEntityResolver::Resolution::canonicalName() const
{
    if (const auto* match = std::get_if<Match>(&value_)) {
        return match->canonicalName;
    }
    return {};
}

QStringList WikiEntityResolver::Resolution::candidates() const
{
    if (const auto* ambiguous = std::get_if<Ambiguous>(&value_)) {
        return ambiguous->candidates;
    }
    return {};
}

QString WikiEntityResolver::normalize(const QString& text)
{
    if (auto ascii = normalizedAscii(text)) {
        return *ascii;
    }
    // fold: decompose, drop the accents, fold the case
    std::u32string stripped;
    // Going through whole code points keeps characters outside the 16-bit range in one piece for
    // the category test. "Élodie" decomposes to "E", an accent and "lodie"; the accent is dropped
    // and folding gives "elodie".
    for (const uint c : text.normalized(QString::NormalizationForm_D).toUcs4()) {
        if (QChar::category(char32_t(c)) != QChar::Mark_NonSpacing) {
            stripped.push_back(char32_t(c));
        }
    }
    const QString folded = QString::fromUcs4(stripped.data(), qsizetype(stripped.size())).toCaseFolded();

    std::u32string mapped;
    for (const uint c : folded.toUcs4()) {
        mapped.push_back(
            UnicodeText::isLetterMarkOrNumber(char32_t(c)) || isWhitespace(char32_t(c)) ? char32_t(c) : U' ');
    }
    return QString::fromUcs4(mapped.data(), qsizetype(mapped.size()))
        .split(QLatin1Char(' '), Qt::SkipEmptyParts)
        .join(QLatin1Char(' '));
}

int WikiEntityResolver::editDistance(const QString& a, const QString& b)
{
    return editDistance(a, b, std::numeric_limits<int>::max());
}

int WikiEntityResolver::editDistance(const QString& a, const QString& b, int bound)
{
    // Both texts must be simple for the fast way; otherwise both are split into clusters, so that
    // like is compared with like.
    if (isSimpleText(a) && isSimpleText(b)) {
        return levenshtein(QStringView(a), QStringView(b), bound);
    }
    return levenshtein(clusters(a), clusters(b), bound);
}

WikiEntityResolver::Prepared WikiEntityResolver::prepare(const Snapshot& snapshot)
{
    Prepared prepared;
    prepared.entries.reserve(size_t(snapshot.size()));
    for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it) {
        Prepared::Entry entry { it.key(), normalize(it.key()), {} };
        for (const QString& alias : it.value()) {
            entry.normalizedAliases << normalize(alias);
        }
        prepared.entries.push_back(std::move(entry));
    }
    return prepared;
}

WikiEntityResolver::Resolution WikiEntityResolver::resolve(const QString& name, const Snapshot& snapshot)
{
    const QString n = normalize(name);
    // Tested before preparing, so a name without letters or digits does not cost a pass over the
    // snapshot.
    if (n.isEmpty()) {
        return Resolution::noMatch();
    }
    // every entry normalized once for this call (nothing is kept between calls)
    return resolve(name, prepare(snapshot));
}

WikiEntityResolver::Resolution WikiEntityResolver::resolve(const QString& name, const Prepared& prepared)
{
    const QString n = normalize(name);
    if (n.isEmpty()) {
        return Resolution::noMatch();
    }
    using Entry = Prepared::Entry;
    const std::vector<Entry>& entries = prepared.entries;

    // Two entries that share an alias both land here, and the result is ambiguous instead of the
    // first one winning.
    QStringList exact;
    for (const Entry& entry : entries) {
        if (entry.normalized == n || entry.normalizedAliases.contains(n)) {
            exact << entry.canonical;
        }
    }
    if (!exact.isEmpty()) {
        return fromCandidates(exact);
    }

    // Either side may be the shorter one and word order does not count: "lopez maria" fits "maria
    // anna lopez", and the reverse holds too. The views point into `n`, which lives until the end
    // of the method.
    const QList<QStringView> nameTokens = tokens(n);
    const auto fitsTokens = [&nameTokens](const QString& normalized) {
        const QList<QStringView> set = tokens(normalized);
        // Without the empty test, an alias made of punctuation alone would fit every name.
        return !set.isEmpty() && (isSubset(nameTokens, set) || isSubset(set, nameTokens));
    };
    QStringList byTokens;
    for (const Entry& entry : entries) {
        const bool fits = fitsTokens(entry.normalized)
            || std::any_of(entry.normalizedAliases.cbegin(), entry.normalizedAliases.cend(), fitsTokens);
        if (fits) {
            byTokens << entry.canonical;
        }
    }
    if (!byTokens.isEmpty()) {
        return fromCandidates(byTokens);
    }

    const qsizetype length = characterCount(n);
    // In short names two edits change too much: "jon" and "ann" are only two apart. A name of five
    // characters therefore ends here.
    if (length < 6) {
        return Resolution::noMatch();
    }
    QStringList near;
    for (const Entry& entry : entries) {
        // The distance is at least the difference in length, so the cheap count rules out entries
        // before the costly comparison. "jonathan" and "johnathan" have 8 and 9 characters and are
        // one edit apart, so they match. Aliases take no part in this stage.
        if (std::abs(characterCount(entry.normalized) - length) <= 2 && distanceAtMost(n, entry.normalized, 2)) {
            near << entry.canonical;
        }
    }
    if (near.isEmpty()) {
        return Resolution::noMatch();
    }
    return fromCandidates(near);
}

bool WikiEntityResolver::codePointLess(const QString& a, const QString& b)
{
    // Plain QString order compares UTF-16 units, which puts characters above U+FFFF before some
    // lower ones; comparing code points avoids that, and composing first makes equivalent
    // spellings sort alike.
    const QList<uint> left = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> right = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(left.cbegin(), left.cend(), right.cbegin(), right.cend());
}
