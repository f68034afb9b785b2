#pragma once
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 (a free port) for tests of HTTP clients. A route answers
// with a scripted status, headers and body; it is found by the request's full target (path and
// query) first, then by its path alone (query ignored). A route may script one reply per request,
// in order, the last one repeating. A reply may stall after part of its body, so that a test can
// cancel a transfer in flight, or close the connection early. Request bodies are read by their Content-Length; every
// request is recorded. Every connection is closed after its response.
class LocalHttpServer : public QObject {
public:
    struct Route {
        int status = 200;
        QByteArray body;
        QList<std::pair<QByteArray, QByteArray>> headers;
        // Send a Content-Length header.
        bool contentLength = true;
        // Send only this many bytes of the body, then keep the connection open (−1: all).
        qint64 stallAfter = -1;
        // While held, send one more byte of the body this often (0: none), as a slow server does:
        // a client's transfer timeout then never fires however long the test holds the rest.
        int trickleEveryMs = 0;
        // Send only this many bytes of the body, then close the connection (−1: all).
        qint64 closeAfter = -1;

        // A whole answer with this status and body.
        static Route reply(int status, QByteArray body)
        {
            Route route;
            route.status = status;
            route.body = std::move(body);
            return route;
        }
    };

    struct Request {
        QByteArray method;
        // As requested: path and query, percent-encoding kept.
        QString target;
        // In the order sent, names as sent.
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;

        // The first header of that name (case-insensitive).
        std::optional<QByteArray> header(const QByteArray& name) const;
        // The target without its query.
        QString path() const { return target.section(QLatin1Char('?'), 0, 0); }
        // The query's items in order, each name and value percent-decoded as UTF-8 on its own
        // ("+" stays a plus).
        QList<std::pair<QString, QString>> queryItems() const;
    };

    LocalHttpServer();
    ~LocalHttpServer() override;

    // "http://127.0.0.1:<port>"
    QString baseAddress() const;
    // `pathOrTarget` is a path ("/token") or a full target ("/events?page=2").
    void setRoute(const QString& pathOrTarget, Route route);
    // One reply per request, in order; the last repeats.
    void setReplies(const QString& pathOrTarget, QList<Route> replies);
    // Targets as requested (percent-encoding and query kept), in order.
    QStringList requestedPaths() const { return requested_; }
    const QList<Request>& requests() const { return requests_; }
    // Connections that are being held by a stalled route.
    int stalledConnections() const { return stalled_; }
    // Sends the held rest of every stalled response and closes those connections.
    void releaseStalled();
    // Sends the next `bytes` of every stalled response's held rest and keeps holding what is left
    // (a transfer that advances step by step).
    void sendStalled(qint64 bytes);
    // Lets the held bodies go `bytes` at a time, one piece every `intervalMs`, until `done` holds
    // (a client reports a transfer's progress at most every so often, not on every piece); false
    // when it never did within the wait limit.
    bool sendStalledUntil(const std::function<bool()>& done, qint64 bytes = 1024, int intervalMs = 40);

private:
    struct Replies {
        QList<Route> routes;
        qsizetype served = 0;
    };

    void serve(QTcpSocket* socket, const Request& request);

    QTcpServer* server_;
    QHash<QString, Replies> routes_;
    QStringList requested_;
    QList<Request> requests_;
    int stalled_ = 0;
    QList<std::pair<QPointer<QTcpSocket>, QByteArray>> held_;
    QTimer* trickle_ = nullptr;
};
