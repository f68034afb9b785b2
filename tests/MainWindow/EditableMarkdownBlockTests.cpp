// A generated page's body as editable blocks, and one block's edit written back.
#include "MainWindow/EditableMarkdownBlock.h"

#include <QStringList>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAre;

// Drops the ids, so a comparison looks at the texts and their order alone; the split test checks
// the ids separately.
QStringList raws(const QList<EditableMarkdownBlock>& blocks)
{
    QStringList texts;
    for (const auto& block : blocks) {
        texts.append(block.raw);
    }
    return texts;
}

// One body with the raw texts it must be cut into, in page order. The name becomes part of the
// gtest test name, so it has to be unique and made of letters, digits or underscores only.
struct SplitCase {
    const char* name;
    QString body;
    QStringList blocks;
};

// gtest names the case by its name
void PrintTo(const SplitCase& value, std::ostream* out)
{
    *out << value.name;
}

std::vector<SplitCase> splitCases()
{
    // Headings and list items are one line each, so "- dash\ncontinued" gives two blocks, while a
    // paragraph runs on until a blank line, a heading or a list item. A fence does not end the
    // paragraph above it, and blank lines, hashes and dashes inside it cut nothing. The indented
    // fence loses the blanks before its first line but keeps those of its inner lines. Seven
    // hashes are plain text, so that line takes "after" with it.
    return {
        { "HeadingParagraphAndListItemsAreFourBlocks", "# Title\nFirst line\nsecond line\n- one\n- two",
            { "# Title", "First line\nsecond line", "- one", "- two" } },
        { "BlankLinesEndAParagraph", "one\n\n  \ntwo\n\t\nthree", { "one", "two", "three" } },
        { "ParagraphLineBeforeAFenceJoinsIt", "Intro line\n```\ncode\n\nmore\n```\nAfter",
            { "Intro line\n```\ncode\n\nmore\n```", "After" } },
        { "UnclosedFenceSwallowsTheRest", "Before\n\n```swift\nlet a = 1\n\n# not a heading\n- nor an item",
            { "Before", "```swift\nlet a = 1\n\n# not a heading\n- nor an item" } },
        { "IndentedFenceOpensAndCloses", "  ```\n  x\n  ```\ntext", { "```\n  x\n  ```", "text" } },
        { "ListItemsOfEveryMarkerStandAlone", "* star\n• bullet\n- dash\ncontinued",
            { "* star", "• bullet", "- dash", "continued" } },
        { "FiveHashesAreAHeadingSevenAParagraph", "intro\n##### Five\n####### Seven\nafter",
            { "intro", "##### Five", "####### Seven\nafter" } },
        { "DashWithoutBlankIsParagraphText", "-not an item\nstill text", { "-not an item\nstill text" } },
        { "EmptyAndBlankBodiesHaveNoBlocks", "\n  \n\t", {} },
    };
}

class EditableMarkdownBlockSplit : public ::testing::TestWithParam<SplitCase> { };

TEST_P(EditableMarkdownBlockSplit, CutsTheBodyIntoTheCasesBlocks)
{
    const auto blocks = EditableMarkdownBlock::split(GetParam().body);
    EXPECT_EQ(raws(blocks), GetParam().blocks);
    // Ids count up from 0 in page order, so an id equals the block's index in the list that split
    // returned.
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i].id, i);
    }
}

// The lambda replaces gtest's numeric suffix with the case name, so a failing run names the rule
// that broke.
INSTANTIATE_TEST_SUITE_P(EditableMarkdownBlock, EditableMarkdownBlockSplit, ::testing::ValuesIn(splitCases()),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EditableMarkdownBlock, HeadingLevelNeedsOneToSixHashesAndABlank)
{
    // The blank after the hashes must be a space, as a tab gives no level. It is required even
    // without a title: "## " is level 2, while a lone "#" is no heading. A leading space also
    // rules a heading out.
    const std::vector<std::pair<QString, std::optional<int>>> table {
        { "# One", 1 },
        { "##### Five", 5 },
        { "###### Six", 6 },
        { "####### Seven", std::nullopt },
        { "#", std::nullopt },
        { "#Letter", std::nullopt },
        { "## ", 2 },
        { " # Indented", std::nullopt },
        { "#\tTab", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& [line, level] : table) {
        EXPECT_EQ(EditableMarkdownBlock::headingLevel(line), level) << line.toStdString();
    }
}

TEST(EditableMarkdownBlock, ReplacingABlockRejoinsWithOneEmptyLine)
{
    const auto blocks = EditableMarkdownBlock::split(QStringLiteral("# Title\nText\n- one\n- two"));
    // The source body has no empty lines at all, yet each pair of blocks comes back separated by
    // one. The replacement is trimmed first, otherwise its own trailing newlines would widen the
    // gap before "- one".
    EXPECT_EQ(EditableMarkdownBlock::replacingBlock(1, blocks, QStringLiteral("  New text\n\n")),
        QStringLiteral("# Title\n\nNew text\n\n- one\n\n- two"));
}

TEST(EditableMarkdownBlock, ClearedBlockIsRemoved)
{
    const auto blocks = EditableMarkdownBlock::split(QStringLiteral("a\n\nb\n\nc"));
    // Text that is blank after trimming takes its block out together with the separator, so "a"
    // and "c" end up one empty line apart instead of two.
    EXPECT_EQ(EditableMarkdownBlock::replacingBlock(1, blocks, QStringLiteral(" \n\t ")), QStringLiteral("a\n\nc"));
    EXPECT_EQ(EditableMarkdownBlock::replacingBlock(0, blocks, QString()), QStringLiteral("b\n\nc"));
}

TEST(EditableMarkdownBlock, IndexOutOfRangeRejoinsTheBlocksUnchanged)
{
    const auto blocks = EditableMarkdownBlock::split(QStringLiteral("a\n- b\n- c"));
    // One below the range, one past the last of the three blocks, and far beyond it. The new text
    // is dropped in each case, but the body is still rejoined, so its single newlines become empty
    // lines.
    for (const qsizetype index : { qsizetype(-1), qsizetype(3), qsizetype(100) }) {
        EXPECT_EQ(EditableMarkdownBlock::replacingBlock(index, blocks, QStringLiteral("x")),
            QStringLiteral("a\n\n- b\n\n- c"))
            << index;
    }
    EXPECT_EQ(EditableMarkdownBlock::replacingBlock(0, {}, QStringLiteral("x")), QString());
}

TEST(EditableMarkdownBlock, ReplacementMaySplitIntoMoreBlocks)
{
    const auto blocks = EditableMarkdownBlock::split(QStringLiteral("a\n\nb"));
    const QString body = EditableMarkdownBlock::replacingBlock(0, blocks, QStringLiteral("## New\n- item"));
    // The replacement goes in as one piece, so the single newline inside it stays. Only the next
    // split cuts it in two, which moves "b" from index 1 to index 2; indexes taken before the edit
    // no longer fit the new body.
    EXPECT_EQ(body, QStringLiteral("## New\n- item\n\nb"));
    EXPECT_THAT(raws(EditableMarkdownBlock::split(body)), ElementsAre("## New", "- item", "b"));
}

} // namespace
