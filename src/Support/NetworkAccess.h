#pragma once
#include <QUrl>

class QNetworkAccessManager;

// The process's network access for the clients of outside services.
struct NetworkAccess {
    // The one network manager of the process, owned by the application object. Main thread only:
    // requests run in Qt's network thread and their replies are handled here.
    static QNetworkAccessManager& shared();

    // Whether a key or token may be sent to `url`: https, or plain http to this machine only
    // ("localhost" or a loopback address), so that secrets never travel unencrypted.
    static bool allowsCredentials(const QUrl& url);
};
