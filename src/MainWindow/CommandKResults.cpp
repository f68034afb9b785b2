#include "MainWindow/CommandKResults.h"

#include "App/MainWindow/MeetingWindowState.h"

#include <QByteArrayMatcher>
#include <QStringMatcher>

#include <algorithm>
#include <vector>

namespace {

QString commandKSubtitle(const std::optional<QString>& subtitle, const CommandKMatchScore& score)
{
    if (!subtitle || score.rank == 0) {
        return subtitle.value_or(QString());
    }
    return *subtitle + QStringLiteral(" \u2022 ") + score.matchLabel;
}

CommandKItem commandKItemFor(const CommandKHaystackEntry& entry, const CommandKMatchScore& score)
{
    using Kind = CommandKHaystackEntry::Kind;
    CommandKItem item;
    item.id = entry.id();
    item.title = entry.title;
    if (entry.subtitle) {
        item.subtitle = commandKSubtitle(entry.subtitle, score);
    }
    if (const auto* wiki = entry.kind.as<Kind::Wiki>()) {
        item.activate = [url = wiki->item.fileURL](MeetingWindowState& state) { state.openGeneratedWikiPage(url); };
    } else if (const auto* person = entry.kind.as<Kind::Person>()) {
        item.activate = [kind = person->kind, slug = person->item.slug](
                            MeetingWindowState& state) { state.openIndexEntry(kind, slug); };
    } else if (const auto* meeting = entry.kind.as<Kind::Meeting>()) {
        item.activate = [url = meeting->entry.fileURL](MeetingWindowState& state) { state.openFile(url); };
    } else {
        item.activate
            = [url = entry.kind.as<Kind::Note>()->entry.fileURL](MeetingWindowState& state) { state.openFile(url); };
    }
    return item;
}

} // namespace

qsizetype CommandKResults::totalCount() const
{
    return wiki.size() + people.size() + meetings.size() + notes.size() + (askQuestion ? 1 : 0);
}

namespace {

// A hit before its row is made: the list's order needs only the rank, the title's rank and the
// position.
struct CommandKHit {
    CommandKMatchScore score;
    qsizetype position = 0;
};

// The first `maximumItemsPerList` hits of one list in its order (rank, title, position), made
// into rows: the same rows as making every row and cutting a stable sort of them.
QList<CommandKItem> commandKRankedRows(const QList<CommandKHaystackEntry>& haystack, std::vector<CommandKHit>& hits)
{
    const auto before = [&haystack](const CommandKHit& a, const CommandKHit& b) {
        if (a.score.rank != b.score.rank) {
            return a.score.rank < b.score.rank;
        }
        const int rankA = haystack.at(a.position).titleRank;
        const int rankB = haystack.at(b.position).titleRank;
        if (rankA != rankB) {
            return rankA < rankB;
        }
        return a.position < b.position;
    };
    const auto kept = std::min<qsizetype>(qsizetype(hits.size()), CommandKResults::maximumItemsPerList);
    std::partial_sort(hits.begin(), hits.begin() + kept, hits.end(), before);
    QList<CommandKItem> items;
    items.reserve(kept);
    for (qsizetype i = 0; i < kept; ++i) {
        items.append(commandKItemFor(haystack.at(hits[size_t(i)].position), hits[size_t(i)].score));
    }
    return items;
}

} // namespace

CommandKResults CommandKResults::compute(
    const QList<CommandKHaystackEntry>& haystack, const QString& query, bool includeAskQuestion, Narrowing* narrowing)
{
    using Kind = CommandKHaystackEntry::Kind;
    const QString trimmed = query.trimmed();
    const QString q = CommandKHaystackEntry::searchForm(trimmed);
    CommandKResults results;
    if (q.isEmpty()) {
        if (narrowing != nullptr) {
            // the titles' text stays with its haystack
            narrowing->query.clear();
            narrowing->matched.clear();
        }
        return results;
    }

    const bool sameHaystack = narrowing != nullptr && narrowing->haystack == haystack.constData()
        && narrowing->haystackSize == haystack.size();
    const bool narrows = sameHaystack && !narrowing->query.isEmpty() && q.contains(narrowing->query);
    QList<qsizetype> matched;
    std::vector<CommandKHit> wiki;
    std::vector<CommandKHit> people;
    std::vector<CommandKHit> meetings;
    std::vector<CommandKHit> notes;
    // The contents are kept in UTF-8: a query that is not valid UTF-16 (half of a surrogate pair)
    // has no UTF-8 form, and is looked for in the text made again.
    const bool contentInUtf8 = q.isValidUtf16();
    const QByteArrayMatcher contentMatcher(q.toUtf8());
    const auto test = [&](qsizetype position, std::optional<bool> knownTitleHit) {
        const CommandKHaystackEntry& entry = haystack.at(position);
        // a title hit outranks the others, so they need no test then
        const bool titleHit = knownTitleHit ? *knownTitleHit : entry.titleLower().contains(q);
        const bool contentHit = !titleHit && !entry.contentLowerUtf8.isEmpty()
            && (contentInUtf8 ? contentMatcher.indexIn(entry.contentLowerUtf8) >= 0
                              : QString::fromUtf8(entry.contentLowerUtf8).contains(q));
        const bool dateHit
            = !titleHit && !contentHit && !entry.dateFolderLower.isEmpty() && entry.dateFolderLower.contains(q);
        if (!titleHit && !contentHit && !dateHit) {
            return;
        }
        if (narrowing != nullptr) {
            matched.append(position);
        }
        CommandKHit hit { CommandKMatchScore::from(titleHit, contentHit, dateHit), position };
        const Kind::Value& kind = entry.kind.value();
        if (std::holds_alternative<Kind::Wiki>(kind)) {
            wiki.push_back(std::move(hit));
        } else if (std::holds_alternative<Kind::Person>(kind)) {
            people.push_back(std::move(hit));
        } else if (std::holds_alternative<Kind::Meeting>(kind)) {
            meetings.push_back(std::move(hit));
        } else {
            notes.push_back(std::move(hit));
        }
    };
    // a search of every entry finds the title hits in the haystack's one text of them
    const QString* sharedTitles = nullptr;
    if (narrowing != nullptr && !narrows && !q.contains(QChar(u'\0'))) {
        if (!sameHaystack || !narrowing->titlesChecked) {
            Narrowing made = Narrowing::of(haystack);
            narrowing->titles = std::move(made.titles);
            narrowing->titlesChecked = true;
            narrowing->titleStarts = std::move(made.titleStarts);
        }
        sharedTitles = narrowing->titles.get();
    }
    if (narrows) {
        for (const qsizetype position : std::as_const(narrowing->matched)) {
            test(position, std::nullopt);
        }
    } else if (sharedTitles != nullptr) {
        const QString& titles = *sharedTitles;
        const std::vector<qsizetype>& starts = narrowing->titleStarts;
        std::vector<bool> titleHits(size_t(haystack.size()), false);
        const QStringMatcher matcher(q);
        for (qsizetype at = matcher.indexIn(titles); at >= 0;) {
            // the last entry beginning at or before the hit
            const auto entry = std::upper_bound(starts.begin(), starts.end(), at) - starts.begin() - 1;
            titleHits[size_t(entry)] = true;
            const qsizetype next = size_t(entry) + 1 < starts.size() ? starts[size_t(entry) + 1] : titles.size();
            at = matcher.indexIn(titles, next);
        }
        for (qsizetype position = 0; position < haystack.size(); ++position) {
            test(position, titleHits[size_t(position)]);
        }
    } else {
        for (qsizetype position = 0; position < haystack.size(); ++position) {
            test(position, std::nullopt);
        }
    }
    if (narrowing != nullptr) {
        narrowing->query = q;
        narrowing->haystack = haystack.constData();
        narrowing->haystackSize = haystack.size();
        narrowing->matched = std::move(matched);
    }
    results.wiki = commandKRankedRows(haystack, wiki);
    results.people = commandKRankedRows(haystack, people);
    results.meetings = commandKRankedRows(haystack, meetings);
    results.notes = commandKRankedRows(haystack, notes);

    if (includeAskQuestion) {
        CommandKItem ask;
        ask.id = QStringLiteral("ask-") + q;
        ask.title = QStringLiteral("Ask local 2vo Vorez: ") + trimmed;
        ask.subtitle = QStringLiteral("Runs in the Q&A bar with trace, sources, and token usage");
        ask.isAskQuestion = true;
        ask.activate = [](MeetingWindowState&) {};
        results.askQuestion = std::move(ask);
    }
    return results;
}

CommandKResults::Narrowing CommandKResults::Narrowing::of(const QList<CommandKHaystackEntry>& haystack)
{
    Narrowing narrowing;
    narrowing.haystack = haystack.constData();
    narrowing.haystackSize = haystack.size();
    narrowing.titles = CommandKHaystackEntry::sharedTitles(haystack);
    narrowing.titlesChecked = true;
    if (narrowing.titles) {
        narrowing.titleStarts.reserve(size_t(haystack.size()));
        for (const CommandKHaystackEntry& entry : haystack) {
            narrowing.titleStarts.push_back(entry.titleLower().data() - narrowing.titles->constData());
        }
    }
    return narrowing;
}

QList<CommandKItem> CommandKResults::rankedItems(QList<RankedCommandKItem> ranked)
{
    // the position breaks ties, which makes the partial sort agree with a stable one
    const auto before = [](const RankedCommandKItem& a, const RankedCommandKItem& b) {
        if (a < b) {
            return true;
        }
        if (b < a) {
            return false;
        }
        return a.position < b.position;
    };
    const qsizetype kept = std::min(ranked.size(), maximumItemsPerList);
    std::partial_sort(ranked.begin(), ranked.begin() + kept, ranked.end(), before);
    QList<CommandKItem> items;
    items.reserve(kept);
    for (qsizetype i = 0; i < kept; ++i) {
        items.append(std::move(ranked[i].item));
    }
    return items;
}
