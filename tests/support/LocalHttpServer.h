#pragma once
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QTcpServer;
class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 (a free port) for download tests. Each path answers with
// a scripted status, headers and body; a route may stall after part of its body, so that a test
// can cancel a transfer in flight, or close the connection early. Every connection is closed after its response.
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
        // Send only this many bytes of the body, then close the connection (−1: all).
        qint64 closeAfter = -1;
    };

    LocalHttpServer();
    ~LocalHttpServer() override;

    // "http://127.0.0.1:<port>"
    QString baseAddress() const;
    void setRoute(const QString& path, Route route);
    // Paths as requested (percent-encoding kept), in order.
    QStringList requestedPaths() const { return requested_; }
    // Connections that are being held by a stalled route.
    int stalledConnections() const { return stalled_; }
    // Sends the held rest of every stalled response and closes those connections.
    void releaseStalled();

private:
    void serve(QTcpSocket* socket);

    QTcpServer* server_;
    QHash<QString, Route> routes_;
    QStringList requested_;
    int stalled_ = 0;
    QList<std::pair<QPointer<QTcpSocket>, QByteArray>> held_;
};
