/*
 * Checks how Markdown text is split into headings, paragraphs, bullet lists and code blocks. A
 * table pairs each text with the blocks it must give, built with the block type's own factory
 * functions. Each text is parsed twice: once compared as a readable description, so that a failure
 * shows what differs, and once with the blocks' equality operator. The helpers that classify a
 * single line and the equality operator itself have tests of their own, since the table relies on
 * both.
 */
#include "Indexing/MarkdownBlockParser.h"

#include <gtest/gtest.h>

namespace {

using B = MarkdownBlock;

// Renders blocks as one line for failure messages: a level 2 heading "Title ##" becomes "H2[Title
// ##] ". The form loses detail, as one item "a|b" and two items "a" and "b" look the same, so it
// can't replace the comparison of the blocks themselves.
std::string describe(const QList<MarkdownBlock>& blocks)
{
    QString out;
    for (const MarkdownBlock& block : blocks) {
        if (const auto* h = block.as<B::Heading>()) {
            // The text is put in last, so a "%1" or "%2" inside a heading is not taken for a
            // placeholder.
            out += QStringLiteral("H%1[%2] ").arg(h->level).arg(h->text);
        } else if (const auto* p = block.as<B::Paragraph>()) {
            out += QStringLiteral("P[%1] ").arg(p->text);
        } else if (const auto* l = block.as<B::BulletList>()) {
            out += QStringLiteral("L[%1] ").arg(l->items.join(u'|'));
        } else if (const auto* c = block.as<B::CodeBlock>()) {
            // An empty code block still prints "C[] ", which keeps it apart from a parse that
            // gives no block, printed as an empty string.
            out += QStringLiteral("C[%1] ").arg(c->text);
        }
    }
    return out.toStdString();
}

// One row of the table. An empty block list means that the text must give no blocks at all.
struct ParseCase {
    const char* name;
    QString text;
    QList<MarkdownBlock> blocks;
};

} // namespace

TEST(MarkdownBlockParser, ParsesEdgeCases)
{
    // Ordinary lines are trimmed and joined by one space until a blank line or another kind of
    // block ends the paragraph: "-text", "-", "-   " and "**bold** start" give "-text - - **bold**
    // start". For fences the number of lines inside counts: none gives no block, one empty line
    // gives a code block with empty text. A fence left open runs to the end of the text, but gives
    // nothing if no line follows it.
    const ParseCase cases[] = {
        { "empty text", QString(), {} },
        { "only blank lines", QStringLiteral("\n  \n\t\n"), {} },
        { "lines join trimmed into one paragraph", QStringLiteral("first line\n   second line  "),
            { B::paragraph(QStringLiteral("first line second line")) } },
        { "blank line separates paragraphs", QStringLiteral("one\n\ntwo"),
            { B::paragraph(QStringLiteral("one")), B::paragraph(QStringLiteral("two")) } },
        { "three markers make one list", QStringLiteral("- a\n* b\n\u2022 c"),
            { B::bulletList({ QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }) } },
        { "blank line separates lists", QStringLiteral("- a\n\n- b"),
            { B::bulletList({ QStringLiteral("a") }), B::bulletList({ QStringLiteral("b") }) } },
        { "bullet then ordinary line", QStringLiteral("- a\ntext"),
            { B::bulletList({ QStringLiteral("a") }), B::paragraph(QStringLiteral("text")) } },
        { "ordinary line then bullet", QStringLiteral("text\n- a"),
            { B::paragraph(QStringLiteral("text")), B::bulletList({ QStringLiteral("a") }) } },
        { "indented bullet flattens", QStringLiteral("- a\n    - nested"),
            { B::bulletList({ QStringLiteral("a"), QStringLiteral("nested") }) } },
        { "spaces after marker stay", QStringLiteral("-   word"), { B::bulletList({ QStringLiteral("  word") }) } },
        { "hyphen lines that are not bullets", QStringLiteral("-text\n-\n-   \n**bold** start"),
            { B::paragraph(QStringLiteral("-text - - **bold** start")) } },
        { "three spaced asterisks are a bullet", QStringLiteral("* * *"),
            { B::bulletList({ QStringLiteral("* *") }) } },
        { "closing hashes stay in heading text", QStringLiteral("## Title ##"),
            { B::heading(2, QStringLiteral("Title ##")) } },
        { "hash lines that are not headings", QStringLiteral("#tag\n#\n#   \n#\tx\n####### seven"),
            { B::paragraph(QStringLiteral("#tag # # #\tx ####### seven")) } },
        { "six hashes are a level six heading", QStringLiteral("###### Deep"),
            { B::heading(6, QStringLiteral("Deep")) } },
        { "numbered lines, quotes and rules are text", QStringLiteral("1. one\n2. two\n> quote\n---"),
            { B::paragraph(QStringLiteral("1. one 2. two > quote ---")) } },
        { "code keeps empty and indented lines", QStringLiteral("```swift\nlet x = 1\n\n  indented\n```"),
            { B::codeBlock(QStringLiteral("let x = 1\n\n  indented")) } },
        { "empty fence pair gives nothing", QStringLiteral("```\n```"), {} },
        { "fence pair around one empty line", QStringLiteral("```\n\n```"), { B::codeBlock(QString()) } },
        { "fence as last line gives nothing", QStringLiteral("text\n```"), { B::paragraph(QStringLiteral("text")) } },
        { "unclosed fence becomes code at the end", QStringLiteral("```\na\nb"),
            { B::codeBlock(QStringLiteral("a\nb")) } },
        { "paragraph before fence is emitted first", QStringLiteral("para\n```\ncode\n```"),
            { B::paragraph(QStringLiteral("para")), B::codeBlock(QStringLiteral("code")) } },
        { "code on a fence line is lost", QStringLiteral("```code```\ninside"),
            { B::codeBlock(QStringLiteral("inside")) } },
        { "markup inside code is taken as written", QStringLiteral("```\n# H\n- b\n\n```"),
            { B::codeBlock(QStringLiteral("# H\n- b\n")) } },
        { "indented fence with trailing spaces closes", QStringLiteral("```\nx\n   ```   \nafter"),
            { B::codeBlock(QStringLiteral("x")), B::paragraph(QStringLiteral("after")) } },
        { "heading over a bullet line", QStringLiteral("# - item"), { B::heading(1, QStringLiteral("- item")) } },
        { "bullet whose item starts with a hash", QStringLiteral("- # item"),
            { B::bulletList({ QStringLiteral("# item") }) } },
        { "CR stays in the line", QStringLiteral("line one\r\nline two\r\n"),
            { B::paragraph(QStringLiteral("line one\r line two\r")) } },
        { "round bullet drops two characters", QStringLiteral("\u2022 \u00c9lodie"),
            { B::bulletList({ QStringLiteral("\u00c9lodie") }) } },
        { "no-break space trims like a space", QStringLiteral("\u00a0text\u3000"),
            { B::paragraph(QStringLiteral("text")) } },
    };
    for (const ParseCase& c : cases) {
        // Compared first as text, because the message then shows both block lists in readable
        // form.
        EXPECT_EQ(describe(MarkdownBlockParser::parse(c.text)), describe(c.blocks)) << c.name;
        // Catches what the description hides, such as where one list item ends and the next
        // begins.
        EXPECT_TRUE(MarkdownBlockParser::parse(c.text) == c.blocks) << c.name;
    }
}

// These functions get a line that is already trimmed, so a line of hashes followed by spaces
// reaches them as bare hashes.
TEST(MarkdownBlockParser, HeadingLevelAndBulletItemOfTrimmedLines)
{
    EXPECT_EQ(MarkdownBlockParser::headingLevel(u"### x"), 3);
    EXPECT_EQ(MarkdownBlockParser::headingLevel(u"###"), std::nullopt);
    // The hashes must be followed by a space; a tab does not count.
    EXPECT_EQ(MarkdownBlockParser::headingLevel(u"###\tx"), std::nullopt);
    EXPECT_EQ(MarkdownBlockParser::headingLevel(u"x # y"), std::nullopt);
    // Exactly the marker and one space are dropped. Trailing spaces stay here, since trimming the
    // line is the caller's work.
    EXPECT_EQ(MarkdownBlockParser::bulletItem(u"* a  "), QStringLiteral("a  "));
    EXPECT_EQ(MarkdownBlockParser::bulletItem(u"\u2022x"), std::nullopt);
    EXPECT_EQ(MarkdownBlockParser::bulletItem(u"+ a"), std::nullopt);
}

TEST(MarkdownBlock, EqualityComparesCaseAndPayload)
{
    EXPECT_EQ(B::heading(1, QStringLiteral("a")), B::heading(1, QStringLiteral("a")));
    EXPECT_NE(B::heading(1, QStringLiteral("a")), B::heading(2, QStringLiteral("a")));
    // The text is the same, so the kind of block alone must make the two unequal.
    EXPECT_NE(B::paragraph(QStringLiteral("a")), B::codeBlock(QStringLiteral("a")));
    EXPECT_NE(B::bulletList({ QStringLiteral("a") }), B::bulletList({ QStringLiteral("a"), QStringLiteral("b") }));
    // Items are compared in order, so the same items swapped make a different list.
    EXPECT_NE(B::bulletList({ QStringLiteral("a"), QStringLiteral("b") }),
        B::bulletList({ QStringLiteral("b"), QStringLiteral("a") }));
}
