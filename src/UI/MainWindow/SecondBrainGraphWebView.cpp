/*
 * Hosts the graph page in a web view and joins it to a coordinator that decides what to run in it.
 * Graphs go in through the coordinator, which runs its scripts by way of the nested Page class;
 * messages from the page come back through a handler and end in the coordinator's open callbacks.
 * The handlers are set before the page is loaded, and the coordinator is told when loading
 * succeeds. If no page can be created, the widget shows the reason instead, and the methods that
 * need the page test for it first.
 */
#include "UI/MainWindow/SecondBrainGraphWebView.h"

#include "UI/Components/WebPageViews.h"

#include <QEvent>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

#include <utility>

// Runs the coordinator's scripts in the view's page, each after telling the page whether to draw
// dark.
class SecondBrainGraphWebView::Page : public SecondBrainGraphWebViewPage {
public:
    // Only stores the reference, so it can be made while the view is still being constructed. The
    // view owns this object through scripts_, so the reference does not outlive it.
    explicit Page(SecondBrainGraphWebView& view)
        : view_(view)
    {
    }
    // Puts the appearance call and the script into one text, so the page evaluates them together
    // and in that order. In a dark window the first line ends in
    // setSecondBrainGraphAppearance(true). The test before the call skips it when the page has not
    // defined the function yet, where a plain call would throw and stop the script behind it.
    void runJavaScript(const QString& script) override
    {
        const QString appearance = view_.usesDarkAppearance() ? QStringLiteral("true") : QStringLiteral("false");
        view_.runJavaScript(u"window.setSecondBrainGraphAppearance && window.setSecondBrainGraphAppearance("
            + appearance + u");\n" + script);
    }

private:
    SecondBrainGraphWebView& view_;
};

// The order matters: callbacks and script runner first, then the page with its handlers, then the
// HTML, and the graph last.
SecondBrainGraphWebView::SecondBrainGraphWebView(
    const SecondBrainGraph& graph, OpenCallback onOpenPage, OpenCallback onOpenPageInNewTab, QWidget* parent)
    : QWidget(parent)
    , coordinator_(std::move(onOpenPage), std::move(onOpenPageInNewTab))
    , scripts_(std::make_unique<Page>(*this))
{
    setObjectName(QStringLiteral("secondBrainGraphWebView"));
    setAccessibleName(QStringLiteral("2vo Vorez graph"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    const auto page = WebPageViews::create(this);
    // Leaves early with just the reason on show: no handlers are set and the graph is not handed
    // to the coordinator. The text is also kept in pageError_.
    if (!page) {
        pageError_ = page.error();
        auto* reason = new QLabel(QStringLiteral("The 2vo Vorez graph cannot be shown: ") + pageError_);
        reason->setObjectName(QStringLiteral("secondBrainGraphPageError"));
        reason->setWordWrap(true);
        reason->setAlignment(Qt::AlignCenter);
        layout->addWidget(reason);
        return;
    }
    page_ = *page;
    page_->widget()->setObjectName(QStringLiteral("secondBrainGraphPage"));
    page_->widget()->setAccessibleName(QStringLiteral("2vo Vorez graph"));
    layout->addWidget(page_->widget());

    // A message is handled from the event loop, not inside the channel's delivery: an open callback
    // may well remove this view.
    page_->setMessageHandler(Coordinator::handlerName, [this](const QVariant& message) {
        // The message is captured by value, so it outlives the delivery. With this as the context
        // object, Qt discards the queued call if the view is destroyed before it runs.
        QMetaObject::invokeMethod(
            this, [this, message] { coordinator_.didReceiveMessage(Coordinator::handlerName, message); },
            Qt::QueuedConnection);
    });
    // A failed load is not reported to the coordinator, so it does not take the page for ready.
    page_->setLoadFinishedHandler([this](bool ok) {
        if (ok) {
            coordinator_.webViewDidFinish(*scripts_);
        }
    });
    // The base URL lets the page's relative "cytoscape.min.js" resolve to
    // qrc:/graph/cytoscape.min.js. The handlers above are already in place, so neither the end of
    // the load nor an early message is missed.
    page_->setHtml(pageHTML(), QUrl(QStringLiteral("qrc:/graph/")));
    // Loading may still be going on at this point; webViewDidFinish tells the coordinator when it
    // is over.
    coordinator_.update(graph, *scripts_);
}

SecondBrainGraphWebView::~SecondBrainGraphWebView()
{
    // the page goes first, while the coordinator its handlers reach is still there
    if (page_ != nullptr) {
        // page_ is null before the deletion begins, so a call that reaches this view during the
        // teardown finds no page and does nothing. Left to QWidget's destructor, the page widget
        // would go only after the coordinator member was destroyed.
        delete std::exchange(page_, nullptr)->widget();
    }
}

// The callbacks are replaced before the update, so a click on the new graph cannot reach the old
// ones. The page is not loaded again.
void SecondBrainGraphWebView::setGraph(
    const SecondBrainGraph& graph, OpenCallback onOpenPage, OpenCallback onOpenPageInNewTab)
{
    coordinator_.onOpenPage = std::move(onOpenPage);
    coordinator_.onOpenPageInNewTab = std::move(onOpenPageInNewTab);
    coordinator_.update(graph, *scripts_);
}

bool SecondBrainGraphWebView::usesDarkAppearance() const
{
    // Judged by the window colour in use, not by a system setting: white has lightness 1.0 and
    // counts as light, while #1c1c1e has about 0.11 and counts as dark.
    return palette().color(QPalette::Window).lightnessF() < 0.5;
}

// Without a page the script is dropped and result is not called, so a caller must not wait for an
// answer in that case.
void SecondBrainGraphWebView::runJavaScript(const QString& script, std::function<void(const QVariant&)> result)
{
    if (page_ != nullptr) {
        page_->runJavaScript(script, std::move(result));
    }
}

// Null when the page could not be created, as are channel() and messageObject(); callers have to
// check.
QWidget* SecondBrainGraphWebView::pageWidget() const
{
    return page_ != nullptr ? page_->widget() : nullptr;
}

QObject* SecondBrainGraphWebView::channel() const
{
    return page_ != nullptr ? page_->channel() : nullptr;
}

QObject* SecondBrainGraphWebView::messageObject() const
{
    return page_ != nullptr ? page_->messageObject() : nullptr;
}

void SecondBrainGraphWebView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // the colours are chosen at render: draw again in the new ones
    if (event->type() == QEvent::PaletteChange) {
        // Goes through scripts_, so the page is told the new appearance right before it draws and
        // picks the matching palette.
        coordinator_.renderPendingPayload(*scripts_);
    }
}
