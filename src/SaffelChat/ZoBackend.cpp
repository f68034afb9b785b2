/*
 * Sends one prompt to the chat service and turns the answer into a finished or failed future.
 * `send` checks the settings and the address before it builds anything that carries the key, then
 * starts the request on the main thread. When the reply ends, `finishExchange` checks the
 * transport, the status, the JSON and the "output" member in that order, and the first check that
 * fails decides the error. The shared promise links the two halves and is finished exactly once on
 * each path.
 */
#include "SaffelChat/ZoBackend.h"

#include "SaffelChat/SaffelChatBackendError.h"
#include "Support/FutureCallback.h"
#include "Support/MainThread.h"
#include "Support/NetworkAccess.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QUrl>

namespace {

using Promise = std::shared_ptr<QPromise<void>>;

void fail(const Promise& promise, const SaffelChatBackendError& error)
{
    // Stores the error value itself, so whoever waits on the future catches a
    // SaffelChatBackendError. Callers must return right afterwards, since the promise is finished
    // here.
    promise->setException(std::make_exception_ptr(error));
    promise->finish();
}

// Errors of the connection itself (network, proxy, protocol), as opposed to the ones Qt derives
// from an HTTP status that did arrive.
bool isTransportError(QNetworkReply::NetworkError error)
{
    // Qt numbers network and proxy errors below 200 and protocol errors from 300 to 399. A 404
    // becomes error 203, which is not counted here, so its status and body still reach the error
    // text.
    const int code = static_cast<int>(error);
    return (code > 0 && code < 200) || (code >= 300 && code < 400);
}

// "HTTP <status>: <body>", the body as UTF-8 text or "Unknown error" when it is not UTF-8.
QString statusMessage(int status, const QByteArray& body)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(body);
    // The error flag is set by the decoding itself, so it can only be read after `text` has been
    // built.
    if (decoder.hasError()) {
        text = QStringLiteral("Unknown error");
    }
    return QStringLiteral("HTTP ") + QString::number(status) + QStringLiteral(": ") + text;
}

void finishExchange(QNetworkReply* reply, const Promise& promise, const SaffelChatBackend::ChunkHandler& onChunk)
{
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    // A status alone is not enough: a connection that drops after the headers of a 200 has a valid
    // code but only part of the body.
    if (!code.isValid() || isTransportError(error)) {
        fail(promise,
            error != QNetworkReply::NoError ? SaffelChatBackendError::platformFailure(reply->errorString())
                                            : SaffelChatBackendError::invalidResponse());
        return;
    }
    const QByteArray body = reply->readAll();
    const int status = code.toInt();
    if (status != 200) {
        fail(promise, SaffelChatBackendError::serverError(statusMessage(status, body)));
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        fail(promise, SaffelChatBackendError::platformFailure(parseError.errorString()));
        return;
    }
    // Anything but an object gives a null value here and a missing member an undefined one, so the
    // string check below rejects both. An empty string is accepted as a reply.
    const QJsonValue output = document.isObject() ? document.object().value(QStringLiteral("output")) : QJsonValue();
    if (!output.isString()) {
        fail(promise, SaffelChatBackendError::invalidResponse());
        return;
    }
    // The handler may be empty. It runs before the promise finishes, so the reply is delivered by
    // the time the future completes.
    if (onChunk) {
        onChunk(output.toString());
    }
    promise->finish();
}

} // namespace

ZoBackend::ZoBackend(QString host, QString apiKey)
    : host_(std::move(host))
    , apiKey_(std::move(apiKey))
{
}

bool ZoBackend::isAllowedCredentialDestination(const QString& address)
{
    const qsizetype separator = address.indexOf(QLatin1String("://"));
    if (separator < 0) {
        return false;
    }
    const QString scheme = address.left(separator);
    if (scheme == QLatin1String("https")) {
        return true;
    }
    if (scheme != QLatin1String("http")) {
        return false;
    }
    const QUrl url(address, QUrl::StrictMode);
    // QUrl gives an IPv6 host without its brackets, hence "::1". The whole host must match, so a
    // longer name that merely starts with "localhost" is refused.
    const QString host = url.host().toLower();
    return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") || host == QLatin1String("::1");
}

QFuture<void> ZoBackend::send(const QString& prompt, const std::optional<QString>& screenContext, ChunkHandler onChunk)
{
    const Promise promise = FutureCallback::startedPromise<void>();
    QFuture<void> future = promise->future();
    if (host_.isEmpty() || apiKey_.isEmpty()) {
        fail(promise, SaffelChatBackendError::notConfigured());
        return future;
    }
    QString input = prompt;
    if (screenContext && !screenContext->isEmpty()) {
        input += QStringLiteral("\n\n[Screen context from frontmost window]\n") + *screenContext;
    }
    const QString address = host_ + QStringLiteral("/zo/ask");
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || !isAllowedCredentialDestination(address)) {
        fail(promise,
            SaffelChatBackendError::serverError(QStringLiteral("Zo host must use HTTPS unless it is localhost.")));
        return future;
    }

    QNetworkRequest request(url);
    request.setRawHeader("Authorization", QByteArrayLiteral("Bearer ") + apiKey_.toUtf8());
    request.setRawHeader("Content-Type", "application/json");
    // In milliseconds. A stalled transfer is aborted with an error code below 200, which
    // `isTransportError` recognizes.
    request.setTransferTimeout(120 * 1000);
    // A redirect therefore arrives as its own 3xx status and fails as a server error.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    const QByteArray body = QJsonDocument(QJsonObject { { QStringLiteral("input"), input },
                                              { QStringLiteral("model_name"), QString::fromLatin1(modelName) } })
                                .toJson(QJsonDocument::Compact);

    // Captures values only, not `this`, because the backend may be gone before the main thread
    // runs this. The captured promise keeps the future's state alive until the reply ends.
    auto start = [request, body, promise, onChunk = std::move(onChunk)] {
        QNetworkReply* reply = NetworkAccess::shared().post(request, body);
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, promise, onChunk] {
            // The reply is still emitting its signal here, so it is deleted later from the event
            // loop, after `finishExchange` has read it.
            reply->deleteLater();
            finishExchange(reply, promise, onChunk);
        });
    };
    if (MainThread::isCurrent()) {
        start();
    } else {
        MainThread::post(std::move(start));
    }
    return future;
}
