// The progress events of one extraction over scripted model replies: their order, the output
// text with its retry and fallback blocks, and the token counts.
#include "Wiki/GeneratedWikiProgress.h"

#include "Cleanup/LocalStructuredLLM.h"
#include "ExtractionTestSupport.h"

#include <gtest/gtest.h>

using namespace wikitest;
using Engine = GeneratedWikiEngine;

namespace {

// These two texts must equal the engine's status messages character for character. If either side
// changes alone, steps() silently loses its r or b mark.
const QString retryStatus = QStringLiteral("Empty extraction; retrying with compact source view");
const QString fallbackStatus = QStringLiteral("Empty model extraction; using title and summary fallback");

// The events that mark the extraction's steps: s(tarted), r(etry), b (fallback), f(inished).
QString steps(const QList<GeneratedWikiProgress>& events)
{
    QString marks;
    for (const auto& event : events) {
        if (event.as<GeneratedWikiProgress::FunctionStarted>()) {
            marks += QLatin1Char('s');
        } else if (event.as<GeneratedWikiProgress::FunctionFinished>()) {
            marks += QLatin1Char('f');
        } else if (const auto* status = event.as<GeneratedWikiProgress::ModelStatus>()) {
            // A model status with any other text leaves no mark, and neither does a token, so the
            // marks show the order of the steps and not the number of events. An empty reply
            // followed by a good retry reads "srf".
            if (status->text == retryStatus) {
                marks += QLatin1Char('r');
            } else if (status->text == fallbackStatus) {
                marks += QLatin1Char('b');
            }
        }
    }
    return marks;
}

// Gives the input tokens expected for one call, counted over the full prompt with the system part
// included. Cases with two answered calls add two of these.
int estimate(const QString& user)
{
    return LocalStructuredLLM::estimatedTokenCount(
        LocalStructuredLLM::buildPrompt(Engine::meetingIntelligenceSystemPrompt(), user));
}

QString transcript(int lines)
{
    QStringList list;
    for (int i = 1; i <= lines; ++i) {
        list << QStringLiteral("**[00:%1]** Speaker: transcript line %2").arg(i % 60, 2, 10, QLatin1Char('0')).arg(i);
    }
    return list.join(QLatin1Char('\n'));
}

// The 200 transcript lines are more than the compact view keeps, which makes the retry prompt
// differ from the first one. The three ### headings match the "topics: 3" that the fallback
// reports for this note.
const QString note
    = QStringLiteral(
          "---\ntitle: \"Pricing sync\"\ndate: 2026-07-16\n---\n# Pricing sync\n\n## Summary\n### Pricing\n"
          "- Bramwick thinks the price should rise next quarter.\n- Hire two engineers\n### Hiring\n### Roadmap\n\n"
          "## Transcript\n")
    + transcript(200) + QStringLiteral("\n");
// This is valid JSON that holds no items. It leads to the retry, whereas a reply without any JSON
// is an error.
const QString empty = QStringLiteral("{\"entities\": [], \"topics\": [], \"claims\": []}");
// The top-level claims list is empty here too, but one topic and one entity are enough for the
// reply not to count as empty.
const QString good = QStringLiteral(
    "{\"topics\": [{\"topic\": \"Pricing\", \"description\": \"Prices rise next quarter.\", \"claims\": [\"Prices will "
    "rise.\"]}], "
    "\"claims\": [], \"entities\": [{\"entity_name\": \"Bramwick Ostel\", \"entity_type\": \"Person\"}]}");

} // namespace

TEST(GeneratedWikiProgress, SequencesOverScriptedReplies)
{
    const QString retryBlock = QStringLiteral("\n\n--- Compact source retry ---\n\n");
    const QString fallbackBlock = QStringLiteral(
        "\n\n--- Deterministic fallback from title and summary ---\nentities: 2, topics: 3, claims: 1");
    // A throwaway rig builds the expected prompt through the engine's own makeUserPrompt, so a
    // change of the prompt wording does not break the token counts below.
    const QString firstUser = [] {
        ExtractionRig rig;
        return rig.engine.makeUserPrompt(note);
    }();
    const QString compactUser = [] {
        ExtractionRig rig;
        return rig.engine.makeUserPrompt(Engine::compactMeetingTextForIntelligence(note));
    }();
    const struct {
        const char* label;
        // The outer list has one entry for each model call and the inner list holds the pieces
        // streamed in that call. The first case cuts its reply after 40 characters to show that
        // the pieces are joined before they are read.
        QList<QStringList> replies;
        QString steps;
        // Counts every attempt, failed ones included: one first call and four attempts at the
        // retry make 5.
        int modelCalls;
        QString output;
        // Only calls that gave usable JSON are counted. In the failing retry the four attempts add
        // nothing, so the sum stays at the estimate for the first prompt.
        int inputTokens;
        int outputTokens;
        // The good reply yields one entity, while the fallback finds two for the title "Bramwick
        // Ostel <> Valmera".
        int entities;
    } cases[] = {
        { "a good first reply", { { good.left(40), good.mid(40) } }, QStringLiteral("sf"), 1, good, estimate(firstUser),
            LocalStructuredLLM::estimatedTokenCount(good), 1 },
        { "an empty reply, then a good retry", { { empty }, { good } }, QStringLiteral("srf"), 2,
            empty + retryBlock + good, estimate(firstUser) + estimate(compactUser),
            LocalStructuredLLM::estimatedTokenCount(empty) + LocalStructuredLLM::estimatedTokenCount(good), 1 },
        // the retry's four attempts all answer without JSON
        { "an empty reply and a failing retry", { { empty } }, QStringLiteral("srbf"), 5, empty + fallbackBlock,
            estimate(firstUser), LocalStructuredLLM::estimatedTokenCount(empty), 2 },
        { "two empty replies", { { empty }, { QStringLiteral("{\"topics_discussed\": [{\"topic\": \"Pricing\"}]}") } },
            QStringLiteral("srbf"), 2,
            empty + retryBlock + QStringLiteral("{\"topics_discussed\": [{\"topic\": \"Pricing\"}]}") + fallbackBlock,
            estimate(firstUser) + estimate(compactUser),
            LocalStructuredLLM::estimatedTokenCount(empty)
                + LocalStructuredLLM::estimatedTokenCount(
                    QStringLiteral("{\"topics_discussed\": [{\"topic\": \"Pricing\"}]}")),
            2 },
    };
    // In the last case the topic sits under topics_discussed and the extraction still comes out
    // empty. Being JSON, that reply keeps its place in the output and in both token sums.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ExtractionRig rig(c.replies);
        const auto result = rig.extract(QStringLiteral("Bramwick Ostel <> Valmera"), note);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(steps(rig.events), c.steps);
        EXPECT_EQ(rig.prompts().size(), c.modelCalls);
        EXPECT_FALSE(rig.offMainThread);
        ASSERT_FALSE(rig.events.isEmpty());
        // The start event carries the prompt with the whole note, also in the cases where a
        // compact retry follows.
        EXPECT_EQ(rig.events.first(),
            GeneratedWikiProgress::functionStarted(
                QStringLiteral("Extract meeting intelligence"), Engine::meetingIntelligenceSystemPrompt(), firstUser));
        // Retry and fallback belong to the same run, so there is one finish event for all of them
        // and nothing is sent after it.
        const auto finished = rig.all<GeneratedWikiProgress::FunctionFinished>();
        ASSERT_EQ(finished.size(), 1);
        EXPECT_TRUE(rig.events.last().as<GeneratedWikiProgress::FunctionFinished>());
        EXPECT_EQ(finished[0].name, QStringLiteral("Extract meeting intelligence"));
        EXPECT_EQ(finished[0].output, c.output);
        EXPECT_EQ(finished[0].inputTokens, c.inputTokens);
        EXPECT_EQ(finished[0].outputTokens, c.outputTokens);
        EXPECT_EQ(result->inputTokens, finished[0].inputTokens);
        EXPECT_EQ(result->outputTokens, finished[0].outputTokens);
        EXPECT_EQ(result->entities.size(), c.entities);
        // every streamed piece reached the handler as a token
        QString streamed;
        for (const auto& token : rig.all<GeneratedWikiProgress::Token>()) {
            streamed += token.text;
        }
        QString replies;
        for (const auto& reply : c.replies) {
            replies += reply.join(QString());
        }
        // Only the beginning is compared, because a case may stream more than its script: in the
        // failing retry the unscripted answers follow the first reply.
        EXPECT_TRUE(streamed.startsWith(replies));
    }
}

TEST(GeneratedWikiProgress, TheRetryReadsTheCompactViewWithFreshLists)
{
    ExtractionRig rig({ { empty }, { good } });
    rig.extract(QStringLiteral("Pricing sync"), note);
    const QStringList prompts = rig.prompts();
    ASSERT_EQ(prompts.size(), 2);
    // In the compact view the frontmatter is rewritten as a heading with the title and a date
    // line, ahead of the summary.
    EXPECT_TRUE(prompts[1].contains(
        QStringLiteral("\n\nMeeting text:\n# Pricing sync\ndate: 2026-07-16\n\n## Summary\n### Pricing\n")));
    EXPECT_TRUE(
        prompts[1].contains(QStringLiteral("\n\n## Transcript excerpt\n**[00:01]** Speaker: transcript line 1\n")));
    EXPECT_TRUE(prompts[1].contains(QStringLiteral("transcript line 140\n")));
    EXPECT_FALSE(prompts[1].contains(QStringLiteral("transcript line 141")));
    EXPECT_TRUE(prompts[0].contains(QStringLiteral("transcript line 200")));
}

// The compact view of "# Launch" is the same text, so a second call would only repeat the first.
// The retry status is sent all the same, which is why the steps read "srbf" with a single prompt.
TEST(GeneratedWikiProgress, ANoteThatIsItsOwnCompactViewMakesNoSecondCall)
{
    ExtractionRig rig({ { empty } });
    const auto result = rig.extract(QStringLiteral("Launch"), QStringLiteral("# Launch"));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(rig.prompts().size(), 1);
    EXPECT_EQ(steps(rig.events), QStringLiteral("srbf"));
    // value(0) gives a default event when the list is empty, so a missing finish shows up as a
    // failed check and not as a crash. The note has no summary to draw on, and one entity is all
    // the fallback reports.
    EXPECT_TRUE(rig.all<GeneratedWikiProgress::FunctionFinished>().value(0).output.endsWith(
        QStringLiteral("entities: 1, topics: 0, claims: 0")));
}

// A start event is not always followed by a finish: on failure the error is in the return value
// only. Whoever shows progress must close the step on that result too.
TEST(GeneratedWikiProgress, AFailingFirstCallEndsWithItsErrorAndNoFinish)
{
    ExtractionRig rig({}, false);
    const auto result = rig.extract(QStringLiteral("Pricing sync"), note);
    ASSERT_FALSE(result.has_value());
    EXPECT_FALSE(LocalStructuredLLM::errorDescription(result.error()).isEmpty());
    EXPECT_EQ(steps(rig.events), QStringLiteral("s"));
    EXPECT_TRUE(rig.all<GeneratedWikiProgress::Token>().isEmpty());

    // a first call without any JSON after its own four attempts fails the same way
    ExtractionRig noJSON;
    const auto notJSON = noJSON.extract(QStringLiteral("Pricing sync"), note);
    ASSERT_FALSE(notJSON.has_value());
    // The error is a variant, and a reply without JSON has to arrive as its LLMError alternative.
    EXPECT_TRUE(std::holds_alternative<LocalStructuredLLM::LLMError>(notJSON.error()));
    EXPECT_EQ(steps(noJSON.events), QStringLiteral("s"));
}

TEST(GeneratedWikiProgress, EventsCompareByCaseAndPayload)
{
    EXPECT_EQ(GeneratedWikiProgress::status(QStringLiteral("a")), GeneratedWikiProgress::status(QStringLiteral("a")));
    // Both events carry the text "a", so they can differ only by their case.
    EXPECT_NE(
        GeneratedWikiProgress::status(QStringLiteral("a")), GeneratedWikiProgress::modelStatus(QStringLiteral("a")));
    EXPECT_NE(GeneratedWikiProgress::functionFinished(QStringLiteral("n"), QStringLiteral("o"), 1, 2),
        GeneratedWikiProgress::functionFinished(QStringLiteral("n"), QStringLiteral("o"), 1, 3));
    // as() returns a null pointer for any other case, as the last check shows. It is dereferenced
    // directly here because the event has just been made as Saved.
    EXPECT_EQ(GeneratedWikiProgress::saved(QStringLiteral("/w/a.md")).as<GeneratedWikiProgress::Saved>()->url,
        QStringLiteral("/w/a.md"));
    EXPECT_EQ(GeneratedWikiProgress::token(QStringLiteral("t")).as<GeneratedWikiProgress::Saved>(), nullptr);
}
