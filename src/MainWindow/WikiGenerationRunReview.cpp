// The review pause of a wiki generation run: the draft under review, one editable decision per
// proposed item, and the promise that answers the engine once.
#include "MainWindow/WikiGenerationRun.h"

#include "Support/MainThread.h"

QFuture<GeneratedWikiReviewDecision> WikiGenerationRun::requestReview(const GeneratedWikiReviewDraft& draft)
{
    MainThread::assertCurrent();
    Promise continuation;
    // The future is fetched before the promise moves into the run. It stays pending until the
    // review is completed, cancelled or replaced by another draft.
    continuation.start();
    QFuture<GeneratedWikiReviewDecision> decision = continuation.future();
    installReviewDraft(draft, std::move(continuation));
    return decision;
}

void WikiGenerationRun::installReviewDraft(const GeneratedWikiReviewDraft& draft, Promise&& continuation)
{
    MainThread::assertCurrent();
    // a review that is still waiting is answered, never dropped
    auto replaced = std::move(reviewContinuation_);
    // The old draft is saved before the next line overwrites it, since discarding the replaced
    // review needs its items.
    const GeneratedWikiReviewDraft replacedDraft = reviewDraft_.value_or(GeneratedWikiReviewDraft {});
    publish(reviewDraft_, std::optional<GeneratedWikiReviewDraft>(draft), &WikiGenerationRun::reviewDraftChanged);
    installDefaultDecisions(draft);
    // The new promise is in place before the old one is answered, so code reacting to that answer
    // finds the new review fully installed.
    reviewContinuation_ = std::make_unique<Promise>(std::move(continuation));
    publish(
        status_, QStringLiteral("Reviewing extracted entities, topics, and claims"), &WikiGenerationRun::statusChanged);
    if (replaced) {
        answer(std::move(replaced), GeneratedWikiReviewDecision::discardAll(replacedDraft));
    }
}

WikiGenerationRun::EntityDecisions WikiGenerationRun::defaultEntityDecisions(const GeneratedWikiReviewDraft& draft)
{
    EntityDecisions decisions;
    for (const auto& entity : draft.entities) {
        // Each entity starts as kept, with the draft's own canonical name, name and type.
        // Decisions are keyed by id, so a repeated id would leave only the last entry.
        decisions.insert(entity.id, { true, entity.defaultCanonicalName, entity.name, entity.type });
    }
    return decisions;
}

WikiGenerationRun::TopicDecisions WikiGenerationRun::defaultTopicDecisions(const GeneratedWikiReviewDraft& draft)
{
    TopicDecisions decisions;
    for (const auto& topic : draft.topics) {
        std::optional<QString> canonical;
        // Only an index candidate gets a canonical topic: the explicit suggestion first, then the
        // first match, then its own text. Without a suggestion, "Solar power" with the matches
        // "Solar energy" and "Photovoltaics" gets "Solar energy"; without matches it stays "Solar
        // power". Other topics are kept too, but with no canonical topic.
        if (topic.indexCandidate) {
            canonical = topic.suggestedCanonicalTopic
                ? *topic.suggestedCanonicalTopic
                : (topic.suggestedMatches.isEmpty() ? topic.topic : topic.suggestedMatches.first());
        }
        decisions.insert(topic.id, { true, canonical, topic.topic });
    }
    return decisions;
}

WikiGenerationRun::ClaimDecisions WikiGenerationRun::defaultClaimDecisions(const GeneratedWikiReviewDraft& draft)
{
    ClaimDecisions decisions;
    for (const auto& claim : draft.claims) {
        std::optional<QString> canonical;
        // Claims follow the same order as topics: suggestion, first match, own text, and no
        // canonical claim at all for one that is not an index candidate.
        if (claim.indexCandidate) {
            canonical = claim.suggestedCanonicalClaim
                ? *claim.suggestedCanonicalClaim
                : (claim.suggestedMatches.isEmpty() ? claim.text : claim.suggestedMatches.first());
        }
        decisions.insert(claim.id, { true, canonical, claim.text });
    }
    return decisions;
}

void WikiGenerationRun::installDefaultDecisions(const GeneratedWikiReviewDraft& draft)
{
    // All three maps are replaced as a whole, so edits made so far are lost.
    publish(reviewEntityDecisions_, defaultEntityDecisions(draft), &WikiGenerationRun::reviewEntityDecisionsChanged);
    publish(reviewClaimDecisions_, defaultClaimDecisions(draft), &WikiGenerationRun::reviewClaimDecisionsChanged);
    publish(reviewTopicDecisions_, defaultTopicDecisions(draft), &WikiGenerationRun::reviewTopicDecisionsChanged);
}

// ---- Edits -----------------------------------------------------------------------------------

void WikiGenerationRun::setEntityDecision(
    const GeneratedWikiReviewEntityDraft& entity, bool keep, const std::optional<QString>& canonicalName)
{
    // An item without a stored decision falls back to the draft's values. The caller sets the keep
    // flag and canonical name, where std::nullopt clears the name, while an edited name or type
    // survives.
    const auto old = reviewEntityDecisions_.value(entity.id, { true, std::nullopt, entity.name, entity.type });
    reviewEntityDecisions_.insert(
        entity.id, { keep, canonicalName, old.proposedName.value_or(entity.name), old.type.value_or(entity.type) });
    Q_EMIT reviewEntityDecisionsChanged();
}

void WikiGenerationRun::setEntityProposedName(const GeneratedWikiReviewEntityDraft& entity, const QString& proposedName)
{
    // Only the proposed name changes; the keep flag and the canonical name chosen earlier are
    // carried over.
    const auto old = reviewEntityDecisions_.value(entity.id, { true, std::nullopt, std::nullopt, std::nullopt });
    reviewEntityDecisions_.insert(
        entity.id, { old.keep, old.canonicalName, proposedName, old.type.value_or(entity.type) });
    Q_EMIT reviewEntityDecisionsChanged();
}

void WikiGenerationRun::setEntityType(const GeneratedWikiReviewEntityDraft& entity, const QString& type)
{
    const auto old = reviewEntityDecisions_.value(entity.id, { true, std::nullopt, std::nullopt, std::nullopt });
    std::optional<QString> canonicalName;
    // A canonical name is tied to the type it was chosen under. Changing "planet" to "element"
    // leaves it empty, while setting the stored type again keeps the chosen name or, if there is
    // none, takes the draft's default.
    if (type == old.type.value_or(entity.type)) {
        canonicalName = old.canonicalName ? old.canonicalName : entity.defaultCanonicalName;
    }
    reviewEntityDecisions_.insert(entity.id, { old.keep, canonicalName, old.proposedName.value_or(entity.name), type });
    Q_EMIT reviewEntityDecisionsChanged();
}

void WikiGenerationRun::setTopicDecision(
    const GeneratedWikiReviewTopicDraft& topic, bool keep, const std::optional<QString>& canonicalTopic)
{
    // A title edited earlier is carried over; the draft's topic is used only when none is stored.
    const auto old = reviewTopicDecisions_.value(topic.id, { true, std::nullopt, std::nullopt });
    reviewTopicDecisions_.insert(topic.id, { keep, canonicalTopic, old.topic.value_or(topic.topic) });
    Q_EMIT reviewTopicDecisionsChanged();
}

void WikiGenerationRun::setTopicTitle(const GeneratedWikiReviewTopicDraft& topic, const QString& title)
{
    // Without a stored decision, editing the title records the topic as kept with no canonical
    // topic.
    const auto old = reviewTopicDecisions_.value(topic.id, { true, std::nullopt, std::nullopt });
    reviewTopicDecisions_.insert(topic.id, { old.keep, old.canonicalTopic, title });
    Q_EMIT reviewTopicDecisionsChanged();
}

void WikiGenerationRun::setClaimDecision(
    const GeneratedWikiReviewClaimDraft& claim, bool keep, const std::optional<QString>& canonicalClaim)
{
    // As with topics, the keep flag and canonical claim come from the caller, and edited text is
    // preserved.
    const auto old = reviewClaimDecisions_.value(claim.id, { true, std::nullopt, std::nullopt });
    reviewClaimDecisions_.insert(claim.id, { keep, canonicalClaim, old.text.value_or(claim.text) });
    Q_EMIT reviewClaimDecisionsChanged();
}

void WikiGenerationRun::setClaimText(const GeneratedWikiReviewClaimDraft& claim, const QString& text)
{
    // The mirror case of setClaimDecision: only the text is replaced, and the keep flag and
    // canonical claim stay.
    const auto old = reviewClaimDecisions_.value(claim.id, { true, std::nullopt, std::nullopt });
    reviewClaimDecisions_.insert(claim.id, { old.keep, old.canonicalClaim, text });
    Q_EMIT reviewClaimDecisionsChanged();
}

void WikiGenerationRun::keepAllReviewItems()
{
    // This goes back to the defaults of the open draft, undoing edits as well as rejected items.
    // Without an open review it does nothing.
    if (reviewDraft_) {
        installDefaultDecisions(*reviewDraft_);
    }
}

// ---- Answers ---------------------------------------------------------------------------------

void WikiGenerationRun::completeReview()
{
    MainThread::assertCurrent();
    // The draft marks an open review, so a second call after the first has cleared it returns
    // without answering again.
    if (!reviewDraft_) {
        return;
    }
    // The decisions are copied before clearReview empties the maps; in the other order the engine
    // would receive an empty decision.
    GeneratedWikiReviewDecision decision { reviewEntityDecisions_, reviewTopicDecisions_, reviewClaimDecisions_ };
    clearReview();
    publish(status_, QStringLiteral("Writing approved 2vo Vorez pages"), &WikiGenerationRun::statusChanged);
    // The answer comes last, when the review is already closed and the promise has left its
    // member, so code reacting to it can open a new review without this method disturbing it.
    if (auto continuation = std::move(reviewContinuation_)) {
        answer(std::move(continuation), decision);
    }
}

void WikiGenerationRun::cancelReviewIfNeeded()
{
    MainThread::assertCurrent();
    if (reviewDraft_) {
        // The copy outlives clearReview and supplies the items to discard.
        const GeneratedWikiReviewDraft draft = *reviewDraft_;
        clearReview();
        if (auto continuation = std::move(reviewContinuation_)) {
            answer(std::move(continuation), GeneratedWikiReviewDecision::discardAll(draft));
        }
    }
    releaseParkedNextReview();
    // Passing no URL stops a running read and clears the preload, and this happens even when no
    // review was open.
    prepareNextSource(std::nullopt);
}

void WikiGenerationRun::clearReview()
{
    // The promise is not touched here. Both callers take it out afterwards and answer it.
    publish(reviewDraft_, std::nullopt, &WikiGenerationRun::reviewDraftChanged);
    publish(reviewEntityDecisions_, {}, &WikiGenerationRun::reviewEntityDecisionsChanged);
    publish(reviewTopicDecisions_, {}, &WikiGenerationRun::reviewTopicDecisionsChanged);
    publish(reviewClaimDecisions_, {}, &WikiGenerationRun::reviewClaimDecisionsChanged);
}

void WikiGenerationRun::answer(std::unique_ptr<Promise> promise, const GeneratedWikiReviewDecision& decision)
{
    // Ownership passes in by unique_ptr, so the promise is gone after one answer. Promises from
    // requestReview and requestNextReview are already started; this covers one that is not.
    if (!promise->future().isStarted()) {
        promise->start();
    }
    // The result must be added before finishing, because a finished future accepts no more
    // results.
    promise->addResult(decision);
    promise->finish();
}
