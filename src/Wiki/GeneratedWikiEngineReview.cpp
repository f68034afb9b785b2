// Review drafts: for every extracted entity, topic and claim, the existing pages it may be, why,
// the pages it could be merged into, and (for entities) the note's lines that name it.
#include "Wiki/GeneratedWikiEngine.h"

#include "Support/GraphemeClusters.h"
#include "Support/UnicodeText.h"
#include "Support/UuidString.h"
#include "Wiki/WikiClock.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>

namespace {

using Entity = GeneratedWikiEngine::Entity;
using Snapshot = WikiEntityResolver::Snapshot;

// Code point order is independent of the user's locale. It also differs from QString's own
// comparison, which works on UTF-16 units and sorts characters stored as surrogate pairs before
// some lower code points.
QStringList sortedTitles(const Snapshot& snapshot)
{
    QStringList titles = snapshot.keys();
    std::sort(titles.begin(), titles.end(), UnicodeText::codePointLess);
    return titles;
}

// Expects text that is already normalised, with spaces between the words. An empty text gives an
// empty list, not a list with one empty token.
QStringList tokens(const QString& normalized)
{
    return normalized.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Counts distinct tokens, so repeats do not add up: "new york new" and "new new york" share 2.
int sharedTokenCount(const QString& a, const QString& b)
{
    const QStringList left = tokens(a);
    const QStringList right = tokens(b);
    QSet<QString> mine(left.cbegin(), left.cend());
    const QSet<QString> theirs(right.cbegin(), right.cend());
    return int(mine.intersect(theirs).size());
}

// Gives the same count as the overload above, but takes the first set ready-made, so that
// nearest() builds the query's set once for all titles. The seen set stops a token repeated in the
// title from counting twice.
int sharedTokenCount(const QSet<QString>& mine, const QStringList& theirs)
{
    int shared = 0;
    QSet<QString> seen;
    for (const QString& token : theirs) {
        if (mine.contains(token) && !seen.contains(token)) {
            seen.insert(token);
            ++shared;
        }
    }
    return shared;
}

// A title in its normalised form, read once per draft. For Latin-1 text (one character per code
// unit) its character counts give a cheap lower bound of the edit distance.
struct PreparedTitle {
    QString title;
    QString normalized;
    QStringList tokens;
    // Counted in user-perceived characters, the unit in which nearest() sets its distance limits.
    qsizetype length = 0;
    // The counts are complete only while this is true.
    bool latin1 = false;
    std::array<quint16, 256> counts {};
};

PreparedTitle prepare(const QString& title)
{
    PreparedTitle prepared { title, WikiEntityResolver::normalize(title), {}, 0, true, {} };
    prepared.tokens = tokens(prepared.normalized);
    prepared.length = GraphemeClusters::count(prepared.normalized);
    // The loop stops at the first character beyond Latin-1 and leaves the counts partly filled, so
    // they may only be compared when both titles have latin1 set.
    for (const QChar c : prepared.normalized) {
        if (c.unicode() > 0xFF) {
            prepared.latin1 = false;
            break;
        }
        ++prepared.counts[c.unicode()];
    }
    return prepared;
}

QList<PreparedTitle> prepareAll(const WikiEntityResolver::Snapshot& snapshot)
{
    QList<PreparedTitle> prepared;
    prepared.reserve(snapshot.size());
    for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it) {
        prepared << prepare(it.key());
    }
    return prepared;
}

// At least the number of characters one text has beyond the other's.
int distanceLowerBound(const PreparedTitle& a, const PreparedTitle& b)
{
    // One edit can remove at most one surplus character on each side, and a substitution does both
    // at once, hence the larger of the two sums and not their total. For "cat" and "cow" the
    // surpluses are a, t and o, w, so the bound is 2.
    int extraA = 0;
    int extraB = 0;
    for (size_t c = 0; c < 256; ++c) {
        const int difference = int(a.counts[c]) - int(b.counts[c]);
        (difference > 0 ? extraA : extraB) += std::abs(difference);
    }
    return std::max(extraA, extraB);
}

QString sharedTokensReason(int shared)
{
    return QStringLiteral("Shares %1 normalized name token%2.")
        .arg(shared)
        .arg(shared == 1 ? QString() : QStringLiteral("s"));
}

// Ids come from WikiClock, and a random UUID steps in if its text does not parse.
QUuid newId()
{
    return UuidString::parse(WikiClock::newUuid()).value_or(QUuid::createUuid());
}

// Offsets of the user-perceived characters of a text, with the text's length at the end.
QList<qsizetype> characterBoundaries(const QString& text)
{
    // A text of n characters gives n + 1 offsets, so character i spans boundaries[i] to
    // boundaries[i + 1]. An empty text gives just the 0, which the caller reads as zero
    // characters.
    QList<qsizetype> boundaries { 0 };
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() > 0) {
        boundaries << finder.position();
    }
    if (boundaries.last() != text.size()) {
        boundaries << text.size();
    }
    return boundaries;
}

// The suggestion list and reasons of a topic or claim: the model's suggestion first, then the
// nearest titles, blanks dropped, one entry per normalised form.
void suggest(const std::optional<QString>& suggestion, const QList<GeneratedWikiEngine::NearestNameCandidate>& nearest,
    const QString& indexReason, const QString& suggestedReason, QStringList& matches, QMap<QString, QString>& reasons)
{
    QStringList list;
    if (suggestion) {
        list << *suggestion;
    }
    for (const auto& candidate : nearest) {
        list << candidate.name;
        reasons.insert(candidate.name, candidate.reason);
    }
    // Blanks go before the list is made unique. Since the suggestion was put in first, it leads
    // the list that results.
    list.removeIf([](const QString& entry) { return entry.trimmed().isEmpty(); });
    matches
        = GeneratedWikiEngine::uniqued(list, [](const QString& entry) { return WikiEntityResolver::normalize(entry); });
    // Inserted last on purpose: if the suggestion is also one of the nearest titles, this reason
    // replaces the spelling or token reason stored above. The extraction's own index reason is
    // preferred to the general sentence.
    if (suggestion && !suggestion->isEmpty()) {
        reasons.insert(*suggestion, indexReason.isEmpty() ? suggestedReason : indexReason);
    }
}

} // namespace

// Tries the strongest evidence first and reports only that. "Jon Smith" against "John Smith" is
// explained by the shared token "smith", and the edit distance is named only when no token is
// shared.
QString GeneratedWikiEngine::matchReason(const QString& rawName, const QString& canonical, const QStringList& aliases)
{
    const QString a = WikiEntityResolver::normalize(rawName);
    const QString c = WikiEntityResolver::normalize(canonical);
    if (a == c) {
        return QStringLiteral("Exact normalized name match.");
    }
    for (const QString& alias : aliases) {
        if (WikiEntityResolver::normalize(alias) == a) {
            return QStringLiteral("Exact alias match: ") + alias + QLatin1Char('.');
        }
    }
    const int shared = sharedTokenCount(a, c);
    if (shared >= 1) {
        return sharedTokensReason(shared);
    }
    return QStringLiteral("Close spelling match: edit distance %1.").arg(WikiEntityResolver::editDistance(a, c));
}

// Reads the folder anew on each call. makeReviewDraft works on its prepared titles instead.
QList<GeneratedWikiEngine::NearestNameCandidate> GeneratedWikiEngine::nearestExistingNameCandidates(
    const QString& name, const QString& category, int limit) const
{
    return nearestExistingNameCandidates(name, existingNameSnapshot(category), limit);
}

namespace {

QList<GeneratedWikiEngine::NearestNameCandidate> nearest(
    const QString& name, const QList<PreparedTitle>& titles, int limit)
{
    using Candidate = GeneratedWikiEngine::NearestNameCandidate;
    const PreparedTitle query = prepare(name);
    if (query.normalized.isEmpty()) {
        return {};
    }
    const QSet<QString> queryTokens(query.tokens.cbegin(), query.tokens.cend());
    const qsizetype length = query.length;
    // A single word of fewer than seven characters is close in spelling to many unrelated words,
    // so it gets stricter rules below.
    const bool shortSingle = queryTokens.size() == 1 && length < 7;
    QList<Candidate> accepted;
    for (const PreparedTitle& title : titles) {
        if (title.normalized.isEmpty()) {
            continue;
        }
        // Each shared token widens the distance limit by one. A name of 12 characters sharing one
        // token may differ by 12 / 3 + 1 = 5 edits, one of 8 characters sharing none by 3, and a
        // short single word sharing its token by 2.
        const int shared = sharedTokenCount(queryTokens, title.tokens);
        // the largest distance that can still be accepted
        const qsizetype allowed = shortSingle ? 1 + shared : (length < 9 ? 3 + shared : length / 3 + shared);
        // For a short single word, similar spelling alone is not enough: "anna" does not suggest
        // "hanna", though only one edit lies between them.
        if (shortSingle && shared < 1) {
            continue;
        }
        // Two cheap tests ahead of the costly edit distance. Both the length difference and the
        // character counts are lower bounds of it, so they reject only titles that the exact check
        // would reject as well.
        if (std::abs(title.length - length) > allowed
            || (query.latin1 && title.latin1 && distanceLowerBound(query, title) > allowed)) {
            continue;
        }
        const int distance = WikiEntityResolver::editDistance(query.normalized, title.normalized, int(allowed));
        if (distance > allowed) {
            continue;
        }
        // The score is the distance less the shared tokens, and lower is better. "anna" against
        // "anna b" has distance 2 and one shared token, so it scores 1; an identical title of two
        // distinct words scores -2.
        accepted << Candidate { title.title,
            shared >= 1 ? sharedTokensReason(shared)
                        : QStringLiteral("Close spelling match: edit distance %1.").arg(distance),
            distance - shared };
    }
    // Equal scores are ordered by title, so the result does not depend on the order of the
    // prepared titles.
    std::sort(accepted.begin(), accepted.end(), [](const Candidate& a, const Candidate& b) {
        return a.score != b.score ? a.score < b.score : UnicodeText::codePointLess(a.name, b.name);
    });
    // A negative length would make mid() return the whole list, so a negative limit is raised to
    // 0.
    return accepted.mid(0, std::max(limit, 0));
}

} // namespace

QList<GeneratedWikiEngine::NearestNameCandidate> GeneratedWikiEngine::nearestExistingNameCandidates(
    const QString& name, const Snapshot& snapshot, int limit)
{
    return nearest(name, prepareAll(snapshot), limit);
}

// Keeps blank lines and the front matter's fences, title and date out of a snippet. The tests look
// at the line's start, so callers pass it trimmed.
bool GeneratedWikiEngine::shouldIncludeAdjacentSourceLine(const QString& line)
{
    return !line.isEmpty() && !line.startsWith(QLatin1String("---")) && !line.startsWith(QLatin1String("title:"))
        && !line.startsWith(QLatin1String("date:"));
}

QString GeneratedWikiEngine::clippedSourceLine(const QString& line, const QStringList& terms, int limit)
{
    // Limit, position and window are all counted in characters, and the boundaries translate them
    // to code units, so a cut never splits a combined character or an emoji.
    const QList<qsizetype> boundaries = characterBoundaries(line);
    const qsizetype count = boundaries.size() - 1;
    if (count <= limit) {
        return line;
    }
    // Lower-casing can change the length of some texts, so an offset found here may lie past the
    // end of the line itself. That is why it is capped at the last code unit before it is looked
    // up.
    const QString lower = line.toLower();
    qsizetype earliest = -1;
    for (const QString& term : terms) {
        const qsizetype at = lower.indexOf(term.toLower());
        if (at >= 0 && (earliest < 0 || at < earliest)) {
            earliest = at;
        }
    }
    // Happens for neighbouring lines that do not contain the name, and when normalising changed a
    // term so that it no longer occurs literally. The beginning of the line is shown then.
    if (earliest < 0) {
        return GraphemeClusters::prefix(line, limit - 1) + QStringLiteral("...");
    }
    // the character that holds the match's first code unit
    const qsizetype position
        = std::upper_bound(boundaries.cbegin(), boundaries.cend(), std::min(earliest, line.size() - 1))
        - boundaries.cbegin() - 1;
    // With the limit of 520 used by sourceSnippet, the window reaches 260 characters to each side
    // of the match. In a line of 2000 characters a match at 1000 shows 740 to 1260 with dots at
    // both ends; a match at 100 shows 0 to 360 with dots at the end only.
    const qsizetype half = limit >= 160 ? limit / 2 : 80;
    const qsizetype start = std::max<qsizetype>(0, position - half);
    const qsizetype end = std::min(count, position + half);
    QString clipped = line.mid(boundaries[start], boundaries[end] - boundaries[start]);
    if (start > 0) {
        clipped.prepend(QStringLiteral("..."));
    }
    if (end < count) {
        clipped += QStringLiteral("...");
    }
    return clipped;
}

QString GeneratedWikiEngine::sourceSnippet(const Entity& entity, const QString& meetingText)
{
    const QString name = entity.name.trimmed();
    if (name.isEmpty()) {
        return QString();
    }
    const QString normalizedName = WikiEntityResolver::normalize(name);
    const QStringList terms = tokens(normalizedName);
    // Without this check a name that normalises to nothing would be contained in each line, and
    // the first line with text would be taken as its source.
    if (terms.isEmpty()) {
        return QString();
    }
    const QStringList lines = meetingText.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString trimmed = lines[i].trimmed();
        if (trimmed.isEmpty()) {
            continue;
        }
        const QString normalizedLine = WikiEntityResolver::normalize(trimmed);
        // A one-word name must equal a whole word of the line, so "ann" is not found in "annual".
        // A longer name is looked for as one connected stretch, so its words must follow each
        // other in order.
        const bool matches = terms.size() == 1 ? tokens(normalizedLine).contains(terms.first())
                                               : normalizedLine.contains(normalizedName);
        if (!matches) {
            continue;
        }
        QStringList parts;
        if (i > 0 && shouldIncludeAdjacentSourceLine(lines[i - 1].trimmed())) {
            parts << clippedSourceLine(lines[i - 1].trimmed(), terms, 520);
        }
        parts << clippedSourceLine(trimmed, terms, 520);
        // The following line is added only while the text so far has at most 359 characters. A
        // previous line and a matching line of 200 each make 401 with the separator, so the
        // snippet ends there.
        if (i + 1 < lines.size() && GraphemeClusters::count(parts.join(QLatin1Char(' '))) <= 359
            && shouldIncludeAdjacentSourceLine(lines[i + 1].trimmed())) {
            parts << clippedSourceLine(lines[i + 1].trimmed(), terms, 520);
        }
        // Only the first line that names the entity is used; later mentions are not collected.
        return parts.join(QLatin1Char('\n'));
    }
    return QString();
}

GeneratedWikiReviewDraft GeneratedWikiEngine::makeReviewDraft(const QString& title, const QString& meetingPath,
    const QString& meetingText, const QList<Entity>& entities, const QList<Topic>& topics,
    const QList<Claim>& claims) const
{
    // Nothing writes to the wiki while a draft is built, so each folder is read (and its titles
    // sorted and normalised) once.
    struct Folder {
        Snapshot snapshot;
        QStringList sorted;
        QList<PreparedTitle> prepared;
        WikiEntityResolver::Prepared resolvable;
    };
    QHash<QString, Folder> folders;
    // The reference points into the hash and may become invalid once another folder is inserted.
    // Hold it only while no new category can be loaded, as the loops below do.
    const auto folder = [this, &folders](const QString& category) -> const Folder& {
        auto it = folders.find(category);
        if (it == folders.end()) {
            Snapshot names = existingNameSnapshot(category);
            QStringList sorted = sortedTitles(names);
            QList<PreparedTitle> prepared = prepareAll(names);
            WikiEntityResolver::Prepared resolvable = WikiEntityResolver::prepare(names);
            it = folders.insert(
                category, Folder { std::move(names), std::move(sorted), std::move(prepared), std::move(resolvable) });
        }
        return it.value();
    };
    // Building this map also loads the three entity folders. category() returns only these three,
    // so the lookups in the entity loop insert nothing and their references stay valid.
    const QMap<QString, QStringList> byType { { QStringLiteral("Person"), folder(QStringLiteral("people")).sorted },
        { QStringLiteral("Company"), folder(QStringLiteral("companies")).sorted },
        { QStringLiteral("Concept"), folder(QStringLiteral("concepts")).sorted } };

    GeneratedWikiReviewDraft draft;
    // One item per entity, in the same order and without skipping any, because applyReview pairs
    // the two lists by position. The topic and claim loops keep to the same rule.
    for (const Entity& entity : entities) {
        GeneratedWikiReviewEntityDraft item;
        // Decisions are looked up by this id. It is new for each draft, so decisions made on an
        // earlier draft find no item here and the defaults apply.
        item.id = newId();
        item.name = entity.name;
        item.type = entity.type;
        item.category = entity.category();
        item.description = entity.description;
        item.context = entity.context;
        item.confidence = entity.confidence;
        const Folder& known = folder(item.category);
        const Snapshot& names = known.snapshot;
        const auto resolution = WikiEntityResolver::resolve(entity.name, known.resolvable);
        // The only outcome that sets a default canonical name, so an untouched entity is merged
        // into the page found.
        if (resolution.isMatch()) {
            const QString match = resolution.canonicalName();
            item.suggestedMatches = { match };
            item.suggestedMatchReasons.insert(match, matchReason(entity.name, match, names.value(match)));
            item.defaultCanonicalName = match;
            item.resolutionLabel = QStringLiteral("existing match");
        } else if (resolution.isAmbiguous()) {
            // The candidates are offered with their reasons but none is preselected. Left
            // untouched, the entity is added as new.
            item.suggestedMatches = resolution.candidates();
            for (const QString& candidate : item.suggestedMatches) {
                item.suggestedMatchReasons.insert(
                    candidate, matchReason(entity.name, candidate, names.value(candidate)));
            }
            item.resolutionLabel = QStringLiteral("similar entities found");
        } else {
            for (const auto& candidate : nearest(entity.name, known.prepared, 3)) {
                item.suggestedMatches << candidate.name;
                item.suggestedMatchReasons.insert(candidate.name, candidate.reason);
            }
            item.resolutionLabel
                = item.suggestedMatches.isEmpty() ? QStringLiteral("new entity") : QStringLiteral("possible duplicate");
        }
        // The titles of the entity's own folder, whatever their likeness to its name. The lists by
        // type go along so that titles are at hand for the other types too.
        item.mergeOptions = known.sorted;
        item.mergeOptionsByType = byType;
        item.sourceSnippet = sourceSnippet(entity, meetingText);
        draft.entities << item;
    }

    const Folder& topicFolder = folder(QStringLiteral("topics"));
    for (const Topic& topic : topics) {
        GeneratedWikiReviewTopicDraft item;
        item.id = newId();
        item.topic = topic.topic;
        item.description = topic.description;
        item.indexCandidate = topic.indexCandidate;
        item.indexReason = topic.indexReason;
        // A suggestion of only spaces becomes an empty but present text. suggest() drops it from
        // the list, and proposedTopicAction treats it as none.
        if (topic.suggestedCanonicalTopic) {
            item.suggestedCanonicalTopic = topic.suggestedCanonicalTopic->trimmed();
        }
        item.relatedEntities = topic.relatedEntities;
        item.mergeOptions = topicFolder.sorted;
        // The neighbours are searched for the extracted topic, not for the suggested title, so the
        // list can show pages the model did not think of.
        suggest(item.suggestedCanonicalTopic, nearest(topic.topic, topicFolder.prepared, 3), topic.indexReason,
            QStringLiteral("Suggested by the extraction model as the canonical topic."), item.suggestedMatches,
            item.suggestedMatchReasons);
        draft.topics << item;
    }

    // Loading this folder may move the hash's entries, so topicFolder must not be used from here
    // on.
    const Folder& claimFolder = folder(QStringLiteral("claims"));
    for (const Claim& claim : claims) {
        GeneratedWikiReviewClaimDraft item;
        item.id = newId();
        item.text = claim.text;
        item.sourceContext = claim.sourceContext;
        item.relatedTopics = claim.relatedTopics;
        item.relatedEntities = claim.relatedEntities;
        item.confidence = claim.confidence;
        item.indexCandidate = claim.indexCandidate;
        item.indexReason = claim.indexReason;
        if (claim.suggestedCanonicalClaim) {
            item.suggestedCanonicalClaim = claim.suggestedCanonicalClaim->trimmed();
        }
        item.mergeOptions = claimFolder.sorted;
        // Whole claim texts are compared here, so the distance limit is mostly a third of the
        // text's length: a claim of 60 characters sharing 4 words with a title allows 60 / 3 + 4 =
        // 24 edits.
        suggest(item.suggestedCanonicalClaim, nearest(claim.text, claimFolder.prepared, 3), claim.indexReason,
            QStringLiteral("Suggested by the extraction model as the canonical claim."), item.suggestedMatches,
            item.suggestedMatchReasons);
        draft.claims << item;
    }

    draft.id = newId();
    draft.meetingTitle = title;
    draft.meetingPath = meetingPath;
    return draft;
}
