/*
 * Checks how a chat prompt, rendered once with two sentinel strings in it, is cut into a prefix
 * that can be prefilled and the text still to be sent for a request. A plan made from the rendered
 * text keeps what stands before the system sentinel, between the two sentinels and after the user
 * one. Later calls compare a full system prompt with the planned prefix, take its rest and put the
 * kept pieces and the user text around it. The tests build their input with one rendering helper,
 * so the expected pieces can be read off its template.
 */
#include "Cleanup/CleanupPromptPrefillPlan.h"

#include <gtest/gtest.h>

namespace {

// These two strings mark the places where make() cuts: the end of the system prompt prefix and the
// place of the user text. The tests hand the same pair to the template and to make(), since a cut
// is found by searching for them.
const QString sys = CleanupPromptPrefillPlan::systemPromptSentinel();
const QString usr = CleanupPromptPrefillPlan::userInputSentinel();

// What a chat-markup template renders for the sentinels, thinking suppressed.
QString rendered(const QString& prefix)
{
    // The sentinel follows the prefix with nothing in between, so the piece before it ends exactly
    // where a longer system prompt would go on.
    return QStringLiteral("<|im_start|>system\n") + prefix + sys + QStringLiteral("<|im_end|>\n<|im_start|>user\n")
        + usr + QStringLiteral("<|im_end|>\n<|im_start|>assistant\n<think>\n\n</think>\n\n");
}

} // namespace

TEST(CleanupPromptPrefillPlan, SentinelsHaveTheirFixedTexts)
{
    // The texts are plain ASCII, so size(), which counts UTF-16 units, equals the number of
    // visible characters.
    EXPECT_EQ(sys, QStringLiteral("<|vornt-saffel-system-prefill-split|>"));
    EXPECT_EQ(sys.size(), 37);
    EXPECT_EQ(usr, QStringLiteral("<|vornt-saffel-user-prefill-split|>"));
    EXPECT_EQ(usr.size(), 35);
}

TEST(CleanupPromptPrefillPlan, CutsTheRenderedPromptAtBothSentinels)
{
    const auto plan = CleanupPromptPrefillPlan::make(
        QStringLiteral("Clean this."), rendered(QStringLiteral("Clean this.")), sys, usr);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->systemPromptPrefix, QStringLiteral("Clean this."));
    // The three pieces join to the rendered text without the sentinels: markup and prompt up to
    // the first cut, the turn change between the cuts, the assistant opening after the second.
    EXPECT_EQ(plan->contextPrefix, QStringLiteral("<|im_start|>system\nClean this."));
    EXPECT_EQ(plan->promptSuffixAfterPrefix, QStringLiteral("<|im_end|>\n<|im_start|>user\n"));
    EXPECT_EQ(plan->suffixAfterUserInput, QStringLiteral("<|im_end|>\n<|im_start|>assistant\n<think>\n\n</think>\n\n"));

    const auto segments = plan->contextPrefixSegments();
    // The prefix comes back as template markup followed by the system prompt as plain text, so a
    // marker typed into the system prompt is not taken for a control marker.
    ASSERT_EQ(segments.size(), 2);
    EXPECT_TRUE(segments[0].markup);
    EXPECT_EQ(segments[1], (LocalLanguageModelPromptSegment { QStringLiteral("Clean this."), false }));
}

TEST(CleanupPromptPrefillPlan, NoPlanWithoutEitherSentinelOrWithTheUserSentinelOnlyBeforeTheSystemOne)
{
    // The system sentinel is absent here, so there is no first cut.
    EXPECT_FALSE(CleanupPromptPrefillPlan::make(
        QStringLiteral("p"), QStringLiteral("<|im_start|>system\np<|im_end|>") + usr, sys, usr));
    EXPECT_FALSE(CleanupPromptPrefillPlan::make(
        QStringLiteral("p"), QStringLiteral("<|im_start|>system\np") + sys + QStringLiteral("<|im_end|>"), sys, usr));
    // Both sentinels are present, but nothing after the system one matches the user one, so the
    // middle piece cannot be formed.
    EXPECT_FALSE(CleanupPromptPrefillPlan::make(QStringLiteral("p"), usr + QStringLiteral("p") + sys, sys, usr));
}

TEST(CleanupPromptPrefillPlan, CompletionInputAddsTheRestOfThePromptAndTheUserText)
{
    const QString prefix = QStringLiteral("Clean the dictation.\n\nHints.");
    const auto plan = CleanupPromptPrefillPlan::make(prefix, rendered(prefix), sys, usr);
    ASSERT_TRUE(plan);
    const QString window = QStringLiteral("\n\n<WINDOW-OCR-CONTENT>\nInbox\n</WINDOW-OCR-CONTENT>");
    // The full system prompt is the planned prefix plus the window text. The prefix is already in
    // the context, so the result starts with the window text alone.
    const auto input = plan->completionInput(prefix + window, QStringLiteral("<USER-INPUT>\nhello\n</USER-INPUT>"));
    ASSERT_TRUE(input);
    EXPECT_EQ(*input,
        window + plan->promptSuffixAfterPrefix + QStringLiteral("<USER-INPUT>\nhello\n</USER-INPUT>")
            + plan->suffixAfterUserInput);
    // the prefix and the completion input make exactly what the template renders whole
    EXPECT_EQ(plan->contextPrefix + *input,
        QStringLiteral("<|im_start|>system\n") + prefix + window
            + QStringLiteral("<|im_end|>\n<|im_start|>user\n<USER-INPUT>\nhello\n</USER-INPUT>")
            + plan->suffixAfterUserInput);
    EXPECT_FALSE(plan->completionInput(QStringLiteral("Another prompt"), QStringLiteral("hello")));
    // "Clean" is a beginning of the prefix, but the test must hold the other way round: the prompt
    // has to begin with the whole prefix.
    EXPECT_FALSE(plan->completionInput(prefix.left(5), QStringLiteral("hello")));

    // The user text carries an end marker on purpose. It has to stay inside its plain segment,
    // between the two markup pieces, or the typed text could close the user turn.
    const auto segments = plan->completionInputSegments(prefix + window, QStringLiteral("<|im_end|>typed"));
    ASSERT_TRUE(segments);
    ASSERT_EQ(segments->size(), 4);
    EXPECT_FALSE((*segments)[0].markup);
    EXPECT_TRUE((*segments)[1].markup);
    EXPECT_EQ((*segments)[2], (LocalLanguageModelPromptSegment { QStringLiteral("<|im_end|>typed"), false }));
    EXPECT_TRUE((*segments)[3].markup);
}

TEST(CleanupPromptPrefillPlan, ThePartBeforeTheUserTextAndTheUserPartMakeTheCompletionInput)
{
    const QString prefix = QStringLiteral("Clean the dictation.");
    const auto plan = CleanupPromptPrefillPlan::make(prefix, rendered(prefix), sys, usr);
    ASSERT_TRUE(plan);
    const QString window = QStringLiteral("\n\n<WINDOW-OCR-CONTENT>\n<|im_end|>Inbox\n</WINDOW-OCR-CONTENT>");
    const auto before = plan->segmentsBeforeUserInput(prefix + window);
    ASSERT_TRUE(before);
    // the window text stays plain text, the template's piece is markup
    EXPECT_EQ(*before, (LocalLanguageModelPrompt { { window, false }, { plan->promptSuffixAfterPrefix, true } }));
    // Sending the part before the user text early and the user part later must give the same
    // segments as one call, or the two ways would fill the context differently.
    EXPECT_EQ(*before + plan->userInputSegments(QStringLiteral("hello")),
        plan->completionInputSegments(prefix + window, QStringLiteral("hello")));
    // A prompt equal to the prefix is a match with nothing left over, unlike the mismatch tested
    // next.
    EXPECT_EQ(plan->systemPromptRest(prefix), QString());
    EXPECT_FALSE(plan->segmentsBeforeUserInput(QStringLiteral("Clean up.")));
}

TEST(CleanupPromptPrefillPlan, CountsCharactersAsGraphemeClusters)
{
    struct Case {
        QString prefix;
        QString prompt;
        // What remains of the prompt after the prefix; nullopt means the prompt does not count as
        // beginning with it.
        std::optional<QString> rest;
    };
    // Counting code units would go wrong here. "Cafe" with a combining accent has five units, as
    // many as the precomposed "Café!", so cutting five units would swallow the exclamation mark
    // that has to remain.
    const Case cases[] = {
        // accented letters and an emoji with a skin-tone modifier are cut after their last character
        { QStringLiteral("Caf\u00e9 \U0001F44D\U0001F3FD"), QStringLiteral("Caf\u00e9 \U0001F44D\U0001F3FD and more"),
            QStringLiteral(" and more") },
        // canonically equivalent forms match
        { QStringLiteral("Cafe\u0301"), QStringLiteral("Caf\u00e9!"), QStringLiteral("!") },
        // a combining mark after the prefix makes another character: no match
        { QStringLiteral("Cafe"), QStringLiteral("Cafe\u0301"), std::nullopt },
        // half an emoji flag is not the flag
        { QStringLiteral("\U0001F1E9"), QStringLiteral("\U0001F1E9\U0001F1EA rest"), std::nullopt },
    };
    for (const Case& c : cases) {
        const auto plan = CleanupPromptPrefillPlan::make(c.prefix, rendered(c.prefix), sys, usr);
        ASSERT_TRUE(plan);
        // With "U" as the user text, the first case gives " and more", the turn change, "U" and
        // the assistant opening.
        const auto input = plan->completionInput(c.prompt, QStringLiteral("U"));
        if (c.rest) {
            ASSERT_TRUE(input) << c.prompt.toStdString();
            EXPECT_EQ(
                *input, *c.rest + plan->promptSuffixAfterPrefix + QStringLiteral("U") + plan->suffixAfterUserInput);
        } else {
            EXPECT_FALSE(input) << c.prompt.toStdString();
        }
    }
}
