// The root view's pure rules: the sidebars' width clamps and the generation console's scale.
#include "UI/MainWindow/MeetingRootView.h"

#include <gtest/gtest.h>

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

TEST(MeetingRootView, TheSidebarsGiveWayInANarrowWindowDownToTheirFloor)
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
        // room enough: their own widths
        { 960, 220, 260, true, true, { 220, 260 } },
        { 1200, 400, 420, true, true, { 400, 420 } },
        { 726, 220, 260, true, true, { 220, 260 } },
        // the minimum window: both give way in proportion, the centre keeps its 240
        { 500, 220, 260, true, true, { 116, 138 } },
        { 725, 220, 260, true, true, { 220, 259 } },
        { 500, 220, 260, false, true, { 0, 257 } },
        { 500, 220, 260, true, false, { 220, 0 } },
        { 500, 220, 260, false, false, { 0, 0 } },
        // never below the floor
        { 300, 220, 260, true, true, { 100, 100 } },
    };
    for (const Case& c : cases) {
        const auto shown
            = MeetingRootView::fittedSidebarWidths(c.width, c.sidebar, c.models, c.showSidebar, c.showModels);
        EXPECT_EQ(shown.sidebar, c.shown.sidebar) << c.width << " " << c.sidebar << " " << c.models;
        EXPECT_EQ(shown.models, c.shown.models) << c.width << " " << c.sidebar << " " << c.models;
    }
}
