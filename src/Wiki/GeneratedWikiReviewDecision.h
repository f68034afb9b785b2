#pragma once
#include "Wiki/GeneratedWikiClaimReviewDecision.h"
#include "Wiki/GeneratedWikiEntityReviewDecision.h"
#include "Wiki/GeneratedWikiReviewDraft.h"
#include "Wiki/GeneratedWikiTopicReviewDecision.h"

#include <QHash>
#include <QUuid>

// The user's decisions on a review draft, keyed by the draft items' ids. An item without an entry
// gets its default decision when the run files it.
struct GeneratedWikiReviewDecision {
    QHash<QUuid, GeneratedWikiEntityReviewDecision> entityDecisions;
    QHash<QUuid, GeneratedWikiTopicReviewDecision> topicDecisions;
    QHash<QUuid, GeneratedWikiClaimReviewDecision> claimDecisions;

    // Keeps nothing: one entry per item, `keep` false, no canonical names, the proposed names kept.
    static GeneratedWikiReviewDecision discardAll(const GeneratedWikiReviewDraft& draft);

    bool operator==(const GeneratedWikiReviewDecision&) const = default;
};
