#pragma once
#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class QNetworkReply;

// What came back for one request to an outside service: the HTTP status and body, or why there
// was no complete answer. An HTTP error status is an answer like any other; a transfer that broke
// (refused, timed out, cut short) is not, whatever status it had begun with: it carries only the
// network layer's description.
struct HttpAnswer {
    // none: no complete HTTP answer
    std::optional<int> status;
    QByteArray body;
    // the network layer's description when the exchange failed before a complete answer
    std::optional<QString> failure;

    // The answer of a finished reply.
    static HttpAnswer of(QNetworkReply& reply);
    // Hands the reply's answer to `done` once it has finished (on the reply's thread, the main
    // thread for NetworkAccess::shared()) and lets go of the reply.
    static void whenFinished(QNetworkReply* reply, std::function<void(HttpAnswer)> done);
};
