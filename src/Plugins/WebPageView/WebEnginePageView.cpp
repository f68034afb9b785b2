/*
 * Shows HTML in a web engine view and links it to the application through callbacks. Load results
 * go to a replaceable handler, while page messages travel over a web channel to a bridge object
 * that is created on the first setMessageHandler call and taken off the page on destruction.
 */
#include "Plugins/WebPageView/WebEnginePageView.h"

#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineSettings>

WebEnginePageView::WebEnginePageView(QWidget* parent)
    : QWebEngineView(parent)
{
    page()->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    page()->setBackgroundColor(Qt::transparent);
    connect(page(), &QWebEnginePage::loadFinished, this, [this](bool ok) {
        // The handler is looked up at each load, so it can be set, replaced or emptied at any
        // time.
        if (onLoadFinished_) {
            onLoadFinished_(ok);
        }
    });
}

WebEnginePageView::~WebEnginePageView()
{
    // a page that outlives the view can no longer reach the handler
    if (channel_ != nullptr) {
        channel_->deregisterObject(bridge_);
        page()->setWebChannel(nullptr);
    }
}

void WebEnginePageView::setHtml(const QString& html, const QUrl& baseUrl)
{
    page()->setHtml(html, baseUrl);
}

void WebEnginePageView::runJavaScript(const QString& script, std::function<void(const QVariant&)> result)
{
    // Calling an empty std::function throws, so without a receiver no callback is passed.
    if (result) {
        page()->runJavaScript(script, [result = std::move(result)](const QVariant& value) { result(value); });
    } else {
        page()->runJavaScript(script);
    }
}

void WebEnginePageView::setLoadFinishedHandler(std::function<void(bool ok)> handler)
{
    onLoadFinished_ = std::move(handler);
}

void WebEnginePageView::setMessageHandler(const QString& objectName, std::function<void(const QVariant&)> handler)
{
    // The first handler and object name stay for the view's lifetime; later calls change nothing.
    if (channel_ != nullptr) {
        return;
    }
    bridge_ = new WebPageMessageBridge(std::move(handler), this);
    channel_ = new QWebChannel(this);
    channel_->registerObject(objectName, bridge_);
    page()->setWebChannel(channel_);
}

QObject* WebEnginePageView::channel() const
{
    return channel_;
}
