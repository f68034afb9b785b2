// The block grammar of answers: what each line becomes, paragraphs, fences and the order of the
// tests.
#include "MainWindow/QAMarkdownBlock.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using B = QAMarkdownBlock;

// A readable form of blocks for failure messages.
std::string describe(const QList<QAMarkdownBlock>& blocks)
{
    // A block holds one kind and as() gives null for the others, so the chain adds one entry per
    // block, such as "heading2(Two) ". An empty list gives an empty string.
    std::string out;
    for (const auto& block : blocks) {
        if (const auto* h = block.as<B::Heading>()) {
            out += "heading" + std::to_string(h->level) + "(" + h->text.toStdString() + ") ";
        } else if (const auto* b = block.as<B::Bullet>()) {
            out += "bullet(" + b->text.toStdString() + ") ";
        } else if (const auto* o = block.as<B::Ordered>()) {
            out += "ordered" + std::to_string(o->number) + "(" + o->text.toStdString() + ") ";
        } else if (const auto* q = block.as<B::Blockquote>()) {
            out += "quote(" + q->text.toStdString() + ") ";
        } else if (const auto* c = block.as<B::CodeBlock>()) {
            out += "code(" + c->text.toStdString() + ") ";
        } else if (const auto* p = block.as<B::Paragraph>()) {
            out += "paragraph(" + p->text.toStdString() + ") ";
        }
    }
    return out;
}

} // namespace

// Plain lines in a row are joined with a single space into one paragraph, which ends at a blank
// line or at a line of another kind. Quote lines are not joined: three of them give three blocks.
TEST(QAMarkdownBlock, EachLineBecomesItsBlock)
{
    struct Case {
        const char* text;
        QList<QAMarkdownBlock> expected;
    };
    // A marker needs the space after it, and the line is trimmed before the tests, so "# " shrinks
    // to "#" and stays a paragraph. Only one space is taken with the marker: "##   Title" has
    // three and keeps two. Numbers are parsed, so "007." gives 7, and one too large for the
    // integer type leaves the line a paragraph. The text of a block is not tested again, hence "-
    // 1. x" is a bullet holding "1. x".
    const Case cases[] = {
        { "", {} },
        { "\n  \n\t\n", {} },
        { "Intro\nsecond line\n\nNext", { B::paragraph("Intro second line"), B::paragraph("Next") } },
        { "  - item", { B::bullet("item") } },
        { "* star", { B::bullet("star") } },
        { "+ item", { B::paragraph("+ item") } },
        { "1) item", { B::paragraph("1) item") } },
        { "-item", { B::paragraph("-item") } },
        { "#Title", { B::paragraph("#Title") } },
        { "####### x", { B::paragraph("####### x") } },
        { "# ", { B::paragraph("#") } },
        { "# One\n## Two\n###### Six", { B::heading(1, "One"), B::heading(2, "Two"), B::heading(6, "Six") } },
        { "##   Title", { B::heading(2, "  Title") } },
        { "12. Twelfth", { B::ordered(12, "Twelfth") } },
        { "007. x", { B::ordered(7, "x") } },
        { "1.", { B::paragraph("1.") } },
        { "1.x", { B::paragraph("1.x") } },
        { "99999999999999999999. too big", { B::paragraph("99999999999999999999. too big") } },
        { "> a\n> b\n> c", { B::blockquote("a"), B::blockquote("b"), B::blockquote("c") } },
        { "- 1. x", { B::bullet("1. x") } },
        { "> - x", { B::blockquote("- x") } },
        { "text\n- item\nmore", { B::paragraph("text"), B::bullet("item"), B::paragraph("more") } },
        { "\u3000wide space\u00a0", { B::paragraph("wide space") } },
    };
    for (const Case& c : cases) {
        const auto blocks = QAMarkdownBlock::parse(QString::fromUtf8(c.text));
        EXPECT_EQ(blocks, c.expected) << "text: " << c.text << "\n got: " << describe(blocks);
    }
}

TEST(QAMarkdownBlock, FencesKeepTheirLinesAndDoNotNest)
{
    struct Case {
        const char* text;
        QList<QAMarkdownBlock> expected;
    };
    // The word after the opening fence is dropped. Any line that starts with a fence after its
    // indent closes the block, so "```inner" ends the code and "after" is a paragraph again. An
    // unclosed fence runs to the end of the text and keeps the final line break, and an empty
    // fence still gives a block.
    const Case cases[] = {
        { "```json\n  {\"a\": 1}\n\n# not a heading\n- not a bullet\n```",
            { B::codeBlock("  {\"a\": 1}\n\n# not a heading\n- not a bullet") } },
        { "```\n```", { B::codeBlock("") } },
        { "para\n```\ncode\n  ```inner\nafter", { B::paragraph("para"), B::codeBlock("code"), B::paragraph("after") } },
        { "Answer:\n```\nrest of it\n", { B::paragraph("Answer:"), B::codeBlock("rest of it\n") } },
        { "see 2024-05-14/standup.md\n```\n2024-05-14/standup.md\n```",
            { B::paragraph("see 2024-05-14/standup.md"), B::codeBlock("2024-05-14/standup.md") } },
    };
    for (const Case& c : cases) {
        const auto blocks = QAMarkdownBlock::parse(QString::fromUtf8(c.text));
        EXPECT_EQ(blocks, c.expected) << "text: " << c.text << "\n got: " << describe(blocks);
    }
}

TEST(QAMarkdownBlock, OnlyCodeHasNoInlineSpan)
{
    EXPECT_EQ(B::codeBlock("x").inlineText(), nullptr);
    // Guards the dereference on the next line, which a null pointer would crash.
    ASSERT_NE(B::ordered(3, "y").inlineText(), nullptr);
    // The pointer leads into a temporary block, which lives to the end of the comparison; it must
    // not be kept beyond that.
    EXPECT_EQ(*B::ordered(3, "y").inlineText(), QStringLiteral("y"));
}
