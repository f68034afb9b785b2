/*
 * Carries graphs to the page and the page's clicks back to the callbacks. Loading and the first
 * `update` may come in either order: each records its part and calls `renderPendingPayload`, which
 * runs the script only once both are there. Messages are resolved against the graph kept by the
 * last `update`.
 */
#include "MainWindow/SecondBrainGraphWebViewCoordinator.h"

#include "MainWindow/SecondBrainGraphPayload.h"

#include <QVariantMap>

const QString SecondBrainGraphWebViewCoordinator::handlerName = QStringLiteral("vorntSaffelGraph");

SecondBrainGraphWebViewCoordinator::SecondBrainGraphWebViewCoordinator(
    OpenCallback onOpenPage, OpenCallback onOpenPageInNewTab)
    : onOpenPage(std::move(onOpenPage))
    , onOpenPageInNewTab(std::move(onOpenPageInNewTab))
{
}

std::optional<QString> SecondBrainGraphWebViewCoordinator::payloadJSONString(const SecondBrainGraph& graph)
{
    const QByteArray json = SecondBrainGraphPayload(graph).toJson();
    if (json.isEmpty()) {
        return std::nullopt;
    }
    return QString::fromUtf8(json);
}

void SecondBrainGraphWebViewCoordinator::update(const SecondBrainGraph& graph, SecondBrainGraphWebViewPage& page)
{
    graph_ = graph;
    auto payload = payloadJSONString(graph);
    if (!payload) {
        return;
    }
    // The payload stays here after it is rendered, so a further load-finished call draws the same
    // graph again.
    pendingPayload_ = std::move(payload);
    renderPendingPayload(page);
}

void SecondBrainGraphWebViewCoordinator::renderPendingPayload(SecondBrainGraphWebViewPage& page)
{
    if (!didFinishLoading_ || !pendingPayload_) {
        return;
    }
    // The JSON is inserted unquoted as a JavaScript expression, so the function receives an
    // object, not a string to parse.
    page.runJavaScript(u"window.renderSecondBrainGraph(" + *pendingPayload_ + u");");
}

void SecondBrainGraphWebViewCoordinator::webViewDidFinish(SecondBrainGraphWebViewPage& page)
{
    // Must be set before rendering, which returns early while it is false.
    didFinishLoading_ = true;
    renderPendingPayload(page);
}

void SecondBrainGraphWebViewCoordinator::didReceiveMessage(const QString& name, const QVariant& body)
{
    if (name != handlerName || body.typeId() != QMetaType::QVariantMap) {
        return;
    }
    const QVariantMap message = body.toMap();
    const QVariant action = message.value(QStringLiteral("action"));
    const QVariant id = message.value(QStringLiteral("id"));
    // The types are checked rather than converted, so a numeric id is ignored instead of being
    // turned into text.
    if (action.typeId() != QMetaType::QString || id.typeId() != QMetaType::QString) {
        return;
    }
    const QString nodeID = id.toString();
    // The message's id only selects a node; the path passed on is that node's own `url`. An id
    // that the current graph no longer holds is dropped.
    const auto node = std::find_if(graph_.nodes.cbegin(), graph_.nodes.cend(),
        [&nodeID](const SecondBrainGraph::Node& candidate) { return candidate.id == nodeID; });
    if (node == graph_.nodes.cend()) {
        return;
    }
    // the callbacks may replace the graph: keep the file before calling
    const QString fileURL = node->url;
    if (action.toString() == u"open") {
        // Calling an empty std::function throws, so an unset callback is skipped.
        if (onOpenPage) {
            onOpenPage(fileURL);
        }
    } else if (action.toString() == u"openInNewTab") {
        if (onOpenPageInNewTab) {
            onOpenPageInNewTab(fileURL);
        }
    }
}
