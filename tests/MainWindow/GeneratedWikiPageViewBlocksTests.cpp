// Editing one block of a generated page in place: the live write-back into the draft, commit and
// cancel, the "Saved" badge, and the helpers the block views are drawn with.
#include "GeneratedWikiPageViewStateTestSupport.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace pageviewtest;
using namespace std::chrono_literals;

namespace {

// Shared by the fixture page and the expected writes, so a write to another address fails the
// comparison.
const QString pageUrl = QStringLiteral("/archive/wikis/concepts/anvils.md");

// Only the body varies between tests; address, title and kind stay fixed.
GeneratedWikiPage pageWithBody(const QString& body)
{
    return fixturePage(pageUrl, QStringLiteral("Anvils"), QStringLiteral("concept"), body);
}

// Opens block `position` with its own text.
void open(StateRig& rig, int position)
{
    // Passing the block's raw text means that finishing without typing commits it unchanged. The
    // position must be a valid index into the current blocks.
    rig.state.startEditingBlock(position, rig.state.blocks().at(position).raw);
}

} // namespace

TEST(GeneratedWikiPageViewBlocks, CommittingUnchangedShowsTheBadgeAndSavesOnlyWhenJoiningChangesTheBody)
{
    struct Case {
        const char* body;
        int block;
        // Empty when the commit must not write. That holds for a body whose blocks are already one
        // empty line apart, since rejoining them gives the same text.
        std::optional<const char*> written;
    };
    const Case cases[] = {
        { "# Anvils\n\nHeavy.", 1, std::nullopt },
        { "# Anvils\nHeavy.", 1, "# Anvils\n\nHeavy." },
        { "- one\n- two", 0, "- one\n\n- two" },
    };
    for (const Case& c : cases) {
        // A new rig for each case, so writes and clock start from zero.
        StateRig rig(pageWithBody(QString::fromUtf8(c.body)));
        open(rig, c.block);
        rig.state.finishEditingBlock(c.block);
        std::vector<Write> expected;
        if (c.written) {
            // The last value is the clock time of the write. 0ms means the commit saved at once,
            // without waiting for the autosave delay.
            expected.push_back({ pageUrl, QString::fromUtf8(*c.written), 0ms });
        }
        EXPECT_EQ(rig.writes, expected) << c.body;
        EXPECT_EQ(rig.state.editingBlockIndex(), std::nullopt);
        EXPECT_EQ(rig.state.recentlySavedBlockIndex(), std::optional<int>(c.block)) << c.body;
        // The two steps pin the edge: the badge still shows at 1199 ms and is gone at 1200 ms.
        rig.clock.advance(1199ms);
        EXPECT_EQ(rig.state.recentlySavedBlockIndex(), std::optional<int>(c.block));
        rig.clock.advance(1ms);
        EXPECT_EQ(rig.state.recentlySavedBlockIndex(), std::nullopt) << "the badge goes after 1.2 s";
    }
}

TEST(GeneratedWikiPageViewBlocks, ABlockEmptiedAndCommittedGoesAndOnlyThatBlock)
{
    StateRig rig(pageWithBody(QStringLiteral("- alpha\n- beta\n- gamma")));
    open(rig, 1);
    // Blank text already takes the block out of the draft and schedules an autosave. The commit
    // then writes that draft at 0ms and has to drop the scheduled save.
    rig.state.setEditingBlockText(QStringLiteral(" \n"));
    rig.state.finishEditingBlock(1);
    EXPECT_EQ(rig.writes, (std::vector<Write> { { pageUrl, QStringLiteral("- alpha\n\n- gamma"), 0ms } }));
    EXPECT_FALSE(rig.state.hasPendingAutosave()) << "the commit replaced the pending autosave";
}

TEST(GeneratedWikiPageViewBlocks, ABlankLineTypedInsideABlockKeepsEachNeighbourOnce)
{
    StateRig rig(pageWithBody(QStringLiteral("First.\n\nMiddle.\n\n- last item")));
    open(rig, 1);
    // Shift+Return twice, then text, one keystroke at a time.
    for (const QString& typed : { QStringLiteral("Middle.\n"), QStringLiteral("Middle.\n\n"),
             QStringLiteral("Middle.\n\nN"), QStringLiteral("Middle.\n\nNew") }) {
        // From the third text on, the edited block counts as two in the draft. The write-back must
        // keep replacing the whole edited span; replacing only block 1 of a freshly split draft
        // would leave pieces of earlier keystrokes behind.
        rig.state.setEditingBlockText(typed);
        EXPECT_EQ(rig.state.draftBody().count(QStringLiteral("First.")), 1) << typed.toStdString();
        EXPECT_EQ(rig.state.draftBody().count(QStringLiteral("- last item")), 1) << typed.toStdString();
    }
    // The typed text now makes two blocks, numbered 1 and 2, so the list item that opened as block
    // 2 becomes 3.
    EXPECT_EQ(
        rig.state.blocksAfterEditedBlock(), (QList<EditableMarkdownBlock> { { 3, QStringLiteral("- last item") } }))
        << "the block after the edit is numbered as the committed body will number it";
    rig.state.finishEditingBlock(1);
    EXPECT_EQ(rig.writes,
        (std::vector<Write> { { pageUrl, QStringLiteral("First.\n\nMiddle.\n\nNew\n\n- last item"), 0ms } }));
    EXPECT_EQ(rig.state.blocks().size(), 4);
}

TEST(GeneratedWikiPageViewBlocks, EditsThatChangeTheBlockCountTouchOnlyTheEditedSpan)
{
    StateRig rig(pageWithBody(QStringLiteral("# Anvils\n\nIntro.\n\nOutro.")));
    open(rig, 1);
    rig.state.setEditingBlockText(QStringLiteral("# New heading\nIntro.\n- a list item"));
    // The typed text goes into the draft as it stands, with its single newlines, although it would
    // split into three blocks.
    EXPECT_EQ(rig.state.draftBody(), QStringLiteral("# Anvils\n\n# New heading\nIntro.\n- a list item\n\nOutro."));
    // Clearing the text removes the block from the draft but leaves the editor open, so the next
    // text lands in the same place between "# Anvils" and "Outro."
    rig.state.setEditingBlockText(QString());
    EXPECT_EQ(rig.state.draftBody(), QStringLiteral("# Anvils\n\nOutro."));
    rig.state.setEditingBlockText(QStringLiteral("Intro again."));
    rig.state.finishEditingBlock(1);
    EXPECT_EQ(rig.writes.back().body, QStringLiteral("# Anvils\n\nIntro again.\n\nOutro."));
}

TEST(GeneratedWikiPageViewBlocks, EscapeKeepsTheTypedTextForTheAutosaveAndShowsNoBadge)
{
    StateRig rig(pageWithBody(QStringLiteral("Heavy.")));
    open(rig, 0);
    rig.state.setEditingBlockText(QStringLiteral("Very heavy."));
    // Cancelling closes the editor without saving and without undoing: the draft keeps the typed
    // text and the autosave stays scheduled.
    rig.state.cancelEditingBlock();
    EXPECT_EQ(rig.state.editingBlockIndex(), std::nullopt);
    EXPECT_EQ(rig.state.recentlySavedBlockIndex(), std::nullopt);
    EXPECT_EQ(rig.state.draftBody(), QStringLiteral("Very heavy."));
    EXPECT_TRUE(rig.writes.empty());
    // The autosave is due 800 ms after the last change. The text was set at 0ms, so the write
    // carries 800ms.
    rig.clock.advance(800ms);
    EXPECT_EQ(rig.writes, (std::vector<Write> { { pageUrl, QStringLiteral("Very heavy."), 800ms } }));
}

TEST(GeneratedWikiPageViewBlocks, AFailedSaveOnCommitLeavesItsMessageAfterTheEditorClosed)
{
    StateRig rig(pageWithBody(QStringLiteral("Heavy.")));
    // While this is set, saving fails with this text, which the state puts at the end of its own
    // message.
    rig.failure = QStringLiteral("Permission denied.");
    open(rig, 0);
    rig.state.setEditingBlockText(QStringLiteral("Light."));
    rig.state.finishEditingBlock(0);
    EXPECT_EQ(rig.state.editingBlockIndex(), std::nullopt);
    EXPECT_EQ(rig.state.errorMessage(),
        std::optional<QString>(QStringLiteral("Could not save 2vo Vorez page: Permission denied.")));
    // A failed save must not move the last saved body, because the later retry depends on the
    // draft still differing from it.
    EXPECT_EQ(rig.state.lastSavedBody(), QStringLiteral("Heavy."));
    EXPECT_FALSE(rig.state.isAutosaving());

    rig.failure.reset();
    open(rig, 0);
    EXPECT_EQ(rig.state.errorMessage(), std::nullopt) << "opening a block clears the error";
    // Nothing was typed this time, yet the commit writes, since the draft "Light." differs from
    // the saved "Heavy." The failed attempt is not among the recorded writes, so exactly one is
    // expected.
    rig.state.finishEditingBlock(0);
    EXPECT_EQ(rig.writes, (std::vector<Write> { { pageUrl, QStringLiteral("Light."), 0ms } }))
        << "the next commit retries";
}

TEST(GeneratedWikiPageViewBlocks, ACommitForAnotherPositionWritesNothingButStillClosesAndShowsTheBadge)
{
    StateRig rig(pageWithBody(QStringLiteral("One.\n\nTwo.")));
    open(rig, 1);
    rig.state.setEditingBlockText(QStringLiteral("Two!"));
    // Block 1 is open, but the commit names block 0. The editor closes and the badge goes to the
    // position passed in, while "Two!" stays in the draft for the autosave to write.
    rig.state.finishEditingBlock(0);
    EXPECT_EQ(rig.state.editingBlockIndex(), std::nullopt);
    EXPECT_EQ(rig.state.recentlySavedBlockIndex(), std::optional<int>(0));
    EXPECT_TRUE(rig.writes.empty());
    EXPECT_TRUE(rig.state.hasPendingAutosave()) << "the live write-back's autosave still runs";
}

TEST(GeneratedWikiPageViewBlocks, OpeningABlockHidesTheBadgeAndANewerCommitMovesIt)
{
    StateRig rig(pageWithBody(QStringLiteral("One.\n\nTwo.\n\nThree.")));
    open(rig, 0);
    rig.state.finishEditingBlock(0);
    // The first badge would end at 1200 ms. The second commit comes at 1000 ms, so its badge has
    // to outlive that moment and last until 2200 ms.
    rig.clock.advance(1s);
    open(rig, 2);
    EXPECT_EQ(rig.state.recentlySavedBlockIndex(), std::nullopt);
    rig.state.finishEditingBlock(2);
    rig.clock.advance(1s);
    EXPECT_EQ(rig.state.recentlySavedBlockIndex(), std::optional<int>(2)) << "the first badge's task was replaced";
    rig.clock.advance(200ms);
    EXPECT_EQ(rig.state.recentlySavedBlockIndex(), std::nullopt);
}

TEST(GeneratedWikiPageViewBlocks, RevertKeepsAnOpenEditorWithItsText)
{
    StateRig rig(pageWithBody(QStringLiteral("One.\n\nTwo.")));
    open(rig, 1);
    rig.state.setEditingBlockText(QStringLiteral("Two, changed."));
    // Reverting resets the draft and drops the pending autosave but does not touch the editor, so
    // the two differ until the next keystroke. That keystroke writes the whole editor text into
    // the reverted body, at the same block.
    rig.state.revert();
    EXPECT_EQ(rig.state.draftBody(), QStringLiteral("One.\n\nTwo."));
    EXPECT_EQ(rig.state.editingBlockIndex(), std::optional<int>(1));
    EXPECT_EQ(rig.state.editingBlockText(), QStringLiteral("Two, changed."));
    EXPECT_FALSE(rig.state.hasPendingAutosave());
    rig.state.setEditingBlockText(QStringLiteral("Two, again."));
    EXPECT_EQ(rig.state.draftBody(), QStringLiteral("One.\n\nTwo, again."));
}

TEST(GeneratedWikiPageViewBlocks, TheEditorIsAtLeastSeventySixAndAtMostTwoHundredFortyHigh)
{
    // The heights fit 24 per line plus 28, held between 76 and 240. Three lines give 100; one line
    // would give 52 and is raised to 76; nine would give 244 and are cut to 240.
    const std::pair<int, int> cases[]
        = { { 1, 76 }, { 2, 76 }, { 3, 100 }, { 4, 124 }, { 7, 196 }, { 8, 220 }, { 9, 240 }, { 30, 240 } };
    for (const auto& [lines, height] : cases) {
        QStringList text;
        for (int i = 0; i < lines; ++i) {
            text << QStringLiteral("line");
        }
        // Joining puts newlines only between the lines, so the height must count one line more
        // than there are newlines.
        EXPECT_EQ(GeneratedWikiPageViewState::editHeight({ 0, text.join(u'\n') }), height) << lines << " lines";
    }
}

TEST(GeneratedWikiPageViewBlocks, AListItemThatIsOnlyAMarkdownPathIsASourceMeeting)
{
    // Outer whitespace and one pair of backticks around the whole item are removed, and the rest
    // must end in ".md" with something before it. Spaces inside are allowed, so "notes in x.md"
    // counts as a path. Text outside the backticks rules the item out, as in "see `x.md`".
    const std::pair<const char*, std::optional<const char*>> cases[] = {
        { "`2025-03-04/standup.md`", "2025-03-04/standup.md" },
        { "2025-03-04/standup.md", "2025-03-04/standup.md" },
        { "  2025-03-04/standup.md \n", "2025-03-04/standup.md" },
        { "notes in x.md", "notes in x.md" },
        { "x.md and more", std::nullopt },
        { "`x.md` and more", std::nullopt },
        { "see `x.md`", std::nullopt },
        { "x.markdown", std::nullopt },
        { ".md", std::nullopt },
    };
    for (const auto& [item, path] : cases) {
        const auto expected = path ? std::optional<QString>(QString::fromUtf8(*path)) : std::nullopt;
        EXPECT_EQ(GeneratedWikiPageViewState::sourceMeetingPath(QString::fromUtf8(item)), expected) << item;
    }
}
