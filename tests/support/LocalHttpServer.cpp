#include "support/LocalHttpServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

LocalHttpServer::LocalHttpServer() : server_(new QTcpServer(this))
{
    server_->listen(QHostAddress::LocalHost, 0);
    connect(server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            auto* buffer = new QByteArray();
            connect(socket, &QObject::destroyed, this, [buffer] { delete buffer; });
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                buffer->append(socket->readAll());
                if (buffer->contains("\r\n\r\n") && !socket->property("served").toBool()) {
                    socket->setProperty("served", true);
                    socket->setProperty("request", *buffer);
                    serve(socket);
                }
            });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

LocalHttpServer::~LocalHttpServer() = default;

QString LocalHttpServer::baseAddress() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(server_->serverPort());
}

void LocalHttpServer::setRoute(const QString& path, Route route)
{
    routes_.insert(path, std::move(route));
}

void LocalHttpServer::serve(QTcpSocket* socket)
{
    const QByteArray request = socket->property("request").toByteArray();
    const QList<QByteArray> firstLine = request.left(request.indexOf("\r\n")).split(' ');
    const QString path = firstLine.size() >= 2 ? QString::fromLatin1(firstLine[1]) : QString();
    requested_.append(path);
    Route route;
    if (routes_.contains(path)) {
        route = routes_.value(path);
    } else {
        route.status = 404;
        route.body = "not found";
    }
    QByteArray response = "HTTP/1.1 " + QByteArray::number(route.status) + (route.status < 400 ? " OK" : " Error") + "\r\n";
    if (route.contentLength) {
        response += "Content-Length: " + QByteArray::number(route.body.size()) + "\r\n";
    }
    for (const auto& [name, value] : route.headers) {
        response += name + ": " + value + "\r\n";
    }
    response += "Connection: close\r\n\r\n";
    if (route.stallAfter >= 0) {
        response += route.body.left(route.stallAfter);
        socket->write(response);
        socket->flush();
        ++stalled_;
        held_.append({QPointer<QTcpSocket>(socket), route.body.mid(route.stallAfter)});
        return;
    }
    response += route.closeAfter >= 0 ? route.body.left(route.closeAfter) : route.body;
    socket->write(response);
    socket->flush();
    socket->disconnectFromHost();
}

void LocalHttpServer::releaseStalled()
{
    for (auto& [socket, rest] : std::exchange(held_, {})) {
        if (socket) {
            socket->write(rest);
            socket->flush();
            socket->disconnectFromHost();
        }
        --stalled_;
    }
}
