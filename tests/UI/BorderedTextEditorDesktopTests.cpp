// The bordered editor's height rule and the editor following its text as it is typed.
#include "UI/Components/BorderedTextEditor.h"

#include "App/TextPaneHeight.h"

#include <QPlainTextEdit>

#include <gtest/gtest.h>

// The height is 20 x lines + 28, raised to the minimum and then cut to the maximum. Empty text
// counts as one line, 48, and "one\ntwo\n" as three, 88. Seven lines give 168, cut to 160. With
// limits 200 and 100, the result is 100 because the maximum is applied last.
TEST(BorderedTextEditor, PaneHeightIsTwentyPerLinePlus28WithinTheLimits)
{
    const struct {
        const char* name;
        QString text;
        double minimum, maximum, expected;
    } rows[] = {
        { "empty, no limits", QString(), 0, 1000, 48 },
        { "empty, corrections limits", QString(), 96, 160, 96 },
        { "four lines", QStringLiteral("a\nb\nc\nd"), 96, 160, 108 },
        { "seven lines", QStringLiteral("1\n2\n3\n4\n5\n6\n7"), 96, 160, 160 },
        { "a trailing line feed counts", QStringLiteral("one\ntwo\n"), 0, 1000, 88 },
        { "line feeds only", QStringLiteral("\n\n"), 0, 1000, 88 },
        { "minimum above maximum", QStringLiteral("text"), 200, 100, 100 },
        { "minimum above maximum, long", QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9"), 200, 100, 100 },
    };
    for (const auto& row : rows) {
        EXPECT_EQ(textPaneHeight(row.text, row.minimum, row.maximum), row.expected) << row.name;
    }
}

TEST(BorderedTextEditor, TheEditorGrowsWithItsTextUpToTheMaximum)
{
    ::BorderedTextEditor box(96, 160, false);
    // One empty line would give 48, so the minimum of 96 decides.
    EXPECT_EQ(box.editor()->height(), 96);
    EXPECT_EQ(box.height(), 116) << "10 of padding around the editor";
    box.setText(QStringLiteral("a\nb\nc\nd"));
    EXPECT_EQ(box.editor()->height(), 108);
    box.setText(QStringLiteral("a\nb\nc\nd\ne"));
    // Five lines give 5 x 20 + 28 = 128, between the limits. The ten lines below would give 228
    // and stop at 160.
    EXPECT_EQ(box.editor()->height(), 128);
    box.setText(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9\n10"));
    EXPECT_EQ(box.editor()->height(), 160);
    EXPECT_EQ(box.height(), 180);
    // Clearing the text must shrink the editor again, so the height follows the current text and
    // not the tallest so far.
    box.setText(QString());
    EXPECT_EQ(box.editor()->height(), 96);
}
