#pragma once
#include "support/LocalHttpServer.h"

#include <QNetworkProxy>
#include <QUrl>

// While it lives, the process's HTTP requests to other hosts go to `server` as their proxy, so
// that a request to any host reaches the server (https as a CONNECT to "host:443"); requests to
// the loopback interface go there directly. Restores the proxy before it.
class ScopedHttpProxy {
public:
    explicit ScopedHttpProxy(const LocalHttpServer& server)
    {
        QNetworkProxy::setApplicationProxy(QNetworkProxy(
            QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), quint16(QUrl(server.baseAddress()).port())));
    }
    ~ScopedHttpProxy() { QNetworkProxy::setApplicationProxy(saved_); }
    ScopedHttpProxy(const ScopedHttpProxy&) = delete;
    ScopedHttpProxy& operator=(const ScopedHttpProxy&) = delete;

private:
    QNetworkProxy saved_ = QNetworkProxy::applicationProxy();
};
