// Filing records in the change log, read back from the day's events file, and whole runs with a
// review handler: discarding everything, merging into an existing page, cancelling.
#include "Wiki/GeneratedWikiEngine.h"

#include "ExtractionTestSupport.h"
#include "Wiki/GeneratedWikiPaths.h"
#include "support/QtPrinters.h"

#include <QPromise>

#include <gtest/gtest.h>

#include <map>

using namespace wikitest;
using Engine = GeneratedWikiEngine;

namespace {

// The date folder and the file stem return joined by a hyphen in the overview page's name,
// meetings/2026-07-16-weekly-sync.md.
const QString notePath = QStringLiteral("2026-07-16/weekly-sync.md");
// The sentence naming Bramwick is the one the draft must carry as that entity's source snippet, so
// its wording is tied to a check further down.
const QString note = QStringLiteral("# Weekly Sync\n\nBramwick spoke about pricing.\n");
// One topic, one claim and one entity, so a run that reaches filing leaves exactly three records.
// Both canonical suggestions are empty strings.
const QString reply = QStringLiteral(R"({
  "topics": [{"topic": "Pricing", "description": "Prices rise.", "index_candidate": "yes", "suggested_canonical_topic": ""}],
  "claims": [{"claim": "Prices rise in spring.", "index_candidate": "yes", "suggested_canonical_claim": "", "confidence": "high"}],
  "entities": [{"entity_name": "Bramwick", "entity_type": "Person", "relevant_context": "Spoke about pricing."}]
})");

// GoogleTest builds a new fixture for each test, so the archive, the log and the kept drafts start
// fresh every time. The sandbox is declared before the rig and is therefore set up first and torn
// down last.
struct GeneratedWikiEngineFiling : ::testing::Test {
    GitSandbox sandbox;
    // The model kind chosen here shows up in the records as the display name "Qwen 3.5 2B", so
    // changing it breaks the model_display check.
    ExtractionRig rig { { { reply } }, true, LocalCleanupModelKind::qwen35_2b_q4_k_m };

    // Reads the day's events again on each call and keeps the filing records in log order. A
    // second call after more recording returns the earlier records as well, which is why one test
    // looks at index 3 onward.
    std::vector<VorntSaffelHistoryEvent> filings() const
    {
        std::vector<VorntSaffelHistoryEvent> found;
        for (const auto& event : rig.archive.events(QStringLiteral("2026-07-16"))) {
            if (event.operation == QLatin1String("file_2nd_brain_item")) {
                found.push_back(event);
            }
        }
        return found;
    }
    QString wiki(const QString& relative) const { return rig.archive.path(QStringLiteral("wikis/") + relative); }
    // A handler that answers at once with what `decide` makes of the draft, and keeps the draft.
    Engine::ReviewHandler answering(std::function<GeneratedWikiReviewDecision(const GeneratedWikiReviewDraft&)> decide)
    {
        // The lambda copies decide, because the parameter is gone by the time the engine calls the
        // handler. It also holds this, so the handler must not outlive the fixture. The draft is
        // stored before decide runs, and the ready future means the run has no answer to wait for.
        return [this, decide](const GeneratedWikiReviewDraft& draft) {
            drafts.push_back(draft);
            return QtFuture::makeReadyFuture(decide(draft));
        };
    }
    // Lets a test look at what the review was shown after the run has ended, and check that it was
    // asked exactly once.
    std::vector<GeneratedWikiReviewDraft> drafts;
};

// Builds a draft by hand so that recording can be tested without a model run. The three items are
// set up to take different default paths: the entity has an existing page to merge into, the topic
// has a suggestion that differs from its title, and the claim has a merge option but no
// suggestion.
GeneratedWikiReviewDraft fixtureDraft()
{
    GeneratedWikiReviewDraft draft;
    draft.meetingTitle = QStringLiteral("Weekly Sync");
    draft.meetingPath = notePath;
    GeneratedWikiReviewEntityDraft entity;
    // This id is fixed because its text is compared with the recorded draft_id. The topic and
    // claim ids can be random, since they serve only as keys for decisions.
    entity.id = QUuid(QStringLiteral("{0000000a-0000-4000-8000-00000000000b}"));
    entity.name = QStringLiteral("Bram");
    entity.type = QStringLiteral("Person");
    entity.category = QStringLiteral("people");
    entity.description = QStringLiteral("Runs pricing.");
    entity.context = QStringLiteral("Spoke.");
    entity.confidence = QStringLiteral("high");
    entity.suggestedMatches = { QStringLiteral("Bram Ostel") };
    entity.suggestedMatchReasons
        = { { QStringLiteral("Bram Ostel"), QStringLiteral("Shares 1 normalized name token.") } };
    entity.defaultCanonicalName = QStringLiteral("Bram Ostel");
    entity.resolutionLabel = QStringLiteral("existing match");
    GeneratedWikiReviewTopicDraft topic;
    topic.id = QUuid::createUuid();
    topic.topic = QStringLiteral("Pricing/Costs");
    topic.description = QStringLiteral("Prices.");
    topic.indexCandidate = true;
    topic.suggestedCanonicalTopic = QStringLiteral("Pricing Index");
    topic.suggestedMatches = { QStringLiteral("Pricing Index") };
    topic.relatedEntities = { QStringLiteral("Bram") };
    GeneratedWikiReviewClaimDraft claim;
    claim.id = QUuid::createUuid();
    // A hundred characters, four more than the 96 kept for names, so the cut becomes visible in
    // the record.
    claim.text = QString(100, QLatin1Char('c'));
    claim.indexCandidate = true;
    // With an empty suggestion, the merge option below is the only source for the "Claims rise."
    // that ends up as the final canonical claim.
    claim.suggestedCanonicalClaim = QString();
    claim.suggestedMatches = { QStringLiteral("Claims rise.") };
    claim.mergeOptions = { QStringLiteral("Claims rise.") };
    draft.entities = { entity };
    draft.topics = { topic };
    draft.claims = { claim };
    return draft;
}

} // namespace

TEST_F(GeneratedWikiEngineFiling, AnEmptyDecisionRecordsTheDefaults)
{
    const auto draft = fixtureDraft();
    // The decision has no entry for any id, so each item falls back to its default, and each is
    // still recorded.
    rig.engine.recordFilingDecisions(draft, {});
    const auto events = filings();
    // Records come in the order entity, topic, claim, and the indexes below depend on it. The
    // assertion stops the test before a missing record could be indexed.
    ASSERT_EQ(events.size(), 3u);
    for (const auto& event : events) {
        // The actor is the user even though this decision changes nothing by hand.
        EXPECT_EQ(rawValue(event.actor), QStringLiteral("user"));
        EXPECT_EQ(event.relativePath, notePath);
        EXPECT_EQ(event.metadata.value(QStringLiteral("page_type")), QStringLiteral("filing_decision"));
        EXPECT_EQ(event.metadata.value(QStringLiteral("model_display")), QStringLiteral("Qwen 3.5 2B"));
        EXPECT_EQ(event.metadata.value(QStringLiteral("meeting_title")), QStringLiteral("Weekly Sync"));
        EXPECT_EQ(event.metadata.value(QStringLiteral("source_meeting_path")), notePath);
    }
    // Only the keys listed are compared, so additional metadata does not fail the test. The id is
    // written in capitals without braces, and lists and maps are stored as compact JSON text. The
    // name "Bram" stays as the proposed name while "Bram Ostel" is the page it merges into.
    const std::map<QString, QString> entity {
        { QStringLiteral("item_kind"), QStringLiteral("entity") },
        { QStringLiteral("proposed_action"), QStringLiteral("merge_existing_entity") },
        { QStringLiteral("final_action"), QStringLiteral("merge_existing_entity") },
        { QStringLiteral("changed_by_user"), QStringLiteral("false") },
        { QStringLiteral("draft_id"), QStringLiteral("0000000A-0000-4000-8000-00000000000B") },
        { QStringLiteral("page_name"), QStringLiteral("Bram") },
        { QStringLiteral("entity_name"), QStringLiteral("Bram") },
        { QStringLiteral("entity_type_suggested"), QStringLiteral("Person") },
        { QStringLiteral("entity_type_final"), QStringLiteral("Person") },
        { QStringLiteral("entity_category"), QStringLiteral("people") },
        { QStringLiteral("entity_description"), QStringLiteral("Runs pricing.") },
        { QStringLiteral("entity_context"), QStringLiteral("Spoke.") },
        { QStringLiteral("confidence"), QStringLiteral("high") },
        { QStringLiteral("resolution_label"), QStringLiteral("existing match") },
        { QStringLiteral("suggested_canonical_name"), QStringLiteral("Bram Ostel") },
        { QStringLiteral("final_canonical_name"), QStringLiteral("Bram Ostel") },
        { QStringLiteral("final_proposed_name"), QStringLiteral("Bram") },
        { QStringLiteral("suggested_matches"), QStringLiteral("[\"Bram Ostel\"]") },
        { QStringLiteral("suggested_match_reasons"),
            QStringLiteral("{\"Bram Ostel\":\"Shares 1 normalized name token.\"}") },
    };
    for (const auto& [key, value] : entity) {
        EXPECT_EQ(events[0].metadata.value(key), value) << key.toStdString();
    }
    EXPECT_EQ(events[0].summary, QStringLiteral("Filed entity 'Bram' as merge_existing_entity."));

    // The suggested "Pricing Index" is recorded but not adopted. By default the topic is indexed
    // under its own title, so the proposed and final actions agree and nothing counts as changed.
    const std::map<QString, QString> topic {
        { QStringLiteral("proposed_action"), QStringLiteral("add_topic_index") },
        { QStringLiteral("final_action"), QStringLiteral("add_topic_index") },
        { QStringLiteral("changed_by_user"), QStringLiteral("false") },
        { QStringLiteral("topic"), QStringLiteral("Pricing/Costs") },
        { QStringLiteral("final_topic"), QStringLiteral("Pricing/Costs") },
        { QStringLiteral("index_candidate_suggested"), QStringLiteral("true") },
        { QStringLiteral("suggested_canonical_topic"), QStringLiteral("Pricing Index") },
        // the topic the pages get: its own title
        { QStringLiteral("final_canonical_topic"), QStringLiteral("Pricing/Costs") },
        { QStringLiteral("related_entities"), QStringLiteral("[\"Bram\"]") },
    };
    for (const auto& [key, value] : topic) {
        EXPECT_EQ(events[1].metadata.value(key), value) << key.toStdString();
    }
    EXPECT_EQ(events[1].summary, QStringLiteral("Filed topic 'Pricing/Costs' as add_topic_index."));

    // Here the default does not equal the proposal. The merge option turns connect_claim_index
    // into connect_existing_claim, so changed_by_user is "true" even with an empty decision. Both
    // claim text fields keep all 100 characters, and only page_name is cut to 96.
    const std::map<QString, QString> claim {
        { QStringLiteral("proposed_action"), QStringLiteral("connect_claim_index") },
        { QStringLiteral("final_action"), QStringLiteral("connect_existing_claim") },
        { QStringLiteral("changed_by_user"), QStringLiteral("true") },
        { QStringLiteral("claim_text_suggested"), QString(100, QLatin1Char('c')) },
        { QStringLiteral("claim_text_final"), QString(100, QLatin1Char('c')) },
        { QStringLiteral("final_canonical_claim"), QStringLiteral("Claims rise.") },
        { QStringLiteral("page_name"), QString(96, QLatin1Char('c')) },
        { QStringLiteral("related_topics"), QStringLiteral("[]") },
        { QStringLiteral("suggested_match_reasons"), QStringLiteral("{}") },
    };
    for (const auto& [key, value] : claim) {
        EXPECT_EQ(events[2].metadata.value(key), value) << key.toStdString();
    }
    EXPECT_EQ(events[2].summary,
        QStringLiteral("Filed claim '") + QString(96, QLatin1Char('c'))
            + QStringLiteral("' as connect_existing_claim."));
}

TEST_F(GeneratedWikiEngineFiling, DiscardingAndRenamingAreRecordedAsTheUsersChanges)
{
    const auto draft = fixtureDraft();
    // Discarding is recorded too: each dropped item leaves its own record instead of vanishing
    // from the log.
    rig.engine.recordFilingDecisions(draft, GeneratedWikiReviewDecision::discardAll(draft));
    auto events = filings();
    ASSERT_EQ(events.size(), 3u);
    // Listed in the order in which the records are written, since the loop pairs them by index.
    const char* const actions[] = { "discard_entity", "discard_topic", "discard_claim" };
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(events[i].metadata.value(QStringLiteral("final_action")), QLatin1String(actions[i]));
        EXPECT_EQ(events[i].metadata.value(QStringLiteral("changed_by_user")), QStringLiteral("true"));
    }
    EXPECT_EQ(events[0].metadata.value(QStringLiteral("final_canonical_name")), QString());

    GeneratedWikiReviewDecision renamed;
    // Three spaces as the canonical name count as no page to merge into, so the final action
    // becomes add_entity, yet the record keeps the spaces exactly as given. The type changes from
    // Person to Company.
    renamed.entityDecisions.insert(
        draft.entities[0].id, { true, QStringLiteral("   "), QStringLiteral("Bram"), QStringLiteral("Company") });
    // The topic is kept under a new title but without a canonical topic, so it is filed as
    // just_this_meeting. The record holds both titles, "Costs" as the final one and
    // "Pricing/Costs" as the drafted one.
    renamed.topicDecisions.insert(draft.topics[0].id, { true, std::nullopt, QStringLiteral("Costs") });
    rig.engine.recordFilingDecisions(draft, renamed);
    events = filings();
    // The log grows with each call: indexes 0 to 2 are the discards from before, 3 to 5 belong to
    // this decision. The claim has no entry and takes its default.
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[3].metadata.value(QStringLiteral("final_action")), QStringLiteral("add_entity"));
    EXPECT_EQ(events[3].metadata.value(QStringLiteral("final_canonical_name")), QStringLiteral("   "));
    EXPECT_EQ(events[3].metadata.value(QStringLiteral("entity_type_final")), QStringLiteral("Company"));
    EXPECT_EQ(events[3].metadata.value(QStringLiteral("changed_by_user")), QStringLiteral("true"));
    EXPECT_EQ(events[4].metadata.value(QStringLiteral("final_action")), QStringLiteral("just_this_meeting"));
    EXPECT_EQ(events[4].metadata.value(QStringLiteral("final_topic")), QStringLiteral("Costs"));
    EXPECT_EQ(events[4].metadata.value(QStringLiteral("topic")), QStringLiteral("Pricing/Costs"));
}

TEST_F(GeneratedWikiEngineFiling, ARunWhoseReviewDiscardsEverythingWritesTheOverviewAlone)
{
    // The run reads the note from disk, so it has to be written before generate is called.
    writeBytes(rig.archive.path(notePath), note.toUtf8());
    const auto result = rig.generate(notePath, answering([](const GeneratedWikiReviewDraft& draft) {
        return GeneratedWikiReviewDecision::discardAll(draft);
    }));
    // The streamed text is evaluated only when the assertion fails, so error() is not touched on a
    // successful result.
    ASSERT_TRUE(result.has_value()) << result.error().description.toStdString();
    // With everything discarded, no topic, claim or entity page is touched, but the meeting still
    // gets its overview.
    EXPECT_EQ(result->touchedURLs, QStringList { wiki(QStringLiteral("meetings/2026-07-16-weekly-sync.md")) });
    EXPECT_EQ(result->gitMessage, QStringLiteral("Committed 2vo Vorez changes."));
    // Empty sections stay in the page with "(none)" under their headings.
    EXPECT_TRUE(readText(result->overviewURL)
                    .endsWith(QStringLiteral(
                        "## Topics Discussed\n\n(none)\n\n## Entities\n\n(none)\n\n## Claims\n\n(none)\n")));
    EXPECT_EQ(filings().size(), 3u);
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(drafts[0].meetingTitle, QStringLiteral("Weekly Sync"));
    // The snippet is the note's own sentence, not the shorter context that the model's reply gives
    // for the entity.
    EXPECT_EQ(drafts[0].entities.at(0).sourceSnippet, QStringLiteral("Bramwick spoke about pricing."));
    QStringList statuses;
    // Progress events come in several kinds; as returns null for the others, so only status texts
    // are collected. Their order shows that the review comes after extraction and before the first
    // page is written.
    for (const auto& event : rig.events) {
        if (const auto* status = event.as<GeneratedWikiProgress::Status>()) {
            statuses << status->text;
        }
    }
    EXPECT_EQ(statuses,
        (QStringList { QStringLiteral("Reading source meeting"), QStringLiteral("Extracting meeting intelligence"),
            QStringLiteral("Reviewing extracted entities, topics, and claims"),
            QStringLiteral("Writing 2vo Vorez pages"), QStringLiteral("Saving Git history") }));
    EXPECT_FALSE(rig.offMainThread);
}

TEST_F(GeneratedWikiEngineFiling, AMergeDecisionFilesTheEntityUnderTheChosenPage)
{
    // The page must exist before the run, because the draft's "existing match" label comes from
    // finding it for the shorter name "Bramwick".
    rig.page(QStringLiteral("people/bramwick-ostel.md"),
        QStringLiteral("---\nname: \"Bramwick Ostel\"\n---\n\n# Bramwick Ostel\n\n## Summary\n\nRuns pricing.\n"));
    writeBytes(rig.archive.path(notePath), note.toUtf8());
    const auto result = rig.generate(notePath, answering([](const GeneratedWikiReviewDraft& draft) {
        GeneratedWikiReviewDecision decision;
        // Only the entity gets an entry, naming the page to merge into and giving no new name or
        // type. The topic and the claim have none and follow their defaults.
        decision.entityDecisions.insert(
            draft.entities.at(0).id, { true, QStringLiteral("Bramwick Ostel"), std::nullopt, std::nullopt });
        return decision;
    }));
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(drafts[0].entities.at(0).resolutionLabel, QStringLiteral("existing match"));
    EXPECT_TRUE(result->touchedURLs.contains(wiki(QStringLiteral("people/bramwick-ostel.md"))));
    // A merge must not also leave a second page under the extracted name.
    EXPECT_FALSE(QFileInfo::exists(wiki(QStringLiteral("people/bramwick.md"))));
    const QString body = pageFileBody(wiki(QStringLiteral("people/bramwick-ostel.md")));
    // The added line links the meeting by its title and carries the context from the model's
    // reply. The next check shows that the page's earlier heading and summary are kept in front of
    // it.
    EXPECT_TRUE(body.contains(QStringLiteral("- [[Weekly Sync]] \u2014 Spoke about pricing.\n"))) << body.toStdString();
    EXPECT_TRUE(body.startsWith(QStringLiteral("# Bramwick Ostel\n\n## Summary\n\nRuns pricing.\n")))
        << body.toStdString();
    // the index-candidate claim kept with its own text (its suggestion was empty)
    EXPECT_TRUE(result->touchedURLs.contains(wiki(QStringLiteral("claims/prices-rise-in-spring.md"))));
    const auto events = filings();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].metadata.value(QStringLiteral("final_action")), QStringLiteral("merge_existing_entity"));
}

TEST_F(GeneratedWikiEngineFiling, CancellingWhileTheReviewIsPendingFilesNothing)
{
    writeBytes(rig.archive.path(notePath), note.toUtf8());
    std::stop_source stop;
    // QPromise can be moved but not copied, so a shared pointer lets the handler's lambda be
    // copied. It also lets the test keep hold of the promise and answer it later.
    auto pending = std::make_shared<QPromise<GeneratedWikiReviewDecision>>();
    bool asked = false;
    // Calls the engine directly instead of through the rig's helper, so that the test holds the
    // unfinished run and can pass its own stop token.
    auto run = rig.engine.generate(
        rig.archive.path(notePath), [](const GeneratedWikiProgress&) {},
        [&asked, pending](const GeneratedWikiReviewDraft&) {
            asked = true;
            pending->start();
            return pending->future();
        },
        stop.get_token());
    // Waits until the handler has been called, so the stop arrives while the review is open and
    // not during extraction.
    ASSERT_TRUE(spinUntil([&asked] { return asked; }));
    // The stop comes before the answer. An empty decision would otherwise mean the defaults and
    // three records, so this order shows that a late answer does not bring a cancelled run back.
    stop.request_stop();
    pending->addResult(GeneratedWikiReviewDecision {});
    pending->finish();
    const auto result = awaitResult(run);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().isCancellation());
    // Gives queued work a chance to run first, so a late write would be seen by the two checks
    // that follow.
    drainEvents();
    EXPECT_FALSE(QFileInfo::exists(wiki(QStringLiteral("meetings"))));
    EXPECT_TRUE(filings().empty());

    // a review that never answers (its future given up) cancels too
    ExtractionRig again { { { reply } }, true, LocalCleanupModelKind::qwen35_2b_q4_k_m };
    // The second rig has its own archive, so the note has to be written there as well.
    writeBytes(again.archive.path(notePath), note.toUtf8());
    const auto abandoned = again.generate(notePath, [](const GeneratedWikiReviewDraft&) {
        // The promise is destroyed when the handler returns. Qt then cancels and finishes the
        // future of a started but unfinished promise, so the run receives a future that holds no
        // decision and must not try to read one.
        QPromise<GeneratedWikiReviewDecision> dropped;
        dropped.start();
        return dropped.future();
    });
    ASSERT_FALSE(abandoned.has_value());
    EXPECT_TRUE(abandoned.error().isCancellation());
}
