/*
 * Turns a review draft into a decision that rejects each item, writing an explicit entry for every
 * one because an entity or topic left out would fall back to a default that keeps it.
 */
#include "Wiki/GeneratedWikiReviewDecision.h"

GeneratedWikiReviewDecision GeneratedWikiReviewDecision::discardAll(const GeneratedWikiReviewDraft& draft)
{
    GeneratedWikiReviewDecision decision;
    for (const auto& entity : draft.entities) {
        decision.entityDecisions.insert(entity.id, { false, std::nullopt, entity.name, entity.type });
    }
    for (const auto& topic : draft.topics) {
        decision.topicDecisions.insert(topic.id, { false, std::nullopt, topic.topic });
    }
    for (const auto& claim : draft.claims) {
        decision.claimDecisions.insert(claim.id, { false, std::nullopt, claim.text });
    }
    return decision;
}
