/*
 * Turns a folder of meeting cards into suggestions for new wiki kinds. A run goes through two
 * asynchronous steps: the cards are read on a worker and tallied into a ranked text digest, then
 * the model's JSON answer is filtered into proposals. The steps share no state with the proposer:
 * each callback carries copies of what it needs, and the helpers it calls are static. The slugs of
 * the existing kinds are gathered before the model is asked and used again to filter its answer.
 */
#include "Wiki/WikiKindProposer.h"

#include "Indexing/MarkdownArchivePaths.h"
#include "Indexing/MeetingCardJSON.h"
#include "Indexing/MeetingCardStore.h"
#include "Indexing/WikiKindStore.h"
#include "Support/BackgroundWork.h"
#include "Support/FutureCallback.h"
#include "Support/MainThread.h"
#include "Support/UnicodeText.h"
#include "Wiki/LocalWikiPrompts.h"
#include "Wiki/WikiClock.h"

#include <QHash>
#include <QJsonArray>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

// The test is a strict less-than, so 7 cards end the run with an empty list and 8 go on to the
// model.
constexpr int minimumCards = 8;
// Bounds the prompt's size: up to 40 topic lines and, as the digest halves it, up to 20
// affiliation lines.
constexpr int digestItems = 40;

// The tally's entries by count, highest first, equal counts by key in code-point order; the first
// `count` as "key (×n)".
QStringList top(const QHash<QString, int>& tally, int count)
{
    struct Entry {
        QString key;
        // The key as UTF-32, because comparing QStrings goes by UTF-16 units: there U+1F600,
        // stored as D83D DE00, would sort before U+FF01, while by code points it comes after.
        QList<uint> scalars;
        int count;
    };
    std::vector<Entry> entries;
    for (auto it = tally.begin(); it != tally.end(); ++it) {
        entries.push_back({ it.key(), it.key().toUcs4(), it.value() });
    }
    // A QHash iterates in no fixed order. Its keys are distinct, so count and then key leave no
    // ties, and equal tallies give the same digest text.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.count != b.count) {
            return a.count > b.count;
        }
        return std::lexicographical_compare(a.scalars.begin(), a.scalars.end(), b.scalars.begin(), b.scalars.end());
    });
    QStringList ranked;
    // The index is cast to a signed type so that a zero or negative count yields no lines; an
    // unsigned comparison would turn a negative count into a huge limit.
    for (std::size_t i = 0; i < entries.size() && qsizetype(i) < count; ++i) {
        ranked.append(entries[i].key + QStringLiteral(" (") + QChar(0x00D7) + QString::number(entries[i].count)
            + QLatin1Char(')'));
    }
    return ranked;
}

// The text of `key`, or of `fallbackKey` only when `key` is absent (a null `key` stays empty).
QString text(const QJsonObject& item, const QString& key, const QString& fallbackKey = QString())
{
    if (!fallbackKey.isEmpty() && !item.contains(key)) {
        return MeetingCardJSON::string(item.value(fallbackKey));
    }
    return MeetingCardJSON::string(item.value(key));
}

} // namespace

WikiKindProposer::WikiKindProposer(
    std::shared_ptr<TextCleanupManager> cleanupManager, QString saveDir, LocalCleanupModelKind modelKind)
    : llm_(std::move(cleanupManager), modelKind)
    , saveDir_(std::move(saveDir))
{
}

QFuture<WikiKindProposer::Result> WikiKindProposer::propose(int maxProposals)
{
    MainThread::assertCurrent();
    // Both callbacks hold the reply, and each path through them calls it exactly once. A new
    // branch must do so too, or the returned future is left without its answer.
    auto [future, reply] = FutureCallback::reply<Result>();
    auto cards = QtConcurrent::run(
        BackgroundWork::pool(), [saveDir = saveDir_] { return MeetingCardStore::allCards(saveDir); });
    // The continuation keeps its own copy of the model front end: the proposer may be dropped
    // while the run goes on.
    FutureCallback::whenFinished(cards, nullptr, [llm = llm_, maxProposals, reply](QFuture<QList<MeetingCard>> done) {
        // A read that gives no result counts as no cards, so the caller gets an empty list and not
        // an error.
        const QList<MeetingCard> cards = FutureCallback::resultOf(done).value_or(QList<MeetingCard>());
        if (cards.size() < minimumCards) {
            return reply(QList<WikiKindProposal>());
        }
        const QList<WikiKindSpec> existingKinds = WikiKindStore::shared()->allKinds();
        QStringList existingSlugs;
        for (const WikiKindSpec& kindSpec : existingKinds) {
            existingSlugs.append(kindSpec.slug);
        }
        const QString user = LocalWikiPrompts::proposeKindsUser(existingKinds, signalDigest(cards, digestItems));
        // The inner callback captures this pointer, which keeps the model front end alive until
        // the answer has arrived.
        auto model = std::make_shared<LocalStructuredLLM>(llm);
        FutureCallback::whenFinished(model->completeJSONObject(systemPrompt(), user), nullptr,
            [model, existingSlugs, maxProposals, reply](QFuture<LocalStructuredLLM::ObjectResult> answered) {
                const auto object = FutureCallback::resultOf(answered);
                // Two layers of failure: here the call produced no result at all, which is
                // reported as an unavailable backend; below, the call finished but carries an
                // error of its own, which is passed on.
                if (!object) {
                    return reply(std::unexpected(LocalStructuredLLM::Failure(CleanupBackendError::unavailable())));
                }
                if (!*object) {
                    return reply(std::unexpected(object->error()));
                }
                // Read once for the whole reply, so all its kinds and proposals bear the same
                // time.
                const QDateTime now = WikiClock::now();
                // whole seconds: the stored dates keep no fraction
                reply(readReply(**object, existingSlugs, maxProposals, now.addMSecs(-now.time().msec())));
            });
    });
    return future;
}

// The keys named in this text are the ones readReply looks up, so change both together. The "0 to
// 3" only guides the model; the binding limit is maxProposals.
const QString& WikiKindProposer::systemPrompt()
{
    static const QString prompt = QStringList{
        QStringLiteral("You suggest new wiki categories for a personal meeting archive, based on what its meetings actually "
                       "discuss. Existing categories are listed; never re-propose them or trivial variations of them."),
        QString(),
        QStringLiteral("Reply with ONLY a JSON object:"),
        QStringLiteral("{\"proposals\": [{\"name\": \"Companies\", \"entity_noun\": \"company\", \"hint\": \"what counts as one, "
                       "in one sentence\", \"rationale\": \"why this archive would benefit, citing the observed data\"}]}"),
        QString(),
        QStringLiteral("Rules:"),
        QStringLiteral("- 0 to 3 proposals. An empty list is a good answer when nothing clears the bar."),
        QStringLiteral("- Only propose a category when the observed topics/affiliations show MANY   recurring instances of it "
                       "(rule of thumb: would 10+ pages get created?)."),
        QStringLiteral("- \"name\" is a short plural display name. \"entity_noun\" is the singular, lowercase."),
    }.join(QLatin1Char('\n'));
    return prompt;
}

QString WikiKindProposer::signalDigest(const QList<MeetingCard>& cards, int maxItems)
{
    QHash<QString, int> topics;
    QHash<QString, int> affiliations;
    for (const MeetingCard& card : cards) {
        for (const QString& topic : card.topics) {
            // Lower-casing merges "Budget" and " budget " into one topic. The count is of
            // mentions, so a topic listed twice on one card adds two.
            const QString key = UnicodeText::trimmedBlanks(topic.toLower());
            if (!key.isEmpty()) {
                ++topics[key];
            }
        }
        for (const MeetingCard::Participant& participant : card.participants) {
            if (!participant.affiliation.isEmpty()) {
                // Affiliations keep their case, so two spellings that differ in case are tallied
                // apart.
                ++affiliations[UnicodeText::trimmedBlanks(participant.affiliation)];
            }
        }
    }
    QString digest = QStringLiteral("Meetings digested: ") + QString::number(cards.size()) + QStringLiteral("\n\n");
    digest += QStringLiteral("Recurring topics:\n");
    for (const QString& line : top(topics, maxItems)) {
        digest += QStringLiteral("- ") + line + QLatin1Char('\n');
    }
    digest += QStringLiteral("\nAffiliations seen on participants:\n");
    for (const QString& line : top(affiliations, maxItems / 2)) {
        digest += QStringLiteral("- ") + line + QLatin1Char('\n');
    }
    return digest;
}

QList<WikiKindProposal> WikiKindProposer::readReply(
    const QJsonObject& reply, const QStringList& existingSlugs, int maxProposals, const QDateTime& now)
{
    QList<WikiKindProposal> proposals;
    const QJsonValue items = reply.value(QStringLiteral("proposals"));
    // A missing or non-array "proposals" reads as no suggestions, not as a failure.
    if (!items.isArray()) {
        return proposals;
    }
    QStringList seen;
    for (const QJsonValue& value : items.toArray()) {
        // Counts accepted proposals, not items read: with a limit of 2 and a first item that is
        // skipped, the second and third can still be taken.
        if (proposals.size() >= maxProposals) {
            break;
        }
        if (!value.isObject()) {
            continue;
        }
        const QJsonObject item = value.toObject();
        const QString name = text(item, QStringLiteral("name"));
        if (name.isEmpty()) {
            continue;
        }
        // Duplicates are judged by slug, so differently written names that give the same slug
        // count as one kind, and the first one wins.
        const QString slug = MarkdownArchivePaths::slugForIndexEntry(name);
        if (slug.isEmpty() || slug == QStringLiteral("untitled") || existingSlugs.contains(slug)
            || seen.contains(slug)) {
            continue;
        }
        seen.append(slug);
        const QString noun = text(item, QStringLiteral("entity_noun"), QStringLiteral("entityNoun"));
        // The values are given by position, so their order must follow WikiKindSpec. A missing
        // noun becomes "entry".
        WikiKindSpec kindSpec {
            slug,
            name,
            noun.isEmpty() ? QStringLiteral("entry") : noun.toLower(),
            WikiKindSpec::coercedIcon(text(item, QStringLiteral("icon"))),
            text(item, QStringLiteral("hint"), QStringLiteral("extraction_hint")),
            now,
        };
        proposals.append(WikiKindProposal { std::move(kindSpec), text(item, QStringLiteral("rationale")), now });
    }
    return proposals;
}
