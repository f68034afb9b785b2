// The bridge between a graph and its page, over a page that records the scripts it is asked to run.
#include "MainWindow/SecondBrainGraphWebViewCoordinator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace {

// Takes the place of the real web page: scripts are stored and not run, so the tests check their
// text, number and order without a browser engine.
class RecordingPage : public SecondBrainGraphWebViewPage {
public:
    void runJavaScript(const QString& script) override { scripts.append(script); }
    QStringList scripts;
};

// Builds a graph without edges in which each path serves as both id and title. Messages are
// matched against these ids, so a test picks a page simply by its path.
SecondBrainGraph graphOf(std::initializer_list<QString> paths)
{
    SecondBrainGraph graph;
    int index = 0;
    for (const auto& path : paths) {
        graph.nodes.append(SecondBrainGraph::Node {
            path, path, QStringLiteral("person"), QStringLiteral("People"), path, 0, index++, false });
    }
    return graph;
}

// Builds the expected call with the coordinator's own payload function, so these comparisons prove
// the wrapping and which graph was drawn, not the JSON itself. The optional is dereferenced
// unchecked, so the graph must have a payload.
QString renderScript(const SecondBrainGraph& graph)
{
    return u"window.renderSecondBrainGraph(" + *SecondBrainGraphWebViewCoordinator::payloadJSONString(graph) + u");";
}

// Both callbacks write to one list with different prefixes, so a test sees which one ran and in
// what order. The lambdas capture this, so an instance must not be copied or moved. The list is
// declared before the coordinator and therefore outlives it.
struct OpenLog {
    QStringList calls;
    SecondBrainGraphWebViewCoordinator coordinator { [this](const QString& url) { calls.append(u"open " + url); },
        [this](const QString& url) { calls.append(u"tab " + url); } };
};

TEST(SecondBrainGraphWebViewCoordinator, StartsEmptyAndUnloaded)
{
    OpenLog log;
    // Before any update the graph equals a default one, with no payload waiting, so a load that
    // finishes now has nothing to draw.
    EXPECT_EQ(log.coordinator.graph(), SecondBrainGraph {});
    EXPECT_FALSE(log.coordinator.pendingPayload().has_value());
    EXPECT_FALSE(log.coordinator.didFinishLoading());
}

TEST(SecondBrainGraphWebViewCoordinator, UpdatesBeforeTheLoadRunNothingAndTheLoadRendersTheLatestOnce)
{
    OpenLog log;
    RecordingPage page;
    const auto first = graphOf({ QStringLiteral("/w/a.md") });
    const auto latest = graphOf({ QStringLiteral("/w/a.md"), QStringLiteral("/w/b.md") });

    log.coordinator.update(first, page);
    log.coordinator.update(latest, page);
    EXPECT_TRUE(page.scripts.isEmpty());
    // The second update replaces the waiting payload; updates are not queued.
    EXPECT_EQ(log.coordinator.pendingPayload(), SecondBrainGraphWebViewCoordinator::payloadJSONString(latest));

    log.coordinator.webViewDidFinish(page);
    // One script for two updates: the finished load draws the latest payload and skips the first
    // graph.
    EXPECT_EQ(page.scripts, QStringList { renderScript(latest) });
    // the payload stays: a later finished load draws it again
    EXPECT_TRUE(log.coordinator.pendingPayload().has_value());
}

TEST(SecondBrainGraphWebViewCoordinator, EveryUpdateAfterTheLoadRendersAgain)
{
    OpenLog log;
    RecordingPage page;
    // The load may finish before the first graph arrives. It runs no script then, but it is
    // remembered, so the updates below draw at once.
    log.coordinator.webViewDidFinish(page);
    EXPECT_TRUE(page.scripts.isEmpty()) << "nothing to draw yet";

    const auto graph = graphOf({ QStringLiteral("/w/a.md") });
    log.coordinator.update(graph, page);
    // The same graph is passed again on purpose: an update is not skipped because nothing changed,
    // so two equal scripts are expected.
    log.coordinator.update(graph, page);
    EXPECT_EQ(page.scripts, (QStringList { renderScript(graph), renderScript(graph) }));
}

TEST(SecondBrainGraphWebViewCoordinator, PayloadJsonIsTheGraphsPayload)
{
    const auto graph = graphOf({ QStringLiteral("/w/a.md") });
    const auto json = SecondBrainGraphWebViewCoordinator::payloadJSONString(graph);
    ASSERT_TRUE(json.has_value());
    // Parses the text back and looks up the node's id, so the check does not depend on key order
    // or spacing.
    const QJsonObject root = QJsonDocument::fromJson(json->toUtf8()).object();
    EXPECT_EQ(root.value(QStringLiteral("nodes")).toArray().at(0).toObject().value(QStringLiteral("id")).toString(),
        QStringLiteral("/w/a.md"));
    EXPECT_TRUE(root.value(QStringLiteral("edges")).toArray().isEmpty());
}

// One message and the complete log expected after it. An empty list means that neither callback
// may run.
struct MessageCase {
    const char* name;
    QString handler;
    QVariant body;
    QStringList calls;
};

// gtest names the case by its name
void PrintTo(const MessageCase& value, std::ostream* out)
{
    *out << value.name;
}

// An invalid QVariant leaves its key out of the body. That keeps a missing key apart from a key
// that is present with the wrong type, such as a number for the id.
QVariant message(const QVariant& action, const QVariant& id)
{
    QVariantMap body;
    if (action.isValid()) {
        body.insert(QStringLiteral("action"), action);
    }
    if (id.isValid()) {
        body.insert(QStringLiteral("id"), id);
    }
    return body;
}

std::vector<MessageCase> messageCases()
{
    const QString handler = SecondBrainGraphWebViewCoordinator::handlerName;
    const QString b = QStringLiteral("/w/b.md");
    // The id used in most rows belongs to the graph that the test loads, so each ignored message
    // fails for the one reason in its name. The row with a string body holds a well-formed message
    // as JSON text, which is still ignored: the body must arrive as a map.
    return {
        { "OpenCallsOnOpenPage", handler, message(QStringLiteral("open"), b), { u"open " + b } },
        { "OpenInNewTabCallsOnOpenPageInNewTab", handler, message(QStringLiteral("openInNewTab"), b), { u"tab " + b } },
        { "ActionsAreCaseSensitive", handler, message(QStringLiteral("Open"), b), {} },
        { "MissingIdIsIgnored", handler, message(QStringLiteral("open"), QVariant()), {} },
        { "MissingActionIsIgnored", handler, message(QVariant(), b), {} },
        { "NumericIdIsIgnored", handler, message(QStringLiteral("open"), 2.0), {} },
        { "UnknownIdIsIgnored", handler, message(QStringLiteral("open"), QStringLiteral("/w/gone.md")), {} },
        { "StringBodyIsIgnored", handler, QVariant(QStringLiteral("{\"action\":\"open\",\"id\":\"/w/b.md\"}")), {} },
        { "ListBodyIsIgnored", handler, QVariantList { QStringLiteral("open"), b }, {} },
        { "OtherHandlerNameIsIgnored", QStringLiteral("otherHandler"), message(QStringLiteral("open"), b), {} },
    };
}

class SecondBrainGraphWebViewCoordinatorMessages : public ::testing::TestWithParam<MessageCase> { };

TEST_P(SecondBrainGraphWebViewCoordinatorMessages, CallsTheCallbackOnlyForAWellFormedMessage)
{
    OpenLog log;
    RecordingPage page;
    // The graph has to be set before the message, because ids are looked up in it. The page never
    // reports a finished load here, so handling messages does not depend on the load.
    log.coordinator.update(graphOf({ QStringLiteral("/w/a.md"), QStringLiteral("/w/b.md") }), page);
    log.coordinator.didReceiveMessage(GetParam().handler, GetParam().body);
    // Compares the whole log, so a second call or a call to the wrong callback fails as well.
    EXPECT_EQ(log.calls, GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(SecondBrainGraphWebViewCoordinator, SecondBrainGraphWebViewCoordinatorMessages,
    ::testing::ValuesIn(messageCases()), [](const auto& info) { return std::string(info.param.name); });

TEST(SecondBrainGraphWebViewCoordinator, MessagesResolveAgainstTheLatestGraph)
{
    OpenLog log;
    RecordingPage page;
    log.coordinator.update(graphOf({ QStringLiteral("/w/a.md"), QStringLiteral("/w/b.md") }), page);
    // The second graph drops /w/b.md, so the first message names a page that was valid one update
    // earlier. It must be ignored, while /w/a.md still resolves.
    log.coordinator.update(graphOf({ QStringLiteral("/w/a.md") }), page);
    log.coordinator.didReceiveMessage(
        SecondBrainGraphWebViewCoordinator::handlerName, message(QStringLiteral("open"), QStringLiteral("/w/b.md")));
    log.coordinator.didReceiveMessage(SecondBrainGraphWebViewCoordinator::handlerName,
        message(QStringLiteral("openInNewTab"), QStringLiteral("/w/a.md")));
    EXPECT_EQ(log.calls, QStringList { QStringLiteral("tab /w/a.md") });
}

TEST(SecondBrainGraphWebViewCoordinator, ReplacedCallbacksAreTheOnesCalled)
{
    OpenLog log;
    RecordingPage page;
    log.coordinator.update(graphOf({ QStringLiteral("/w/a.md") }), page);
    QStringList replaced;
    // The callback is replaced after the coordinator was built and given its graph. The new
    // function must be called and the old one must stay silent, so the coordinator has to use the
    // member's value at the time of the message.
    log.coordinator.onOpenPage = [&replaced](const QString& url) { replaced.append(url); };
    log.coordinator.didReceiveMessage(
        SecondBrainGraphWebViewCoordinator::handlerName, message(QStringLiteral("open"), QStringLiteral("/w/a.md")));
    EXPECT_EQ(replaced, QStringList { QStringLiteral("/w/a.md") });
    EXPECT_TRUE(log.calls.isEmpty());
}

} // namespace
