// The main window's tab strip where its chips do not fit: arrows at its ends say that it scrolls
// and bring the chips out of view in with a click, the selected chip keeps its title readable, and
// the strip's pictures read on a dark desktop palette.
#include "UI/MainWindow/FileTabBar.h"

#include "DarkPalette.h"
#include "MainWindowDesktopRig.h"
#include "PictureContrast.h"
#include "Screenshots.h"
#include "UI/MainWindow/FileTabView.h"
#include "UI/MainWindow/TabChip.h"
#include "support/EventLoop.h"
#include "support/XTestPointer.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

class FileTabBarDesktop : public MainWindowDesktopRig {
protected:
    // Numbering restarts at 0 on each call, so a second call uses the names note-0.md, note-1.md
    // and so on again. It settles at the end so that callers can read the geometry of the chips.
    void openNotes(const QStringList& titles)
    {
        for (int i = 0; i < titles.size(); ++i) {
            state().openFile(writeNote(QStringLiteral("note-%1.md").arg(i), titles[i]));
        }
        settle();
    }
    FileTabBar& bar() { return *root().tabBar(); }
    // Found by object name, so the strip's scroll area has to keep the name "tabChipScroller".
    QScrollArea& scroller() { return *bar().findChild<QScrollArea*>(QStringLiteral("tabChipScroller")); }
    // Whether the widget's whole width lies inside the strip's scrolled room.
    bool inView(QWidget* widget)
    {
        // Both positions are taken in screen coordinates because the widget and the viewport have
        // different parents. With the viewport at 100 and 300 wide, a widget 50 wide is in view at
        // 350 but not at 351. Only the horizontal extent counts.
        const int left = scroller().viewport()->mapToGlobal(QPoint(0, 0)).x();
        const int at = widget->mapToGlobal(QPoint(0, 0)).x();
        return at >= left && at + widget->width() <= left + scroller().viewport()->width();
    }
    void clickOn(QWidget* widget)
    {
        clickAt(widget->mapToGlobal(widget->rect().center()));
        settle();
    }
    // Long titles compete for room, while the short "Standup" covers the case of a title that may
    // need less than the minimum width.
    const QStringList titles { QStringLiteral("Weekly planning with the design team"),
        QStringLiteral("Quarterly budget review and hiring plan"),
        QStringLiteral("Customer interview: onboarding pains"), QStringLiteral("Standup"),
        QStringLiteral("Checkout redesign kickoff") };
};

TEST_F(FileTabBarDesktop, AtTheMinimumSizeArrowsShowThatTheStripScrollsAndClicksReachEveryChip)
{
    ASSERT_TRUE(showWindow());
    openNotes(titles.mid(0, 1));
    // room for every chip: no arrows
    EXPECT_FALSE(bar().scrollLeftButton()->isVisible());
    EXPECT_FALSE(bar().scrollRightButton()->isVisible());

    openNotes(titles);
    // Both sidebars together with the minimum window size leave the strip too narrow for its
    // chips.
    state().setShowSidebar(true);
    state().setShowModelsSidebar(true);
    ASSERT_TRUE(resizedToMinimum());
    // Selecting Home brings the strip to its start, which the disabled left arrow below depends
    // on.
    state().selectHome();
    settle();
    EXPECT_TRUE(saveScreenshot(window().grab(), QStringLiteral("FileTabBar-minimum-arrows")));
    ASSERT_TRUE(bar().scrollRightButton()->isVisible()) << "nothing shows that the strip scrolls";
    ASSERT_TRUE(bar().scrollLeftButton()->isVisible());
    EXPECT_FALSE(bar().scrollLeftButton()->isEnabled()) << "the strip is at its start";
    EXPECT_TRUE(bar().scrollRightButton()->isEnabled());
    // The scrolling loop below would have nothing to do if "New" were already in view.
    ASSERT_FALSE(inView(bar().plusButton()));
    for (QToolButton* arrow : { bar().scrollLeftButton(), bar().scrollRightButton() }) {
        // Mapped into window coordinates to show that neither arrow is pushed past the window's
        // edge.
        EXPECT_TRUE(window().rect().contains(QRect(arrow->mapTo(&window(), QPoint(0, 0)), arrow->size())));
        EXPECT_FALSE(arrow->accessibleName().isEmpty());
    }

    // each click brings the next chip in, up to "New" at the end
    int clicks = 0;
    // Also stops when the arrow is disabled or after 20 clicks, so a strip that does not move
    // fails the checks below instead of looping forever.
    while (!inView(bar().plusButton()) && clicks < 20 && bar().scrollRightButton()->isEnabled()) {
        clickOn(bar().scrollRightButton());
        ++clicks;
    }
    EXPECT_TRUE(inView(bar().plusButton())) << "\"New\" cannot be reached with the arrow";
    EXPECT_GE(clicks, 2) << "a click scrolls by a chip, not to the end at once";
    EXPECT_FALSE(bar().scrollRightButton()->isEnabled()) << "at the end";
    EXPECT_TRUE(bar().scrollLeftButton()->isEnabled());
    FileTabView* last = nullptr;
    for (TabChip* chip : bar().chips()) {
        // The cast tells file chips from others such as Home; last keeps the latest match and so
        // ends as the rightmost file chip in the list.
        last = dynamic_cast<FileTabView*>(chip) != nullptr ? static_cast<FileTabView*>(chip) : last;
    }
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(inView(last->closeButton()));
    EXPECT_TRUE(saveScreenshot(window().grab(), QStringLiteral("FileTabBar-minimum-scrolled-to-end")));
    // and back to Home
    TabChip* homeChip = bar().chips().first();
    for (clicks = 0; !inView(homeChip) && clicks < 20; ++clicks) {
        clickOn(bar().scrollLeftButton());
    }
    EXPECT_TRUE(inView(homeChip));
    EXPECT_FALSE(bar().scrollLeftButton()->isEnabled());
}

TEST_F(FileTabBarDesktop, TheSelectedChipKeepsItsTitleReadableWhenChipsShareAShortStrip)
{
    ASSERT_TRUE(showWindow());
    openNotes(titles);
    state().setShowSidebar(true);
    state().setShowModelsSidebar(false);
    ASSERT_TRUE(resizedToMinimum());
    settle();
    QList<TabChip*> meetings;
    for (TabChip* chip : bar().chips()) {
        if (dynamic_cast<FileTabView*>(chip) != nullptr) {
            meetings << chip;
        }
    }
    // One chip per title, so first() and last() below stand for the first and the last file
    // opened.
    ASSERT_EQ(meetings.size(), titles.size());
    // the first meeting's chip, brought into view with the strip's arrow, then clicked
    TabChip* picked = meetings.first();
    // The file opened last holds the selection, so clicking the first chip has to change it.
    ASSERT_FALSE(picked->isActive());
    // after the resize the strip still shows the selected chip
    EXPECT_TRUE(inView(meetings.last()));
    for (int clicks = 0; !inView(picked) && clicks < 20; ++clicks) {
        // The chip's left edge is a position in the scrolled content, and the bar's value is the
        // content position at the viewport's left edge. With the value at 240, a chip at 0 needs
        // the left arrow and one at 500 the right. The side is worked out anew before each click.
        const bool before = picked->geometry().left() < scroller().horizontalScrollBar()->value();
        clickOn(before ? bar().scrollLeftButton() : bar().scrollRightButton());
    }
    ASSERT_TRUE(inView(picked)) << picked->width() << " in " << scroller().viewport()->width();
    clickOn(picked);
    ASSERT_TRUE(spinUntil([&] { return picked->isActive(); }));
    settle();
    EXPECT_TRUE(saveScreenshot(window().grab(), QStringLiteral("FileTabBar-minimum-selected-title")));
    for (TabChip* chip : meetings) {
        auto* title = chip->findChild<QLabel*>(QStringLiteral("tabTitle"));
        ASSERT_NE(title, nullptr);
        // The width the full title needs in pixels. Taking the smaller of this and the minimum
        // lets a short title pass at its own width: if the minimum were 80 and the title needed
        // 50, then 50 would be enough.
        const int whole = title->fontMetrics().horizontalAdvance(title->text());
        SCOPED_TRACE(title->text().toStdString());
        if (chip->isActive()) {
            EXPECT_GE(title->width(), std::min(whole, TabChip::activeMinimumTitleWidth));
            EXPECT_TRUE(inView(chip)) << "the strip scrolls to the selected chip";
        } else {
            EXPECT_GE(title->width(), std::min(whole, TabChip::minimumTitleWidth));
        }
    }
}

TEST_F(FileTabBarDesktop, OnADarkPaletteTheCloseCrossAndThePlusRead)
{
    // Comes before the window is shown, so that the window is first painted with the dark colours.
    // It needs a name: an unnamed temporary would restore the old palette at the end of this
    // statement.
    const darkpalette::Scoped dark;
    ASSERT_TRUE(showWindow());
    openNotes(titles.mid(0, 2));
    EXPECT_TRUE(saveScreenshot(bar().grab(), QStringLiteral("FileTabBar-dark-palette")));
    TabChip* active = nullptr;
    for (TabChip* chip : bar().chips()) {
        active = chip->isActive() ? chip : active;
    }
    ASSERT_NE(active, nullptr);
    ASSERT_NE(active->closeButton(), nullptr);
    // pictures that carry meaning want 3:1 against what is behind them
    const auto pictureOf = [&](QWidget* widget) {
        // Cuts the widget's rectangle out of a grab of the whole bar, so the picture includes the
        // chip or strip painted behind it. The contrast is measured against that background.
        return bar().grab(QRect(widget->mapTo(&bar(), QPoint(0, 0)), widget->size())).toImage();
    };
    EXPECT_GE(picturecontrast::strongestOnCommonest(pictureOf(active->closeButton())), 3.0)
        << "the active chip's close cross";
    EXPECT_GE(picturecontrast::strongestOnCommonest(pictureOf(bar().plusButton())), 3.0) << "the plus";
    EXPECT_GE(picturecontrast::strongestOnCommonest(pictureOf(bar().sidebarButton())), 3.0) << "the sidebar button";
}

} // namespace
