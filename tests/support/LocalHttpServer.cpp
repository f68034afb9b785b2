/*
 * Answers each connection with one scripted response and records what was asked, driven by socket
 * signals, so nothing moves unless the event loop runs. Bytes gather per socket until
 * completeRequest() yields a request, which serve() matches to a route and answers whole, cut
 * short or held. Held responses wait in held_, where sendStalled() advances them, by hand or from
 * the trickle timer, until releaseStalled() sends the rest and closes.
 */
#include "support/LocalHttpServer.h"

#include "support/EventLoop.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <algorithm>

namespace {

// The request in `buffer` once its head and its Content-Length body are complete.
std::optional<LocalHttpServer::Request> completeRequest(const QByteArray& buffer)
{
    // No blank line yet means the head is still arriving; the caller tries again from the start of
    // the buffer when more bytes come.
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        return std::nullopt;
    }
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    LocalHttpServer::Request request;
    // value() gives an empty array for a missing line or word, so a malformed request line leaves
    // fields empty instead of asserting. trimmed() drops the '\r' that splitting on '\n' leaves.
    const QList<QByteArray> firstLine = lines.value(0).trimmed().split(' ');
    request.method = firstLine.value(0);
    request.target = QString::fromLatin1(firstLine.value(1));
    // Without a Content-Length the request is complete as soon as its head is.
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            continue;
        }
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({ name, value });
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            length = value.toLongLong();
        }
    }
    // With headEnd at 50 the body starts at 54; a length of 10 then needs 64 bytes in the buffer,
    // and 60 still wait.
    const qsizetype bodyStart = headEnd + 4;
    if (buffer.size() - bodyStart < length) {
        return std::nullopt;
    }
    request.body = buffer.mid(bodyStart, length);
    return request;
}

} // namespace

std::optional<QByteArray> LocalHttpServer::Request::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

QList<std::pair<QString, QString>> LocalHttpServer::Request::queryItems() const
{
    QList<std::pair<QString, QString>> items;
    // Everything after the first '?' is taken, later ones included: "/a?x=1&&y" gives x with "1"
    // and y with an empty value.
    for (const QString& piece : target.section(QLatin1Char('?'), 1).split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype equals = piece.indexOf(QLatin1Char('='));
        const QString name = equals < 0 ? piece : piece.left(equals);
        const QString value = equals < 0 ? QString() : piece.mid(equals + 1);
        // Decoding comes after the splitting, so an encoded "%26" or "%3D" stays part of its name
        // or value.
        items.append({ QUrl::fromPercentEncoding(name.toUtf8()), QUrl::fromPercentEncoding(value.toUtf8()) });
    }
    return items;
}

LocalHttpServer::LocalHttpServer()
    : server_(new QTcpServer(this))
{
    server_->listen(QHostAddress::LocalHost, 0);
    connect(server_, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is drained.
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            auto* buffer = new QByteArray();
            connect(socket, &QObject::destroyed, this, [buffer] { delete buffer; });
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                buffer->append(socket->readAll());
                // Bytes after the answered request are read but start no second response, which
                // matters while a connection is held.
                if (socket->property("served").toBool()) {
                    return;
                }
                if (const auto request = completeRequest(*buffer)) {
                    socket->setProperty("served", true);
                    serve(socket, *request);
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

void LocalHttpServer::setRoute(const QString& pathOrTarget, Route route)
{
    setReplies(pathOrTarget, { std::move(route) });
}

void LocalHttpServer::setReplies(const QString& pathOrTarget, QList<Route> replies)
{
    // Setting a route again replaces its replies and restarts the count at the first.
    routes_.insert(pathOrTarget, Replies { std::move(replies), 0 });
}

void LocalHttpServer::serve(QTcpSocket* socket, const Request& request)
{
    requested_.append(request.target);
    requests_.append(request);
    Route route;
    auto found = routes_.find(request.target);
    if (found == routes_.end()) {
        found = routes_.find(request.path());
    }
    if (found != routes_.end() && !found->routes.isEmpty()) {
        // With three replies, successive requests get indexes 0, 1, 2, 2 and so on.
        route = found->routes.at(std::min(found->served, found->routes.size() - 1));
        ++found->served;
    } else {
        route.status = 404;
        route.body = "not found";
    }
    QByteArray response
        = "HTTP/1.1 " + QByteArray::number(route.status) + (route.status < 400 ? " OK" : " Error") + "\r\n";
    if (route.contentLength) {
        // The full body's size is announced even when less is sent, so the client can tell that
        // the transfer is incomplete.
        response += "Content-Length: " + QByteArray::number(route.body.size()) + "\r\n";
    }
    for (const auto& [name, value] : route.headers) {
        response += name + ": " + value + "\r\n";
    }
    response += "Connection: close\r\n\r\n";
    // Stalling takes precedence over closeAfter; a value of 0 sends the head alone.
    if (route.stallAfter >= 0) {
        response += route.body.left(route.stallAfter);
        socket->write(response);
        socket->flush();
        ++stalled_;
        // The QPointer turns null once the socket is deleted after a disconnect, so later sends
        // skip it.
        held_.append({ QPointer<QTcpSocket>(socket), route.body.mid(route.stallAfter) });
        if (route.trickleEveryMs > 0) {
            if (trickle_ == nullptr) {
                trickle_ = new QTimer(this);
                connect(trickle_, &QTimer::timeout, this, [this] { sendStalled(1); });
            }
            // One timer serves all held responses, so the latest route's interval applies to every
            // one.
            trickle_->start(route.trickleEveryMs);
        }
        return;
    }
    response += route.closeAfter >= 0 ? route.body.left(route.closeAfter) : route.body;
    socket->write(response);
    socket->flush();
    // Closes only after the pending bytes are written.
    socket->disconnectFromHost();
}

void LocalHttpServer::sendStalled(qint64 bytes)
{
    for (auto& [socket, rest] : held_) {
        if (socket) {
            socket->write(rest.left(bytes));
            socket->flush();
        }
        // An exhausted rest stays in the list as an empty array, and its connection stays open
        // until releaseStalled().
        rest.remove(0, std::min(bytes, rest.size()));
    }
}

bool LocalHttpServer::sendStalledUntil(const std::function<bool()>& done, qint64 bytes, int intervalMs)
{
    QElapsedTimer sinceSent;
    sinceSent.start();
    // The condition is checked before each send, and the first piece goes out only after a full
    // interval.
    return spinUntil([&] {
        if (done()) {
            return true;
        }
        if (sinceSent.elapsed() >= intervalMs) {
            sendStalled(bytes);
            sinceSent.restart();
        }
        return false;
    });
}

void LocalHttpServer::releaseStalled()
{
    if (trickle_ != nullptr) {
        trickle_->stop();
    }
    // The list is emptied before the loop, so socket signals raised by it cannot change what is
    // being iterated.
    for (auto& [socket, rest] : std::exchange(held_, {})) {
        if (socket) {
            socket->write(rest);
            socket->flush();
            socket->disconnectFromHost();
        }
        --stalled_;
    }
}
