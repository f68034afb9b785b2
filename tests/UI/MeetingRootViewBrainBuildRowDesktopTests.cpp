// The home tab's 2vo Vorez build row as the root view makes it: what it shows for an archive, and
// its button with the real pointer.
#include "GenerationDesktopRig.h"

#include "App/MainWindow/NavTabContent.h"
#include "Screenshots.h"
#include "UI/MainWindow/BrainBuildRow.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace generationdesktop;

namespace {

// Adds a small host window to the generation rig, so that the row can be seen, clicked and
// pictured apart from the rest of the root view. Tests write their notes and pages first and call
// showRow() afterwards, because the row's status comes from a count of the archive.
class MeetingRootViewBrainBuildRowDesktop : public GenerationDesktopRig {
protected:
    MeetingRootViewBrainBuildRowDesktop()
    {
        host.setWindowTitle(QStringLiteral("Build row"));
        host.resize(420, 60);
        // Giving the layout its widget installs it there and hands over ownership, so nothing has
        // to keep the pointer.
        new QVBoxLayout(&host);
    }
    // The row in a window of its own, once the root view's recount has finished.
    BrainBuildRow* showRow() { return showBuildRowIn(host); }
    // Takes a path below the archive's wikis folder, such as "people/ada.md". The root view is not
    // told about the file; once the row is shown, a test must ask for a recount itself.
    void page(const QString& relative) const
    {
        flowtest::ScriptedGeneration::writeFile(
            archive() + QStringLiteral("/wikis/") + relative, QStringLiteral("# Page\n"));
    }

    // A member of the derived class, so it is destroyed before the base rig that supplies root()
    // and state().
    QWidget host;
};

// An empty archive says what to do first beside the symbol, rather than showing it alone.
TEST_F(MeetingRootViewBrainBuildRowDesktop, AnEmptyArchiveSaysWhatToDoFirst)
{
    BrainBuildRow* row = showRow();
    EXPECT_EQ(root().brainBuildStatus(), BrainBuildStatus::notBuilt(0));
    EXPECT_TRUE(row->findChild<QLabel*>(QStringLiteral("brainBuildSymbol"))->isVisible());
    EXPECT_FALSE(row->button()->isVisible());
    ASSERT_TRUE(row->countLabel()->isVisible());
    EXPECT_EQ(row->countLabel()->text(), BrainBuildRow::emptyArchiveText());
    EXPECT_TRUE(row->countLabel()->text().contains(QStringLiteral("personal note")));
    saveScreenshot(host.grab(), QStringLiteral("BrainBuildRow-empty"));
}

TEST_F(MeetingRootViewBrainBuildRowDesktop, NotesWithoutPagesOfferToBuildAndAPageOffersToUpdate)
{
    writeNote(QStringLiteral("a.md"));
    writeNote(QStringLiteral("b.md"));
    writeNote(QStringLiteral("c.md"));
    // A page whose name starts with an underscore does not count as built: the row still offers
    // Build and counts the three notes.
    page(QStringLiteral("people/_draft.md"));
    BrainBuildRow* row = showRow();
    EXPECT_TRUE(row->button()->isVisible());
    EXPECT_EQ(row->button()->text(), QStringLiteral("Build 2vo Vorez"));
    EXPECT_EQ(row->button()->toolTip(),
        QStringLiteral("Build generated 2vo Vorez pages for the next 50 unprocessed meetings or notes."));
    EXPECT_EQ(row->countLabel()->text(), QStringLiteral("3 meetings available"));
    saveScreenshot(host.grab(), QStringLiteral("BrainBuildRow-build"));

    page(QStringLiteral("people/ada.md"));
    // The recount finishes later, hence the wait. It must arrive at built(1), not 2, as the draft
    // stays uncounted beside the new page.
    root().refreshBrainBuildStatus();
    ASSERT_TRUE(spinUntil([this] { return root().brainBuildStatus() == BrainBuildStatus::built(1); }));
    EXPECT_EQ(row->button()->text(), QStringLiteral("Update 2vo Vorez"));
    EXPECT_EQ(row->button()->toolTip(),
        QStringLiteral("Update the 2vo Vorez by adding the next 50 unprocessed meetings or notes."));
    EXPECT_EQ(row->countLabel()->text(), QStringLiteral("1 pages"));

    // disabled while any generation runs, whichever form it shows
    state().setIsGeneratingMeetingWiki(true);
    // Read with no event processing in between, so the button has to follow the state's flag
    // directly.
    EXPECT_FALSE(row->button()->isEnabled());
    state().setIsGeneratingMeetingWiki(false);
    EXPECT_TRUE(row->button()->isEnabled());
}

TEST_F(MeetingRootViewBrainBuildRowDesktop, AClickOnBuildOpensTheSecondBrainTabAndTheBatchConsole)
{
    writeNote(QStringLiteral("a.md"));
    writeNote(QStringLiteral("b.md"));
    BrainBuildRow* row = showRow();
    ASSERT_TRUE(row->button()->isVisible());
    clickOn(row->button());
    // The console and the overlay are both awaited, since the lines below use the run and the
    // console without checking the console again.
    ASSERT_TRUE(spinUntil([this] { return console() != nullptr && root().overlay()->isVisible(); }));
    const auto run = root().wikiGenerationRun();
    ASSERT_NE(run, nullptr);
    EXPECT_TRUE(run->isBatch());
    // The batch is titled by what it will really take: two notes are waiting, fewer than the 50
    // named in the button's tooltip.
    EXPECT_EQ(run->meetingTitle(), QStringLiteral("Next 2 sources"));
    EXPECT_EQ(console()->run(), run);
    // The request must be used up once the run exists, or it would still be pending for another
    // start.
    EXPECT_FALSE(state().pendingGenerateWikiBatch());
    const MeetingSurface& surface = state().selectedSurface();
    // The kind is asserted first because the id is looked up among the index tabs next.
    ASSERT_EQ(surface.kind, MeetingSurface::Case::indexTab);
    const auto tab = root().indexTab(surface.id);
    ASSERT_NE(tab, nullptr);
    EXPECT_NE(tab->content().as<NavTabContent::SecondBrainContent>(), nullptr);
    EXPECT_TRUE(spinUntil([row] { return !row->button()->isEnabled(); })) << "disabled while the batch runs";
    // Ends the batch that the click started, so it is not left running while the fixture is taken
    // down.
    root().cancelWikiGeneration(run);
}

} // namespace
