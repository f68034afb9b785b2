#pragma once
#include "MainWindow/SecondBrainGraph.h"
#include "MainWindow/SecondBrainGraphWebViewCoordinator.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class SecondBrainGraphWebView;

// The dashboard's graph card: a rounded panel (radius 8, the text background at 0.62) holding the
// relationship graph's web view, clipped to the panel with a faint outline over it, while the
// graph has nodes; otherwise the empty state ("No 2vo Vorez graph yet") and no web view at all.
// The web view lives only while there are nodes: an empty graph destroys it (its bridge object
// goes with it), and nodes coming back make a new one that loads its page from the start. Every
// `setGraph` with nodes hands the graph to the web view, which draws it again. Main thread.
class SecondBrainGraphView : public QWidget {
    Q_OBJECT
public:
    using OpenCallback = SecondBrainGraphWebViewCoordinator::OpenCallback;

    static constexpr int cornerRadius = 8;
    static constexpr double backgroundOpacity = 0.62;
    static constexpr double outlineOpacity = 0.12;

    explicit SecondBrainGraphView(QWidget* parent = nullptr);
    ~SecondBrainGraphView() override;

    void setGraph(const SecondBrainGraph& graph, OpenCallback onOpenPage, OpenCallback onOpenPageInNewTab);
    const SecondBrainGraph& graph() const { return graph_; }

    // The web view while the graph has nodes, else none.
    SecondBrainGraphWebView* webView() const;
    // The empty state's column (hidden while the web view shows).
    QWidget* emptyState() const { return empty_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeWebView();

    SecondBrainGraph graph_;
    QPointer<SecondBrainGraphWebView> webView_;
    QWidget* empty_;
    QWidget* outline_;
};
