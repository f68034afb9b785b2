// The main window's sidebars as the window narrows and grows, driven with the real pointer and
// keys: at the minimum size both collapse out of the layout so that the home tab keeps its width,
// the strip's buttons show each over the content, Escape or a click beside it closes it, what is
// in it is still reached, and once the window is wide again each is back as the user left it.
#include "UI/MainWindow/MeetingRootView.h"

#include "App/MainWindow/MeetingWindowState.h"
#include "HeaderControls.h"
#include "IndexViewTestWindow.h"
#include "MainWindow/MeetingSidebarListModel.h"
#include "MainWindowDesktopRig.h"
#include "Screenshots.h"
#include "UI/MainWindow/FileTabBar.h"
#include "UI/MainWindow/MeetingSidebarList.h"
#include "UI/MainWindow/NewTabView.h"
#include "UI/MainWindow/SidebarOverlay.h"
#include "UI/MainWindow/SidebarResizeHandle.h"
#include "support/EventLoop.h"
#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QToolButton>

#include <X11/keysym.h>

#include <gtest/gtest.h>

namespace {

class MeetingRootViewSidebars : public MainWindowDesktopRig {
protected:
    QRect globalRect(const QWidget* widget) const { return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()); }
    QWidget* centre() { return root().findChild<QWidget*>(QStringLiteral("centreColumn")); }
    SidebarOverlay* overlay() { return root().sidebarOverlay(); }
    bool overlayShows(MeetingRootView::OverlaidSidebar which)
    {
        return spinUntil([&] { return root().overlaidSidebar() == which && overlay()->isVisible(); });
    }
    bool overlayClosed()
    {
        return spinUntil([&] {
            return root().overlaidSidebar() == MeetingRootView::OverlaidSidebar::none && !overlay()->isVisible();
        });
    }
    // The home tab's visible texts and buttons that are cut: narrower than their text, or reaching
    // past the centre column's sides.
    QStringList cutHomeControls()
    {
        QStringList cut;
        NewTabView* home = root().newTabView();
        const QRect column = globalRect(centre());
        for (QWidget* widget : home->findChildren<QWidget*>()) {
            if (!widget->isVisible() || widget->width() == 0) {
                continue;
            }
            QString text;
            int needed = 0;
            if (auto* label = qobject_cast<QLabel*>(widget); label != nullptr && label->pixmap().isNull()) {
                text = label->text();
                // a wrapping label needs its longest word, a single line all of it
                needed = label->wordWrap() ? 0 : label->fontMetrics().horizontalAdvance(text);
            } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                text = button->text().isEmpty() ? button->accessibleName() : button->text();
                needed = button->sizeHint().width();
            } else {
                continue;
            }
            if (text.trimmed().isEmpty() || text.contains(u'<')) {
                continue;
            }
            // (the tab scrolls up and down: across, everything lies inside the column)
            const QRect at = globalRect(widget);
            if (widget->width() < needed || at.left() < column.left() || at.right() > column.right()) {
                cut << QStringLiteral("%1 \"%2\": %3 wide of %4")
                           .arg(widget->objectName(), text.left(30))
                           .arg(widget->width())
                           .arg(needed);
            }
        }
        return cut;
    }

    XTestKeyboard keyboard;
};

} // namespace

TEST_F(MeetingRootViewSidebars, AtTheMinimumSizeBothCollapseAndTheStripsButtonsShowThemOverTheContent)
{
    writeNote(QStringLiteral("standup.md"), QStringLiteral("Standup"));
    ASSERT_TRUE(showWindow());
    const QSize opened = window().size();
    state().setShowSidebar(true);
    state().setShowModelsSidebar(true);
    settle();
    // the default size keeps the sidebars' own widths, in their places
    ASSERT_NE(root().modelsSidebar(), nullptr);
    EXPECT_EQ(root().sidebar()->width(), MeetingRootView::defaultSidebarWidth);
    EXPECT_EQ(root().modelsSidebar()->width(), MeetingRootView::defaultModelsSidebarWidth);
    EXPECT_FALSE(root().isSidebarCollapsed());
    EXPECT_FALSE(root().isModelsSidebarCollapsed());
    EXPECT_TRUE(saveScreenshot(window().grab(), QStringLiteral("MeetingRootViewSidebars-default")));

    ASSERT_TRUE(resizedToMinimum());
    settle();
    EXPECT_TRUE(saveScreenshot(window().grab(), QStringLiteral("MeetingRootViewSidebars-minimum")));
    EXPECT_TRUE(root().isSidebarCollapsed());
    EXPECT_TRUE(root().isModelsSidebarCollapsed());
    EXPECT_FALSE(root().sidebar()->isVisible());
    EXPECT_FALSE(root().modelsSidebar()->isVisible());
    EXPECT_FALSE(root().sidebarHandle()->isVisible());
    // the home tab has the window's whole width, its texts and buttons whole
    EXPECT_EQ(centre()->width(), root().width());
    EXPECT_TRUE(root().newTabView()->isVisible());
    EXPECT_EQ(cutHomeControls().join(u'\n').toStdString(), "");
    // the user's choice stands: both still shown, as the buttons will show them
    EXPECT_TRUE(state().showSidebar());
    EXPECT_TRUE(state().showModelsSidebar());
    QToolButton* sidebarButton = root().tabBar()->sidebarButton();
    QToolButton* modelsButton = root().tabBar()->modelsButton();
    EXPECT_EQ(sidebarButton->accessibleName(), QStringLiteral("Show sidebar"));
    EXPECT_EQ(modelsButton->accessibleName(), QStringLiteral("Show models"));

    // the sidebar over the content, at its own width against the left edge, with the keyboard
    clickOn(sidebarButton);
    ASSERT_TRUE(overlayShows(MeetingRootView::OverlaidSidebar::sidebar));
    settle();
    EXPECT_TRUE(saveScreenshot(window().grab(), QStringLiteral("MeetingRootViewSidebars-minimum-overlay")));
    ASSERT_TRUE(root().sidebar()->isVisible());
    EXPECT_EQ(root().sidebar()->width(), MeetingRootView::defaultSidebarWidth);
    EXPECT_EQ(globalRect(root().sidebar()).left(), root().mapToGlobal(QPoint(0, 0)).x());
    EXPECT_TRUE(globalRect(&root()).contains(globalRect(root().sidebar())));
    EXPECT_TRUE(root().sidebar()->isAncestorOf(QApplication::focusWidget()));
    EXPECT_EQ(sidebarButton->accessibleName(), QStringLiteral("Hide sidebar"));
    // Escape closes it, and the keyboard is back on the button
    keyboard.tapKeysym(XK_Escape);
    ASSERT_TRUE(overlayClosed());
    EXPECT_FALSE(root().sidebar()->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), sidebarButton);
    EXPECT_EQ(sidebarButton->accessibleName(), QStringLiteral("Show sidebar"));

    // a click beside it, on the dimmed content, closes it too (and reaches nothing under it)
    clickOn(sidebarButton);
    ASSERT_TRUE(overlayShows(MeetingRootView::OverlaidSidebar::sidebar));
    const int tabs = int(state().tabs().size());
    waitOutDoubleClick();
    clickAt(root().mapToGlobal(QPoint(root().width() - 20, root().height() / 2)));
    ASSERT_TRUE(overlayClosed());
    EXPECT_EQ(int(state().tabs().size()), tabs);

    // what the sidebar holds is still reached: a meeting opened from it shows in its tab at once
    clickOn(sidebarButton);
    ASSERT_TRUE(overlayShows(MeetingRootView::OverlaidSidebar::sidebar));
    auto* list = root().sidebar()->findChild<MeetingSidebarListView*>(QStringLiteral("sidebarList"));
    ASSERT_NE(list, nullptr);
    MeetingSidebarListModel& model = list->sidebarModel();
    ASSERT_TRUE(
        spinUntil([&] { return model.rowOf(MeetingSidebarRow::Kind::meeting, QStringLiteral("Standup")) >= 0; }));
    const QModelIndex row = model.index(model.rowOf(MeetingSidebarRow::Kind::meeting, QStringLiteral("Standup")));
    list->scrollTo(row);
    drainEvents();
    const QRect rowRect = list->visualRect(row);
    waitOutDoubleClick();
    clickAt(list->viewport()->mapToGlobal(rowRect.center()));
    ASSERT_TRUE(spinUntil([&] { return int(state().tabs().size()) == tabs + 1; }));
    ASSERT_TRUE(overlayClosed());
    settle();

    // the models sidebar over the content against the right edge; Escape closes it
    clickOn(modelsButton);
    ASSERT_TRUE(overlayShows(MeetingRootView::OverlaidSidebar::models));
    settle();
    EXPECT_TRUE(saveScreenshot(window().grab(), QStringLiteral("MeetingRootViewSidebars-minimum-models-overlay")));
    ASSERT_TRUE(root().modelsSidebar()->isVisible());
    EXPECT_EQ(root().modelsSidebar()->width(), MeetingRootView::defaultModelsSidebarWidth);
    EXPECT_EQ(globalRect(root().modelsSidebar()).right(), globalRect(&root()).right());
    EXPECT_EQ(modelsButton->accessibleName(), QStringLiteral("Hide models"));
    keyboard.tapKeysym(XK_Escape);
    ASSERT_TRUE(overlayClosed());
    EXPECT_FALSE(root().modelsSidebar()->isVisible());

    // grown again: both back in their places at their widths
    window().resize(opened);
    ASSERT_TRUE(spinUntil([&] { return window().size() == opened; }));
    settle();
    EXPECT_TRUE(saveScreenshot(window().grab(), QStringLiteral("MeetingRootViewSidebars-grown-back")));
    EXPECT_FALSE(root().isSidebarCollapsed());
    EXPECT_FALSE(root().isModelsSidebarCollapsed());
    EXPECT_TRUE(root().sidebar()->isVisible());
    ASSERT_NE(root().modelsSidebar(), nullptr);
    EXPECT_TRUE(root().modelsSidebar()->isVisible());
    EXPECT_EQ(root().sidebar()->width(), MeetingRootView::defaultSidebarWidth);
    EXPECT_EQ(root().modelsSidebar()->width(), MeetingRootView::defaultModelsSidebarWidth);
    EXPECT_EQ(globalRect(root().sidebar()).left(), root().mapToGlobal(QPoint(0, 0)).x());
    EXPECT_EQ(sidebarButton->accessibleName(), QStringLiteral("Hide sidebar"));
    EXPECT_EQ(modelsButton->accessibleName(), QStringLiteral("Hide models"));
}

// A sidebar the user had hidden stays hidden once the window grows, even when it was last shown
// over the content; one the user hides at the narrow size is hidden as well, in its place.
TEST_F(MeetingRootViewSidebars, GrowingBackKeepsWhatTheUserHidAndClosesTheOverlay)
{
    ASSERT_TRUE(showWindow());
    const QSize opened = window().size();
    state().setShowSidebar(false);
    state().setShowModelsSidebar(true);
    settle();
    ASSERT_TRUE(resizedToMinimum());
    settle();
    clickOn(root().tabBar()->sidebarButton());
    ASSERT_TRUE(overlayShows(MeetingRootView::OverlaidSidebar::sidebar));
    EXPECT_FALSE(state().showSidebar());

    window().resize(opened);
    ASSERT_TRUE(spinUntil([&] { return window().size() == opened; }));
    ASSERT_TRUE(overlayClosed());
    settle();
    EXPECT_TRUE(saveScreenshot(window().grab(), QStringLiteral("MeetingRootViewSidebars-grown-hidden")));
    EXPECT_FALSE(root().sidebar()->isVisible());
    EXPECT_FALSE(root().sidebarHandle()->isVisible());
    EXPECT_TRUE(root().modelsSidebar()->isVisible());
    EXPECT_EQ(root().tabBar()->sidebarButton()->accessibleName(), QStringLiteral("Show sidebar"));
    // with room again, the button shows the sidebar in its place
    clickOn(root().tabBar()->sidebarButton());
    ASSERT_TRUE(spinUntil([&] { return root().sidebar()->isVisible(); }));
    EXPECT_TRUE(state().showSidebar());
    EXPECT_EQ(root().overlaidSidebar(), MeetingRootView::OverlaidSidebar::none);
    EXPECT_EQ(root().sidebar()->width(), MeetingRootView::defaultSidebarWidth);
}
