// The 2vo Vorez tab of the main window as the user meets it: the window built by its controller
// over a temporary archive with a wiki of linked pages, the real web engine drawing the graph,
// and every step taken with the real pointer and keys.
#include "UI/MeetingTranscriptWindow/SecondBrainDashboardView.h"

#include "App/AppStateTestRig.h"
#include "App/MeetingTranscriptWindowController.h"
#include "App/MeetingWindowState.h"
#include "App/OpenIndexTab.h"
#include "Meeting/MeetingTranscriptSettings.h"
#include "UI/MeetingTranscriptWindow/MeetingRootView.h"
#include "UI/MeetingTranscriptWindow/MeetingTranscriptWindow.h"
#include "UI/MeetingTranscriptWindow/SecondBrainGraphView.h"
#include "UI/MeetingTranscriptWindow/SecondBrainGraphWebView.h"
#include "UI/WidgetAppWindows.h"

#include "GraphPageProbe.h"
#include "Screenshots.h"
#include "support/EventLoop.h"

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
#include <QTemporaryDir>
#include <QWindow>

#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class SecondBrainDashboardDesktop : public appstatetest::AppStateRig {
protected:
    SecondBrainDashboardDesktop()
    {
        QDir().mkpath(archive());
        MeetingTranscriptSettings::saveSaveDirectory(archive());
        auto deps = dependencies();
        deps.windows = desktop;
        controller = build(deps).meetingTranscriptWindowController();
    }
    ~SecondBrainDashboardDesktop() override
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<QDialog*>(widget) != nullptr && widget->isVisible()) {
                widget->close();
            }
        }
        drainEvents();
    }

    QString archive() const { return home.path() + QStringLiteral("/archive"); }

    QString page(const QString& folder, const QString& file, const QString& title, const QString& body,
                 const QString& type = QStringLiteral("person")) const
    {
        const QString path = archive() + QStringLiteral("/wikis/") + folder + u'/' + file + QStringLiteral(".md");
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write((QStringLiteral("---\ntype: ") + type + QStringLiteral("\n---\n\n# ") + title + QStringLiteral("\n\n") + body).toUtf8());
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
        acme = page(QStringLiteral("companies"), QStringLiteral("acme"), QStringLiteral("Acme"), members, QStringLiteral("company"));
    }

    // The window on screen with the 2vo Vorez tab open and its graph built.
    bool showDashboard()
    {
        controller->show();
        if (!desktop->hasMainWindow() ||
            !spinUntil([this] {
                 return window().isVisible() && window().windowHandle()->isExposed() && window().isActiveWindow();
             })) {
            return false;
        }
        state().openSecondBrain();
        return spinUntil([this] { return dashboard() != nullptr && dashboard()->isVisible() && !dashboard()->isRebuildingGraph(); });
    }
    MeetingTranscriptWindow& window() { return desktop->mainWindow(); }
    MeetingWindowState& state() { return *controller->windowState(); }
    MeetingRootView& root() { return window().rootView(); }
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
    SecondBrainGraphWebView* webView() { return dashboard() != nullptr ? dashboard()->graphView()->webView() : nullptr; }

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
        return spinUntil([this] { return webView() != nullptr && webView()->coordinator().didFinishLoading(); }, 60s) &&
               spinUntil([this] { return graphpage::isSettled(*webView()); }, 20s);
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

    std::shared_ptr<WidgetAppWindows> desktop = std::make_shared<WidgetAppWindows>();
    std::shared_ptr<MeetingTranscriptWindowController> controller;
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

TEST_F(SecondBrainDashboardDesktop, TheHeaderButtonsReachTheWindowAndTheFiles)
{
    writeFourteenPages();
    int lints = 0;
    QList<int> batches;
    // the window's lint and batch flows, reached through the root view's request handlers
    ASSERT_TRUE(showDashboard());
    root().features.runSecondBrainLint = [&lints](MeetingRootView&) { ++lints; };
    root().features.runWikiBatchGeneration = [&batches](MeetingRootView&, int limit) { batches << limit; };
    clickOn(dashboard()->lintButton());
    ASSERT_TRUE(spinUntil([&] { return lints == 1; }));
    EXPECT_FALSE(state().pendingSecondBrainLint()) << "the request was taken";
    clickOn(dashboard()->addNextButton());
    ASSERT_TRUE(spinUntil([&] { return batches.size() == 1; }));
    EXPECT_EQ(batches.first(), 50);
    EXPECT_FALSE(state().pendingGenerateWikiBatch());

    page(QStringLiteral("concepts"), QStringLiteral("pricing"), QStringLiteral("Pricing"), QStringLiteral("Set by [[Acme]]."),
         QStringLiteral("concept"));
    clickOn(dashboard()->refreshButton());
    ASSERT_TRUE(spinUntil([this] { return dashboard()->countsLabel()->text() == QStringLiteral("15 pages · 16 links"); }))
        << dashboard()->countsLabel()->text().toStdString();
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
    ASSERT_TRUE(spinUntil(
        [&] {
            dialog = window().findChild<QFileDialog*>(QStringLiteral("secondBrainArchiveFolderDialog"));
            return dialog != nullptr && dialog->isVisible() && dialog->windowHandle() != nullptr && dialog->windowHandle()->isExposed();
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
    EXPECT_EQ(alert->informativeText(), QStringLiteral("Archived 2vo Vorez to:\n") + destination.path() + u'/' + made.first()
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

}  // namespace
