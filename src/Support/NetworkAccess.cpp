/*
 * Provides the shared network manager, created on first use, and decides from a URL's scheme and
 * host whether credentials may go there.
 */
#include "Support/NetworkAccess.h"

#include "Support/MainThread.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QPointer>

QNetworkAccessManager& NetworkAccess::shared()
{
    MainThread::assertCurrent();
    // The QPointer clears itself when the application object deletes the manager.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    }
    return *manager;
}

bool NetworkAccess::allowsCredentials(const QUrl& url)
{
    if (url.scheme() == QLatin1String("https")) {
        return true;
    }
    if (url.scheme() != QLatin1String("http")) {
        return false;
    }
    const QString host = url.host();
    // A host name that is no IP literal gives a null QHostAddress, which is not loopback.
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}
