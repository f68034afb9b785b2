#pragma once
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtPlugin>

#include <functional>

class QObject;
class QWidget;

// A web page in a widget, made by the web-page plugin (`WebPageViews::create`). The web engine
// (and the OpenGL it draws with) lives only in the plugin, which is loaded the first time a page is
// shown, so that an app that shows none never has them in memory. Only plain C++ crosses the
// plugin's edge: the app holds no symbol of the web engine. Main thread.
class WebPageView {
public:
    virtual ~WebPageView() = default;

    // The widget that shows the page; the view is deleted with it (it is the view itself).
    virtual QWidget* widget() = 0;
    // Loads the page's text with relative addresses resolved against `baseUrl`. The page may open
    // no windows, and its transparent background shows the widgets under it.
    virtual void setHtml(const QString& html, const QUrl& baseUrl) = 0;
    // Runs a script in the page; `result` (when given) gets its value on the main thread.
    virtual void runJavaScript(const QString& script, std::function<void(const QVariant&)> result = {}) = 0;
    // Called with each finished load and whether it succeeded.
    virtual void setLoadFinishedHandler(std::function<void(bool ok)> handler) = 0;
    // Registers an object named `objectName` on the page's web channel whose `postMessage(m)`
    // hands `m` to `handler`, from within the channel's delivery. Once per view. The object is
    // deregistered and deleted with the view.
    virtual void setMessageHandler(const QString& objectName, std::function<void(const QVariant&)> handler) = 0;
    // The object registered on the channel (none before setMessageHandler), and the channel.
    virtual QObject* messageObject() const = 0;
    virtual QObject* channel() const = 0;
};

// What the plugin's root object implements.
class WebPageViewFactory {
public:
    virtual ~WebPageViewFactory() = default;
    // A new view, a child of `parent`.
    virtual WebPageView* create(QWidget* parent) = 0;
};

#define VS_WEB_PAGE_VIEW_FACTORY_IID "org.vorntsaffel.WebPageViewFactory/1"
Q_DECLARE_INTERFACE(WebPageViewFactory, VS_WEB_PAGE_VIEW_FACTORY_IID)
