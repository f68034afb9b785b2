#include "UI/MeetingTranscriptWindow/SecondBrainGraphWebView.h"

#include "UI/MeetingTranscriptWindow/SecondBrainGraphMessageBridge.h"

#include <QEvent>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineSettings>

// Runs the coordinator's scripts in the view's page, each after telling the page whether to draw
// dark.
class SecondBrainGraphWebView::Page : public SecondBrainGraphWebViewPage {
public:
    explicit Page(SecondBrainGraphWebView& view)
        : view_(view)
    {
    }
    void runJavaScript(const QString& script) override
    {
        const QString appearance = view_.usesDarkAppearance() ? QStringLiteral("true") : QStringLiteral("false");
        view_.page()->runJavaScript(u"window.setSecondBrainGraphAppearance && window.setSecondBrainGraphAppearance("
                                    + appearance + u");\n" + script);
    }

private:
    SecondBrainGraphWebView& view_;
};

SecondBrainGraphWebView::SecondBrainGraphWebView(const SecondBrainGraph& graph, OpenCallback onOpenPage,
                                                 OpenCallback onOpenPageInNewTab, QWidget* parent)
    : QWebEngineView(parent)
    , coordinator_(std::move(onOpenPage), std::move(onOpenPageInNewTab))
    , scripts_(std::make_unique<Page>(*this))
{
    setObjectName(QStringLiteral("secondBrainGraphWebView"));
    setAccessibleName(QStringLiteral("2vo Vorez graph"));
    page()->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    page()->setBackgroundColor(Qt::transparent);

    // A message is handled from the event loop, not inside the channel's delivery: an open callback
    // may well remove this view.
    bridge_ = new SecondBrainGraphMessageBridge(
        [this](const QVariant& message) {
            QMetaObject::invokeMethod(
                this, [this, message] { coordinator_.didReceiveMessage(Coordinator::handlerName, message); },
                Qt::QueuedConnection);
        },
        this);
    channel_ = new QWebChannel(this);
    channel_->registerObject(Coordinator::handlerName, bridge_);
    page()->setWebChannel(channel_);

    connect(page(), &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (ok) {
            coordinator_.webViewDidFinish(*scripts_);
        }
    });
    page()->setHtml(pageHTML(), QUrl(QStringLiteral("qrc:/graph/")));
    coordinator_.update(graph, *scripts_);
}

SecondBrainGraphWebView::~SecondBrainGraphWebView()
{
    // a page that outlives the view can no longer reach the coordinator
    channel_->deregisterObject(bridge_);
    page()->setWebChannel(nullptr);
}

void SecondBrainGraphWebView::setGraph(const SecondBrainGraph& graph, OpenCallback onOpenPage,
                                       OpenCallback onOpenPageInNewTab)
{
    coordinator_.onOpenPage = std::move(onOpenPage);
    coordinator_.onOpenPageInNewTab = std::move(onOpenPageInNewTab);
    coordinator_.update(graph, *scripts_);
}

bool SecondBrainGraphWebView::usesDarkAppearance() const
{
    return palette().color(QPalette::Window).lightnessF() < 0.5;
}

void SecondBrainGraphWebView::changeEvent(QEvent* event)
{
    QWebEngineView::changeEvent(event);
    // the colours are chosen at render: draw again in the new ones
    if (event->type() == QEvent::PaletteChange) {
        coordinator_.renderPendingPayload(*scripts_);
    }
}
