#include "MainWindow/CommandKResults.h"

#include "App/MeetingWindowState.h"

#include <algorithm>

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
    item.id = entry.id;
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

CommandKResults CommandKResults::compute(
    const QList<CommandKHaystackEntry>& haystack, const QString& query, bool includeAskQuestion)
{
    using Kind = CommandKHaystackEntry::Kind;
    const QString trimmed = query.trimmed();
    const QString q = CommandKHaystackEntry::searchForm(trimmed);
    CommandKResults results;
    if (q.isEmpty()) {
        return results;
    }

    QList<RankedCommandKItem> wiki;
    QList<RankedCommandKItem> people;
    QList<RankedCommandKItem> meetings;
    QList<RankedCommandKItem> notes;
    for (qsizetype position = 0; position < haystack.size(); ++position) {
        const CommandKHaystackEntry& entry = haystack.at(position);
        // a title hit outranks the others, so they need no test then
        const bool titleHit = entry.titleLower.contains(q);
        const bool contentHit = !titleHit && !entry.contentLower.isEmpty() && entry.contentLower.contains(q);
        const bool dateHit
            = !titleHit && !contentHit && !entry.dateFolderLower.isEmpty() && entry.dateFolderLower.contains(q);
        if (!titleHit && !contentHit && !dateHit) {
            continue;
        }
        const CommandKMatchScore score = CommandKMatchScore::from(titleHit, contentHit, dateHit);
        RankedCommandKItem ranked { score, commandKItemFor(entry, score), entry.titleSortKey, position };
        const Kind::Value& kind = entry.kind.value();
        if (std::holds_alternative<Kind::Wiki>(kind)) {
            wiki.append(std::move(ranked));
        } else if (std::holds_alternative<Kind::Person>(kind)) {
            people.append(std::move(ranked));
        } else if (std::holds_alternative<Kind::Meeting>(kind)) {
            meetings.append(std::move(ranked));
        } else {
            notes.append(std::move(ranked));
        }
    }
    results.wiki = rankedItems(std::move(wiki));
    results.people = rankedItems(std::move(people));
    results.meetings = rankedItems(std::move(meetings));
    results.notes = rankedItems(std::move(notes));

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
