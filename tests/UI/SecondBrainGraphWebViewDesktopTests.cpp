// The relationship graph's web view on the test session's display: the real page with its script
// library, real pointer clicks and keys through XTest, and what the page shows read back through
// its own script.
#include "UI/MainWindow/SecondBrainGraphWebView.h"

#include "GraphPageProbe.h"
#include "MainWindow/SecondBrainGraphTestSupport.h"
#include "Screenshots.h"
#include "support/EventLoop.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QScreen>
#include <QTest>

#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "support/XTestPointer.h"

namespace {

using namespace std::chrono_literals;

using graphpage::jsString;

// A shown graph view over a fixture wiki, with the pages its two callbacks were asked to open.
class GraphViewRig {
public:
    explicit GraphViewRig(const std::vector<graphtest::PageFixture>& pages, std::optional<QColor> window = std::nullopt)
    {
        for (const auto& page : pages) {
            wiki.add(page);
        }
        view = std::make_unique<SecondBrainGraphWebView>(
            SecondBrainGraph::build(wiki.folders()), [this](const QString& url) { opened.append(url); },
            [this](const QString& url) { openedInTab.append(url); });
        if (window) {
            setWindowColour(*window);
        }
        view->resize(900, 640);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get(), scaledWaitMs()));
        EXPECT_TRUE(spinUntil([this] { return view->coordinator().didFinishLoading(); }, 60s))
            << "the page did not load";
        EXPECT_TRUE(awaitSettled()) << "the graph was not drawn";
    }

    QString path(const QString& folder, const QString& file) const { return wiki.pagePath(folder, file); }

    void setWindowColour(const QColor& colour)
    {
        QPalette palette = view->palette();
        palette.setColor(QPalette::Window, colour);
        view->setPalette(palette);
    }

    // The value of a script run in the page.
    QVariant evaluate(const QString& script) { return graphpage::evaluate(*view, script); }

    // Waits until a graph instance exists and its layout has stopped.
    bool awaitSettled()
    {
        return spinUntil([this] { return graphpage::isSettled(*view); }, 20s);
    }

    QPoint nodeCentre(const QString& label) { return graphpage::nodeCentre(*view, label); }
    QPoint elementCentre(const QString& elementID) { return graphpage::elementCentre(*view, elementID); }
    bool inspectorShown() { return graphpage::inspectorShown(*view); }
    static QString node(const QString& label) { return graphpage::node(label); }
    bool nodeHasClass(const QString& label, const QString& cssClass)
    {
        return evaluate(node(label) + u".hasClass(" + jsString(cssClass) + u")").toBool();
    }
    QString nodeFill(const QString& label) { return evaluate(node(label) + u".data('fill')").toString(); }
    // Clicks a node with the real pointer and waits for the inspector.
    bool clickNode(const QString& label)
    {
        clickAt(nodeCentre(label));
        return spinUntil([this] { return inspectorShown(); });
    }

    graphtest::WikiFixture wiki;
    QStringList opened;
    QStringList openedInTab;
    std::unique_ptr<SecondBrainGraphWebView> view;
};

const QString people = QStringLiteral("people");
const QString meetings = QStringLiteral("meetings");
const QString companies = QStringLiteral("companies");

std::vector<graphtest::PageFixture> threePages()
{
    return { { meetings, "kickoff", "Kickoff", "With [[Dana Reyes]] of [[Acme]].", "meeting_overview" },
        { people, "dana-reyes", "Dana Reyes", "Works at Acme." },
        { companies, "acme", "Acme", "A company.", "company" } };
}

TEST(SecondBrainGraphWebView, ShowsTheGraphWithItsStatisticsToolbarAndLegend)
{
    GraphViewRig rig(threePages());

    EXPECT_EQ(rig.evaluate(QStringLiteral("window.secondBrainGraphInstance().nodes().length")).toInt(), 3);
    EXPECT_EQ(rig.evaluate(QStringLiteral("window.secondBrainGraphInstance().edges().length")).toInt(), 2);
    EXPECT_EQ(rig.evaluate(QStringLiteral("document.getElementById('stats').textContent")).toString(),
        QStringLiteral("3 nodes · 2 links"));
    EXPECT_EQ(rig.evaluate(QStringLiteral("document.getElementById('search').placeholder")).toString(),
        QStringLiteral("Search pages..."));
    EXPECT_EQ(rig.evaluate(QStringLiteral("['fit', 'clear', 'openInTab', 'open'].map(function (id) {"
                                          " return document.getElementById(id).textContent; }).join('|')"))
                  .toString(),
        QStringLiteral("Fit|Clear|Open in Tab|Open"));
    EXPECT_EQ(rig.evaluate(QStringLiteral("document.getElementById('legend').textContent.replace(/\\s+/g, ' ').trim()"))
                  .toString(),
        QStringLiteral("Hub Person Company Concept Meeting"));
    EXPECT_FALSE(rig.inspectorShown());
    // the type's palette colour and the drawn size of an unlinked-size node
    EXPECT_EQ(rig.nodeFill(QStringLiteral("Kickoff")), QStringLiteral("#b98d28"));

    const QPixmap picture = rig.view->screen()->grabWindow(rig.view->winId());
    EXPECT_TRUE(saveScreenshot(picture, QStringLiteral("SecondBrainGraphWebView")));
}

TEST(SecondBrainGraphWebView, ClickedNodeShowsTheInspectorWhoseButtonsOpenItsPage)
{
    GraphViewRig rig(threePages());

    ASSERT_TRUE(rig.clickNode(QStringLiteral("Kickoff"))) << "the click on the node showed no inspector";
    EXPECT_EQ(rig.evaluate(QStringLiteral("document.getElementById('inspectorLabel').textContent")).toString(),
        QStringLiteral("Kickoff"));
    EXPECT_EQ(rig.evaluate(QStringLiteral("document.getElementById('inspectorMeta').textContent")).toString(),
        QStringLiteral("2 links · Meetings · meeting overview"));
    EXPECT_TRUE(rig.nodeHasClass(QStringLiteral("Kickoff"), QStringLiteral("focused")));
    EXPECT_TRUE(rig.nodeHasClass(QStringLiteral("Acme"), QStringLiteral("neighbor")));
    EXPECT_TRUE(saveScreenshot(
        rig.view->screen()->grabWindow(rig.view->winId()), QStringLiteral("SecondBrainGraphWebViewInspector")));

    clickAt(rig.elementCentre(QStringLiteral("open")));
    ASSERT_TRUE(spinUntil([&rig] { return !rig.opened.isEmpty(); })) << "\"Open\" reached no callback";
    EXPECT_EQ(rig.opened, QStringList { rig.path(meetings, "kickoff") });
    EXPECT_TRUE(rig.openedInTab.isEmpty());

    clickAt(rig.elementCentre(QStringLiteral("openInTab")));
    ASSERT_TRUE(spinUntil([&rig] { return !rig.openedInTab.isEmpty(); })) << "\"Open in Tab\" reached no callback";
    EXPECT_EQ(rig.openedInTab, QStringList { rig.path(meetings, "kickoff") });
    EXPECT_EQ(rig.opened.size(), 1);
}

TEST(SecondBrainGraphWebView, LabelsThatLookLikeMarkupShowAsText)
{
    const QString title = QStringLiteral("<img src=x onerror=alert(1)>");
    GraphViewRig rig(std::vector<graphtest::PageFixture> {
        { people, "markup", title, "[[Plain]]" }, { people, "plain", "Plain", "" } });

    ASSERT_TRUE(rig.clickNode(title));
    EXPECT_EQ(rig.evaluate(QStringLiteral("document.getElementById('inspectorLabel').textContent")).toString(), title);
    EXPECT_EQ(rig.evaluate(QStringLiteral("document.getElementsByTagName('img').length")).toInt(), 0);
}

TEST(SecondBrainGraphWebView, TypingMarksMatchingNodesAndClearEmptiesTheField)
{
    GraphViewRig rig(threePages());

    clickAt(rig.elementCentre(QStringLiteral("search")));
    ASSERT_TRUE(spinUntil([&rig] {
        return rig.evaluate(QStringLiteral("document.activeElement && document.activeElement.id")).toString()
            == QStringLiteral("search");
    }));
    {
        XTestKeyboard keyboard;
        ASSERT_TRUE(keyboard.isAvailable());
        keyboard.typeText("dan");
    }
    ASSERT_TRUE(spinUntil([&rig] { return rig.nodeHasClass(QStringLiteral("Dana Reyes"), QStringLiteral("matched")); }))
        << "typing \"dan\" marked no node";
    EXPECT_FALSE(rig.nodeHasClass(QStringLiteral("Acme"), QStringLiteral("matched")));
    EXPECT_FALSE(rig.nodeHasClass(QStringLiteral("Kickoff"), QStringLiteral("matched")));

    clickAt(rig.elementCentre(QStringLiteral("clear")));
    ASSERT_TRUE(spinUntil([&rig] {
        return rig.evaluate(QStringLiteral("document.getElementById('search').value")).toString().isEmpty();
    })) << "\"Clear\" left the field's text";
    EXPECT_FALSE(rig.nodeHasClass(QStringLiteral("Dana Reyes"), QStringLiteral("matched")));
}

TEST(SecondBrainGraphWebView, DarkPaletteGivesTheDarkColours)
{
    GraphViewRig rig(threePages(), QColor(QStringLiteral("#202022")));
    EXPECT_TRUE(rig.view->usesDarkAppearance());
    EXPECT_EQ(rig.evaluate(QStringLiteral("getComputedStyle(document.body).backgroundColor")).toString(),
        QStringLiteral("rgba(28, 28, 30, 0.74)"));
    EXPECT_EQ(rig.nodeFill(QStringLiteral("Dana Reyes")), QStringLiteral("#5f9fbd"));

    // back to a light window: drawn again in the light colours
    rig.setWindowColour(QColor(QStringLiteral("#f4f4f4")));
    ASSERT_TRUE(spinUntil([&rig] {
        return rig.evaluate(QStringLiteral("getComputedStyle(document.body).backgroundColor")).toString()
            == QStringLiteral("rgba(248, 248, 248, 0.84)");
    }));
    ASSERT_TRUE(rig.awaitSettled());
    EXPECT_EQ(rig.nodeFill(QStringLiteral("Dana Reyes")), QStringLiteral("#4d8fb3"));
}

TEST(SecondBrainGraphWebView, NewGraphIsDrawnAndMessagesResolveAgainstIt)
{
    GraphViewRig rig(threePages());
    rig.wiki.add({ people, "erin", "Erin", "[[Dana Reyes]]" });
    rig.view->setGraph(
        SecondBrainGraph::build(rig.wiki.folders()), [&rig](const QString& url) { rig.opened.append(u"new " + url); },
        [](const QString&) {});
    ASSERT_TRUE(spinUntil([&rig] {
        return rig.evaluate(QStringLiteral("document.getElementById('stats').textContent")).toString()
            == QStringLiteral("4 nodes · 3 links");
    }));
    ASSERT_TRUE(rig.awaitSettled());
    ASSERT_TRUE(rig.clickNode(QStringLiteral("Erin")));
    clickAt(rig.elementCentre(QStringLiteral("open")));
    ASSERT_TRUE(spinUntil([&rig] { return !rig.opened.isEmpty(); }));
    EXPECT_EQ(rig.opened, QStringList { u"new " + rig.path(people, "erin") });
}

} // namespace
