// The 2vo Vorez dashboard over a fixture archive on the test session's display: its counts, hub
// cards and buttons, the archive flow through its boxes (the folder chooser answered by the test)
// and the real archive operation, and the graph card's web view coming and going.
#include "UI/MainWindow/SecondBrainDashboardView.h"

#include "App/MeetingWindowStateTestSupport.h"
#include "GraphPageProbe.h"
#include "IndexViewTestWindow.h"
#include "MainWindow/SecondBrainGraphTestSupport.h"
#include "Screenshots.h"
#include "UI/MainWindow/GeneratedWikiPageViewParts.h"
#include "UI/MainWindow/SecondBrainGraphView.h"
#include "UI/MainWindow/SecondBrainGraphWebView.h"
#include "UI/ThemeColors.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <memory>
#include <optional>

namespace dashboardtest {
namespace {

using namespace std::chrono_literals;

const QColor orange = ThemeColors::systemOrange();

// Notes what `read` gives when a widget named `name` is first shown.
class ShowWatch : public QObject {
public:
    ShowWatch(QString name, std::function<QString()> read)
        : name_(std::move(name))
        , read_(std::move(read))
    {
        qApp->installEventFilter(this);
    }
    ~ShowWatch() override { qApp->removeEventFilter(this); }
    std::optional<QString> seen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!seen && event->type() == QEvent::Show && watched->objectName() == name_) {
            seen = read_();
        }
        return false;
    }

private:
    QString name_;
    std::function<QString()> read_;
};

class SecondBrainDashboardView : public windowstatetest::ArchiveFixture {
protected:
    ~SecondBrainDashboardView() override
    {
        window.reset();
        drainEvents();
    }

    // A page in `wikis/<folder>/<file>.md` whose heading is its title.
    QString page(const QString& folder, const QString& file, const QString& title, const QString& body,
        const QString& type = QStringLiteral("person")) const
    {
        return write(QStringLiteral("wikis/") + folder + u'/' + file + QStringLiteral(".md"),
            QStringLiteral("---\ntype: ") + type + QStringLiteral("\n---\n\n# ") + title + QStringLiteral("\n\n")
                + body);
    }

    // The dashboard in a window of its own, shown and with its first graph built.
    void show(QSize size = QSize(900, 760))
    {
        view = new ::SecondBrainDashboardView(state);
        view->onBuildNextBatch = [this] { calls << QStringLiteral("batch"); };
        view->onLint = [this] { calls << QStringLiteral("lint"); };
        view->onOpenPage = [this](const QString& url) { calls << u"open " + url; };
        view->onOpenPageInNewTab = [this](const QString& url) { calls << u"tab " + url; };
        view->onArchive = [this] { calls << QStringLiteral("archived"); };
        view->chooseArchiveFolder = [this](QWidget*, std::function<void(std::optional<QString>)> done) {
            ++chooserAsked;
            done(chooserAnswer);
        };
        window = std::make_unique<IndexViewTestWindow>(view, size);
        ASSERT_TRUE(window->isReady());
        ASSERT_TRUE(built());
    }
    bool built() const
    {
        return spinUntil([this] { return !view->isRebuildingGraph(); });
    }

    QStringList cardTitles() const
    {
        QStringList titles;
        for (QAbstractButton* card : view->hubCards()) {
            titles << card->accessibleName();
        }
        return titles;
    }
    static QLabel* cardPart(QAbstractButton* card, const QString& name) { return card->findChild<QLabel*>(name); }

    // Clicks the box's button named `name` once it is up.
    static bool clickBoxButton(const QPointer<QMessageBox>& box, const QString& name)
    {
        if (!spinUntil([&box] { return box && box->isVisible(); })) {
            return false;
        }
        xtestpointer::pumpEvents(100);
        auto* button = box->findChild<QPushButton*>(name);
        if (button == nullptr) {
            return false;
        }
        clickOn(button);
        return spinUntil([&box] { return !box || !box->isVisible(); });
    }

    MeetingWindowState state;
    ::SecondBrainDashboardView* view = nullptr;
    std::unique_ptr<IndexViewTestWindow> window;
    QStringList calls;
    std::optional<QString> chooserAnswer;
    int chooserAsked = 0;
};

TEST_F(SecondBrainDashboardView, ThirteenLinkedPagesGiveTwelveCardsByDegreeThenTitleInCodePointOrder)
{
    // "Hub" links to every other page once; the rest have degree 1 and come by title, capitals first
    const QStringList others { QStringLiteral("alpha"), QStringLiteral("Zeta"), QStringLiteral("Bravo"),
        QStringLiteral("Echo"), QStringLiteral("Delta"), QStringLiteral("Golf"), QStringLiteral("Hotel"),
        QStringLiteral("India"), QStringLiteral("Kilo"), QStringLiteral("Lima"), QStringLiteral("Mike"),
        QStringLiteral("Charlie") };
    QString body;
    for (const QString& title : others) {
        page(QStringLiteral("people"), title.toLower(), title, QString());
        body += QStringLiteral("[[") + title + QStringLiteral("]] ");
    }
    page(QStringLiteral("concepts"), QStringLiteral("hub"), QStringLiteral("Hub"), body, QStringLiteral("concept"));
    show();

    EXPECT_EQ(view->countsLabel()->text(), QStringLiteral("13 pages · 12 links"));
    EXPECT_EQ(view->nodesLabel()->text(), QStringLiteral("13 nodes"));
    ASSERT_EQ(view->hubCards().size(), 12);
    EXPECT_EQ(cardTitles(),
        (QStringList { QStringLiteral("Hub"), QStringLiteral("Bravo"), QStringLiteral("Charlie"),
            QStringLiteral("Delta"), QStringLiteral("Echo"), QStringLiteral("Golf"), QStringLiteral("Hotel"),
            QStringLiteral("India"), QStringLiteral("Kilo"), QStringLiteral("Lima"), QStringLiteral("Mike"),
            QStringLiteral("Zeta") }));
    QAbstractButton* hub = view->hubCards().first();
    EXPECT_EQ(cardPart(hub, QStringLiteral("secondBrainHubDetail"))->text(), QStringLiteral("12 links · Concepts"));
    EXPECT_EQ(cardPart(hub, QStringLiteral("secondBrainHubIcon"))->property("symbol").toString(),
        QStringLiteral("lightbulb"));
    EXPECT_EQ(cardPart(hub, QStringLiteral("secondBrainHubIcon"))->property("tint").value<QColor>(), orange);
    EXPECT_EQ(cardPart(view->hubCards().at(1), QStringLiteral("secondBrainHubDetail"))->text(),
        QStringLiteral("1 links · People"));
    EXPECT_TRUE(view->hubsEmptyLabel()->isHidden());
    EXPECT_TRUE(saveScreenshot(window->window()->grab(), QStringLiteral("SecondBrainDashboardView")));
}

TEST_F(SecondBrainDashboardView, AnUnlinkedPageIsListedWhileFewerThanTwelveHaveLinksWithItsIconSecondary)
{
    struct Row {
        const char* title;
        const char* detail;
        const char* symbol;
        bool hub;
    };
    page(
        QStringLiteral("people"), QStringLiteral("ada"), QStringLiteral("Ada"), QStringLiteral("[[Bo]] [[Bo]] [[Bo]]"));
    page(QStringLiteral("companies"), QStringLiteral("bo"), QStringLiteral("Bo"), QString(), QStringLiteral("company"));
    page(QStringLiteral("meetings"), QStringLiteral("cy"), QStringLiteral("Cy"), QString(),
        QStringLiteral("meeting_overview"));
    // a type that differs from "person" only in case is another type
    page(QStringLiteral("people"), QStringLiteral("di"), QStringLiteral("Di"), QString(), QStringLiteral("Person"));
    show();

    const Row rows[] = { { "Ada", "3 links · People", "person.crop.circle", true },
        { "Bo", "3 links · Companies", "building.2", true },
        { "Cy", "0 links · Meeting Overviews", "rectangle.stack.badge.person.crop", false },
        { "Di", "0 links · People", "doc.text", false } };
    ASSERT_EQ(view->hubCards().size(), 4);
    for (int i = 0; i < 4; ++i) {
        QAbstractButton* card = view->hubCards().at(i);
        SCOPED_TRACE(rows[i].title);
        EXPECT_EQ(card->accessibleName(), QString::fromUtf8(rows[i].title));
        EXPECT_EQ(cardPart(card, QStringLiteral("secondBrainHubDetail"))->text(), QString::fromUtf8(rows[i].detail));
        QLabel* icon = cardPart(card, QStringLiteral("secondBrainHubIcon"));
        EXPECT_EQ(icon->property("symbol").toString(), QString::fromUtf8(rows[i].symbol));
        EXPECT_EQ(icon->property("tint").value<QColor>(), rows[i].hub ? orange : pageviewparts::secondaryTextColor());
    }
}

TEST_F(SecondBrainDashboardView, CountsTellPagesAndLinkedPairsNotLinkOccurrences)
{
    struct Case {
        const char* name;
        QStringList bodies; // one page per body, titled P0, P1, …
        const char* counts;
        const char* nodes;
    };
    const Case cases[] = {
        { "empty", {}, "0 pages · 0 links", "0 nodes" },
        { "two links each way", { QStringLiteral("[[P1]] [[P1]]"), QStringLiteral("[[P0]] and [[P0]]") },
            "2 pages · 2 links", "2 nodes" },
        { "one way and a stray link", { QStringLiteral("[[P1]] [[Nobody]]"), QString(), QString() },
            "3 pages · 1 links", "3 nodes" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(path(QStringLiteral("wikis"))).removeRecursively();
        for (int i = 0; i < c.bodies.size(); ++i) {
            page(QStringLiteral("people"), QStringLiteral("p%1").arg(i), QStringLiteral("P%1").arg(i), c.bodies.at(i));
        }
        window.reset();
        show();
        EXPECT_EQ(view->countsLabel()->text(), QString::fromUtf8(c.counts));
        EXPECT_EQ(view->nodesLabel()->text(), QString::fromUtf8(c.nodes));
        EXPECT_EQ(view->hubsEmptyLabel()->isVisible(), c.bodies.isEmpty());
        EXPECT_EQ(view->graphView()->webView() != nullptr, !c.bodies.isEmpty());
        if (c.bodies.isEmpty()) {
            EXPECT_EQ(view->hubsEmptyLabel()->text(), QStringLiteral("No 2vo Vorez pages yet."));
            EXPECT_TRUE(view->hubCards().isEmpty());
            EXPECT_TRUE(view->graphView()->emptyState()->isVisible());
            EXPECT_TRUE(saveScreenshot(window->window()->grab(), QStringLiteral("SecondBrainDashboardViewEmpty")));
        }
    }
}

TEST_F(SecondBrainDashboardView, ButtonsFollowGenerationAndWhetherThereArePages)
{
    struct Case {
        const char* name;
        bool pages;
        bool generating;
        const char* addTitle;
        bool addEnabled;
        bool archiveEnabled;
    };
    const Case cases[] = {
        { "empty", false, false, "Add next 50", true, false },
        { "pages", true, false, "Add next 50", true, true },
        { "pages while generating", true, true, "Adding...", false, false },
        { "empty while generating", false, true, "Adding...", false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(path(QStringLiteral("wikis"))).removeRecursively();
        if (c.pages) {
            page(QStringLiteral("people"), QStringLiteral("ada"), QStringLiteral("Ada"), QString());
        }
        state.setIsGeneratingMeetingWiki(false);
        window.reset();
        show();
        // a generation that starts while the dashboard shows
        state.setIsGeneratingMeetingWiki(c.generating);
        EXPECT_EQ(view->addNextButton()->text(), QString::fromUtf8(c.addTitle));
        EXPECT_EQ(view->addNextButton()->isEnabled(), c.addEnabled);
        EXPECT_EQ(view->archiveButton()->isEnabled(), c.archiveEnabled);
        EXPECT_TRUE(view->refreshButton()->isEnabled());
        EXPECT_TRUE(view->lintButton()->isEnabled());
        EXPECT_EQ(view->refreshButton()->text(), QStringLiteral("Refresh"));
        EXPECT_EQ(view->lintButton()->text(), QStringLiteral("Lint"));
        EXPECT_EQ(view->archiveButton()->text(), QStringLiteral("Archive"));
    }
}

TEST_F(SecondBrainDashboardView, AHubCardClickOpensANewTabAndTheHeaderButtonsAskTheWindow)
{
    const QString ada
        = page(QStringLiteral("people"), QStringLiteral("ada"), QStringLiteral("Ada"), QStringLiteral("[[Bo]]"));
    page(QStringLiteral("people"), QStringLiteral("bo"), QStringLiteral("Bo"), QString());
    show();

    ASSERT_EQ(cardTitles().first(), QStringLiteral("Ada"));
    clickOn(view->hubCards().first());
    clickOn(view->addNextButton());
    clickOn(view->lintButton());
    EXPECT_EQ(calls, (QStringList { u"tab " + ada, QStringLiteral("batch"), QStringLiteral("lint") }));
}

TEST_F(SecondBrainDashboardView, RefreshAndAChangedFolderListRebuildFromTheFiles)
{
    page(QStringLiteral("people"), QStringLiteral("ada"), QStringLiteral("Ada"), QString());
    show();
    ASSERT_EQ(view->countsLabel()->text(), QStringLiteral("1 pages · 0 links"));

    page(QStringLiteral("people"), QStringLiteral("bo"), QStringLiteral("Bo"), QStringLiteral("[[Ada]]"));
    clickOn(view->refreshButton());
    ASSERT_TRUE(built());
    EXPECT_EQ(view->countsLabel()->text(), QStringLiteral("2 pages · 1 links"));
    EXPECT_EQ(cardTitles(), (QStringList { QStringLiteral("Ada"), QStringLiteral("Bo") }));

    // another part of the window reloads the folders: the dashboard follows
    page(QStringLiteral("concepts"), QStringLiteral("idea"), QStringLiteral("Idea"), QStringLiteral("[[Bo]]"),
        QStringLiteral("concept"));
    state.loadGeneratedWikiFolders();
    ASSERT_TRUE(spinUntil([this] { return view->countsLabel()->text() == QStringLiteral("3 pages · 2 links"); }));
    EXPECT_EQ(view->nodesLabel()->text(), QStringLiteral("3 nodes"));
}

TEST_F(SecondBrainDashboardView, HubColumnsFollowTheWidth)
{
    struct Case {
        int width;
        int columns;
    };
    for (const Case& c : { Case { 0, 1 }, Case { 219, 1 }, Case { 447, 1 }, Case { 448, 2 }, Case { 675, 2 },
             Case { 676, 3 }, Case { 1000, 4 } }) {
        EXPECT_EQ(::SecondBrainDashboardView::hubColumns(c.width), c.columns) << c.width;
    }
    for (int i = 0; i < 5; ++i) {
        page(QStringLiteral("people"), QStringLiteral("p%1").arg(i), QStringLiteral("P%1").arg(i), QString());
    }
    show(QSize(900, 760));
    const auto cardsOnFirstRow = [this] {
        int count = 0;
        for (QAbstractButton* card : view->hubCards()) {
            count += card->y() == view->hubCards().first()->y() ? 1 : 0;
        }
        return count;
    };
    const int wide = ::SecondBrainDashboardView::hubColumns(view->hubGrid()->width());
    ASSERT_GE(wide, 3);
    EXPECT_TRUE(spinUntil([&] { return cardsOnFirstRow() == wide; }));
    for (QAbstractButton* card : view->hubCards()) {
        EXPECT_GE(card->width(), ::SecondBrainDashboardView::hubColumnMinimumWidth);
    }

    // narrower (as far as the header lets it): fewer columns, recomputed from the new width
    window->window()->resize(560, 760);
    ASSERT_TRUE(spinUntil([&] { return ::SecondBrainDashboardView::hubColumns(view->hubGrid()->width()) < wide; }))
        << view->hubGrid()->width();
    EXPECT_TRUE(spinUntil([&] {
        return cardsOnFirstRow() == ::SecondBrainDashboardView::hubColumns(view->hubGrid()->width());
    })) << cardsOnFirstRow();
}

TEST_F(SecondBrainDashboardView, CancelInTheBoxOrTheChooserLeavesEverythingAsItWas)
{
    const QString ada = page(QStringLiteral("people"), QStringLiteral("ada"), QStringLiteral("Ada"), QString());
    QTemporaryDir destination;
    show();

    clickOn(view->archiveButton());
    ASSERT_TRUE(view->showArchiveConfirmation());
    QPointer<QMessageBox> box = view->archiveConfirmation();
    EXPECT_EQ(box->text(), QStringLiteral("Archive 2vo Vorez?"));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Archive 2vo Vorez?"));
    EXPECT_EQ(box->informativeText(), ::SecondBrainDashboardView::archiveConfirmationMessage);
    ASSERT_TRUE(clickBoxButton(box, QStringLiteral("secondBrainArchiveCancel")));
    drainEvents();
    EXPECT_EQ(chooserAsked, 0);
    EXPECT_FALSE(view->showArchiveConfirmation());

    // the chooser cancelled
    clickOn(view->archiveButton());
    ASSERT_TRUE(clickBoxButton(view->archiveConfirmation(), QStringLiteral("secondBrainArchiveChoose")));
    ASSERT_TRUE(spinUntil([this] { return chooserAsked == 1; }));
    drainEvents();
    EXPECT_EQ(view->archiveAlert(), nullptr);
    EXPECT_FALSE(view->archiveAlertMessage().has_value());
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(QFile::exists(ada));
    EXPECT_TRUE(QDir(destination.path()).isEmpty());
}

TEST_F(SecondBrainDashboardView, AnArchiveMovesThePagesRebuildsTheGraphThenTellsWhere)
{
    page(QStringLiteral("people"), QStringLiteral("ada"), QStringLiteral("Ada"), QStringLiteral("[[Bo]]"));
    page(QStringLiteral("people"), QStringLiteral("bo"), QStringLiteral("Bo"), QString());
    const QString note = writeNote(QStringLiteral("2026-01-01/standup.md"), QStringLiteral("Standup"));
    QTemporaryDir destination;
    chooserAnswer = destination.path();
    show();
    ASSERT_EQ(view->countsLabel()->text(), QStringLiteral("2 pages · 1 links"));
    // the counts as they are when the alert comes up
    ShowWatch alertShown(QStringLiteral("secondBrainArchiveAlert"), [this] { return view->countsLabel()->text(); });

    clickOn(view->archiveButton());
    ASSERT_TRUE(clickBoxButton(view->archiveConfirmation(), QStringLiteral("secondBrainArchiveChoose")));
    ASSERT_TRUE(spinUntil([this] { return view->archiveAlert() != nullptr; }));
    ASSERT_TRUE(spinUntil([&] { return alertShown.seen.has_value(); }));
    const QString countsAtAlert = *alertShown.seen;

    const QStringList made = QDir(destination.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(made.size(), 1);
    EXPECT_TRUE(made.first().startsWith(QStringLiteral("Vornt Saffel 2vo Vorez Archive ")))
        << made.first().toStdString();
    const QString folder = destination.path() + u'/' + made.first();
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/wikis/people/ada.md")));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("wikis/people/ada.md"))));
    EXPECT_TRUE(QFile::exists(note)) << "source meetings stay";

    EXPECT_EQ(calls, QStringList { QStringLiteral("archived") });
    EXPECT_EQ(countsAtAlert, QStringLiteral("0 pages · 0 links")) << "the graph is rebuilt before the alert";
    EXPECT_EQ(view->graphView()->webView(), nullptr);
    EXPECT_FALSE(view->archiveButton()->isEnabled());
    const QString expected = QStringLiteral("Archived 2vo Vorez to:\n") + QDir(folder).absolutePath()
        + QStringLiteral("\n\nSource meetings and imports were not moved.");
    EXPECT_EQ(view->archiveAlertMessage(), std::optional<QString>(expected));
    QPointer<QMessageBox> alert = view->archiveAlert();
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("2vo Vorez Archive"));
    EXPECT_EQ(alert->informativeText(), expected);
    EXPECT_TRUE(saveScreenshot(window->window()->grab(), QStringLiteral("SecondBrainDashboardViewArchived")));

    ASSERT_TRUE(clickBoxButton(alert, QStringLiteral("secondBrainArchiveAlertOK")));
    EXPECT_FALSE(view->archiveAlertMessage().has_value());
}

TEST_F(SecondBrainDashboardView, NothingToArchiveIsTheAlertWithoutACallOrARebuild)
{
    page(QStringLiteral("people"), QStringLiteral("ada"), QStringLiteral("Ada"), QString());
    QTemporaryDir destination;
    chooserAnswer = destination.path();
    show();
    // the pages went behind the dashboard's back: a rebuild would show none
    QDir(path(QStringLiteral("wikis"))).removeRecursively();

    clickOn(view->archiveButton());
    ASSERT_TRUE(clickBoxButton(view->archiveConfirmation(), QStringLiteral("secondBrainArchiveChoose")));
    ASSERT_TRUE(spinUntil([this] { return view->archiveAlert() != nullptr; }));
    EXPECT_EQ(view->archiveAlertMessage(),
        std::optional<QString>(QStringLiteral("No 2vo Vorez files were found to archive.")));
    EXPECT_EQ(view->archiveAlert()->informativeText(), QStringLiteral("No 2vo Vorez files were found to archive."));
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_FALSE(view->isRebuildingGraph());
    EXPECT_EQ(view->countsLabel()->text(), QStringLiteral("1 pages · 0 links"));
    EXPECT_TRUE(QDir(destination.path()).isEmpty());
    ASSERT_TRUE(clickBoxButton(view->archiveAlert(), QStringLiteral("secondBrainArchiveAlertOK")));
    EXPECT_FALSE(view->archiveAlertMessage().has_value());
}

// ---- The graph card ------------------------------------------------------------------------------

class SecondBrainGraphView : public ::testing::Test {
protected:
    SecondBrainGraphView()
    {
        card = new ::SecondBrainGraphView;
        card->setMinimumHeight(::SecondBrainDashboardView::graphMinimumHeight);
        window = std::make_unique<IndexViewTestWindow>(card, QSize(800, 560));
        EXPECT_TRUE(window->isReady());
    }
    ~SecondBrainGraphView() override
    {
        window.reset();
        drainEvents();
    }

    void setGraph(const SecondBrainGraph& graph)
    {
        card->setGraph(
            graph, [this](const QString& url) { opened << url; }, [this](const QString& url) { opened << url; });
    }
    SecondBrainGraph twoPages()
    {
        wiki.add({ QStringLiteral("people"), "ada", "Ada", "[[Bo]]" });
        wiki.add({ QStringLiteral("people"), "bo", "Bo", "" });
        return SecondBrainGraph::build(wiki.folders());
    }
    // The number of nodes the page draws.
    int drawnNodes()
    {
        return graphpage::evaluate(*card->webView(),
            QStringLiteral("window.secondBrainGraphInstance && window.secondBrainGraphInstance() ? "
                           "window.secondBrainGraphInstance().nodes().length : -1"))
            .toInt();
    }

    graphtest::WikiFixture wiki;
    ::SecondBrainGraphView* card = nullptr;
    std::unique_ptr<IndexViewTestWindow> window;
    QStringList opened;
};

TEST_F(SecondBrainGraphView, AnEmptyGraphShowsTheEmptyStateAndMakesNoWebView)
{
    setGraph({});
    EXPECT_EQ(card->webView(), nullptr);
    EXPECT_EQ(card->findChild<SecondBrainGraphWebView*>(), nullptr);
    EXPECT_TRUE(card->emptyState()->isVisible());
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("secondBrainGraphEmptyTitle"))->text(),
        QStringLiteral("No 2vo Vorez graph yet"));
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("secondBrainGraphEmptyDetail"))->text(),
        QStringLiteral("Add meetings to the 2vo Vorez to create pages and links."));
    EXPECT_FALSE(card->findChild<QLabel*>(QStringLiteral("secondBrainGraphEmptySymbol"))->pixmap().isNull());
}

TEST_F(SecondBrainGraphView, EmptyingDestroysTheWebViewWithItsBridgeAndNodesComingBackLoadANewPage)
{
    const SecondBrainGraph graph = twoPages();
    setGraph(graph);
    QPointer<SecondBrainGraphWebView> first = card->webView();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(card->emptyState()->isVisible());
    ASSERT_TRUE(spinUntil([&] { return first->coordinator().didFinishLoading(); }, 60s));
    ASSERT_TRUE(spinUntil([&] { return drawnNodes() == 2; }, 20s));
    QPointer<QObject> channel = first->channel();
    ASSERT_NE(channel, nullptr);
    QPointer<QObject> bridge = first->messageObject();
    ASSERT_NE(bridge, nullptr);
    // what the page calls on the object it reaches through the channel
    EXPECT_GE(bridge->metaObject()->indexOfMethod("postMessage(QVariant)"), 0);

    // another graph with nodes goes to the same web view
    wiki.add({ QStringLiteral("people"), "cy", "Cy", "[[Ada]]" });
    setGraph(SecondBrainGraph::build(wiki.folders()));
    EXPECT_EQ(card->webView(), first.data());
    ASSERT_TRUE(spinUntil([&] { return drawnNodes() == 3; }, 20s));

    setGraph({});
    EXPECT_EQ(card->webView(), nullptr);
    EXPECT_TRUE(card->emptyState()->isVisible());
    // removed from the event loop, as the window's loop does it
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(first.isNull());
    EXPECT_TRUE(bridge.isNull());
    EXPECT_TRUE(channel.isNull());

    setGraph(graph);
    SecondBrainGraphWebView* second = card->webView();
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(second->coordinator().didFinishLoading()) << "a new page loads from the start";
    ASSERT_TRUE(spinUntil([&] { return second->coordinator().didFinishLoading(); }, 60s));
    ASSERT_TRUE(spinUntil([&] { return drawnNodes() == 2; }, 20s));
    EXPECT_TRUE(card->findChild<QWidget*>(QStringLiteral("secondBrainGraphOutline"))->isVisible());
}

} // namespace
} // namespace dashboardtest
