// The mention scan, the grouping of names into entities and adjudication of the local wiki engine.
#include "Wiki/LocalWikiEngine.h"

#include "Indexing/IndexEntryFile.h"
#include "Indexing/IndexManifest.h"
#include "Indexing/MarkdownArchivePaths.h"
#include "Indexing/MeetingCardJSON.h"
#include "Indexing/MeetingCardStore.h"
#include "Support/AsyncLoop.h"
#include "Support/BackgroundWork.h"
#include "Support/FutureCallback.h"
#include "Support/GraphemeClusters.h"
#include "Support/Notifications.h"
#include "Wiki/LocalWikiPrompts.h"
#include "Wiki/WikiEntityResolver.h"

#include <QJsonDocument>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

// Asks the model which entities of one kind the card mentions, adds the new ones and passes the
// card to done. A failed or stopped scan passes the card on without marking the kind as scanned,
// so a later call asks again. Once the engine is destroyed, done is not called.
void LocalWikiEngine::ensureMentionScan(MeetingCard card, const IndexKind& kind,
    std::optional<BuildStream::Continuation> continuation, std::stop_token stop, std::function<void(MeetingCard)> done)
{
    if (kind == IndexKind::people() || card.scannedKinds.contains(kind.rawValue)) {
        return done(card);
    }
    // Quotes are cleared in a copy, so the digest is shorter while the card that is written and
    // passed on keeps them.
    MeetingCard digestCard = card;
    digestCard.quotes.clear();
    const QString digest = QString::fromUtf8(QJsonDocument(digestCard.toJson()).toJson(QJsonDocument::Compact));
    QPointer<LocalWikiEngine> guard(this);
    auto call = llm_.completeJSONObject(
        LocalWikiPrompts::mentionScanSystem(kind.kindSpec()), LocalWikiPrompts::mentionScanUser(digest), stop);
    FutureCallback::whenFinished(call, this,
        [guard, card, kind, continuation, stop, done](QFuture<LocalStructuredLLM::ObjectResult> finished) mutable {
            if (!guard) {
                return;
            }
            const auto reply = FutureCallback::resultOf(finished);
            if (stop.stop_requested()) {
                return done(card);
            }
            if (!reply || !reply->has_value()) {
                if (continuation) {
                    const QString description
                        = reply ? LocalStructuredLLM::errorDescription(reply->error()) : cancellationDescription();
                    continuation->yield(IndexBuildEvent::status(QStringLiteral("Mention scan failed for ")
                        + card.meetingPath + QStringLiteral(": ") + description));
                }
                return done(card);
            }
            // Only mentions of the same kind count as known: a name already listed under another
            // kind is still added for this one.
            QSet<QString> known;
            for (const MeetingCard::Mention& mention : card.mentions) {
                if (mention.kind == kind.rawValue) {
                    known.insert(WikiEntityResolver::normalize(mention.name));
                }
            }
            for (const MeetingCard::Mention& mention :
                MeetingCardJSON::mentions((*reply)->value(QStringLiteral("mentions")), kind.rawValue)) {
                if (!known.contains(WikiEntityResolver::normalize(mention.name))) {
                    card.mentions.append(mention);
                }
            }
            // The kind is marked even when the model found nothing, so an empty answer is not
            // asked for again. It is set before the write so that the stored card carries it.
            card.scannedKinds.append(kind.rawValue);
            (void)MeetingCardStore::write(card, guard->saveDir_);
            done(card);
        });
}

QFuture<LocalWikiEngine::GroupingInputs> LocalWikiEngine::loadGroupingInputs(
    const QString& saveDir, const IndexKind& kind)
{
    return QtConcurrent::run(BackgroundWork::pool(), [saveDir, kind] {
        return GroupingInputs { MeetingCardStore::allCards(saveDir), IndexManifest::aliasSnapshot(saveDir, kind) };
    });
}

// Names are resolved one at a time, as each one filed can add a canonical name or alias that the
// next is compared with. A clear match or a clear miss is filed at once, and anything between goes
// to adjudicate before the loop moves on.
void LocalWikiEngine::groupEntities(const IndexKind& kind, QList<MeetingCard> cards,
    const QHash<QString, QStringList>& aliases, std::stop_token stop, std::function<void(QList<EntityGroup>)> done)
{
    // Held by shared pointer because the steps may run after this function has returned.
    struct State {
        WikiEntityResolver::Snapshot snapshot;
        QHash<QString, EntityGroup> groups;
        // (card index, name) in the order they are resolved
        QList<std::pair<qsizetype, QString>> names;
        // A resolution stays valid while the snapshot is unchanged: names recur across meetings.
        int snapshotVersion = 0;
        QHash<QString, std::pair<int, WikiEntityResolver::Resolution>> resolved;
    };
    auto state = std::make_shared<State>();
    for (auto it = aliases.begin(); it != aliases.end(); ++it) {
        state->snapshot.insert(it.key(), it.value());
        state->groups.insert(
            it.key(), EntityGroup { it.key(), QSet<QString>(it.value().begin(), it.value().end()), {}, {} });
    }
    // Path order fixes which spelling is met first, and that spelling becomes the canonical name
    // of a new entity, whatever order the cards came in.
    std::stable_sort(cards.begin(), cards.end(),
        [](const MeetingCard& a, const MeetingCard& b) { return a.meetingPath < b.meetingPath; });
    for (qsizetype c = 0; c < cards.size(); ++c) {
        for (const QString& name : cards[c].entityNames(kind.rawValue)) {
            state->names.append({ c, name.trimmed() });
        }
    }
    const auto file = [state, cards](qsizetype cardIndex, const QString& name, const QString& canonical) {
        EntityGroup group = state->groups.value(canonical, EntityGroup { canonical, {}, {}, {} });
        // A spelling that normalizes to the canonical name is no alias of the group. The snapshot
        // below compares the exact text, so it does record such a spelling.
        if (WikiEntityResolver::normalize(name) != WikiEntityResolver::normalize(canonical)) {
            group.aliases.insert(name);
        }
        group.meetingPaths.insert(cards[cardIndex].meetingPath);
        state->groups.insert(canonical, group);
        if (!state->snapshot.contains(canonical)) {
            state->snapshot.insert(canonical, {});
            ++state->snapshotVersion;
        }
        QStringList& known = state->snapshot[canonical];
        // Filing "Bob" under a known "Robert Lee" adds the alias and raises the version from, say,
        // 4 to 5, which makes results cached at 4 stale. Filing it again changes nothing and keeps
        // the cache valid.
        if (name != canonical && !known.contains(name)) {
            known.append(name);
            ++state->snapshotVersion;
        }
    };
    QPointer<LocalWikiEngine> guard(this);
    AsyncLoop::run(
        int(state->names.size()),
        [guard, state, cards, stop, file](int index, std::function<void()> next) {
            if (!guard) {
                return;
            }
            const auto& [cardIndex, name] = state->names[index];
            // Empty names and names of one character are skipped without being filed.
            if (GraphemeClusters::count(name) < 2) {
                return next();
            }
            auto cached = state->resolved.constFind(name);
            if (cached == state->resolved.constEnd() || cached->first != state->snapshotVersion) {
                cached = state->resolved.insert(
                    name, { state->snapshotVersion, WikiEntityResolver::resolve(name, state->snapshot) });
            }
            const WikiEntityResolver::Resolution resolution = cached->second;
            if (resolution.isMatch()) {
                file(cardIndex, name, resolution.canonicalName());
                return next();
            }
            if (resolution.isNoMatch()) {
                file(cardIndex, name, name);
                return next();
            }
            guard->adjudicate(name, cards[cardIndex].title, resolution.candidates(), stop,
                [cardIndex, name, file, next](std::optional<QString> answer) {
                    // No answer covers a failed call as well as the "someone new" option. The name
                    // then becomes its own entity instead of being merged on a guess.
                    file(cardIndex, name, answer.value_or(name));
                    next();
                });
        },
        [state, done] {
            // QHash has no fixed order, so the groups come out in no order a caller can rely on.
            QList<EntityGroup> groups;
            for (const EntityGroup& group : std::as_const(state->groups)) {
                if (!group.meetingPaths.isEmpty()) {
                    groups.append(group);
                }
            }
            done(groups);
        });
}

void LocalWikiEngine::adjudicate(const QString& name, const QString& context, const QStringList& candidates,
    std::stop_token stop, std::function<void(std::optional<QString>)> done)
{
    // adjudicationUser lists the same first five candidates, so a letter's position is the index
    // here. Both limits must change together.
    const QStringList listed = candidates.mid(0, 5);
    auto call = llm_.completeJSONObject(
        LocalWikiPrompts::adjudicationSystem(), LocalWikiPrompts::adjudicationUser(name, context, candidates), stop);
    FutureCallback::whenFinished(call, this, [listed, done](QFuture<LocalStructuredLLM::ObjectResult> finished) {
        const auto reply = FutureCallback::resultOf(finished);
        if (!reply || !reply->has_value()) {
            return done(std::nullopt);
        }
        const QString answer = MeetingCardJSON::string((*reply)->value(QStringLiteral("answer"))).toUpper();
        static const QStringList letters { QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"),
            QStringLiteral("D"), QStringLiteral("E"), QStringLiteral("F") };
        const qsizetype index = letters.indexOf(answer);
        // With three candidates the options are A to C, and D stands for someone new: "b" is read
        // as index 1 and picks the second, while D gives 3 and so no candidate. Text that is not
        // one of the letters gives -1.
        if (index < 0 || index >= listed.size()) {
            return done(std::nullopt);
        }
        done(listed[index]);
    });
}
