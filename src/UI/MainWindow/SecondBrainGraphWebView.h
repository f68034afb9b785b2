#pragma once
#include "MainWindow/SecondBrainGraph.h"
#include "MainWindow/SecondBrainGraphWebViewCoordinator.h"

#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class WebPageView;

// The relationship graph drawn by its web page (Cytoscape.js from qrc:/graph/, never the
// network) in a page view of the web-page plugin, which the first graph loads (WebPageViews):
// the page loads once, then every `setGraph` renders the whole graph again with a new layout.
// The page's "Open" and "Open in Tab" reach `onOpenPage` and `onOpenPageInNewTab` with the node's
// page file through the web channel object "vorntSaffelGraph", which goes with the view. Light or
// dark follows the palette's window colour, set on the page before every render. Where the plugin
// cannot be loaded the view says why instead. Main thread.
class SecondBrainGraphWebView : public QWidget {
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

    // Runs a script in the page; `result` gets its value (nothing without a page).
    void runJavaScript(const QString& script, std::function<void(const QVariant&)> result = {});
    // The widget showing the page, the page's channel and the object the page posts to; none
    // where the plugin could not be loaded.
    QWidget* pageWidget() const;
    QObject* channel() const;
    QObject* messageObject() const;
    // Why no page shows (empty while one does).
    QString pageError() const { return pageError_; }

    // The page's markup, styles and script.
    static QString pageHTML();

protected:
    void changeEvent(QEvent* event) override;

private:
    class Page;
    Coordinator coordinator_;
    std::unique_ptr<Page> scripts_;
    WebPageView* page_ = nullptr;
    QString pageError_;
};
