#pragma once
#include "UI/Components/WebPageView.h"

#include <QObject>
#include <QVariant>
#include <QWebEngineView>

#include <functional>

class QWebChannel;

// The object a page reaches through the web channel: the page's `postMessage(m)` lands here and
// goes on unchanged. Main thread.
class WebPageMessageBridge : public QObject {
    Q_OBJECT
public:
    explicit WebPageMessageBridge(std::function<void(const QVariant&)> onMessage, QObject* parent = nullptr)
        : QObject(parent)
        , onMessage_(std::move(onMessage))
    {
    }

    Q_INVOKABLE void postMessage(const QVariant& message)
    {
        if (onMessage_) {
            onMessage_(message);
        }
    }

private:
    std::function<void(const QVariant&)> onMessage_;
};

// The plugin's page view: a QWebEngineView with a web channel. Main thread.
class WebEnginePageView final : public QWebEngineView, public WebPageView {
    Q_OBJECT
public:
    explicit WebEnginePageView(QWidget* parent);
    ~WebEnginePageView() override;

    QWidget* widget() override { return this; }
    void setHtml(const QString& html, const QUrl& baseUrl) override;
    void runJavaScript(const QString& script, std::function<void(const QVariant&)> result) override;
    void setLoadFinishedHandler(std::function<void(bool ok)> handler) override;
    void setMessageHandler(const QString& objectName, std::function<void(const QVariant&)> handler) override;
    QObject* messageObject() const override { return bridge_; }
    QObject* channel() const override;

private:
    std::function<void(bool)> onLoadFinished_;
    QWebChannel* channel_ = nullptr;
    WebPageMessageBridge* bridge_ = nullptr;
};

// The plugin's root object.
class WebEnginePageViewFactory final : public QObject, public WebPageViewFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VS_WEB_PAGE_VIEW_FACTORY_IID)
    Q_INTERFACES(WebPageViewFactory)
public:
    WebPageView* create(QWidget* parent) override { return new WebEnginePageView(parent); }
};
