#include "MainWindow/CommandKResults.h"

#include "App/MainWindow/MeetingWindowState.h"

#include "Support/BackgroundWork.h"

#include <QByteArrayMatcher>
#include <QStringMatcher>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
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
    int rank = 0;
    int titleRank = 0;
    qsizetype position = 0;

    // the list's order: rank, title, then haystack order (which makes it total)
    friend bool operator<(const CommandKHit& a, const CommandKHit& b)
    {
        if (a.rank != b.rank) {
            return a.rank < b.rank;
        }
        if (a.titleRank != b.titleRank) {
            return a.titleRank < b.titleRank;
        }
        return a.position < b.position;
    }
};

// The first `maximumItemsPerList` hits of one list in its order, kept while the hits arrive (a
// heap whose top is the last kept): the same hits as cutting a sort of all of them, without
// holding them (a letter matches nearly every title of the archive).
class CommandKBestHits {
public:
    void offer(const CommandKHit& hit)
    {
        if (heap_.size() < size_t(CommandKResults::maximumItemsPerList)) {
            heap_.push_back(hit);
            std::push_heap(heap_.begin(), heap_.end());
        } else if (hit < heap_.front()) {
            std::pop_heap(heap_.begin(), heap_.end());
            heap_.back() = hit;
            std::push_heap(heap_.begin(), heap_.end());
        }
    }

    // the hits `other` kept offered here: the first of both
    void merge(const CommandKBestHits& other)
    {
        for (const CommandKHit& hit : other.heap_) {
            offer(hit);
        }
    }

    QList<CommandKItem> rows(const QList<CommandKHaystackEntry>& haystack)
    {
        std::sort_heap(heap_.begin(), heap_.end());
        QList<CommandKItem> items;
        items.reserve(qsizetype(heap_.size()));
        for (const CommandKHit& hit : heap_) {
            const CommandKMatchScore score = CommandKMatchScore::from(hit.rank == 0, hit.rank == 1, hit.rank == 2);
            items.append(commandKItemFor(haystack.at(hit.position), score));
        }
        return items;
    }

private:
    std::vector<CommandKHit> heap_;
};

// What one piece of a search found: the positions that matched, in order, and each list's
// first hits.
struct CommandKChunkHits {
    std::vector<qsizetype> matched;
    CommandKBestHits lists[4];
};

// Runs `scan(0)` … `scan(chunks - 1)`, on this thread and on as many of the app's pool's idle
// threads as help, and returns when all have run. A piece is taken by whichever thread comes
// first, so a pool busy with long work only leaves this thread doing them all.
void inChunks(qsizetype chunks, const std::function<void(qsizetype)>& scan)
{
    if (chunks <= 1) {
        if (chunks == 1) {
            scan(0);
        }
        return;
    }
    struct Shared {
        std::atomic<qsizetype> next { 0 };
        qsizetype done = 0;
        qsizetype chunks = 0;
        // set while this call waits; a helper that takes a piece uses it before `done` counts it
        const std::function<void(qsizetype)>* scan = nullptr;
        std::mutex mutex;
        std::condition_variable finished;
    };
    const auto shared = std::make_shared<Shared>();
    shared->chunks = chunks;
    shared->scan = &scan;
    const auto work = [](Shared& state) {
        for (qsizetype chunk = state.next++; chunk < state.chunks; chunk = state.next++) {
            (*state.scan)(chunk);
            const std::lock_guard lock(state.mutex);
            if (++state.done == state.chunks) {
                state.finished.notify_all();
            }
        }
    };
    QThreadPool* pool = BackgroundWork::pool();
    for (qsizetype helper = 1; helper < chunks; ++helper) {
        if (!pool->tryStart([shared, work] { work(*shared); })) {
            break;
        }
    }
    work(*shared);
    std::unique_lock lock(shared->mutex);
    shared->finished.wait(lock, [&] { return shared->done == shared->chunks; });
}

// The list an entry's kind belongs in (0 pages, 1 index entries, 2 meetings, 3 notes).
quint8 commandKList(const CommandKHaystackEntry& entry)
{
    return quint8(entry.kind.value().index());
}

} // namespace

CommandKResults CommandKResults::compute(
    const QList<CommandKHaystackEntry>& haystack, const QString& query, bool includeAskQuestion, Narrowing* narrowing)
{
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

    if (narrowing != nullptr
        && (narrowing->haystack != haystack.constData() || narrowing->haystackSize != haystack.size()
            || !narrowing->titlesChecked)) {
        // a narrowing of another haystack (or of nothing yet) is made again for this one
        *narrowing = Narrowing::of(haystack);
    }
    const bool narrows = narrowing != nullptr && !narrowing->query.isEmpty() && q.contains(narrowing->query);
    CommandKBestHits lists[4];
    // The contents are kept in UTF-8: a query that is not valid UTF-16 (half of a surrogate pair)
    // has no UTF-8 form, and is looked for in the text made again.
    const bool contentInUtf8 = q.isValidUtf16();
    const QByteArrayMatcher contentMatcher(q.toUtf8());
    const auto contentHolds = [&](const QByteArray& content) {
        return contentInUtf8 ? contentMatcher.indexIn(content) >= 0 : QString::fromUtf8(content).contains(q);
    };

    if (narrowing == nullptr) {
        // every entry tested by its own texts
        for (qsizetype position = 0; position < haystack.size(); ++position) {
            const CommandKHaystackEntry& entry = haystack.at(position);
            // a title hit outranks the others, so they need no test then
            const bool titleHit = entry.titleLower().contains(q);
            const bool contentHit
                = !titleHit && !entry.contentLowerUtf8.isEmpty() && contentHolds(entry.contentLowerUtf8);
            const bool dateHit
                = !titleHit && !contentHit && !entry.dateFolderLower.isEmpty() && entry.dateFolderLower.contains(q);
            if (titleHit || contentHit || dateHit) {
                const int rank = titleHit ? 0 : contentHit ? 1 : 2;
                lists[commandKList(entry)].offer({ rank, entry.titleRank, position });
            }
        }
    } else {
        const std::vector<Narrowing::EntryFacts>& facts = narrowing->facts;
        const QString* titles = narrowing->titles.get();
        const std::vector<qsizetype>& starts = narrowing->titleStarts;
        const qsizetype count = haystack.size();
        // an entry's title: a slice of the haystack's one text of them where there is one
        const auto titleOf = [&](qsizetype position) {
            if (titles == nullptr) {
                return haystack.at(position).titleLower();
            }
            const qsizetype end = (position + 1 < count ? starts[size_t(position) + 1] : titles->size()) - 1;
            return QStringView(*titles).sliced(starts[size_t(position)], end - starts[size_t(position)]);
        };
        const bool titlesAtOnce = !narrows && titles != nullptr && !q.contains(QChar(u'\0'));
        const QStringMatcher titleMatcher(q);
        const QList<qsizetype>& kept = narrowing->matched;
        // the entries tested: every one, or those the kept query matched
        const qsizetype candidates = narrows ? kept.size() : count;
        const qsizetype chunks = std::max<qsizetype>(1, (candidates + entriesPerChunk - 1) / entriesPerChunk);
        std::vector<CommandKChunkHits> found;
        found.resize(size_t(chunks));
        // One piece of the candidates, in their order, into its own hits.
        const auto scan = [&](qsizetype chunk) {
            CommandKChunkHits& into = found[size_t(chunk)];
            // each distinct date folder tested once, when an entry first asks (−1 not yet, 0 no, 1 yes)
            std::vector<qint8> dateHits(size_t(narrowing->dateFolders.size()), qint8(-1));
            const auto test = [&](qsizetype position, bool titleHit) {
                const Narrowing::EntryFacts& fact = facts[size_t(position)];
                int rank = 0;
                if (!titleHit) {
                    if (fact.hasContent && contentHolds(haystack.at(position).contentLowerUtf8)) {
                        rank = 1;
                    } else if (fact.dateFolder >= 0) {
                        qint8& dateHit = dateHits[size_t(fact.dateFolder)];
                        if (dateHit < 0) {
                            dateHit = narrowing->dateFolders.at(fact.dateFolder).contains(q) ? 1 : 0;
                        }
                        if (dateHit == 0) {
                            return;
                        }
                        rank = 2;
                    } else {
                        return;
                    }
                }
                into.matched.push_back(position);
                into.lists[fact.list].offer({ rank, fact.titleRank, position });
            };
            const qsizetype begin = chunk * entriesPerChunk;
            const qsizetype end = std::min(candidates, begin + entriesPerChunk);
            if (narrows) {
                for (qsizetype i = begin; i < end; ++i) {
                    test(kept.at(i), titleOf(kept.at(i)).contains(q));
                }
            } else if (titlesAtOnce) {
                // the title hits found in this piece of the one text of them, entry by entry as
                // the hits go forward
                const QStringView text = QStringView(*titles).first(end < count ? starts[size_t(end)] : titles->size());
                qsizetype position = begin;
                for (qsizetype at = titleMatcher.indexIn(text, starts[size_t(begin)]); at >= 0;) {
                    qsizetype entry = position;
                    while (entry + 1 < end && starts[size_t(entry) + 1] <= at) {
                        ++entry;
                    }
                    for (; position < entry; ++position) {
                        test(position, false);
                    }
                    test(entry, true);
                    position = entry + 1;
                    if (position >= end) {
                        break;
                    }
                    at = titleMatcher.indexIn(text, starts[size_t(position)]);
                }
                for (; position < end; ++position) {
                    test(position, false);
                }
            } else {
                for (qsizetype position = begin; position < end; ++position) {
                    test(position, titleOf(position).contains(q));
                }
            }
        };
        inChunks(chunks, scan);
        QList<qsizetype> matched;
        qsizetype total = 0;
        for (const CommandKChunkHits& chunk : found) {
            total += qsizetype(chunk.matched.size());
        }
        matched.reserve(total);
        for (const CommandKChunkHits& chunk : found) {
            matched.append(QList<qsizetype>(chunk.matched.begin(), chunk.matched.end()));
            for (int list = 0; list < 4; ++list) {
                lists[list].merge(chunk.lists[list]);
            }
        }
        narrowing->query = q;
        narrowing->matched = std::move(matched);
    }
    results.wiki = lists[0].rows(haystack);
    results.people = lists[1].rows(haystack);
    results.meetings = lists[2].rows(haystack);
    results.notes = lists[3].rows(haystack);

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
    narrowing.facts.reserve(size_t(haystack.size()));
    for (const CommandKHaystackEntry& entry : haystack) {
        EntryFacts fact;
        fact.titleRank = entry.titleRank;
        fact.list = commandKList(entry);
        fact.hasContent = !entry.contentLowerUtf8.isEmpty();
        if (!entry.dateFolderLower.isEmpty()) {
            if (narrowing.dateFolders.isEmpty() || narrowing.dateFolders.constLast() != entry.dateFolderLower) {
                narrowing.dateFolders.append(entry.dateFolderLower);
            }
            fact.dateFolder = qint32(narrowing.dateFolders.size() - 1);
        }
        narrowing.facts.push_back(fact);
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
