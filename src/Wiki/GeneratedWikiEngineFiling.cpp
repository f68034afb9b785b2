// The user's review decisions: their defaults, the filing actions they amount to, one change-log
// record per reviewed item, and their application to the extracted records.
#include "Wiki/GeneratedWikiEngine.h"

#include "Support/GraphemeClusters.h"
#include "Support/UuidString.h"
#include "Wiki/VorntSaffelHistoryStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using Entity = GeneratedWikiEngine::Entity;
using Topic = GeneratedWikiEngine::Topic;
using Claim = GeneratedWikiEngine::Claim;

// Stands in as the index reason when the user connects a topic or claim whose extracted reason is
// blank.
const QString connectedReason = QStringLiteral("Connected during 2vo Vorez review.");

// Absent, empty and whitespace-only text all count as "no choice", so a canonical field left as "
// " in the review behaves exactly like one never set.
bool isBlankText(const std::optional<QString>& text)
{
    return !text || text->trimmed().isEmpty();
}

// The text trimmed, when there is one that is not blank.
std::optional<QString> present(const std::optional<QString>& text)
{
    return isBlankText(text) ? std::nullopt : std::optional(text->trimmed());
}

// Both sides are compared in the resolver's normalised form, so the action recorded for a name
// does not depend on how it was typed. With no options the answer is false, which the callers turn
// into an "add" action.
bool normalizesLikeAnyOf(const QString& text, const QStringList& options)
{
    const QString key = WikiEntityResolver::normalize(text.trimmed());
    return std::any_of(options.cbegin(), options.cend(),
        [&key](const QString& option) { return WikiEntityResolver::normalize(option) == key; });
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Discarding wins over everything else. After that any canonical name that is not blank counts as
// a merge; unlike the topic and claim versions, the name is not looked up among the merge options.
QString entityFinalAction(const GeneratedWikiEntityReviewDecision& decision)
{
    if (!decision.keep) {
        return QStringLiteral("discard_entity");
    }
    return isBlankText(decision.canonicalName) ? QStringLiteral("add_entity") : QStringLiteral("merge_existing_entity");
}

// What the draft proposed, judged from the extracted flag and the suggestion list alone. A claim
// that is no index candidate stays with its meeting even when similar claims were found.
QString claimProposedAction(const GeneratedWikiReviewClaimDraft& claim)
{
    if (!claim.indexCandidate) {
        return QStringLiteral("just_this_meeting");
    }
    return claim.suggestedMatches.isEmpty() ? QStringLiteral("add_claim_index") : QStringLiteral("connect_claim_index");
}

// The order of the tests matters: a discarded claim may still carry a canonical text, so keep is
// read first. A blank canonical text files the claim under the meeting only, and only then do the
// merge options decide between connecting and adding.
QString claimFinalAction(const GeneratedWikiReviewClaimDraft& claim, const GeneratedWikiClaimReviewDecision& decision)
{
    if (!decision.keep) {
        return QStringLiteral("discard_claim");
    }
    if (isBlankText(decision.canonicalClaim)) {
        return QStringLiteral("just_this_meeting");
    }
    return normalizesLikeAnyOf(*decision.canonicalClaim, claim.mergeOptions) ? QStringLiteral("connect_existing_claim")
                                                                             : QStringLiteral("add_claim_index");
}

// An item without an entry in the hash gets the default for its kind, chosen by overload on the
// item type. The change log and applyReview both go through here, so they see the same choice for
// the same item.
template <class Decision, class Item> Decision decisionFor(const QHash<QUuid, Decision>& decisions, const Item& item)
{
    const auto it = decisions.constFind(item.id);
    return it != decisions.cend() ? it.value() : GeneratedWikiEngine::defaultDecision(item);
}

} // namespace

// ---- defaults and actions

GeneratedWikiEntityReviewDecision GeneratedWikiEngine::defaultDecision(const GeneratedWikiReviewEntityDraft& entity)
{
    // The values are positional: keep, canonical name, proposed name, type. Without a default
    // canonical name the entity is kept as a new one under its extracted name.
    return { true, entity.defaultCanonicalName, entity.name, entity.type };
}

// An index candidate is filed under its own extracted title. The suggested canonical topic does
// not become the default; it only shapes the proposed action and the suggestion list.
GeneratedWikiTopicReviewDecision GeneratedWikiEngine::defaultDecision(const GeneratedWikiReviewTopicDraft& topic)
{
    // the same default for the pages and the change log, so the record names the topic filed
    return { true, topic.indexCandidate ? std::optional(topic.topic) : std::nullopt, topic.topic };
}

GeneratedWikiClaimReviewDecision GeneratedWikiEngine::defaultDecision(const GeneratedWikiReviewClaimDraft& claim)
{
    // Stays unset for a claim that is no index candidate, which files it under the meeting only.
    // For a candidate the order is suggestion, first match, own text: with no suggestion and the
    // matches "Ship in May" and "Ship in June", the default is "Ship in May", and applyReview then
    // replaces the claim's wording with it.
    std::optional<QString> canonical;
    if (claim.indexCandidate) {
        // a blank suggestion is no suggestion
        if (!isBlankText(claim.suggestedCanonicalClaim)) {
            canonical = claim.suggestedCanonicalClaim;
        } else if (!claim.suggestedMatches.isEmpty()) {
            canonical = claim.suggestedMatches.first();
        } else {
            canonical = claim.text;
        }
    }
    return { true, canonical, claim.text };
}

// The counterpart of finalTopicAction, read from the draft alone. The suggested canonical topic
// only counts as a connection when a page of that normalised title is among the merge options;
// otherwise it would be a new index page.
QString GeneratedWikiEngine::proposedTopicAction(const GeneratedWikiReviewTopicDraft& topic)
{
    if (!topic.indexCandidate) {
        return QStringLiteral("just_this_meeting");
    }
    if (isBlankText(topic.suggestedCanonicalTopic)) {
        return QStringLiteral("add_topic_index");
    }
    return normalizesLikeAnyOf(*topic.suggestedCanonicalTopic, topic.mergeOptions)
        ? QStringLiteral("connect_existing_topic")
        : QStringLiteral("add_topic_index");
}

// The draft is needed only for its merge options; everything else comes from the decision. A kept
// topic with the canonical title "Budget" connects if "Budget" is an option and adds a new index
// page if it is not.
QString GeneratedWikiEngine::finalTopicAction(
    const GeneratedWikiReviewTopicDraft& topic, const GeneratedWikiTopicReviewDecision& decision)
{
    if (!decision.keep) {
        return QStringLiteral("discard_topic");
    }
    if (isBlankText(decision.canonicalTopic)) {
        return QStringLiteral("just_this_meeting");
    }
    return normalizesLikeAnyOf(*decision.canonicalTopic, topic.mergeOptions) ? QStringLiteral("connect_existing_topic")
                                                                             : QStringLiteral("add_topic_index");
}

// Compact JSON with each slash written as "\/", which Qt does not do itself. Replacing over the
// whole text is correct because a slash in JSON output can only stand inside a string: the list
// holding a/b becomes ["a\/b"].
QString GeneratedWikiEngine::jsonString(const QStringList& list)
{
    QString text = QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact));
    return text.isEmpty() ? QStringLiteral("[]") : text.replace(QLatin1Char('/'), QStringLiteral("\\/"));
}

// Same slash rule as the list version. The keys come out in sorted order, so equal maps give equal
// text.
QString GeneratedWikiEngine::jsonString(const QMap<QString, QString>& map)
{
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        object.insert(it.key(), it.value());
    }
    QString text = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    return text.isEmpty() ? QStringLiteral("{}") : text.replace(QLatin1Char('/'), QStringLiteral("\\/"));
}

// ---- filing records

void GeneratedWikiEngine::recordFilingDecision(const QString& meetingPath, const QString& meetingTitle,
    const QString& itemKind, const QString& proposedAction, const QString& finalAction, const QString& itemName,
    const Frontmatter& metadata) const
{
    // The keys common to all three item kinds are built first and the item's own fields are added
    // after them. The changed_by_user flag compares the two action strings only: a topic renamed
    // in review whose action stays add_topic_index is recorded as "false", and the new name shows
    // up in the final_ fields instead.
    Frontmatter keys = historyMetadata(QStringLiteral("filing_decision"), itemName,
        { { QStringLiteral("meeting_title"), meetingTitle }, { QStringLiteral("source_meeting_path"), meetingPath },
            { QStringLiteral("item_kind"), itemKind }, { QStringLiteral("proposed_action"), proposedAction },
            { QStringLiteral("final_action"), finalAction },
            { QStringLiteral("changed_by_user"), flag(proposedAction != finalAction) } });
    keys.insert(metadata);
    VorntSaffelHistoryStore::recordEvent(archiveRoot_, VorntSaffelHistoryActor::user,
        QStringLiteral("file_2nd_brain_item"),
        QStringLiteral("Filed %1 '%2' as %3.").arg(itemKind, itemName, finalAction), meetingPath, keys);
}

// Writes one record per draft item, including discarded items and those the user never touched,
// since decisionFor supplies a default for the latter. Only the draft and the decision are read,
// so the records do not depend on what applyReview later drops or merges.
void GeneratedWikiEngine::recordFilingDecisions(
    const GeneratedWikiReviewDraft& draft, const GeneratedWikiReviewDecision& decision) const
{
    for (const auto& entity : draft.entities) {
        const auto chosen = decisionFor(decision.entityDecisions, entity);
        // Follows the same rule as entityFinalAction, applied to the draft's default.
        // makeReviewDraft sets that default only for a clear match, so an ambiguous entity is
        // logged as a proposed addition.
        const QString proposed = isBlankText(entity.defaultCanonicalName) ? QStringLiteral("add_entity")
                                                                          : QStringLiteral("merge_existing_entity");
        recordFilingDecision(draft.meetingPath, draft.meetingTitle, QStringLiteral("entity"), proposed,
            entityFinalAction(chosen), entity.name,
            { { QStringLiteral("draft_id"), UuidString::from(entity.id) },
                { QStringLiteral("entity_name"), entity.name },
                { QStringLiteral("entity_type_suggested"), entity.type },
                { QStringLiteral("entity_type_final"), chosen.type.value_or(entity.type) },
                { QStringLiteral("entity_category"), entity.category },
                { QStringLiteral("entity_description"), entity.description },
                { QStringLiteral("entity_context"), entity.context },
                { QStringLiteral("confidence"), entity.confidence },
                { QStringLiteral("resolution_label"), entity.resolutionLabel },
                { QStringLiteral("suggested_canonical_name"), entity.defaultCanonicalName.value_or(QString()) },
                { QStringLiteral("final_canonical_name"), chosen.canonicalName.value_or(QString()) },
                { QStringLiteral("final_proposed_name"), chosen.proposedName.value_or(entity.name) },
                { QStringLiteral("suggested_matches"), jsonString(entity.suggestedMatches) },
                { QStringLiteral("suggested_match_reasons"), jsonString(entity.suggestedMatchReasons) } });
    }
    for (const auto& topic : draft.topics) {
        const auto chosen = decisionFor(decision.topicDecisions, topic);
        // The item is named by its extracted title, even if the user renamed it; the chosen title
        // goes into final_topic. Absent optional values are written as empty strings, so each
        // topic record has the same set of keys.
        recordFilingDecision(draft.meetingPath, draft.meetingTitle, QStringLiteral("topic"), proposedTopicAction(topic),
            finalTopicAction(topic, chosen), topic.topic,
            { { QStringLiteral("draft_id"), UuidString::from(topic.id) }, { QStringLiteral("topic"), topic.topic },
                { QStringLiteral("final_topic"), chosen.topic.value_or(topic.topic) },
                { QStringLiteral("description"), topic.description },
                { QStringLiteral("index_candidate_suggested"), flag(topic.indexCandidate) },
                { QStringLiteral("index_reason"), topic.indexReason },
                { QStringLiteral("suggested_canonical_topic"), topic.suggestedCanonicalTopic.value_or(QString()) },
                { QStringLiteral("final_canonical_topic"), chosen.canonicalTopic.value_or(QString()) },
                { QStringLiteral("related_entities"), jsonString(topic.relatedEntities) },
                { QStringLiteral("suggested_matches"), jsonString(topic.suggestedMatches) },
                { QStringLiteral("suggested_match_reasons"), jsonString(topic.suggestedMatchReasons) } });
    }
    for (const auto& claim : draft.claims) {
        const auto chosen = decisionFor(decision.claimDecisions, claim);
        // A claim can be a long sentence, so only a prefix of 96 characters names the item in the
        // log line. The full text is kept in claim_text_suggested and claim_text_final.
        recordFilingDecision(draft.meetingPath, draft.meetingTitle, QStringLiteral("claim"), claimProposedAction(claim),
            claimFinalAction(claim, chosen), GraphemeClusters::prefix(claim.text, 96),
            { { QStringLiteral("draft_id"), UuidString::from(claim.id) },
                { QStringLiteral("claim_text_suggested"), claim.text },
                { QStringLiteral("claim_text_final"), chosen.text.value_or(claim.text) },
                { QStringLiteral("source_context"), claim.sourceContext },
                { QStringLiteral("confidence"), claim.confidence },
                { QStringLiteral("index_candidate_suggested"), flag(claim.indexCandidate) },
                { QStringLiteral("index_reason"), claim.indexReason },
                { QStringLiteral("final_canonical_claim"), chosen.canonicalClaim.value_or(QString()) },
                { QStringLiteral("related_topics"), jsonString(claim.relatedTopics) },
                { QStringLiteral("related_entities"), jsonString(claim.relatedEntities) },
                { QStringLiteral("suggested_matches"), jsonString(claim.suggestedMatches) },
                { QStringLiteral("suggested_match_reasons"), jsonString(claim.suggestedMatchReasons) } });
    }
}

// ---- applying the decision

GeneratedWikiEngine::ReviewedItems GeneratedWikiEngine::applyReview(const GeneratedWikiReviewDecision& decision,
    const QList<Entity>& entities, const QList<Topic>& topics, const QList<Claim>& claims,
    const GeneratedWikiReviewDraft& draft)
{
    ReviewedItems reviewed;
    // Record and draft item are paired by position, which holds because makeReviewDraft appends
    // one item per record in the same order. Reordering or filtering either list in between would
    // apply decisions to the wrong records. If the lengths differ, the surplus is left out: five
    // entities against four draft items give at most four.
    for (qsizetype i = 0; i < std::min(entities.size(), draft.entities.size()); ++i) {
        const auto chosen = decisionFor(decision.entityDecisions, draft.entities[i]);
        if (!chosen.keep) {
            continue;
        }
        Entity entity = entities[i];
        // The canonical name wins over the name typed in the review, which wins over the extracted
        // one. Blank values fall through to the next, so clearing a field cannot leave the entity
        // nameless.
        entity.name = present(chosen.canonicalName).value_or(present(chosen.proposedName).value_or(entity.name));
        // A blank type keeps the extracted one.
        if (const auto type = present(chosen.type)) {
            entity.type = normalizedEntityType(*type);
        }
        reviewed.entities << entity;
    }
    for (qsizetype i = 0; i < std::min(topics.size(), draft.topics.size()); ++i) {
        const auto chosen = decisionFor(decision.topicDecisions, draft.topics[i]);
        if (!chosen.keep) {
            continue;
        }
        Topic topic = topics[i];
        topic.topic = present(chosen.topic).value_or(topic.topic);
        // Having a canonical title is what makes a topic indexed. It replaces the title and sets
        // the flag even if extraction had not proposed indexing; without it the flag is cleared
        // even if extraction had.
        if (const auto canonical = present(chosen.canonicalTopic)) {
            topic.topic = *canonical;
            topic.indexCandidate = true;
            if (topic.indexReason.trimmed().isEmpty()) {
                topic.indexReason = connectedReason;
            }
        } else {
            topic.indexCandidate = false;
        }
        // Tested after the title is settled. A topic with a blank title but some description is
        // still kept.
        if (topic.topic.trimmed().isEmpty() && topic.description.trimmed().isEmpty()) {
            continue;
        }
        reviewed.topics << topic;
    }
    QList<Claim> kept;
    for (qsizetype i = 0; i < std::min(claims.size(), draft.claims.size()); ++i) {
        const auto chosen = decisionFor(decision.claimDecisions, draft.claims[i]);
        if (!chosen.keep) {
            continue;
        }
        Claim claim = claims[i];
        const auto canonical = present(chosen.canonicalClaim);
        // Same precedence as for entities: canonical text, then the edited text, then the
        // extracted one. The index flag below again follows from the canonical text alone.
        claim.text = canonical.value_or(present(chosen.text).value_or(claim.text));
        if (claim.text.isEmpty()) {
            continue;
        }
        claim.indexCandidate = canonical.has_value();
        if (claim.indexCandidate && claim.indexReason.trimmed().isEmpty()) {
            claim.indexReason = connectedReason;
        }
        kept << claim;
    }
    // Two claims connected to the same canonical text now read alike, so one claim per normalised
    // text is kept. This has to come after the decisions, because the texts may only become equal
    // through them. Entities and topics are not merged here.
    reviewed.claims = uniqued(kept, [](const Claim& claim) { return WikiEntityResolver::normalize(claim.text); });
    return reviewed;
}
