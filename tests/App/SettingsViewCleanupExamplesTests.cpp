// The lab's example and correction forms as text rules: where an example lands in the cleanup
// prompt, and when a correction counts as added.
#include "App/SettingsWindow/SettingsViewCleanupExamples.h"

#include "Cleanup/CorrectionStore.h"
#include "Cleanup/DefaultCleanupPrompt.h"
#include "Support/UserDefaults.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// The expected text is built from the prompt itself, cut at the marker, so the test holds when the
// wording of the default prompt changes.
TEST(SettingsViewCleanupExamples, TheDefaultPromptTakesTheExampleBeforeItsClosingMarkerAfterTwoEmptyLines)
{
    const QString& prompt = defaultCleanupPrompt();
    const qsizetype marker = prompt.indexOf(QStringLiteral("</EXAMPLES>"));
    // indexOf gives -1 when the marker is absent, and left(-1) would return the whole prompt, so
    // the comparisons below need a real position.
    ASSERT_GT(marker, 0);

    const QString result = SettingsViewCleanupExamples::promptAddingExample(
        prompt, QStringLiteral("um send it"), QStringLiteral("Send it."));

    // The inserted text brings two line feeds of its own. After a line that already ends with one,
    // that makes three in a row, which reads as two empty lines.
    const QString example = QStringLiteral("\n\nInput: \"um send it\"\nOutput: Send it.\n");
    EXPECT_EQ(result, prompt.left(marker) + example + prompt.mid(marker));
    // the block's last example ends with a line feed: two empty lines before the new one
    EXPECT_TRUE(result.contains(QStringLiteral("\n\n\nInput: \"um send it\"\nOutput: Send it.\n</EXAMPLES>")));
    EXPECT_EQ(result.count(QStringLiteral("</EXAMPLES>")), prompt.count(QStringLiteral("</EXAMPLES>")));
}

// The first call finds no marker and appends a whole block; the second finds the marker that the
// first one wrote and inserts before it, so no second block appears.
TEST(SettingsViewCleanupExamples, APromptWithoutTheMarkerGetsANewBlockAtItsEndAndLaterExamplesGoInsideIt)
{
    const QString prompt = QStringLiteral("Clean the text.");
    const QString once
        = SettingsViewCleanupExamples::promptAddingExample(prompt, QStringLiteral("a"), QStringLiteral("A"));
    // The result ends right at the closing marker, without a line feed after it.
    EXPECT_EQ(once, QStringLiteral("Clean the text.\n\n<EXAMPLES>\n\nInput: \"a\"\nOutput: A\n</EXAMPLES>"));

    const QString twice
        = SettingsViewCleanupExamples::promptAddingExample(once, QStringLiteral("b"), QStringLiteral("B"));
    EXPECT_EQ(twice,
        QStringLiteral(
            "Clean the text.\n\n<EXAMPLES>\n\nInput: \"a\"\nOutput: A\n\n\nInput: \"b\"\nOutput: B\n</EXAMPLES>"));
}

// The lower-case marker is passed over, and the last one stays untouched because the search stops
// at the first exact match.
TEST(SettingsViewCleanupExamples, OnlyTheFirstClosingMarkerTakesTheExampleAndCaseCounts)
{
    const QString prompt = QStringLiteral("x </examples> y </EXAMPLES> z </EXAMPLES>");
    EXPECT_EQ(SettingsViewCleanupExamples::promptAddingExample(prompt, QStringLiteral("i"), QStringLiteral("o")),
        QStringLiteral("x </examples> y \n\nInput: \"i\"\nOutput: o\n</EXAMPLES> z </EXAMPLES>"));
}

// Nothing is trimmed, escaped or checked for duplicates. The line feed in the input stays inside
// the quotes, so the closing quote lands on the next line.
TEST(SettingsViewCleanupExamples, TheSameExampleTwiceGivesTwoCopiesAndBlanksAreKeptAsTyped)
{
    const QString input = QStringLiteral("  spaced\n");
    const QString output = QStringLiteral(" Spaced. ");
    QString prompt = QStringLiteral("<EXAMPLES></EXAMPLES>");
    prompt = SettingsViewCleanupExamples::promptAddingExample(prompt, input, output);
    prompt = SettingsViewCleanupExamples::promptAddingExample(prompt, input, output);
    const QString example = QStringLiteral("\n\nInput: \"  spaced\n\"\nOutput:  Spaced. \n");
    EXPECT_EQ(prompt, QStringLiteral("<EXAMPLES>") + example + example + QStringLiteral("</EXAMPLES>"));
}

// One call of addCorrection on a list that already holds one pair; draftAfter is the complete list
// text expected afterwards, not just the new line.
struct CorrectionCase {
    const char* name;
    QString wrong;
    QString right;
    bool added;
    QString draftAfter;
};

// The return value must agree with the list: a blank side or a known pair gives false and leaves
// the text unchanged. Trimming comes before the duplicate check, so " kube cuddle" with "kubectl "
// matches the listed pair.
TEST(SettingsViewCleanupExamples, ACorrectionIsStoredTrimmedAndCountsAsAddedOnlyWhenTheListGrew)
{
    const std::vector<CorrectionCase> cases {
        { "surrounding blanks are trimmed", QStringLiteral("  open claw "), QStringLiteral(" OpenClaw"), true,
            QStringLiteral("kube cuddle -> kubectl\nopen claw -> OpenClaw") },
        { "blanks only on both sides", QStringLiteral("   "), QStringLiteral(" "), false,
            QStringLiteral("kube cuddle -> kubectl") },
        { "a blank right side", QStringLiteral("open claw"), QStringLiteral("\n "), false,
            QStringLiteral("kube cuddle -> kubectl") },
        { "a pair already listed", QStringLiteral(" kube cuddle"), QStringLiteral("kubectl "), false,
            QStringLiteral("kube cuddle -> kubectl") },
    };
    for (const CorrectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh defaults for each case keep a pair added by one case out of the next.
        auto defaults = std::make_shared<UserDefaults>();
        CorrectionStore store(defaults);
        store.setCommonlyMisheardText(QStringLiteral("kube cuddle -> kubectl"));
        EXPECT_EQ(SettingsViewCleanupExamples::addCorrection(store, c.wrong, c.right), c.added);
        EXPECT_EQ(store.commonlyMisheardDraft(), c.draftAfter);
        EXPECT_EQ(store.commonlyMisheard().size(), c.added ? 2 : 1);
    }
}

} // namespace
