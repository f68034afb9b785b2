// The strip that stands for a minimised single-meeting run at the bottom of the main window:
// what it shows, and Restore, Stop and Close with the real pointer.
#include "GenerationDesktopRig.h"

#include "ArtworkProbe.h"
#include "Screenshots.h"
#include "UI/Components/AppArtwork.h"
#include "UI/Components/ElidedLabel.h"
#include "UI/MainWindow/WikiGenerationConsoleParts.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace generationdesktop;

namespace {

// Each test starts a run, minimises it and then works on the strip with real clicks. The helpers
// look the strip up by object name on each call, because it goes away on Restore, Stop and Close
// and a kept pointer would not follow that.
class MinimizedGenerationStripDesktop : public GenerationDesktopRig {
protected:
    // A run started as "Add to Brain" starts it, minimised through the console's own button.
    std::shared_ptr<WikiGenerationRun> startMinimisedRun(const QString& noteName)
    {
        // Setting the URL is all it takes to start a run. The run is read on the next line without
        // waiting, so it has to exist by the time the setter returns.
        state().setPendingGenerateWikiURL(writeNote(noteName));
        const auto run = root().wikiGenerationRun();
        EXPECT_NE(run, nullptr);
        // These checks are EXPECT because a gtest ASSERT cannot stand in a function that returns a
        // value. After a failure the steps go on, and the caller may get a null run.
        EXPECT_TRUE(spinUntil([this] { return console() != nullptr && root().overlay()->isVisible(); }));
        settle();
        clickConsoleButton(QStringLiteral("minimizeButton"));
        EXPECT_TRUE(spinUntil([this] { return shown(QStringLiteral("minimizedWikiGenerationStrip")) != nullptr; }));
        return run;
    }
    QWidget* strip() { return shown(QStringLiteral("minimizedWikiGenerationStrip")); }
    // Null means either that no strip is shown or that it has no such child. A test that expects a
    // missing button must therefore know first that the strip is there.
    template <class T> T* inStrip(const QString& name)
    {
        return strip() != nullptr ? strip()->findChild<T*>(name) : nullptr;
    }
};

TEST_F(MinimizedGenerationStripDesktop, AMinimisedRunShowsItsTitleItsStatusCutInTheMiddleAndItsProgress)
{
    ASSERT_TRUE(showWindow());
    const QString name
        = QStringLiteral("weekly-planning-with-the-whole-product-design-and-research-group-about-the-roadmap.md");
    // The held review keeps the run from reaching its draft until releaseReview is called with the
    // same name, so the strip can be measured while the run is still going.
    generation.heldReviews = { name };
    const auto run = startMinimisedRun(name);
    ASSERT_TRUE(spinUntil([&] { return run->status().endsWith(QStringLiteral(" complete")); }));
    settle();
    EXPECT_FALSE(root().overlay()->isVisible());
    ASSERT_NE(strip(), nullptr);
    auto* title = inStrip<QLabel>(QStringLiteral("minimizedWikiGenerationTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Adding to 2vo Vorez"));
    auto* status = inStrip<ElidedLabel>(QStringLiteral("minimizedWikiGenerationStatus"));
    ASSERT_NE(status, nullptr);
    // The label's text stays the full status although less of it is drawn; that is why the next
    // check can compare the text's full width with the label's.
    EXPECT_EQ(status->text(), run->status());
    EXPECT_LT(status->width(), status->fontMetrics().horizontalAdvance(status->text()))
        << "the status is shortened, not wrapped";
    // Less than two lines high, so a wrapped status would fail here.
    EXPECT_LT(status->height(), 2 * status->fontMetrics().height());
    auto* progress = inStrip<QProgressBar>(QStringLiteral("minimizedWikiGenerationProgress"));
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(progress->width(), 120);
    EXPECT_NE(inStrip<QPushButton>(QStringLiteral("stopWikiGeneration")), nullptr);
    EXPECT_EQ(inStrip<QPushButton>(QStringLiteral("closeWikiGeneration")), nullptr);
    // QRect::bottom() is the last row inside the rectangle, hence the extra 1. With a root 700
    // high the strip ends at row 681, leaving rows 682 to 699, the margin of 18.
    EXPECT_EQ(strip()->geometry().bottom(), root().height() - 18 - 1);
    // The strip is the root's width less 18 on each side, up to 720. A root 700 wide gives 664;
    // from 756 on it stays at 720.
    EXPECT_EQ(strip()->width(), std::min(720, root().width() - 36)) << "its spacer takes the room left";
    saveScreenshot(window().grab(), QStringLiteral("MinimizedGenerationStrip-running"));

    // the title follows the run: its review is pending
    generation.releaseReview(name);
    ASSERT_TRUE(spinUntil([&] { return run->reviewDraft().has_value(); }));
    // This reads the label found before the review was released, so the running strip has to
    // change its title in place and not build a new label.
    EXPECT_EQ(title->text(), QStringLiteral("2vo Vorez import ready for review"));
}

TEST_F(MinimizedGenerationStripDesktop, RestoreAndStopBringTheConsoleBack)
{
    ASSERT_TRUE(showWindow());
    const auto run = startMinimisedRun(QStringLiteral("retro.md"));
    auto* restore = inStrip<QPushButton>(QStringLiteral("restoreWikiGeneration"));
    ASSERT_NE(restore, nullptr);
    clickOn(restore);
    // Both halves matter: the overlay must be back and the strip gone, as the two stand for the
    // same run.
    EXPECT_TRUE(spinUntil([this] { return root().overlay()->isVisible() && strip() == nullptr; }));
    ASSERT_NE(console(), nullptr);
    EXPECT_EQ(console()->run(), run) << "the same run comes back";
    EXPECT_FALSE(root().isWikiGenerationMinimized());

    clickConsoleButton(QStringLiteral("minimizeButton"));
    ASSERT_TRUE(spinUntil([this] { return strip() != nullptr; }));
    // Searched for only now, since the strip of the first minimising went away with Restore.
    auto* stop = inStrip<QPushButton>(QStringLiteral("stopWikiGeneration"));
    ASSERT_NE(stop, nullptr);
    clickOn(stop);
    EXPECT_TRUE(spinUntil([this] { return root().overlay()->isVisible() && strip() == nullptr; }));
    // A stop is recorded as an error message on the run, and the console shows its error panel for
    // it.
    EXPECT_EQ(run->errorMessage(), QStringLiteral("Cancelled"));
    EXPECT_FALSE(run->isRunning());
    EXPECT_FALSE(state().isGeneratingMeetingWiki());
    ASSERT_NE(console(), nullptr);
    EXPECT_EQ(console()->run(), run);
    ASSERT_NE(console()->windows95ErrorPanel(), nullptr);
    EXPECT_TRUE(spinUntil([this] { return console()->windows95ErrorPanel()->isVisibleTo(console()); }))
        << "the console shows the stop";
    // Waits out the overlay's fade with 100 ms to spare, so the screenshot does not catch it half
    // transparent.
    xtestpointer::pumpEvents(WikiGenerationOverlay::fadeMs + 100);
    saveScreenshot(window().grab(), QStringLiteral("MinimizedGenerationStrip-stopped"));
}

TEST_F(MinimizedGenerationStripDesktop, ARunEndingWhileMinimisedOffersCloseWhichDropsIt)
{
    ASSERT_TRUE(showWindow());
    generation.heldReviews = { QStringLiteral("broken.md") };
    // The run fails with this message only after its review is completed, so the test decides when
    // it ends.
    generation.failAfterReview = QStringLiteral("Disk full");
    const auto run = startMinimisedRun(QStringLiteral("broken.md"));
    generation.releaseReview(QStringLiteral("broken.md"));
    // The draft has to be there before completeReview is called on it.
    ASSERT_TRUE(spinUntil([&] { return run->reviewDraft().has_value(); }));
    run->completeReview();
    ASSERT_TRUE(spinUntil([&] { return !run->isRunning(); }));
    EXPECT_EQ(run->errorMessage(), QStringLiteral("Disk full"));
    // A run that ends by itself stays minimised, unlike one ended with Stop, which brings the
    // console back.
    EXPECT_TRUE(root().isWikiGenerationMinimized());
    ASSERT_TRUE(spinUntil([this] { return inStrip<QPushButton>(QStringLiteral("closeWikiGeneration")) != nullptr; }));
    settle();
    // The wait above has found Close in the strip, so null here really means that Stop is gone.
    EXPECT_EQ(inStrip<QPushButton>(QStringLiteral("stopWikiGeneration")), nullptr);
    EXPECT_EQ(inStrip<QProgressBar>(QStringLiteral("minimizedWikiGenerationProgress")), nullptr);
    EXPECT_EQ(inStrip<QLabel>(QStringLiteral("minimizedWikiGenerationTitle"))->text(),
        QStringLiteral("2vo Vorez import stopped"));

    clickOn(inStrip<QPushButton>(QStringLiteral("closeWikiGeneration")));
    EXPECT_TRUE(spinUntil([this] { return strip() == nullptr; }));
    // Close makes the root let go of the run; from here on the test's own pointer still holds it.
    EXPECT_EQ(root().wikiGenerationRun(), nullptr);
    EXPECT_FALSE(root().isWikiGenerationMinimized());

    // a new request shows a fresh console
    generation.failAfterReview.reset();
    // Holds the new run at its review, so it is still running when that is checked below.
    generation.heldReviews = { QStringLiteral("next.md") };
    state().setPendingGenerateWikiURL(writeNote(QStringLiteral("next.md")));
    ASSERT_TRUE(spinUntil([this] { return console() != nullptr && root().overlay()->isVisible(); }));
    // The old run is still alive through the test's pointer, so the new one cannot have been given
    // the same address.
    EXPECT_NE(console()->run(), run);
    EXPECT_TRUE(console()->run()->isRunning());
    EXPECT_EQ(strip(), nullptr);
}

TEST_F(MinimizedGenerationStripDesktop, TheMascotLeadsTheStripFadedOnceTheRunEnded)
{
    ASSERT_TRUE(showWindow());
    generation.heldReviews = { QStringLiteral("retro.md") };
    generation.failAfterReview = QStringLiteral("Disk full");
    const auto run = startMinimisedRun(QStringLiteral("retro.md"));
    auto* character = inStrip<SaffelCharacterView>(QStringLiteral("saffelCharacter"));
    ASSERT_NE(character, nullptr);
    EXPECT_FALSE(character->showsSymbol());
    EXPECT_EQ(character->size(), QSize(30, 30));
    // No effect at all while the run is going; the fading is put on only once it has ended.
    EXPECT_EQ(character->graphicsEffect(), nullptr);
    EXPECT_TRUE(artworkprobe::holdsOrange(character->grab().toImage()));
    EXPECT_TRUE(saveScreenshot(strip()->grab(), QStringLiteral("MinimizedGenerationStrip-mascot")));

    generation.releaseReview(QStringLiteral("retro.md"));
    ASSERT_TRUE(spinUntil([&] { return run->reviewDraft().has_value(); }));
    run->completeReview();
    ASSERT_TRUE(spinUntil([this] { return inStrip<QPushButton>(QStringLiteral("closeWikiGeneration")) != nullptr; }));
    settle();
    // Looked up again, since the strip changes its contents when the run ends and the earlier
    // pointer may be stale.
    character = inStrip<SaffelCharacterView>(QStringLiteral("saffelCharacter"));
    ASSERT_NE(character, nullptr);
    EXPECT_FALSE(character->showsSymbol());
    auto* faded = dynamic_cast<QGraphicsOpacityEffect*>(character->graphicsEffect());
    ASSERT_NE(faded, nullptr);
    EXPECT_DOUBLE_EQ(faded->opacity(), 0.82);
    EXPECT_TRUE(saveScreenshot(strip()->grab(), QStringLiteral("MinimizedGenerationStrip-mascot-ended")));
}

TEST_F(MinimizedGenerationStripDesktop, WithoutTheImageResourceTheMascotIsTheOrangeSymbol)
{
    // Declared before the window is shown and kept to the end of the test, so the strip is built
    // while the image is missing.
    const AppArtwork::Testing::WithoutMascot missing;
    ASSERT_TRUE(showWindow());
    generation.heldReviews = { QStringLiteral("retro.md") };
    startMinimisedRun(QStringLiteral("retro.md"));
    auto* character = inStrip<SaffelCharacterView>(QStringLiteral("saffelCharacter"));
    ASSERT_NE(character, nullptr);
    EXPECT_TRUE(character->showsSymbol());
    // The same size as the image, so the strip's layout does not depend on which of the two is
    // drawn.
    EXPECT_EQ(character->size(), QSize(30, 30));
    EXPECT_TRUE(artworkprobe::holdsOrange(character->grab().toImage())) << "the symbol is drawn in orange";
    saveScreenshot(strip()->grab(), QStringLiteral("MinimizedGenerationStrip-symbol"));
}

} // namespace
