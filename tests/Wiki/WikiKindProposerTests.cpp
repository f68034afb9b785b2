// The kind proposer: when it asks the local model, what it sends, how it reads the reply, and the
// archive digest it builds from the meeting cards.
#include "Wiki/WikiKindProposer.h"

#include "Cleanup/TextCleanupManager.h"
#include "Indexing/MeetingCardStore.h"
#include "Indexing/WikiKindStore.h"
#include "Support/InternetDateTime.h"
#include "Support/UserDefaults.h"
#include "Wiki/LocalWikiPrompts.h"

#include "ExtractionTestSupport.h"
#include "support/EventLoop.h"
#include "support/FakeLocalLanguageModel.h"
#include "support/ModelFolder.h"

#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Exercises the kind proposer at three depths. Full runs go through propose() on a rig with
// meeting cards on disk, a swapped-in shared kind store and the real cleanup manager over a fake
// engine, so both the prompt sent and the result can be compared. Reply parsing is checked by
// handing JSON straight to readReply, and the digest by calling signalDigest on cards built in
// memory. In a full run, cards, kinds and the reply must be in place before propose() is called.
// This fixed time stamps the cards and serves as the creation time of kinds parsed directly.
const QDateTime march4 = *InternetDateTime::parse(QStringLiteral("2025-03-04T09:15:00Z"));

// The number is padded to two digits and goes into path, title and date, so cards with different
// numbers get different files: 7 gives "2026-07-07/meeting.md".
MeetingCard card(int number, const QStringList& topics = {}, const QList<MeetingCard::Participant>& participants = {})
{
    MeetingCard card;
    card.meetingPath = QStringLiteral("2026-07-%1/meeting.md").arg(number, 2, 10, QLatin1Char('0'));
    card.title = QStringLiteral("Meeting %1").arg(number);
    card.date = QStringLiteral("2026-07-%1").arg(number, 2, 10, QLatin1Char('0'));
    card.summary = QStringLiteral("Talked.");
    card.topics = topics;
    card.participants = participants;
    card.sourceModifiedAt = march4;
    card.generatedAt = march4;
    card.generatedByModel = QStringLiteral("qwen35_4b_q4_k_m");
    return card;
}

// An archive with meeting cards, a registry pointed at it, and the real local-model service over
// a fake model whose reply a test sets.
struct ProposerRig {
    // The rig places the model file under this kind and the proposer asks for the same one; the
    // two have to agree.
    static constexpr LocalCleanupModelKind modelKind = LocalCleanupModelKind::qwen35_4b_q4_k_m;

    QTemporaryDir dir;
    ModelFolder folder;
    FakeLocalLanguageModelEngine fake;
    std::shared_ptr<TextCleanupManager> manager;
    std::shared_ptr<WikiKindStore> previousStore;

    ProposerRig()
    {
        folder.place(modelKind, QByteArray("wiki model bytes ").repeated(30));
        TextCleanupManager::Environment environment { .modelsDirectory = folder.modelsDirectory(),
            .hub = folder.hub(),
            .engine = fake.engine(),
            .probeTimeLimit = std::chrono::seconds(15),
            .promptStateDirectory = QString() };
        manager = std::make_shared<TextCleanupManager>(std::make_shared<UserDefaults>(), std::nullopt,
            QHash<LocalCleanupModelKind, bool> {}, TextCleanupManager::ProbeExecutionOverride {},
            std::function<void()> {}, environment);
        // setShared hands back the store it replaces, which the destructor needs. The lambda
        // captures the path by value, so the store does not depend on the rig object.
        previousStore = WikiKindStore::setShared(std::make_shared<WikiKindStore>([path = dir.path()] { return path; }));
    }
    ~ProposerRig()
    {
        // Pending events run first, while the rig's store is still the shared one and its members
        // are still alive.
        drainEvents();
        WikiKindStore::setShared(previousStore);
    }

    // ASSERT_TRUE needs a void function and leaves only this helper, so after a failed write the
    // calling test still carries on.
    void cards(int count)
    {
        for (int number = 1; number <= count; ++number) {
            ASSERT_TRUE(MeetingCardStore::write(card(number, { QStringLiteral("Pricing") }), dir.path()).has_value());
        }
    }
    void reply(const QString& text) { fake.replyPieces = { text }; }

    // Waits for the answer before returning, so the local proposer outlives its own request.
    WikiKindProposer::Result propose(int maxProposals = 3)
    {
        WikiKindProposer proposer(manager, dir.path(), modelKind);
        return awaitResult(proposer.propose(maxProposals));
    }
};

// Keeps the order of the proposals, so comparing with a list checks order as well as content.
QStringList names(const QList<WikiKindProposal>& proposals)
{
    QStringList list;
    for (const WikiKindProposal& proposal : proposals) {
        list.append(proposal.kindSpec.displayName);
    }
    return list;
}

// "people" is passed as already taken, so a proposal of that name is dropped. A malformed literal
// parses to an empty object and yields no proposals, which looks the same as a case that expects
// none.
QList<WikiKindProposal> read(const char* reply, int maxProposals = 3)
{
    return WikiKindProposer::readReply(
        QJsonDocument::fromJson(reply).object(), { QStringLiteral("people") }, maxProposals, march4);
}

} // namespace

TEST(WikiKindProposer, TheSystemPromptIsTheGoldenText)
{
    EXPECT_EQ(WikiKindProposer::systemPrompt(), wikitest::golden("kind-proposal-system-prompt.txt"));
    // Length and line count are pinned separately from the file, so changing the prompt and the
    // golden text together still fails here.
    EXPECT_EQ(WikiKindProposer::systemPrompt().size(), 730);
    EXPECT_EQ(WikiKindProposer::systemPrompt().split(QLatin1Char('\n')).size(), 9);
}

TEST(WikiKindProposer, FewerThanEightReadableCardsAskNothing)
{
    ProposerRig rig;
    rig.cards(7);
    // With this truncated file the folder holds eight cards, but only seven can be read; the
    // threshold counts readable ones.
    wikitest::writeBytes(
        MeetingCardStore::cardsRoot(rig.dir.path()) + QStringLiteral("/broken.json"), "{\"version\": 2");
    // This reply would yield a proposal if the model were asked, so an empty result is not down to
    // the reply.
    rig.reply(QStringLiteral(R"({"proposals": [{"name": "Companies"}]})"));
    const auto result = rig.propose();
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->isEmpty());
    EXPECT_TRUE(rig.fake.generatedSegments().empty());
}

TEST(WikiKindProposer, EightCardsAskTheModelOnceWithTheKindsAndTheDigest)
{
    ProposerRig rig;
    rig.cards(8);
    const WikiKindSpec vendors { QStringLiteral("vendors"), QStringLiteral("Vendors"), QStringLiteral("vendor"),
        QStringLiteral("tag"), QString(), march4 };
    // A registered kind matters twice: it is listed in the prompt, and it blocks the "Vendors"
    // proposal in the reply even though the limit of three leaves room.
    ASSERT_TRUE(WikiKindStore::shared()->addKind(vendors).has_value());
    rig.reply(QStringLiteral(R"({"proposals": [{"name": "Companies", "entity_noun": "Company", "hint": "A firm.",
                                  "rationale": "Pricing comes up.", "icon": "building.2"}, {"name": "Vendors"}]})"));
    const auto result = rig.propose();
    ASSERT_TRUE(result.has_value()) << LocalStructuredLLM::errorDescription(result.error()).toStdString();
    ASSERT_EQ(result->size(), 1);
    const WikiKindProposal& proposal = result->first();
    EXPECT_EQ(proposal.kindSpec.slug, QStringLiteral("companies"));
    EXPECT_EQ(proposal.kindSpec.entityNoun, QStringLiteral("company"));
    EXPECT_EQ(proposal.kindSpec.iconSystemName, QStringLiteral("building.2"));
    EXPECT_EQ(proposal.kindSpec.extractionHint, QStringLiteral("A firm."));
    EXPECT_EQ(proposal.rationale, QStringLiteral("Pricing comes up."));
    // Both times are one instant, cut to whole seconds and close to the current time.
    EXPECT_EQ(proposal.proposedAt, proposal.kindSpec.createdAt);
    EXPECT_EQ(proposal.proposedAt.time().msec(), 0);
    EXPECT_LT(qAbs(proposal.proposedAt.secsTo(QDateTime::currentDateTimeUtc())), 60);

    // Rebuilds the cards the rig wrote, so the digest computed here should equal the one inside
    // the prompt.
    QList<MeetingCard> cards;
    for (int number = 1; number <= 8; ++number) {
        cards.append(card(number, { QStringLiteral("Pricing") }));
    }
    const QString digest = WikiKindProposer::signalDigest(cards, 40);
    EXPECT_EQ(digest,
        QString::fromUtf8(
            "Meetings digested: 8\n\nRecurring topics:\n- pricing (×8)\n\nAffiliations seen on participants:\n"));
    const auto generations = rig.fake.generatedSegments();
    // Must hold before front() is used; it also shows that one proposal run makes a single
    // generation.
    ASSERT_EQ(generations.size(), 1u);
    EXPECT_EQ(generations.front(),
        LocalStructuredLLM::buildPromptSegments(wikitest::golden("kind-proposal-system-prompt.txt"),
            LocalWikiPrompts::proposeKindsUser(
                { WikiKindSpec::people(), WikiKindStore::shared()->kindSpec(QStringLiteral("vendors")) }, digest)));
}

TEST(WikiKindProposer, OutputWithoutJsonIsPassedOn)
{
    ProposerRig rig;
    rig.cards(8);
    rig.reply(QStringLiteral("I would suggest companies."));
    const auto result = rig.propose();
    // A reply without JSON surfaces as an error, unlike too few cards, which gives an empty
    // success.
    ASSERT_FALSE(result.has_value());
    ASSERT_TRUE(std::holds_alternative<LocalStructuredLLM::LLMError>(result.error()));
    EXPECT_TRUE(LocalStructuredLLM::errorDescription(result.error())
                    .startsWith(QStringLiteral(
                        "Local model did not return valid JSON. Output began: I would suggest companies.")));
}

TEST(WikiKindProposer, RepliesAreReadLeniently)
{
    // Names are compared after trimming and without case, so " companies " repeats "Companies".
    // Unusable items do not use up the limit: "Deals" is the eighth item and is still returned
    // with a limit of 3. A number is read as text, and a "proposals" value that is not an array
    // gives nothing.
    const struct {
        const char* reply;
        int maxProposals;
        QStringList names;
    } cases[] = {
        { R"({"proposals": [{"name": "Companies"}, {"name": " companies "}, {"name": "People"}]})", 3,
            { QStringLiteral("Companies") } },
        { R"({"proposals": [{"name": 42}]})", 3, { QStringLiteral("42") } },
        { R"({"proposals": [{"name": "A"}, {"name": "B"}, {"name": "C"}, {"name": "D"}, {"name": "E"}]})", 3,
            { QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C") } },
        { R"({"proposals": ["Companies", 7, null, {"name": ""}, {"name": "!!!"}, {"name": "untitled"}, {"name": null}, {"name": "Deals"}]})",
            3, { QStringLiteral("Deals") } },
        { R"({"proposals": {"name": "Companies"}})", 3, {} },
        { R"({"proposals": "Companies"})", 3, {} },
        { R"({"proposals": []})", 3, {} },
        { R"({"kinds": [{"name": "Companies"}]})", 3, {} },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(names(read(c.reply, c.maxProposals)), c.names) << c.reply;
    }
}

TEST(WikiKindProposer, NounsIconsAndHintsOfTheReply)
{
    // The first spelling of a key wins as soon as it is present, even when null: a null
    // "entity_noun" gives "entry" although "entityNoun" holds a value, and a null "hint" hides
    // "extraction_hint". Nouns are trimmed and lowercased. An icon that is not accepted, such as
    // "rocket", becomes "folder".
    const struct {
        const char* item;
        const char* noun;
        const char* icon;
        const char* hint;
    } cases[] = {
        { R"({"name": "X", "entityNoun": "Company"})", "company", "folder", "" },
        { R"({"name": "X", "entity_noun": null, "entityNoun": "Company"})", "entry", "folder", "" },
        { R"({"name": "X", "entity_noun": " Firm ", "entityNoun": "Company"})", "firm", "folder", "" },
        { R"({"name": "X", "icon": "rocket", "extraction_hint": "A firm."})", "entry", "folder", "A firm." },
        { R"({"name": "X", "icon": "cpu", "hint": null, "extraction_hint": "A firm."})", "entry", "cpu", "" },
        { R"({"name": "X", "icon": "person.3", "hint": " One firm. "})", "entry", "folder", "One firm." },
    };
    for (const auto& c : cases) {
        const QByteArray reply = QByteArray(R"({"proposals": [)") + c.item + "]}";
        const auto proposals = read(reply.constData());
        ASSERT_EQ(proposals.size(), 1) << c.item;
        EXPECT_EQ(proposals.first().kindSpec.entityNoun, QString::fromUtf8(c.noun)) << c.item;
        EXPECT_EQ(proposals.first().kindSpec.iconSystemName, QString::fromUtf8(c.icon)) << c.item;
        EXPECT_EQ(proposals.first().kindSpec.extractionHint, QString::fromUtf8(c.hint)) << c.item;
        EXPECT_EQ(proposals.first().kindSpec.createdAt, march4);
    }
}

TEST(WikiKindProposer, DigestCountsTopicsWithoutCaseAndAffiliationsAsWritten)
{
    // Topics are trimmed and lowercased before counting, so "Pricing" and " pricing\t" make 2, and
    // the blank one is dropped. Higher counts come first, then text order, which puts "alpha"
    // last. Affiliations are trimmed but keep their case, so "Acme" and " acme " stay two entries;
    // Bo's empty one is left out.
    const QList<MeetingCard> cards {
        card(1, { QStringLiteral("Pricing"), QStringLiteral("beta"), QStringLiteral("  "), QStringLiteral("alpha") },
            { { QStringLiteral("Ann"), QString(), QStringLiteral("Acme") },
                { QStringLiteral("Bo"), QString(), QString() } }),
        card(2, { QStringLiteral(" pricing\t"), QStringLiteral("Beta") },
            { { QStringLiteral("Cy"), QString(), QStringLiteral(" acme ") } }),
    };
    EXPECT_EQ(WikiKindProposer::signalDigest(cards, 40),
        QString::fromUtf8("Meetings digested: 2\n\nRecurring topics:\n- beta (×2)\n- pricing (×2)\n- alpha (×1)\n\n"
                          "Affiliations seen on participants:\n- Acme (×1)\n- acme (×1)\n"));
    // Without cards both headings remain, each with an empty list.
    EXPECT_EQ(WikiKindProposer::signalDigest({}, 40),
        QStringLiteral("Meetings digested: 0\n\nRecurring topics:\n\nAffiliations seen on participants:\n"));
}

TEST(WikiKindProposer, DigestKeepsFortyTopicsAndTwentyAffiliations)
{
    QStringList topics;
    QList<MeetingCard::Participant> participants;
    // Zero padding makes text order match numeric order, which the expected positions below rely
    // on.
    for (int i = 0; i < 45; ++i) {
        topics.append(QStringLiteral("topic %1").arg(i, 2, 10, QLatin1Char('0')));
    }
    for (int i = 0; i < 25; ++i) {
        participants.append(
            { QStringLiteral("P"), QString(), QStringLiteral("Org %1").arg(i, 2, 10, QLatin1Char('0')) });
    }
    // One topic and one affiliation counted twice come first whatever their text.
    topics.append(QStringLiteral("topic 44"));
    participants.append({ QStringLiteral("Q"), QString(), QStringLiteral("Org 24") });
    const QStringList lines
        = WikiKindProposer::signalDigest({ card(1, topics, participants) }, 40).split(QLatin1Char('\n'));
    const qsizetype affiliationsAt = lines.indexOf(QStringLiteral("Affiliations seen on participants:"));
    ASSERT_GT(affiliationsAt, 0);
    // Topics start at index 3, after the count, a blank line and the heading, and a blank line
    // precedes the next heading. With 40 topics that heading is at 44, and 44 - 4 = 40.
    EXPECT_EQ(lines.mid(3, affiliationsAt - 4).size(), 40);
    EXPECT_EQ(lines.at(3), QString::fromUtf8("- topic 44 (×2)"));
    EXPECT_EQ(lines.at(4), QString::fromUtf8("- topic 00 (×1)"));
    // "topic 44" takes the first place, leaving 39 for "topic 00" to "topic 38"; 39 to 43 are cut.
    EXPECT_EQ(lines.at(affiliationsAt - 2), QString::fromUtf8("- topic 38 (×1)"));
    // The digest ends in a newline, so the split leaves an empty last element, which the extra 1
    // in the length drops.
    const QStringList affiliations = lines.mid(affiliationsAt + 1, lines.size() - affiliationsAt - 2);
    // Twenty come back although 40 was passed, so that argument does not raise this limit.
    EXPECT_EQ(affiliations.size(), 20);
    EXPECT_EQ(affiliations.first(), QString::fromUtf8("- Org 24 (×2)"));
    // "Org 24" is first, then "Org 00" to "Org 18" fill the other 19 places.
    EXPECT_EQ(affiliations.last(), QString::fromUtf8("- Org 18 (×1)"));
}

TEST(WikiKindProposer, EqualCountsAreInCodePointOrder)
{
    // "Z" < "a" < "é" < "\uFB01" < "𝔸" (U+1D538): code points, not UTF-16 units (which put the
    // surrogate pair of "𝔸" first), not the locale.
    const QList<MeetingCard> cards { card(1, {},
        { { QStringLiteral("P"), QString(), QString::fromUtf8("\uFB01") },
            { QStringLiteral("P"), QString(), QString::fromUtf8("𝔸") },
            { QStringLiteral("P"), QString(), QString::fromUtf8("é") },
            { QStringLiteral("P"), QString(), QStringLiteral("a") },
            { QStringLiteral("P"), QString(), QStringLiteral("Z") } }) };
    // All counts are 1 and the input is in another order, so text alone decides. The affiliations
    // close the digest, so checking its end is enough.
    EXPECT_TRUE(WikiKindProposer::signalDigest(cards, 40).endsWith(
        QString::fromUtf8("- Z (×1)\n- a (×1)\n- é (×1)\n- \uFB01 (×1)\n- 𝔸 (×1)\n")));
}
