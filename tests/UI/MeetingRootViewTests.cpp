// The root view's pure rules: the sidebars' width clamps and the generation console's scale.
#include "UI/MainWindow/MeetingRootView.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(MeetingRootView, SidebarDragsStayWithinTheirBounds)
{
    struct Case {
        int width;
        int translation;
        int left;
        int models;
    };
    // the models sidebar widens when dragged to the left
    const Case cases[] = {
        { 220, 0, 220, 220 },
        { 220, 100, 320, 200 },
        { 220, 400, 400, 200 },
        { 220, -30, 190, 250 },
        { 220, -400, 160, 420 },
        { 400, 1, 400, 399 },
        { 160, -1, 160, 200 },
        { 260, -160, 160, 420 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MeetingRootView::draggedSidebarWidth(c.width, c.translation), c.left)
            << c.width << " " << c.translation;
        EXPECT_EQ(MeetingRootView::draggedModelsSidebarWidth(c.width, c.translation), c.models)
            << c.width << " " << c.translation;
    }
}

TEST(MeetingRootView, TheConsoleShrinksWithTheWindowWithinItsFloors)
{
    struct Case {
        QSizeF window;
        double scale;
    };
    const Case cases[] = {
        { { 600, 500 }, 528.0 / 980 }, // about 0.539: the width decides
        { { 1400, 600 }, 528.0 / 720 }, // the height decides
        { { 2000, 1200 }, 1.0 }, // never above full size
        { { 1052, 792 }, 1.0 }, // exactly the console plus its margins
        { { 900, 2000 }, 828.0 / 980 }, // the width decides
        { { 100, 100 }, 520.0 / 980 }, // both floors: the smaller one holds
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(MeetingRootView::wikiGenerationConsoleScale(c.window), c.scale, 1e-9)
            << c.window.width() << "x" << c.window.height();
    }
}

TEST(MeetingRootView, TheSidebarsGiveWayThenCollapseSoThatTheCentreKeepsItsReadableWidth)
{
    struct Case {
        int width;
        int sidebar;
        int models;
        bool showSidebar;
        bool showModels;
        MeetingRootView::SidebarWidths shown;
    };
    const Case cases[] = {
        // the default window (960 wide): both at their own widths
        { 960, 220, 260, true, true, { 220, 260 } },
        { 1300, 400, 420, true, true, { 400, 420 } },
        { 946, 220, 260, true, true, { 220, 260 } },
        // a little short: both give way in proportion, the centre keeps its 460
        { 945, 220, 260, true, true, { 220, 259 } },
        { 800, 220, 260, true, true, { 153, 181 } },
        { 760, 220, 260, true, true, { 135, 159 } },
        { 1200, 400, 420, true, true, { 358, 376 } },
        { 960, 400, 260, true, true, { 299, 195 } },
        // their floors no longer fit: the models sidebar collapses first, the left one stays
        { 680, 220, 260, true, true, { 217, 0, false, true } },
        { 720, 220, 260, true, true, { 220, 0, false, true } },
        { 600, 220, 260, true, true, { 137, 0, false, true } },
        { 583, 220, 260, true, true, { 120, 0, false, true } },
        // the left one alone at its floor no longer fits either: both collapse, down to the minimum
        // window
        { 582, 220, 260, true, true, { 0, 0, true, true } },
        { 500, 220, 260, true, true, { 0, 0, true, true } },
        { 500, 220, 260, false, true, { 0, 0, false, true } },
        { 500, 220, 260, true, false, { 0, 0, true, false } },
        { 583, 220, 260, true, false, { 120, 0 } },
        { 722, 260, 420, false, true, { 0, 259 } },
        // hidden sidebars neither take room nor collapse
        { 500, 220, 260, false, false, { 0, 0 } },
        { 300, 220, 260, false, false, { 0, 0 } },
    };
    for (const Case& c : cases) {
        const auto shown
            = MeetingRootView::fittedSidebarWidths(c.width, c.sidebar, c.models, c.showSidebar, c.showModels);
        EXPECT_EQ(shown, c.shown) << c.width << " " << c.sidebar << " " << c.models << " " << c.showSidebar << " "
                                  << c.showModels << ": " << shown.sidebar << " " << shown.models << " "
                                  << shown.sidebarCollapsed << " " << shown.modelsCollapsed;
        // whatever stays in place leaves the centre its readable width
        const int taken = (shown.sidebar > 0 ? shown.sidebar + 3 : 0) + (shown.models > 0 ? shown.models + 3 : 0);
        EXPECT_GE(c.width - taken, std::min(c.width, MeetingRootView::centreMinimumWidth)) << c.width;
    }
}
