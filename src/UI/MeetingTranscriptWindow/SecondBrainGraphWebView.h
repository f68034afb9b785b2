#pragma once
#include "MainWindow/SecondBrainGraph.h"
#include "MainWindow/SecondBrainGraphWebViewCoordinator.h"

#include <QWebEngineView>

#include <memory>

class QWebChannel;
class SecondBrainGraphMessageBridge;

// The relationship graph drawn by its web page (Cytoscape.js from qrc:/graph/, never the
// network): the page loads once, then every `setGraph` renders the whole graph again with a new
// layout. The page's "Open" and "Open in Tab" reach `onOpenPage` and `onOpenPageInNewTab` with the
// node's page file through the web channel object "vorntSaffelGraph", which the view deregisters
// when it goes. Light or dark follows the palette's window colour, set on the page before every
// render. Main thread.
class SecondBrainGraphWebView : public QWebEngineView {
    Q_OBJECT
public:
    using Coordinator = SecondBrainGraphWebViewCoordinator;
    using OpenCallback = Coordinator::OpenCallback;

    SecondBrainGraphWebView(const SecondBrainGraph& graph, OpenCallback onOpenPage, OpenCallback onOpenPageInNewTab,
                            QWidget* parent = nullptr);
    ~SecondBrainGraphWebView() override;

    // The hosting view's update: new callbacks and the graph, rendered at once once loaded.
    void setGraph(const SecondBrainGraph& graph, OpenCallback onOpenPage, OpenCallback onOpenPageInNewTab);

    const Coordinator& coordinator() const { return coordinator_; }
    // Whether the page is drawn in its dark colours (the palette's window colour is dark).
    bool usesDarkAppearance() const;

    // The page's markup, styles and script.
    static QString pageHTML();

protected:
    void changeEvent(QEvent* event) override;

private:
    class Page;
    Coordinator coordinator_;
    std::unique_ptr<Page> scripts_;
    QWebChannel* channel_ = nullptr;
    SecondBrainGraphMessageBridge* bridge_ = nullptr;
};
