// The 2vo Vorez tab of the main window as the user meets it: the window built by its controller
// over a temporary archive with a wiki of linked pages, the real web engine drawing the graph, the
// window's own lint pass and batch console (the scripted generation of the flows' tests in place
// of the wiki engine), and every step taken with the real pointer and keys.
#include "UI/MainWindow/SecondBrainDashboardView.h"

#include "App/MainWindow/OpenIndexTab.h"
#include "MainWindow/MeetingSidebarListModel.h"
#include "MainWindow/SecondBrainLintRun.h"
#include "UI/MainWindow/MeetingSidebarList.h"
#include "UI/MainWindow/SecondBrainGraphView.h"
#include "UI/MainWindow/SecondBrainGraphWebView.h"
#include "UI/MainWindow/SecondBrainLintSheet.h"

#include "GenerationDesktopRig.h"
#include "GraphPageProbe.h"
#include "HeaderControls.h"
#include "Screenshots.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWindow>

#include "support/XTestKeyboard.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class SecondBrainDashboardDesktop : public generationdesktop::GenerationDesktopRig {
protected:
    ~SecondBrainDashboardDesktop() override
    {
        if (const auto run = root().wikiGenerationRun(); run != nullptr && run->isRunning()) {
            root().cancelWikiGeneration(run);
        }
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<QDialog*>(widget) != nullptr && widget->isVisible()) {
                widget->close();
            }
        }
        drainEvents();
    }

    QString page(const QString& folder, const QString& file, const QString& title, const QString& body,
        const QString& type = QStringLiteral("person")) const
    {
        const QString path = archive() + QStringLiteral("/wikis/") + folder + u'/' + file + QStringLiteral(".md");
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write((QStringLiteral("---\ntype: ") + type + QStringLiteral("\n---\n\n# ") + title + QStringLiteral("\n\n")
            + body)
                      .toUtf8());
        return path;
    }

    // Fourteen pages: "Acme" names the thirteen people, and Person 01 names Person 02 and 03:
    // fifteen linked pairs.
    void writeFourteenPages()
    {
        QString members;
        for (int i = 1; i <= 13; ++i) {
            const QString title = QStringLiteral("Person %1").arg(i, 2, 10, QLatin1Char('0'));
            page(QStringLiteral("people"), QStringLiteral("person-%1").arg(i, 2, 10, QLatin1Char('0')), title,
                i == 1 ? QStringLiteral("Knows [[Person 02]] and [[Person 03]].") : QString());
            members += QStringLiteral("[[") + title + QStringLiteral("]] ");
        }
        acme = page(QStringLiteral("companies"), QStringLiteral("acme"), QStringLiteral("Acme"), members,
            QStringLiteral("company"));
    }

    // The window on screen with the 2vo Vorez tab open and its graph built.
    bool showDashboard()
    {
        if (!showWindow()) {
            return false;
        }
        state().openSecondBrain();
        return spinUntil(
            [this] { return dashboard() != nullptr && dashboard()->isVisible() && !dashboard()->isRebuildingGraph(); });
    }
    SecondBrainDashboardView* dashboard()
    {
        for (auto* view : window().findChildren<SecondBrainDashboardView*>()) {
            if (view->isVisible()) {
                return view;
            }
        }
        return nullptr;
    }
    std::shared_ptr<OpenIndexTab> selectedTab()
    {
        for (const auto& tab : state().indexTabs()) {
            if (state().selectedSurface() == MeetingSurface::indexTab(tab->id())) {
                return tab;
            }
        }
        return nullptr;
    }
    SecondBrainGraphWebView* webView()
    {
        return dashboard() != nullptr ? dashboard()->graphView()->webView() : nullptr;
    }
    SecondBrainLintSheet* lintSheet() { return dynamic_cast<SecondBrainLintSheet*>(root().presentedSheet()); }
    QString lintSheetText(const QString& name)
    {
        auto* label = lintSheet() != nullptr ? lintSheet()->findChild<QLabel*>(name) : nullptr;
        return label != nullptr ? label->text() : QString();
    }
    // Turns the wheel over the dashboard's scroll bar until `widget` lies wholly in the scrolled
    // column's view, as the user brings a hub card to the pointer.
    bool scrollIntoView(QWidget* widget)
    {
        auto* scroll = dashboard()->findChild<QScrollArea*>(QStringLiteral("secondBrainScroll"));
        if (scroll == nullptr) {
            return false;
        }
        const auto inView = [scroll, widget] {
            return scroll->viewport()->rect().contains(
                QRect(widget->mapTo(scroll->viewport(), QPoint()), widget->size()));
        };
        QScrollBar* bar = scroll->verticalScrollBar();
        return spinUntil([&] {
            if (inView()) {
                return true;
            }
            scrollAt(bar->mapToGlobal(bar->rect().center()), WheelDirection::down);
            xtestpointer::pumpEvents(50);
            return inView();
        });
    }

    // A real click in the middle of the widget, never taken for the second half of a double click.
    void clickOn(QWidget* widget)
    {
        xtestpointer::pumpEvents(QApplication::doubleClickInterval() + 50);
        clickAt(widget->mapToGlobal(widget->rect().center()));
        xtestpointer::pumpEvents(50);
        drainEvents();
    }

    // ---- The graph page ----
    QVariant evaluate(const QString& script) { return graphpage::evaluate(*webView(), script); }
    // The page has loaded and drawn its graph, and the layout has come to rest.
    bool graphSettled()
    {
        return spinUntil([this] { return webView() != nullptr && webView()->coordinator().didFinishLoading(); }, 60s)
            && spinUntil([this] { return graphpage::isSettled(*webView()); }, 20s);
    }
    // A real click on the node, then on the inspector's button `buttonID`.
    bool openFromInspector(const QString& label, const QString& buttonID)
    {
        clickAt(graphpage::nodeCentre(*webView(), label));
        if (!spinUntil([this] { return graphpage::inspectorShown(*webView()); })) {
            return false;
        }
        clickAt(graphpage::elementCentre(*webView(), buttonID));
        return true;
    }

    QString acme;
};

TEST_F(SecondBrainDashboardDesktop, TheTabCountsTheWikiListsTwelveHubsAndDrawsEveryPage)
{
    writeFourteenPages();
    ASSERT_TRUE(showDashboard());

    EXPECT_EQ(dashboard()->countsLabel()->text(), QStringLiteral("14 pages · 15 links"));
    EXPECT_EQ(dashboard()->nodesLabel()->text(), QStringLiteral("14 nodes"));
    ASSERT_EQ(dashboard()->hubCards().size(), 12);
    EXPECT_EQ(dashboard()->hubCards().first()->accessibleName(), QStringLiteral("Acme"));
    EXPECT_EQ(dashboard()->hubCards().at(1)->accessibleName(), QStringLiteral("Person 01"));
    ASSERT_TRUE(graphSettled());
    EXPECT_EQ(evaluate(QStringLiteral("window.secondBrainGraphInstance().nodes().length")).toInt(), 14);
    EXPECT_EQ(evaluate(QStringLiteral("window.secondBrainGraphInstance().edges().length")).toInt(), 15);
    EXPECT_TRUE(saveScreenshot(window().grab(), QStringLiteral("SecondBrainDashboard")));
}

TEST_F(SecondBrainDashboardDesktop, ANodesOpenShowsItsPageInTheTabBackReturnsAndOpenInTabOpensAnother)
{
    writeFourteenPages();
    ASSERT_TRUE(showDashboard());
    ASSERT_TRUE(graphSettled());
    const auto tab = selectedTab();
    ASSERT_NE(tab, nullptr);
    const qsizetype tabs = state().indexTabs().size();

    ASSERT_TRUE(openFromInspector(QStringLiteral("Acme"), QStringLiteral("open")));
    ASSERT_TRUE(spinUntil([&] { return tab->content().as<NavTabContent::GeneratedWikiPageContent>() != nullptr; }))
        << "\"Open\" did not show the page";
    EXPECT_EQ(tab->content().as<NavTabContent::GeneratedWikiPageContent>()->page.url, acme);
    EXPECT_EQ(state().indexTabs().size(), tabs);
    EXPECT_EQ(selectedTab(), tab);

    auto* back = window().findChild<QAbstractButton*>(QStringLiteral("navTabBackButton"));
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(spinUntil([&] { return back->isVisible() && back->isEnabled(); }));
    clickOn(back);
    ASSERT_TRUE(spinUntil([&] { return tab->content().as<NavTabContent::SecondBrainContent>() != nullptr; }));
    ASSERT_TRUE(spinUntil([this] { return dashboard() != nullptr && !dashboard()->isRebuildingGraph(); }));
    EXPECT_EQ(dashboard()->countsLabel()->text(), QStringLiteral("14 pages · 15 links"));

    // "Open in Tab": a new tab shows the page
    ASSERT_TRUE(graphSettled());
    ASSERT_TRUE(openFromInspector(QStringLiteral("Person 01"), QStringLiteral("openInTab")));
    ASSERT_TRUE(spinUntil([&] { return state().indexTabs().size() == tabs + 1; })) << "\"Open in Tab\" opened no tab";
    const auto* opened = state().indexTabs().last()->content().as<NavTabContent::GeneratedWikiPageContent>();
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->page.url, archive() + QStringLiteral("/wikis/people/person-01.md"));
    EXPECT_NE(tab->content().as<NavTabContent::SecondBrainContent>(), nullptr) << "the dashboard's tab stays";
}

TEST_F(SecondBrainDashboardDesktop, AHubCardClickOpensItsPageInANewTab)
{
    writeFourteenPages();
    ASSERT_TRUE(showDashboard());
    const auto tab = selectedTab();
    ASSERT_NE(tab, nullptr);
    const qsizetype tabs = state().indexTabs().size();
    ASSERT_EQ(dashboard()->hubCards().size(), 12);
    QAbstractButton* card = dashboard()->hubCards().at(2);
    ASSERT_EQ(card->accessibleName(), QStringLiteral("Person 02"));
    // the hubs sit under the graph card: scrolled to with the wheel, once the graph is drawn
    ASSERT_TRUE(graphSettled());
    ASSERT_TRUE(scrollIntoView(card)) << "the card never came into view";

    clickOn(card);
    ASSERT_TRUE(spinUntil([&] { return state().indexTabs().size() == tabs + 1; })) << "the card opened no tab";
    const auto opened = state().indexTabs().last();
    const auto* content = opened->content().as<NavTabContent::GeneratedWikiPageContent>();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->page.url, archive() + QStringLiteral("/wikis/people/person-02.md"));
    EXPECT_EQ(selectedTab(), opened);
    EXPECT_NE(tab->content().as<NavTabContent::SecondBrainContent>(), nullptr) << "the dashboard's tab stays";
}

TEST_F(SecondBrainDashboardDesktop, LintShowsTheLintSheetAddNextShowsTheBatchConsoleAndRefreshCountsAgain)
{
    writeFourteenPages();
    // one unprocessed note, whose review the batch waits at
    writeNote(QStringLiteral("standup.md"));
    generation.heldReviews << QStringLiteral("standup.md");
    ASSERT_TRUE(showDashboard());
    ASSERT_TRUE(graphSettled());

    // "Lint": the window's lint pass over this wiki, in its sheet
    clickOn(dashboard()->lintButton());
    ASSERT_TRUE(spinUntil([this] { return lintSheet() != nullptr && lintSheet()->isVisible(); })) << "no lint sheet";
    EXPECT_FALSE(state().pendingSecondBrainLint()) << "the request was taken";
    ASSERT_NE(root().secondBrainLintRun(), nullptr);
    EXPECT_EQ(root().secondBrainLintRun()->archiveRoot(), archive());
    // The pass ends in review: the thirteen "Person NN" titles are one letter apart, so each of
    // their 78 pairs is proposed as a merge. Reviewing, the sheet offers "Apply accepted" (Close
    // only comes once something was applied or the pass failed). The header's button tells that
    // the pass has ended: the scan's last report already carries the review status.
    QPushButton* apply = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        apply = lintSheet()->findChild<QPushButton*>(QStringLiteral("lintApplyButton"));
        return apply != nullptr && apply->isVisible();
    })) << lintSheetText(QStringLiteral("lintStatus")).toStdString();
    EXPECT_FALSE(root().secondBrainLintRun()->isRunning());
    EXPECT_EQ(lintSheetText(QStringLiteral("lintStatus")), QStringLiteral("Review 78 proposed changes"));
    EXPECT_EQ(lintSheetText(QStringLiteral("lintPagesCount")), QStringLiteral("14/14 pages"));
    EXPECT_EQ(lintSheetText(QStringLiteral("lintProposalCount")), QStringLiteral("78 proposals \u00b7 78 accepted"));
    EXPECT_TRUE(apply->isEnabled());
    EXPECT_FALSE(lintSheet()->findChild<QWidget*>(QStringLiteral("lintStopButton"))->isVisible());
    EXPECT_FALSE(lintSheet()->findChild<QWidget*>(QStringLiteral("lintCloseButton"))->isVisible());
    // Escape dismisses the sheet as Close would, and merges nothing (Refresh below counts every page)
    ASSERT_TRUE(spinUntil([this] { return QApplication::activeWindow() == lintSheet(); }));
    XTestKeyboard keyboard;
    ASSERT_TRUE(keyboard.isAvailable());
    keyboard.tapKeysym(XK_Escape);
    ASSERT_TRUE(spinUntil([this] { return lintSheet() == nullptr && root().secondBrainLintRun() == nullptr; }))
        << "Escape left the sheet";

    // "Add next 50": the batch console over the window, the dashboard saying so
    ASSERT_TRUE(spinUntil([this] { return dashboard() != nullptr && window().isActiveWindow(); }));
    clickOn(dashboard()->addNextButton());
    ASSERT_TRUE(spinUntil([this] { return console() != nullptr && root().overlay()->isVisible(); }))
        << "no batch console";
    const auto run = root().wikiGenerationRun();
    ASSERT_NE(run, nullptr);
    EXPECT_TRUE(run->isBatch());
    EXPECT_EQ(console()->run(), run);
    EXPECT_FALSE(state().pendingGenerateWikiBatch());
    ASSERT_TRUE(spinUntil([this] { return generation.callFor(QStringLiteral("standup.md")) != nullptr; }));
    ASSERT_TRUE(spinUntil([this] {
        return dashboard() != nullptr && dashboard()->addNextButton()->text() == QStringLiteral("Adding...");
    }));
    EXPECT_FALSE(dashboard()->addNextButton()->isEnabled());
    EXPECT_FALSE(dashboard()->archiveButton()->isEnabled());
    EXPECT_TRUE(dashboard()->refreshButton()->isEnabled());
    EXPECT_TRUE(dashboard()->lintButton()->isEnabled());
    // the picture once the console has faded in over the dashboard
    ASSERT_TRUE(spinUntil([this] { return console()->graphicsProxyWidget()->opacity() == 1.0; }))
        << "the console never faded in";
    EXPECT_TRUE(saveScreenshot(window().grab(), QStringLiteral("SecondBrainDashboardBatch")));
    // the console's Stop, then its Close
    auto* stopOrClose = console()->findChild<QPushButton*>(QStringLiteral("stopOrCloseButton"));
    ASSERT_NE(stopOrClose, nullptr);
    EXPECT_EQ(stopOrClose->text(), QStringLiteral("Stop"));
    clickConsoleButton(QStringLiteral("stopOrCloseButton"));
    ASSERT_TRUE(spinUntil([&] { return !run->isRunning() && stopOrClose->text() == QStringLiteral("Close"); }))
        << "Stop left the batch running";
    ASSERT_TRUE(spinUntil([this] { return dashboard()->addNextButton()->isEnabled(); }));
    EXPECT_EQ(dashboard()->addNextButton()->text(), QStringLiteral("Add next 50"));
    EXPECT_TRUE(dashboard()->archiveButton()->isEnabled());
    clickConsoleButton(QStringLiteral("stopOrCloseButton"));
    ASSERT_TRUE(spinUntil([this] { return root().wikiGenerationRun() == nullptr && !root().overlay()->isVisible(); }))
        << "Close left the console";

    // a page added on disk and "Refresh"
    page(QStringLiteral("concepts"), QStringLiteral("pricing"), QStringLiteral("Pricing"),
        QStringLiteral("Set by [[Acme]]."), QStringLiteral("concept"));
    ASSERT_EQ(dashboard()->countsLabel()->text(), QStringLiteral("14 pages · 15 links"));
    clickOn(dashboard()->refreshButton());
    ASSERT_TRUE(spinUntil([this] {
        return dashboard()->countsLabel()->text() == QStringLiteral("15 pages · 16 links");
    })) << dashboard()->countsLabel()->text().toStdString();
    EXPECT_EQ(dashboard()->nodesLabel()->text(), QStringLiteral("15 nodes"));
}

TEST_F(SecondBrainDashboardDesktop, ArchiveGoesThroughTheBoxAndTheFolderDialogToTheAlert)
{
    writeFourteenPages();
    QTemporaryDir destination;
    ASSERT_TRUE(showDashboard());

    clickOn(dashboard()->archiveButton());
    QPointer<QMessageBox> box;
    ASSERT_TRUE(spinUntil([&] { return (box = dashboard()->archiveConfirmation()) != nullptr && box->isVisible(); }));
    clickOn(box->findChild<QPushButton*>(QStringLiteral("secondBrainArchiveChoose")));

    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        dialog = window().findChild<QFileDialog*>(QStringLiteral("secondBrainArchiveFolderDialog"));
        return dialog != nullptr && dialog->isVisible() && dialog->windowHandle() != nullptr
            && dialog->windowHandle()->isExposed();
    }));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Choose where to archive this 2vo Vorez"));
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("secondBrainArchiveFolderMessage"))->text(),
        SecondBrainDashboardView::archivePanelMessage);
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    clickOn(name);
    XTestKeyboard keyboard;
    ASSERT_TRUE(keyboard.isAvailable());
    keyboard.typeText(destination.path().toUtf8());
    ASSERT_TRUE(spinUntil([&] { return name->text() == destination.path(); })) << name->text().toStdString();
    // the name field's completion list, when it came up, goes first
    xtestpointer::pumpEvents(300);
    if (QApplication::activePopupWidget() != nullptr) {
        keyboard.tapKeysym(XK_Escape);
        ASSERT_TRUE(spinUntil([] { return QApplication::activePopupWidget() == nullptr; }));
    }
    ASSERT_TRUE(dialog->isVisible());
    QPushButton* archiveHere = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
    ASSERT_NE(archiveHere, nullptr);
    EXPECT_EQ(archiveHere->text(), QStringLiteral("Archive Here"));
    clickOn(archiveHere);

    QPointer<QMessageBox> alert;
    ASSERT_TRUE(spinUntil([&] { return (alert = dashboard()->archiveAlert()) != nullptr && alert->isVisible(); }));
    const QStringList made = QDir(destination.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(alert->informativeText(),
        QStringLiteral("Archived 2vo Vorez to:\n") + destination.path() + u'/' + made.first()
            + QStringLiteral("\n\nSource meetings and imports were not moved."));
    EXPECT_EQ(dashboard()->countsLabel()->text(), QStringLiteral("0 pages · 0 links"));
    EXPECT_TRUE(saveScreenshot(window().grab(), QStringLiteral("SecondBrainDashboardArchived")));
    clickOn(alert->findChild<QPushButton*>(QStringLiteral("secondBrainArchiveAlertOK")));
    ASSERT_TRUE(spinUntil([&] { return alert.isNull() || !alert->isVisible(); }));
    EXPECT_FALSE(dashboard()->archiveAlertMessage().has_value());
}

TEST_F(SecondBrainDashboardDesktop, AnEmptyWikiShowsTheEmptyCardAndNoHubs)
{
    ASSERT_TRUE(showDashboard());
    EXPECT_EQ(dashboard()->countsLabel()->text(), QStringLiteral("0 pages · 0 links"));
    EXPECT_EQ(dashboard()->nodesLabel()->text(), QStringLiteral("0 nodes"));
    EXPECT_EQ(webView(), nullptr);
    EXPECT_TRUE(dashboard()->graphView()->emptyState()->isVisible());
    EXPECT_TRUE(dashboard()->hubsEmptyLabel()->isVisible());
    EXPECT_FALSE(dashboard()->archiveButton()->isEnabled());
    EXPECT_TRUE(saveScreenshot(window().grab(), QStringLiteral("SecondBrainDashboardEmpty")));
}

// At the narrowest centre column the window shows (both sidebars open: the left one in its place at
// its floor, the models one collapsed), the 2vo Vorez tab opened with a click on its
// section in the sidebar keeps every control of its header whole: what does not fit on the
// brand's line goes on lines under it, and a click on "Refresh" there still counts again. Back at
// the size the window opened with and the models sidebar closed, they all stand on one line
// again, the buttons at its end.
TEST_F(SecondBrainDashboardDesktop, AtTheMinimumSizeTheHeaderKeepsEveryControlWhole)
{
    writeFourteenPages();
    ASSERT_TRUE(showWindow());
    const QSize opened = window().size();
    state().setShowSidebar(true);
    state().setShowModelsSidebar(true);
    settle();
    ASSERT_TRUE(resizedToWidth(narrowestDockedWidth));
    settle();
    auto* list = window().findChild<MeetingSidebarListView*>(QStringLiteral("sidebarList"));
    ASSERT_NE(list, nullptr);
    MeetingSidebarListModel& model = list->sidebarModel();
    const auto section = [&] { return model.rowOf(MeetingSidebarRow::Kind::topLevel, QStringLiteral("2vo Vorez")); };
    ASSERT_TRUE(spinUntil([&] { return section() >= 0; }));
    list->scrollTo(model.index(section()));
    drainEvents();
    const QRect row = list->visualRect(model.index(section()));
    xtestpointer::pumpEvents(QApplication::doubleClickInterval() + 50);
    clickAt(list->viewport()->mapToGlobal(QPoint(row.left() + 40, row.bottom() - 6)));
    ASSERT_TRUE(spinUntil([this] {
        return dashboard() != nullptr && dashboard()->isVisible() && !dashboard()->isRebuildingGraph();
    })) << "the sidebar's section opened no 2vo Vorez tab";
    settle();

    auto* header = dashboard()->findChild<QWidget*>(QStringLiteral("secondBrainHeader"));
    ASSERT_NE(header, nullptr);
    EXPECT_LE(header->width(), MeetingRootView::centreMinimumWidth) << "the column is as narrow as the window makes it";
    const QList<QWidget*> controls { dashboard()->findChild<QLabel*>(QStringLiteral("secondBrainTitle")),
        dashboard()->countsLabel(), dashboard()->addNextButton(), dashboard()->refreshButton(),
        dashboard()->lintButton(), dashboard()->archiveButton() };
    xtestpointer::pumpEvents(200);
    EXPECT_TRUE(saveScreenshot(window().grab(), QStringLiteral("SecondBrainDashboard-minimum-header")));
    headercontrols::expectWhole(header, controls);
    for (QWidget* button : controls.mid(2)) {
        EXPECT_TRUE(button->isEnabled()) << button->objectName().toStdString();
    }
    // the scrolled column keeps room under the header
    auto* scroll = dashboard()->findChild<QScrollArea*>(QStringLiteral("secondBrainScroll"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_GE(scroll->viewport()->height(), 60);

    // "Refresh" takes a real click there
    page(QStringLiteral("concepts"), QStringLiteral("pricing"), QStringLiteral("Pricing"),
        QStringLiteral("Set by [[Acme]]."), QStringLiteral("concept"));
    clickOn(dashboard()->refreshButton());
    ASSERT_TRUE(spinUntil([this] {
        return dashboard()->countsLabel()->text() == QStringLiteral("15 pages · 16 links");
    })) << dashboard()->countsLabel()->text().toStdString();
    settle();
    headercontrols::expectWhole(header, controls);

    // at the size the window opened with, the models sidebar still open: whole, on two lines
    window().resize(opened);
    ASSERT_TRUE(spinUntil([&] { return window().size() == opened; }));
    settle();
    headercontrols::expectWhole(header, controls);
    // and with the models sidebar closed, as the window opens: one line, the brand and counts
    // first, the buttons last
    state().setShowModelsSidebar(false);
    ASSERT_TRUE(spinUntil([&] { return header->width() >= 600; })) << header->width();
    settle();
    EXPECT_TRUE(saveScreenshot(window().grab(), QStringLiteral("SecondBrainDashboard-default-header")));
    headercontrols::expectWhole(header, controls);
    const int line = headercontrols::placed(header, controls.first()).center().y();
    for (QWidget* control : controls) {
        EXPECT_NEAR(headercontrols::placed(header, control).center().y(), line, 2)
            << control->objectName().toStdString();
    }
    EXPECT_LE(headercontrols::placed(header, controls.first()).left(), 40) << "the brand at the leading edge";
    EXPECT_EQ(headercontrols::placed(header, dashboard()->archiveButton()).right(), header->width() - 1 - 18)
        << "the buttons at the end";
    EXPECT_GT(headercontrols::placed(header, dashboard()->addNextButton()).left()
            - headercontrols::placed(header, dashboard()->countsLabel()).right(),
        24)
        << "the stretch between the counts and the buttons";
}

} // namespace
