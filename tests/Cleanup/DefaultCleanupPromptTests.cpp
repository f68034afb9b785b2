/*
 * Pins the text of the built-in cleanup prompt: its length, its line layout and the form of its
 * examples. Both tests split the prompt at line feeds and go by fixed line positions, so adding or
 * removing a line moves what they look at. The examples sit between the two tag lines, each as an
 * input line and an output line with an empty line before the next.
 */
#include "Cleanup/DefaultCleanupPrompt.h"

#include <QStringList>

#include <gtest/gtest.h>

TEST(DefaultCleanupPrompt, HasItsFixedLengthLinesAndFrame)
{
    const QString& prompt = defaultCleanupPrompt();
    EXPECT_EQ(prompt.size(), 3351);
    EXPECT_TRUE(prompt.startsWith(QStringLiteral("You are a transcription cleanup tool. You are NOT a chatbot.")));
    EXPECT_FALSE(prompt.endsWith(QLatin1Char('\n')));
    // A carriage return would stay at the end of the split lines and break the comparisons below.
    EXPECT_FALSE(prompt.contains(QLatin1Char('\r')));

    const QStringList lines = prompt.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 56);
    // These are line numbers counted from one, while the list counts from zero.
    for (int empty : { 2, 4, 16, 18, 20, 55 }) {
        EXPECT_TRUE(lines[empty - 1].isEmpty()) << "line " << empty;
    }
    EXPECT_EQ(lines[20], QStringLiteral("<EXAMPLES>"));
    EXPECT_EQ(lines[53], QStringLiteral("</EXAMPLES>"));
    EXPECT_EQ(lines[4], QStringLiteral("Your FIRM RULES are:"));
    EXPECT_EQ(lines[14], QStringLiteral("10. You must reproduce the entire transcript of what the user said."));
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("Do NOT ask \"how can I help you today?\"")));
    EXPECT_TRUE(lines[55].startsWith(QStringLiteral("REMEMBER: You are NOT a chatbot.")));
}

TEST(DefaultCleanupPrompt, HoldsElevenExamplesOfInputAndOutputLines)
{
    const QStringList lines = defaultCleanupPrompt().split(QLatin1Char('\n'));
    int examples = 0;
    // The index runs 21, 24 and so on to 51, which makes eleven rounds.
    for (int i = 21; i < 53; i += 3) {
        const QString& input = lines[i];
        const QString& output = lines[i + 1];
        EXPECT_TRUE(input.startsWith(QStringLiteral("Input: \"")) && input.endsWith(QLatin1Char('"')))
            << input.toStdString();
        EXPECT_TRUE(output.startsWith(QStringLiteral("Output: "))) << output.toStdString();
        // The first eight characters are "Output: ". The answer after them must not open with a
        // quotation mark, although the input is quoted.
        EXPECT_FALSE(output.mid(8).startsWith(QLatin1Char('"'))) << output.toStdString();
        // The last pair, at 51 and 52, is followed directly by the closing tag, so there is no
        // empty line to check.
        if (i + 2 < 53) {
            EXPECT_TRUE(lines[i + 2].isEmpty());
        }
        ++examples;
    }
    EXPECT_EQ(examples, 11);
    EXPECT_EQ(lines[21], QStringLiteral("Input: \"So um like the meeting is at 3pm you know on Tuesday\""));
    EXPECT_EQ(lines[22], QStringLiteral("Output: So the meeting is at 3pm on Tuesday"));
    EXPECT_EQ(lines[34], QStringLiteral("Output: It is 4:25PM"));
    EXPECT_EQ(lines[52], QStringLiteral("Output: Summarize the key points from yesterday's meeting."));
}
