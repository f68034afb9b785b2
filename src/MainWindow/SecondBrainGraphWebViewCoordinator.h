#pragma once
#include "MainWindow/SecondBrainGraph.h"
#include "MainWindow/SecondBrainGraphWebViewPage.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

// The bridge between a graph and the page that draws it. It holds the last graph's JSON until the
// page has loaded, then renders every graph it is given at once ("window.renderSecondBrainGraph"),
// and turns the page's messages ({action, id}) into calls of the two open callbacks with the page
// file of the node the message names. It never compares a graph with the one before: every update
// renders again. The web view owns it; main thread only.
class SecondBrainGraphWebViewCoordinator {
public:
    using OpenCallback = std::function<void(const QString& fileURL)>;

    // The name under which the page posts its messages.
    static const QString handlerName;

    SecondBrainGraphWebViewCoordinator(OpenCallback onOpenPage, OpenCallback onOpenPageInNewTab);

    OpenCallback onOpenPage;
    OpenCallback onOpenPageInNewTab;

    const SecondBrainGraph& graph() const { return graph_; }
    const std::optional<QString>& pendingPayload() const { return pendingPayload_; }
    bool didFinishLoading() const { return didFinishLoading_; }

    // The graph's payload as JSON text; none when it cannot be encoded.
    static std::optional<QString> payloadJSONString(const SecondBrainGraph& graph);
    // Keeps the graph (messages resolve against it) and its payload; renders it when the page
    // has loaded.
    void update(const SecondBrainGraph& graph, SecondBrainGraphWebViewPage& page);
    // Renders the kept payload when the page has loaded and there is one.
    void renderPendingPayload(SecondBrainGraphWebViewPage& page);
    // The page finished loading: from now on every update renders at once.
    void webViewDidFinish(SecondBrainGraphWebViewPage& page);
    // A message posted by the page under `name`; anything but {action "open" or "openInNewTab",
    // id of a node of the kept graph} with string values is ignored.
    void didReceiveMessage(const QString& name, const QVariant& body);

private:
    SecondBrainGraph graph_;
    std::optional<QString> pendingPayload_;
    bool didFinishLoading_ = false;
};
